/*
 * Builds the controls laid over the top of the map: a search row, a strip of saved-place chips, a
 * locate button and a report button. The slot factories at the end take the console, the follow
 * state and the list callback out of the slot arguments and wrap the widget builders in a themed
 * slot. That slot looks up the palette and runs its builder again when the theme or a followed
 * model changes. Taps travel back through the callbacks to the console or the follow state. The
 * models are held by reference or pointer, so they must outlive the widgets.
 */
#include "app/screens/radar_map/menu_bar/map_top_bar.h"


#include "app/refresh/controls.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/follow_location_button.h"
#include "app/widgets/map/map_chrome.h"
#include "app/widgets/shell_icon.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/wrap.h"

namespace hv {

namespace {

// Fixed colours for a warned chip, the same under a light or a dark palette.
constexpr Color kTopBarRed{0xFFDC2626}, kTopBarWhite{0xFFFFFFFF};

// Built on the first call and then shared, so the buttons, chips and search box cast the same
// shadow.
const tk::Shadows& commonShadow() {
  static const tk::Shadows s{{.color = Color(0x59000000), .dy = 2, .blur = 9}};
  return s;
}

tk::Surface* roundButton(const std::string& label, std::function<void()> onTap, Color fill, Gtk::Widget* glyph,
                         std::string key) {
  // GTK children fill their parent by default; centring keeps the glyph at its own size inside the
  // 48 px circle.
  glyph->set_halign(Gtk::ALIGN_CENTER), glyph->set_valign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<tk::Surface>(glyph);
  b->setLook({.fill = fill, .corners = tk::Corners::stadium(), .shadows = commonShadow(),
              .splash = Color(0x33FFFFFF)},
             false);
  b->setFixedWidth(48), b->setFixedHeight(48);
  b->set_valign(Gtk::ALIGN_CENTER);
  b->setOnTap(std::move(onTap));
  // The button shows only a glyph, so the label is its sole text for assistive technology.
  tk::setSemantics(*b, {.key = std::move(key), .label = label, .role = tk::Role::button});
  return b;
}

// A 44 px touch strip, all of it taking taps, around a 36 px stadium.
Gtk::Widget* chip(const std::string& spoken, Color fill, std::function<void()> onTap, Gtk::Widget* content,
                  std::string key) {
  auto* stadium = Gtk::make_managed<tk::Surface>(content);
  stadium->setLook({.fill = fill, .corners = tk::Corners::stadium(), .shadows = commonShadow(),
                    .splash = Color(0x33FFFFFF)},
                   false);
  stadium->setPadding(tk::Insets::symmetric(14, 0));
  stadium->setFixedHeight(36);
  // Centring the 36 px pill in the 44 px strip leaves 4 px above and below it.
  stadium->set_valign(Gtk::ALIGN_CENTER);
  auto* strip = Gtk::make_managed<tk::Surface>(stadium);
  strip->setFixedHeight(44);
  // The tap handler sits on the strip rather than the pill, so those 4 px margins respond too.
  strip->setOnTap(std::move(onTap));
  tk::setSemantics(*strip, {.key = std::move(key), .label = spoken, .role = tk::Role::button});
  return strip;
}

// A slot's widget made once it knows its palette, and again when that or what it follows changes.
class ThemedSlot : public tk::Rebuild {
 public:
  // The palette is looked up inside the build callback, not captured here, so a rebuild picks up
  // the colours then in force.
  explicit ThemedSlot(std::function<Gtk::Widget*(const RefreshPalette&)> build)
      : tk::Rebuild([build](tk::Rebuild& ctx) { return build(RefreshTheme::of(ctx)); }) {
    followRefreshTheme(*this, theme_, [this] {
      // A theme change reported while the widget has no theme scope is ignored.
      if (RefreshTheme::scopeOf(*this)) rebuild();
    });
  }
  // Ties a model subscription to this widget's lifetime. The listeners passed in capture the
  // widget as a raw pointer, so their subscriptions must not outlast it.
  void keep(tk::Subscription s) { subs_.push_back(std::move(s)); }

 private:
  tk::Subscription theme_;
  std::vector<tk::Subscription> subs_;
};

ThemedSlot* themed(std::function<Gtk::Widget*(const RefreshPalette&)> build) {
  return Gtk::make_managed<ThemedSlot>(std::move(build));
}

}  // namespace

// Puts into words what the chip shows by colour: "Home, Flood Warning" when warned, "Home, no
// warnings" otherwise.
std::string placeChipSpoken(const MapPlaceStatus& s) {
  return s.warning ? s.name() + ", " + s.warning->event : s.name() + ", no warnings";
}

// Packs menu, search box and account from the start, or search box, account and menu when
// menuAtEnd is set. An empty onMenu drops the menu button.
Gtk::Widget* mapSearchRow(const RefreshPalette& p, RadarConsole& console, std::function<void()> onMenu, bool menuAtEnd,
                          const MapSearchField& search) {
  const MapChrome chrome = MapChrome::of(p);
  auto* r = tk::row(8);
  tk::setKey(*r, "map-top/row");
  auto menuButton = [&] {
    return roundButton("Open navigation menu", onMenu, chrome.panel, shellGlyph(ShellIcon::menu, 20, p.onSurface),
                       "map-top/menu");
  };
  // This test and the one after the account button exclude each other, so at most one menu button
  // is made.
  if (onMenu && !menuAtEnd) r->pack_start(*menuButton(), false, false);
  Gtk::Widget* field = search ? search(console, [&console](HvLatLng at, double zoom) { console.showOnMap(at, zoom, true); })
                              : nullptr;
  // The box is packed to expand even without a search field, which keeps the account button at the
  // far end.
  auto* box = Gtk::make_managed<tk::Surface>(field);
  box->setLook({.corners = tk::Corners::all(24), .shadows = commonShadow()}, false);
  tk::setKey(*box, "map-top/search");
  r->pack_start(*box, true, true);
  r->pack_start(*roundButton("Account", [&console] { console.openAccount(); }, chrome.panel,
                             shellGlyph(ShellIcon::user, 20, p.onSurface), "map-top/account"),
                false, false);
  if (onMenu && menuAtEnd) r->pack_start(*menuButton(), false, false);
  return r;
}

// Chips follow the order of places, and the add chip comes last, so an empty list still yields
// that one chip.
Gtk::Widget* mapPlaceChips(const RefreshPalette& p, const std::vector<MapPlaceStatus>& places,
                           std::function<void(const MapPlaceStatus&)> onPlace, std::function<void()> onAdd) {
  const MapChrome chrome = MapChrome::of(p);
  const Color clearOn = p.isDark() ? Color(0xFF4ADE80) : Color(0xFF16A34A);
  std::vector<Gtk::Widget*> chips;
  for (const auto& s : places) {
    Gtk::Widget* content;
    Color fill = chrome.panel;
    if (s.warning) {
      fill = kTopBarRed;
      content = Gtk::make_managed<tk::Text>(s.name() + " \u00B7 " + s.warning->event,
                                            refreshSans(14, 600, 1.2, kTopBarWhite));
    } else {
      auto* c = tk::row(8);
      auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{8, 8}, [clearOn](cairo_t* cr, double w, double h) {
        tk::setColor(cr, clearOn);
        cairo_arc(cr, w / 2, h / 2, w / 2, 0, 2 * M_PI);
        cairo_fill(cr);
      });
      dot->set_valign(Gtk::ALIGN_CENTER);
      c->pack_start(*dot, false, false);
      c->pack_start(*Gtk::make_managed<tk::Text>(s.name(), refreshSans(14, 400, 1.2, p.onSurface)), false, false);
      content = c;
    }
    content->set_valign(Gtk::ALIGN_CENTER);
    // The status is captured by value because the tap comes after the loop, when the caller's
    // vector may have changed. The id in the key tells apart two places of the same name.
    chips.push_back(chip(placeChipSpoken(s), fill, [onPlace, s] { if (onPlace) onPlace(s); }, content,
                         "map-top/chip/" + std::to_string(s.place.id)));
  }
  auto* add = Gtk::make_managed<tk::Text>("+ Add a place", refreshSans(14, 400, 1.2, p.primary));
  add->set_valign(Gtk::ALIGN_CENTER);
  chips.push_back(chip("Add a place", chrome.panel, std::move(onAdd), add, "map-top/add-place"));
  // One row 52 high that scrolls across; the chips' shadows may fall outside it.
  auto* row = Gtk::make_managed<tk::SidewaysRow>(chips, 8, std::array<int, 4>{12, 0, 12, 8});
  // The 44 px strips leave 8 px of the 52; a width of -1 sets no minimum of its own.
  row->set_size_request(-1, 52);
  tk::setKey(*row, "map-top/chips");
  return row;
}

Gtk::Widget* mapLocateButton(FollowState& follow, std::function<void()> onReceiver) {
  return themed([&follow, onReceiver](const RefreshPalette& p) -> Gtk::Widget* {
    // The palette is copied into the inner builder, which may run again after the outer call's
    // reference has gone.
    return Gtk::make_managed<FollowLocationButton>(follow, 36, onReceiver, [p](FollowState& f) -> Gtk::Widget* {
      return roundButton(followSpoken(f), [&f] { f.toggle(); }, MapChrome::of(p).panel,
                         shellGlyph(ShellIcon::follow, 20, p.primary), "map-top/locate");
    });
  });
}

Gtk::Widget* mapReportButton(std::function<void()> onTap) {
  return themed([onTap](const RefreshPalette& p) -> Gtk::Widget* {
    // The amber reads on the dark panel; on a light one (the dark map off) it is the deeper amber
    // the palette pairs with it for light grounds.
    const Color ink(p.isDark() ? 0xFFFCD34D : 0xFFB45309);
    auto* r = tk::row(0);
    auto* glyph = shellGlyph(ShellIcon::pinPlus, 14, ink, 2.6);
    glyph->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*glyph, false, false);
    auto* t = Gtk::make_managed<tk::Text>("Send a report", refreshSans(13, 400, 1.2, ink));
    t->set_valign(Gtk::ALIGN_CENTER);
    t->set_margin_start(6);  // GTK margins are whole pixels: the gap is rounded down, not up, to keep the pill short
    r->pack_start(*t, false, false);
    auto* b = Gtk::make_managed<tk::Surface>(r);
    b->setLook({.fill = MapChrome::of(p).panel.withOpacity(0.92), .border = Color(0xFFF59E0B), .borderWidth = 1.5,
                .corners = tk::Corners::stadium(), .shadows = commonShadow()},
               false);
    b->setPadding({.left = 17, .right = 16});
    b->setFixedHeight(44);
    // Copied rather than moved, since a theme change runs this builder again and needs the
    // callback intact.
    b->setOnTap(onTap);
    tk::setSemantics(*b, {.key = "map-report", .label = "Send a report", .role = tk::Role::button});
    // End alignment keeps the pill at its natural width instead of stretching across the slot.
    b->set_halign(Gtk::ALIGN_END);
    return b;
  });
}

// A null menu is allowed: the menu button then stays at the start and nothing is listened to.
MapSlots::Factory searchRowSlot(HvMapMenu* menu, MapSearchField search) {
  return [menu, search](const MapSlotArgs& a) -> Gtk::Widget* {
    RadarConsole& console = a.console;
    auto onMenu = a.openList;
    auto* r = themed([&console, onMenu, menu, search](const RefreshPalette& p) {
      // Read on every build, so the rebuild triggered by the menu's listener moves the button when
      // the drawer changes side.
      const bool atEnd = menu && menu->drawerSide() == HvMenuDrawerSide::right;
      return mapSearchRow(p, console, onMenu, atEnd, search);
    });
    if (menu) r->keep(menu->listen([r] { r->rebuild(); }));
    return r;
  };
}

// The list is fetched inside the builder, so a change in places replaces the whole strip with
// current chips.
MapSlots::Factory placeChipsSlot(LiveMapPlaces& places) {
  return [&places](const MapSlotArgs& a) -> Gtk::Widget* {
    RadarConsole& console = a.console;
    auto* r = themed([&places, &console](const RefreshPalette& p) {
      return mapPlaceChips(
          p, places.places(),
          [&console](const MapPlaceStatus& s) {
            console.showOnMap(s.place.point, 9, true);
          },
          [&console] { console.go(HvDestination::locations); });
    });
    r->keep(places.listen([r] { r->rebuild(); }));
    return r;
  };
}

MapSlots::Factory locateButtonSlot() {
  return [](const MapSlotArgs& a) -> Gtk::Widget* {
    // Without a follow state there is nothing to toggle, so the slot gets no widget and callers
    // must accept null.
    if (!a.follow) return nullptr;
    RadarConsole& console = a.console;
    return mapLocateButton(*a.follow, [&console] { console.openReceiverSettings(); });
  };
}

}  // namespace hv
