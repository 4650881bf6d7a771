#pragma once
// The classic look's toolkit theme: what the application frame and the stock parts inside it
// (scroll bars, text selection, snack bars, tooltips) take when a view does not say otherwise,
// made from one classic palette. HvThemeScope installs it around the frame and keeps it in step
// with the active palette; hvTooltip shows a kit tooltip in its style.
#include <gtkmm/box.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/theme/refresh_palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct HvColorScheme {
  Color primary, onPrimary, secondary, onSecondary, error, onError, surface, onSurface, outline;
};

struct HvScrollbarTheme {
  bool onlyWhileHovered;
  double thickness, radius, crossAxisMargin;
  Color thumb;
};

struct HvSnackBarTheme {
  Color background, action, border, closeIcon;
  TextStyle content;
  double radius, borderWidth;
  bool floating, showClose;
  tk::Insets insets;
};

struct HvTooltipTheme {
  Color fill, border;
  double borderWidth, radius;
  TextStyle text;
  std::chrono::milliseconds wait;
};

struct HvDrawerTheme {
  Color background, barrier;
  double width;
};

struct HvThemeData {
  HvBrightness brightness;
  Color scaffoldBackground, canvas;
  std::string fontFamily;
  HvColorScheme scheme;
  Color bodyColor, displayColor;  // the default text theme's colours
  Color cursor, selection, selectionHandle;
  HvButtonStyle textButton, outlinedButton, filledButton;
  HvDrawerTheme drawer;
  HvScrollbarTheme scrollbar;
  HvSnackBarTheme snackBar;
  HvTooltipTheme tooltip;
};

HvThemeData hvTheme(const HvPalette& p);
// The refreshed look's snack bar: `primary` ground, action and close icon in `onPrimary`, Plex 14
// in `onPrimary`, no border, radius 20, floating.
HvSnackBarTheme refreshSnackBarTheme(const RefreshPalette& p);

// Provides hvTheme of the active classic palette to the subtree and styles the stock GTK widgets
// in it (scroll bars, selection, caret); follows palette changes of the RefreshTheme above.
class HvThemeScope : public Gtk::Box {
 public:
  explicit HvThemeScope(Gtk::Widget& child);
  // The nearest installed theme; hvTheme of the active palette outside any scope. In the
  // refreshed look its snack bar is the refreshed one, so whatever a screen raises matches it.
  static HvThemeData of(const Gtk::Widget& w);

 private:
  void install();
  struct Installed {
    const HvPalette* palette;
    HvThemeData data;
  };
  std::shared_ptr<Installed> installed_;
  tk::Subscription watch_;
};

// A tooltip in the theme's style, shown once the pointer has rested on the widget for the
// theme's wait and gone when it leaves, presses or the widget goes. Empty text removes it. The
// text is also the widget's accessible description.
void hvTooltip(Gtk::Widget& w, const std::string& text, tk::Clock& clock = tk::Clock::system());
// A tooltip in the theme's style that shows only when asked (hvShowTooltip), never on hover, and
// adds nothing to what screen readers hear (the widget already says the same). It goes when the
// pointer leaves or presses, or the widget goes.
void hvTooltipOnDemand(Gtk::Widget& w, const std::string& text);
// Shows the widget's tooltip now; false when it has none or is not on screen.
bool hvShowTooltip(Gtk::Widget& w);
void hvHideTooltip(Gtk::Widget& w);
// The tooltip text of the widget ("" without one), and its popup while shown (else null).
std::string hvTooltipText(const Gtk::Widget& w);
Gtk::Window* hvTooltipWindow(const Gtk::Widget& w);

// A classic snack bar: the message (and an action) in the theme's snack bar style.
tk::Surface* hvSnackBar(const HvThemeData& theme, const std::string& message, const std::string& action = "",
                        std::function<void()> onAction = nullptr, std::function<void()> onClose = nullptr);

// The child, centred and shrink-wrapped, in an opaque tap area at least 48 high and `minWidth`
// wide. The area adds nothing to accessibility: the child keeps its own semantics.
tk::Surface* hvTapTarget(std::function<void()> onTap, Gtk::Widget* child, double minWidth);

}  // namespace hv
