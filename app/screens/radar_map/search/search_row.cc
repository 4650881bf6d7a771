/*
 * Lays out the map's top row and wires it to the console. Picks in the search pill and taps on the
 * account button go straight to the console, while the menu button runs the caller's callback. The
 * round buttons restyle themselves when the theme changes; the pill does the same inside its own
 * widget.
 */
#include "app/screens/radar_map/search/search_row.h"

#include "app/screens/radar_map/search/location_search.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/map_chrome.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

const tk::Shadows& chromeShadow() {
  // Built on the first call and kept for the whole run, so the reference stays valid.
  static const tk::Shadows s{{tk::Color(0x59000000), 0, 2, 9, 0}};
  return s;
}

// A 48-px circle on the chrome's panel colour with a glyph in the palette's ink.
class RoundButton : public tk::Surface {
 public:
  RoundButton(ShellIcon icon, const std::string& label, std::string key, std::function<void()> onTap)
      : Glib::ObjectBase("HvMapRoundButton"), icon_(icon) {
    setFixedWidth(48);
    setFixedHeight(48);
    setOnTap(std::move(onTap));
    tk::setSemantics(*this, {.key = std::move(key), .label = label, .role = tk::Role::button});
    followRefreshTheme(*this, watch_, [this] { restyle(); });
    restyle();
  }

 private:
  // Sets the look and makes the glyph anew, as its colour is fixed when it is made.
  void restyle() {
    const auto& p = RefreshTheme::of(*this);
    setLook({.fill = MapChrome::of(p).panel, .corners = tk::Corners::stadium(), .shadows = chromeShadow(),
             .splash = p.onSurface.withOpacity(0.12)},
            false);
    // remove() alone would leave the managed glyph alive without an owner.
    if (auto* old = get_child()) remove(), delete old;
    auto* glyph = shellGlyph(icon_, 20, p.onSurface);
    glyph->set_halign(Gtk::ALIGN_CENTER);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    add(*glyph);
    glyph->show();
  }
  ShellIcon icon_;
  tk::Subscription watch_;
};

}  // namespace

// The search and account callbacks keep a reference to the console, and the search keeps one to
// the clock, so both must outlive the row.
Gtk::Widget* buildSearchRow(const MapSlotArgs& a, tk::Clock& clock, SearchRowArgs rowArgs) {
  RadarConsole& console = a.console;
  auto* row = tk::row(0);
  // Builds the button only when called; the two conditions that call it exclude each other, so the
  // row gets one menu button at most.
  auto menu = [&] {
    return Gtk::make_managed<RoundButton>(ShellIcon::menu, "Open navigation menu", "map-top/menu", rowArgs.onMenu);
  };
  if (rowArgs.onMenu && !rowArgs.menuAtEnd) {
    row->pack_start(*menu(), false, false);
    row->pack_start(*tk::gap(8, 1), false, false);
  }
  // No position source is passed, so the pill offers no locate control.
  auto* search = Gtk::make_managed<LocationSearch>(LocationSearchArgs{
      .mapChrome = true,
      .api = console.api(),
      .clock = clock,
      .onPick = [&console](HvLatLng point, double zoom) { console.showOnMap(point, zoom); },
      .onFocus = a.raise});
  auto* box = Gtk::make_managed<tk::Surface>(search);
  // The same radius of 24 as the pill inside, half its 48-px height, so the shadow follows the
  // pill's outline.
  box->setLook({.corners = tk::Corners::all(24), .shadows = chromeShadow()}, false);
  tk::setKey(*box, "map-top/search");
  row->pack_start(*box, true, true);
  row->pack_start(*tk::gap(8, 1), false, false);
  row->pack_start(*Gtk::make_managed<RoundButton>(ShellIcon::user, "Account", "map-top/account",
                                                   [&console] { console.openAccount(); }),
                  false, false);
  if (rowArgs.onMenu && rowArgs.menuAtEnd) {
    row->pack_start(*tk::gap(8, 1), false, false);
    row->pack_start(*menu(), false, false);
  }
  row->show_all();
  return row;
}

}  // namespace hv
