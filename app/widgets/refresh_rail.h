#pragma once
// The refreshed look's navigation: a collapsible rail at the start edge of wide layouts and a
// slide-in drawer for narrow ones. Besides the six destinations they offer notifications, the
// storm center and its sections, and the spotter's report inbox, each only when it can be opened.
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <optional>
#include <string>

#include "app/refresh/controls.h"
#include "app/widgets/shell_context.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/rebuild.h"

namespace hv {

using SelectFn = std::function<void(HvDestination)>;

// True when the refreshed look is in force where the widget stands.
bool shellRefreshed(const Gtk::Widget& context);

struct ShellDrawerRowArgs {
  std::string label;
  ShellIcon icon;
  Callback onTap;
  bool selected = false;
  // Whether the entry was selected where this row replaces one: a change fills or empties the
  // stadium over 200 ms once the row is shown.
  std::optional<bool> wasSelected;
  Gtk::Widget* badge = nullptr;  // beside the label (full layout)
  struct Overhang {
    int count;
    Color fill, ink;
  };
  std::optional<Overhang> compactBadge;  // over the glyph's corner (compact layout)
  std::string badgeText;
  bool compact = false;
  std::string key;
};
tk::Surface* shellDrawerRow(const RefreshPalette& p, const ShellDrawerRowArgs& a);

// The navigation's scrolling list: an edge beyond which more entries lie fades into `ground` and
// carries a chevron in `ink`, so that a list taller than its room says so.
class NavScroller : public Gtk::ScrolledWindow {
 public:
  NavScroller(Color ground, Color ink);
  bool moreAbove() const;
  bool moreBelow() const;
  // The fading band at a cued edge, and the solid part of it at the very edge, where the chevron
  // stands.
  static constexpr double kCueBand = 40, kCueSolid = 16;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Color ground_, ink_;
};

bool shellOffered(const Gtk::Widget& context, ShellDestination entry);
// Opens an entry that is not a main destination.
void shellOpenSide(const Gtk::Widget& context, ShellDestination entry, NavConsole& console);

class RefreshRail : public tk::Surface {
 public:
  RefreshRail(NavConsole& console, SelectFn onSelect, int alertCount = 0, bool expanded = false,
              std::function<void(bool)> onExpandedChanged = nullptr);
  void setAlertCount(int n);
  bool expanded() const { return expanded_; }
  void setExpanded(bool e);
  static constexpr int kCollapsed = 88, kExpanded = 280;

 private:
  Gtk::Widget* build(tk::Rebuild& ctx);
  void pick(Gtk::Widget& ctx, ShellDestination entry);
  NavConsole& console_;
  SelectFn onSelect_;
  int alertCount_;
  bool expanded_ = false;
  double width_ = kCollapsed;
  tk::Tween widthTween_;
  tk::Rebuild* content_ = nullptr;
  std::function<void(bool)> onExpandedChanged_;
  // The destination selected at the last build, whose row's fill a new selection tweens from.
  std::optional<HvDestination> selectedBefore_;
};

class RefreshDrawer : public tk::Surface {
 public:
  // `close` closes the drawer (the frame's action); `side` is the edge it slides in from.
  RefreshDrawer(NavConsole& console, SelectFn onSelect, int alertCount, HvDrawerSide side,
                Callback close, double sideInset = 0, double topInset = 0, double bottomInset = 0);
  void setAlertCount(int n);
  static constexpr int kWidth = 304;

 private:
  Gtk::Widget* build(tk::Rebuild& ctx);
  void pick(Gtk::Widget& ctx, ShellDestination entry);
  NavConsole& console_;
  SelectFn onSelect_;
  int alertCount_;
  HvDrawerSide side_;
  Callback close_;
  double sideInset_, topInset_, bottomInset_;
  tk::Rebuild* content_ = nullptr;
};

// Watches what the navigation reads (console, theme and scopes) so `ctx` rebuilds on changes.
void watchShellInputs(tk::Rebuild& ctx, NavConsole& console);

}  // namespace hv
