#pragma once
// The classic look's small map controls: colour sets for on and off, the bordered surface that
// shrinks a little while pressed, icon and pill buttons, and the bar button of the layer and
// menu bars. Colours come from the classic tokens (HvColors) at build time.
#include <functional>
#include <optional>
#include <string>

#include "app/theme/palette.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/widgets.h"

namespace hv {

struct HvControlColors {
  Color fill, border, content;
  static HvControlColors on();
  static HvControlColors off();
  // None counts as off.
  static HvControlColors of(std::optional<bool> on);
};

enum class HvControlState { none, on, off };

// A press target that draws its child at 0.96 while pressed; announced as a button named by the
// tooltip.
tk::Surface* hvPressable(Gtk::Widget* child, std::function<void()> onTap, const std::string& tooltip);
tk::Surface* hvControlSurface(Gtk::Widget* child, std::function<void()> onTap, const std::string& tooltip,
                              HvControlState state);
// A square control with an icon-font glyph centred in it.
tk::Surface* hvIconButton(unsigned icon, std::function<void()> onTap, const std::string& tooltip,
                          HvControlState state, double side, double iconSize);
tk::Surface* hvPillButton(unsigned icon, const std::string& label, bool on, std::function<void()> onTap,
                          const std::string& tooltip);

struct BarButtonArgs {
  BarGlyph glyph;
  std::string label;
  std::optional<std::string> detail;
  bool on = false;
  std::function<void()> onTap;
  std::string tooltip;
  std::string semanticsLabel;
  std::optional<Color> accent;
  bool toggle = false;
  bool lit = false;
  std::optional<int> badge;
  std::optional<Color> badgeColor;
  bool compact = false;
  std::string key;
};
// Without a detail every word of the label takes its own line; with one, the label stays whole
// and the detail follows on the next line.
std::string barButtonLabel(const std::string& label, const std::optional<std::string>& detail);
tk::Surface* barButton(const BarButtonArgs& a);

}  // namespace hv
