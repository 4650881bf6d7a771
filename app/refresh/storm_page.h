#pragma once
// The frame every storm center page shares (back button, serif title, muted subtitle, one
// centred scrolling column), its message card and the hub's product row.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

struct StormPageArgs {
  std::string title;
  std::optional<std::string> subtitle;
  std::vector<Gtk::Widget*> children;
  Gtk::Widget* headerExtra = nullptr;  // under the title, outside the scrolling body
  double gap = 16;
  double contentWidth = 720;
};
// Fills the window on the palette's background; the back button pops the nearest navigator.
Gtk::Widget* stormPage(const RefreshPalette& p, const StormPageArgs& a);

// A container-toned card: the title (a heading), the body, then each extra control.
tk::Surface* stormInfoCard(const RefreshPalette& p, const std::string& title, const std::string& body,
                           const std::vector<Gtk::Widget*>& extras = {});

struct StormHubRowArgs {
  unsigned icon = 0;  // icon-font code point
  std::string title;
  std::optional<std::string> status;
  std::string source;
  std::function<void()> onTap;
  bool active = false;
  std::string key;
};
// One button: icon, title over status and source, a trailing caret. Active rows show the icon
// and a bold status in the main text colour, inactive ones both muted.
tk::Surface* stormHubRow(const RefreshPalette& p, const StormHubRowArgs& a);

}  // namespace hv
