#pragma once
// Shell chrome of the refreshed look: count badges, the logo, the theme toggle, the navigation
// button, the message pill, the glass surface, and the add-a-place buttons of both looks.
#include <filesystem>
#include <string>

#include "app/models/settings/settings_values.h"
#include "app/refresh/controls.h"
#include "app/widgets/shell_icon.h"

namespace hv {

class HvSettings;

// Where the application's image assets are (the logo); set once at start.
void setShellAssetDir(std::filesystem::path dir);
// The folder given above; empty until then (tests).
const std::filesystem::path& shellAssetDir();

// "99+" from 100 up.
std::string badgeText(int count);
tk::Surface* shellCountBadge(const RefreshPalette& p, int count, bool small = false);
// The "Alerts" badge: the same pill in warning red with white text in every palette.
tk::Surface* warningCountBadge(int count, bool small = false);
inline constexpr Color kWarningBadgeFill{0xFFC4161C};

// The same pill painted straight onto a canvas, its top right corner at (right, top): for badges
// that overhang a glyph without taking part in layout.
void paintCountBadge(cairo_t* cr, PangoContext* pango, double right, double top, int count, bool small,
                     Color fill, Color ink);

// The logo at the given height: the image asset of the brightness when present, else a painted
// mark and name. Announced as a heading "Halvane".
Gtk::Widget* shellLogo(double height, bool dark);
// The same, scaled to a width.
Gtk::Widget* shellLogoOfWidth(double width, bool dark);
// The painted mark and name the logo images are made from (and stand in for when missing).
namespace painted {
double logoWidth(PangoContext* pango, double height);
void paintLogo(cairo_t* cr, PangoContext* pango, double height, bool dark);
}  // namespace painted

// Switches the theme choice to light while dark and to dark while light. Nothing (no size) when
// no settings scope is given.
Gtk::Widget* shellThemeToggle(const RefreshPalette& p, HvSettings* settings);

tk::Surface* shellFab(const RefreshPalette& p, Callback onTap, double size = 56);
tk::Surface* shellToast(const RefreshPalette& p, const std::string& message);
// Floating chrome over the map: an optional glow and the float shadow, then what `behind` draws
// under it blurred (sigma 16) beneath a translucent glass fill. `behind` is the view the surface
// floats over (the map); without it the glass fill alone stands in.
tk::Surface* shellSurface(const RefreshPalette& p, Gtk::Widget* child, double radius, tk::Insets padding,
                          std::optional<Color> glow = std::nullopt, Gtk::Widget* behind = nullptr);

// One entry of the map's menu bar. The bar wraps it for taps; the tile only shows the state.
struct ShellMenuTileArgs {
  std::string label;
  std::function<Gtk::Widget*(Color ink)> glyph;
  bool active = false;
  bool arranging = false;  // the bar is being rearranged
  bool pinned = false;     // cannot be removed from the bar
  std::optional<int> count;
  double width = 72;
};
tk::Surface* shellMenuTile(const RefreshPalette& p, const ShellMenuTileArgs& a);
// The ink and fill a tile of that state uses.
std::pair<Color, Color> shellMenuTileColors(const RefreshPalette& p, bool active, bool arranging);

// The classic add-place buttons; with the saved places full they read "List full" and still open
// the dialog.
tk::Surface* hvAddPlaceButton(Callback onTap, bool full = false);
tk::Surface* hvAddPlaceSquareButton(Callback onTap, double size, bool full = false);
tk::Surface* refreshAddPlaceButton(const RefreshPalette& p, Callback onPressed);

}  // namespace hv
