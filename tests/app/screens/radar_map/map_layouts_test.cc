// The four map layouts in real windows: where each element stands by its identity key, what
// back closes first, and that a console notify moves and updates but does not make anew.
#include "app/screens/radar_map/console_map.h"
#include "app/screens/radar_map/desktop_layout.h"
#include "app/screens/radar_map/map_marks.h"
#include "app/screens/radar_map/phone_layout.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/map_chrome.h"
#include "tests/app/screens/radar_map/square_alert.h"
#include "tests/app/widgets/map/loop_log.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/atk_reading.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/animation.h"

namespace hv {
namespace {

using testing::pump;

HvAlert alert(std::int64_t id, const char* event) {
  HvAlert a;
  a.id = id;
  a.event = event;
  a.area = "Cook, IL";
  a.significance = "W";
  a.phenomena = "TO";
  a.expires = tk::Clock::system().now() + std::chrono::hours(1);
  return a;
}

// A slot that stands for a card or panel still to come: a plain box that says which it is.
MapSlots::Factory marker(const char* key, int* made = nullptr) {
  return [key, made](const MapSlotArgs&) -> Gtk::Widget* {
    if (made) ++*made;
    auto* b = Gtk::make_managed<Gtk::Box>();
    b->set_size_request(10, 40);
    tk::setKey(*b, key);
    return b;
  };
}

struct LayoutWindow {
  RadarConsole console;
  testing::LoopLog loop;
  MapHaptics haptics;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  std::unique_ptr<Gtk::Window> window;
  HvThemeHost* host = nullptr;
  RadarMapScreen* screen = nullptr;
  int stationsMade = 0;

  LayoutWindow(int w, int h, bool classic, bool withLoop = false, HvThemeChoice choice = HvThemeChoice::dark) {
    testing::ensureGtk();
    tk::setAnimationsEnabled(false);
    MapLayoutParts parts;
    parts.loop = withLoop ? &loop : nullptr;
    parts.haptics = &haptics;
    parts.clock = &clock;
    parts.slots.stationCard = marker("test/station", &stationsMade);
    parts.slots.coupletCard = marker("test/couplet");
    parts.slots.alertDetail = marker("test/detail");
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(w, h);
    host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = choice, .classic = classic}, [this, parts](tk::Rebuild&, const HvPalette&) {
          screen = Gtk::make_managed<RadarMapScreen>(console, nullptr, mapLayouts(parts));
          return Gtk::make_managed<ShellBackHost>(*screen, [] { return true; }, [] {});
        });
    window->add(*host);
    window->show_all();
    settle();
  }
  ~LayoutWindow() {
    window->hide();
    pump();
    tk::setAnimationsEnabled(true);
  }
  void settle() {
    for (int i = 0; i < 8; ++i) pump();
  }
  void resize(int w, int h) {
    window->resize(w, h);
    for (int i = 0; i < 200 && (window->get_allocated_width() != w || window->get_allocated_height() != h); ++i) pump();
    settle();
  }
  Gdk::Rectangle rect(std::string_view key) {
    Gtk::Widget* w = tk::findByKey(*window, key);
    if (!w || !w->get_mapped()) return {};
    int x = 0, y = 0;
    w->translate_coordinates(*window, 0, 0, x, y);
    return {x, y, w->get_allocated_width(), w->get_allocated_height()};
  }
  bool shown(std::string_view key) {
    Gtk::Widget* w = tk::findByKey(*window, key);
    return w && w->get_mapped();
  }
  template <class L>
  L& layout() {
    return *dynamic_cast<L*>(screen->layout());
  }
  void notify() {
    console.notifyListeners();
    settle();
  }
  void key(guint keyval) {
    window->present();
    pump();
    gdk_test_simulate_key(window->get_window()->gobj(), -1, -1, keyval, GdkModifierType(0), GDK_KEY_PRESS);
    gdk_test_simulate_key(window->get_window()->gobj(), -1, -1, keyval, GdkModifierType(0), GDK_KEY_RELEASE);
    settle();
  }
  void click(std::string_view k) {
    auto r = rect(k);
    window->present();
    pump();
    auto gdkw = window->get_window();
    gdk_test_simulate_button(gdkw->gobj(), r.get_x() + r.get_width() / 2, r.get_y() + r.get_height() / 2, 1,
                             GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), r.get_x() + r.get_width() / 2, r.get_y() + r.get_height() / 2, 1,
                             GdkModifierType(0), GDK_BUTTON_RELEASE);
    settle();
  }
};

void expectRect(Gdk::Rectangle got, int x, int y, int w, int h) {
  EXPECT_EQ(got.get_x(), x);
  EXPECT_EQ(got.get_y(), y);
  if (w >= 0) {
    EXPECT_EQ(got.get_width(), w);
  }
  if (h >= 0) {
    EXPECT_EQ(got.get_height(), h);
  }
}

TEST(RefreshMapLayout, WideFormStandsEachElementByKey) {
  LayoutWindow win(1280, 720, false);
  ASSERT_EQ(win.screen->kind(), MapLayoutKind::refreshedWide);
  // The list panel is 340 wide; the map column starts beside it.
  EXPECT_EQ(win.rect("refresh-map/list-panel").get_width(), 340);
  expectRect(win.rect("refresh-map/alert-pill"), 340 + 20, 20, 360, -1);
  expectRect(win.rect("refresh-map/menu-bar"), 340, 720 - 79, 940, 79);
  EXPECT_FALSE(win.shown("refresh-map/cap-sheet"));

  win.console.openAlert(alert(7, "Tornado Warning"));
  win.settle();
  // Over the bar: 20 from the top, right and bottom.
  expectRect(win.rect("refresh-map/cap-sheet"), 1280 - 20 - 380, 20, 380, 720 - 40);
  win.layout<RefreshMapLayout>().openLayers();
  win.settle();
  expectRect(win.rect("refresh-map/layers"), 1280 - 20 - 420, 20, 420, 720 - 20 - 91);
  // Back closes the layers panel (layer 20); with nothing else of the map's open, it goes through.
  win.key(GDK_KEY_Escape);
  EXPECT_FALSE(win.shown("refresh-map/layers"));
  EXPECT_TRUE(win.shown("refresh-map/cap-sheet"));
}

// The alert's panel (wide) and sheet (phone) lie on the palette's card colour, a shade off the
// ground of the screen.
TEST(RefreshMapLayout, TheAlertPanelAndSheetLieOnTheCardColour) {
  for (int width : {1280, 400}) {
    SCOPED_TRACE(width);
    LayoutWindow win(width, 800, false);
    win.console.openAlert(alert(7, "Tornado Warning"));
    win.settle();
    ASSERT_TRUE(win.shown("refresh-map/cap-sheet"));
    const auto r = win.rect("refresh-map/cap-sheet");
    const auto& p = RefreshTheme::of(*tk::findByKey(*win.window, "refresh-map/cap-sheet"));
    ASSERT_NE(p.card, p.surface);
    const auto shot = testing::Snapshot(*win.window);
    shot.save("refresh-map-cap-sheet-" + std::to_string(width));
    EXPECT_TRUE(testing::near(shot.at(r.get_x() + 8, r.get_y() + r.get_height() / 2), p.card));
  }
}

TEST(RefreshMapLayout, DarkMapDarkensTheWholeWideContentOnALightPalette) {
  LayoutWindow win(1280, 720, false, false, HvThemeChoice::light);
  const auto shot = testing::Snapshot(*win.window);
  shot.save("refresh-map-wide-light");
  const auto dark = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  // The list panel and the menu strip take the dark variant of the same palette.
  EXPECT_TRUE(testing::near(shot.at(300, 700), dark.surface));
  EXPECT_TRUE(testing::near(shot.at(1200, 700), MapChrome::of(dark).nav));
  Gtk::Widget* title = tk::findByKey(*win.window, "national-count");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(static_cast<NationalCount*>(title)->dot(), dark.primary);
}

TEST(RefreshMapLayout, WideTransportTakesTheCentreBox) {
  struct Case {
    int window;  // the map column is 340 narrower
    int width, left;
  } cases[] = {{1340, 640, 180}, {940, 552, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    LayoutWindow win(c.window, 720, false, true);
    win.loop.status = {.count = 12, .ready = 12};
    win.notify();
    const auto r = win.rect("refresh-map/transport");
    EXPECT_EQ(r.get_x(), 340 + c.left);
    EXPECT_EQ(r.get_width(), c.width);
    EXPECT_EQ(r.get_y() + r.get_height(), 720 - 91);
    // Dismissed, or radar off: the transport goes and the loop keeps its frames.
    win.loop.shown = false;
    win.notify();
    EXPECT_FALSE(win.shown("refresh-map/transport"));
  }
}

TEST(RefreshMapLayout, CardsStandAboveTheTransportAndMoveUpWithTheReplayNote) {
  LayoutWindow win(1280, 720, false, true);
  HvStation s;
  s.stationId = "KORD";
  win.console.showStation(s);
  win.settle();
  // Width 340 at the right inset, 60 + 79 + 12 above the bottom.
  auto r = win.rect("test/station");
  EXPECT_EQ(r.get_x() + r.get_width(), 1280 - 20);
  EXPECT_EQ(r.get_width(), 340);
  EXPECT_EQ(r.get_y() + r.get_height(), 720 - 151);
  win.loop.note = "Replaying 21:05Z";
  win.notify();
  r = win.rect("test/station");
  EXPECT_EQ(r.get_y() + r.get_height(), 720 - 151 - 28);
}

TEST(RefreshMapLayout, PhoneListSheetHeightsAndBackOrder) {
  LayoutWindow win(400, 800, false);
  ASSERT_EQ(win.screen->kind(), MapLayoutKind::refreshedPhone);
  auto& layout = win.layout<RefreshMapLayout>();
  EXPECT_FALSE(win.shown("refresh-map/list-sheet"));
  layout.openList();
  win.settle();
  EXPECT_EQ(win.rect("refresh-map/list-sheet").get_height(), 415);
  EXPECT_EQ(win.rect("refresh-map/list-sheet").get_y(), 800 - 415);
  // A tap on the head grows it to full.
  win.click("refresh-map/list-head");
  EXPECT_EQ(win.rect("refresh-map/list-sheet").get_height(), 704);
  // Layers over the list: the first back closes the layers, the second the list. Opening the
  // layers closes the list, so it is opened again under them.
  layout.openLayers();
  layout.openList();
  win.settle();
  expectRect(win.rect("refresh-map/layers"), 10, 52, 380, 800 - 52 - 16);
  win.key(GDK_KEY_Escape);
  EXPECT_FALSE(win.shown("refresh-map/layers"));
  EXPECT_TRUE(win.shown("refresh-map/list-sheet"));
  win.key(GDK_KEY_Escape);
  EXPECT_FALSE(win.shown("refresh-map/list-sheet"));
  EXPECT_EQ(layout.state().list.state(), ListSheet::closed);
}

TEST(RefreshMapLayout, ToastStays2200MsAboveTheBarAndRestarts) {
  LayoutWindow win(1280, 720, false);
  auto& layout = win.layout<RefreshMapLayout>();
  layout.showToast("Added to the bar");
  win.settle();
  ASSERT_TRUE(win.shown("refresh-map/toast"));
  EXPECT_EQ(win.rect("refresh-map/toast").get_y() + win.rect("refresh-map/toast").get_height(), 720 - 79 - 18);
  win.clock.advance(std::chrono::milliseconds(2199));
  win.settle();
  EXPECT_TRUE(win.shown("refresh-map/toast"));
  // A second toast restarts the time.
  layout.showToast("Removed from the bar");
  win.clock.advance(std::chrono::milliseconds(2199));
  win.settle();
  EXPECT_TRUE(win.shown("refresh-map/toast"));
  win.clock.advance(std::chrono::milliseconds(1));
  win.settle();
  EXPECT_FALSE(win.shown("refresh-map/toast"));
}

// The sheet and a toast outlive the layout that a crossing of the breakpoint replaces: the toast
// stands in the new layout and goes when its 2200 ms run out there.
TEST(RefreshMapLayout, CrossingTheBreakpointKeepsTheSheetStateAndTheToast) {
  LayoutWindow win(400, 800, false);
  win.layout<RefreshMapLayout>().openList();
  win.layout<RefreshMapLayout>().showToast("Wind added to menu");
  win.settle();
  ASSERT_TRUE(win.shown("refresh-map/toast"));
  win.clock.advance(std::chrono::milliseconds(1000));
  win.resize(1280, 720);
  ASSERT_EQ(win.screen->kind(), MapLayoutKind::refreshedWide);
  EXPECT_EQ(win.layout<RefreshMapLayout>().state().list.state(), ListSheet::half);
  ASSERT_TRUE(win.shown("refresh-map/toast"));
  EXPECT_EQ(win.rect("refresh-map/toast").get_y() + win.rect("refresh-map/toast").get_height(), 720 - 79 - 18);
  win.clock.advance(std::chrono::milliseconds(1199));
  win.settle();
  EXPECT_TRUE(win.shown("refresh-map/toast"));
  win.clock.advance(std::chrono::milliseconds(1));
  win.settle();
  EXPECT_FALSE(win.shown("refresh-map/toast"));
  win.resize(400, 800);
  EXPECT_EQ(win.rect("refresh-map/list-sheet").get_height(), 415);
  EXPECT_FALSE(win.shown("refresh-map/toast"));
}

TEST(RefreshMapLayout, AlertPillListZoneInLandscape) {
  LayoutWindow win(850, 500, false);
  ASSERT_EQ(win.screen->kind(), MapLayoutKind::refreshedPhone);
  win.console.setAlerts({alert(1, "Tornado Warning"), alert(2, "Severe Thunderstorm Warning"), alert(3, "Flood Warning")});
  win.notify();
  Gtk::Widget* zone = tk::findByKey(*win.window, "refresh-map/alert-list");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(tk::semanticsOf(*zone)->label, "2 more. Open the alert list");
  EXPECT_EQ(zone->get_allocated_width(), 64);
  win.click("refresh-map/alert-list");
  EXPECT_EQ(win.layout<RefreshMapLayout>().state().list.state(), ListSheet::half);
  // One alert: no zone (the old one is deleted, not left alive out of the window), a tap on the
  // pill opens that alert.
  static tk::testing::DeleteWatch oldZone;
  oldZone.watch(*zone);
  win.layout<RefreshMapLayout>().closeList();
  win.console.setAlerts({alert(4, "Tornado Warning")});
  win.notify();
  EXPECT_EQ(tk::findByKey(*win.window, "refresh-map/alert-list"), nullptr);
  EXPECT_TRUE(oldZone.deleted);
  win.click("refresh-map/alert-pill");
  ASSERT_TRUE(win.console.selectedAlert());
  EXPECT_EQ(win.console.selectedAlert()->id, 4);
}

TEST(RefreshMapLayout, NotifiesUpdateInPlace) {
  LayoutWindow win(1280, 720, false, true);
  win.console.setAlerts({alert(1, "Tornado Warning"), alert(2, "Flood Warning")});
  win.notify();
  auto& layout = win.layout<RefreshMapLayout>();
  const int made = layout.stack().made();
  Gtk::Widget* pill = tk::findByKey(*win.window, "refresh-map/alert-pill");
  Gtk::Widget* bar = tk::findByKey(*win.window, "refresh-map/menu-bar");
  for (int i = 0; i < 20; ++i) win.console.hoverAlert(i % 2 ? std::optional<std::int64_t>(1) : std::nullopt);
  win.notify();
  EXPECT_EQ(layout.stack().made(), made);
  EXPECT_EQ(tk::findByKey(*win.window, "refresh-map/alert-pill"), pill);
  EXPECT_EQ(tk::findByKey(*win.window, "refresh-map/menu-bar"), bar);
  // A new selection makes only its own card; the same one again makes none.
  HvStation s;
  s.stationId = "KORD";
  win.console.showStation(s);
  win.notify();
  win.notify();
  EXPECT_EQ(win.stationsMade, 1);
  EXPECT_EQ(layout.stack().made(), made + 1);
}

TEST(DesktopLayout, ClassicWideMeasures) {
  LayoutWindow win(1280, 720, true);
  ASSERT_EQ(win.screen->kind(), MapLayoutKind::classicDesktop);
  expectRect(win.rect("classic-map/header"), 0, 0, 1280, 52);
  expectRect(win.rect("classic-map/list-panel"), 0, 52, 340, 720 - 52);
  // The panel's right border, the panel's own fill just inside it. Both palettes.
  for (const HvPalette* palette : {&HvPalette::dark(), &HvPalette::light()}) {
    win.host->setInputs({.choice = palette->isDark() ? HvThemeChoice::dark : HvThemeChoice::light, .classic = true});
    win.settle();
    const testing::Snapshot shot(*win.window);
    EXPECT_TRUE(testing::near(shot.at(339, 400), palette->border, 3));
    EXPECT_FALSE(testing::near(shot.at(338, 400), palette->border, 12));
  }
  HvStation s;
  s.stationId = "KORD";
  win.console.showStation(s);
  win.console.openAlert(alert(9, "Tornado Warning"));
  win.settle();
  auto card = win.rect("test/station");
  EXPECT_EQ(card.get_width(), 314);
  EXPECT_EQ(card.get_x() + card.get_width(), 1280 - 14);
  EXPECT_EQ(card.get_y() + card.get_height(), 720 - 14);
  expectRect(win.rect("classic-map/cap-panel"), 1280 - 16 - 380, 52 + 16, 380, 720 - 52 - 32);
  // The panel is drawn over the card.
  auto keys = win.layout<DesktopLayout>().stack().keys();
  EXPECT_LT(std::find(keys.begin(), keys.end(), "card/station/KORD"), std::find(keys.begin(), keys.end(), "cap/9"));
}

TEST(PhoneLayout, ClassicSheetRestsAtItsStops) {
  LayoutWindow win(400, 800, true);
  ASSERT_EQ(win.screen->kind(), MapLayoutKind::classicPhone);
  auto& layout = win.layout<PhoneLayout>();
  // The whole stack is the map area here (no layer bar yet): h = H = 800, top = 0.88 × 800.
  EXPECT_EQ(layout.sheet().stops(), (std::vector<double>{38, 415, 704}));
  EXPECT_EQ(win.rect("phone/list-sheet").get_height(), 38);
  // Screen readers hear the head as expanded once the sheet rests above its first stop.
  auto expanded = [&] { return testing::atkState(*tk::findByKey(*win.screen, "phone/list-head"), ATK_STATE_EXPANDED); };
  EXPECT_FALSE(expanded());
  win.click("phone/list-head");
  EXPECT_EQ(win.rect("phone/list-sheet").get_height(), 415);
  EXPECT_TRUE(expanded());
  // A newly opened alert collapses the list; its sheet is 0.66 of the height.
  win.console.openAlert(alert(5, "Tornado Warning"));
  win.settle();
  EXPECT_EQ(win.rect("phone/list-sheet").get_height(), 38);
  EXPECT_FALSE(expanded());
  EXPECT_EQ(win.rect("phone/cap-sheet").get_height(), 528);
  // The detail's sheet on the ground of the list's: the surface, a rule along its top edge only,
  // top corners rounded 14 (the map shows in the corner).
  {
    testing::Snapshot shot(*win.window);
    const auto r = win.rect("phone/cap-sheet");
    const Color surface = HvColors::surface(), border = HvColors::border();
    EXPECT_TRUE(testing::near(shot.at(r.get_x() + 200, r.get_y()), border, 12)) << shot.at(r.get_x() + 200, r.get_y()).argb;
    EXPECT_TRUE(testing::near(shot.at(r.get_x() + 200, r.get_y() + 3), surface, 4));
    EXPECT_TRUE(testing::near(shot.at(r.get_x(), r.get_y() + 200), surface, 4));
    EXPECT_TRUE(testing::near(shot.at(r.get_x() + r.get_width() - 1, r.get_y() + 200), surface, 4));
    EXPECT_FALSE(testing::near(shot.at(r.get_x() + 1, r.get_y() + 1), surface, 12));
  }
  // A tiny window: one stop at the map's height.
  win.console.clearSelection();
  win.resize(200, 30);
  EXPECT_EQ(layout.sheet().stops().size(), 1u);
  EXPECT_LE(layout.sheet().stops().front(), 30);
}


// The one map over the screen's camera, as the application puts it there.
struct WithMap {
  explicit WithMap(LayoutWindow& win) : win(win), map(std::make_unique<ConsoleMap>(win.console, win.screen->camera(), nullptr)) {
    win.notify();
  }
  ~WithMap() { map.reset(); }
  LayoutWindow& win;
  std::unique_ptr<ConsoleMap> map;
};

bool samePadding(const tk::map::Padding& a, const tk::map::Padding& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(MapLayouts, EachLayoutGivesTheOneMapItsOwnOptions) {
  struct Case {
    int w, h;
    bool classic;
    tk::map::Padding opening, fit;
    bool hover;
    std::optional<HvBrightness> look;  // none: the map follows the classic palette
  } cases[] = {
      {1280, 720, true, {48, 48, 48, 96}, {60, 60, 436, 60}, true, std::nullopt},
      // The list sheet's first stop (38) and the detail sheet (0.66 × 800).
      {400, 800, true, {24, 80, 24, 38 + 24}, {24, 12, 24, 528 + 12}, false, std::nullopt},
      // No transport: the bar alone below the opening view.
      {1280, 720, false, {48, 80, 48, 79 + 24}, {60, 60, 436, 60}, true, HvBrightness::dark},
      // Portrait: below the search row and chips; over the bar and the status sheet; the detail
      // is 0.62 × 800.
      {400, 800, false, {24, 188, 24, 79 + 125 + 24}, {24, 188, 24, 496 + 28}, false, HvBrightness::dark},
      // Landscape under 600 high: the bar only; the detail is 0.62 × 400.
      {800, 400, false, {24, 80, 24, 79 + 24}, {24, 80, 24, 248 + 28}, false, HvBrightness::dark},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.classic ? " classic" : " refreshed"));
    LayoutWindow win(c.w, c.h, c.classic);
    WithMap m(win);
    const ConsoleMapOptions& o = m.map->options();
    EXPECT_TRUE(samePadding(o.openingInsets, c.opening))
        << o.openingInsets.left << " " << o.openingInsets.top << " " << o.openingInsets.right << " " << o.openingInsets.bottom;
    EXPECT_TRUE(samePadding(o.fitInsets, c.fit))
        << o.fitInsets.left << " " << o.fitInsets.top << " " << o.fitInsets.right << " " << o.fitInsets.bottom;
    EXPECT_EQ(o.hoverEnabled, c.hover);
    EXPECT_TRUE(o.labelAlertIds.empty());  // no places here
    const int held = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(win.screen->camera().widget()), "hv-map-look"));
    EXPECT_EQ(held, c.look ? (*c.look == HvBrightness::light ? 2 : 1) : 0);
  }
}

TEST(MapLayouts, HoverHighlightsAnAlertOnlyWhereTheLayoutTracksIt) {
  for (bool wide : {true, false}) {
    SCOPED_TRACE(wide ? "wide" : "phone");
    LayoutWindow win(wide ? 1280 : 400, 800, false);
    WithMap m(win);
    auto& view = win.screen->camera();
    const auto centre = view.camera().center;
    win.console.setAlerts({testing::squareAlert(3, "W", {centre.lat, centre.lon}, 3)});
    win.notify();
    view.hovered.notify(centre, view.camera().project(centre));
    EXPECT_EQ(win.console.hoveredAlertId().has_value(), wide);
  }
}

// Opens an alert and waits for the map to fit it; gives where its box's centre lands.
std::optional<tk::map::ScreenPoint> fittedCentre(LayoutWindow& win, const HvAlert& a) {
  auto& view = win.screen->camera();
  const double before = view.camera().zoom;
  win.console.openAlert(a);
  for (int i = 0; i < 400 && view.camera().zoom == before; ++i) pump();
  win.settle();
  if (view.camera().zoom == before) return std::nullopt;
  const auto& ring = a.rings.front();
  const auto sw = view.camera().project({ring[0].lat, ring[0].lon});
  const auto ne = view.camera().project({ring[2].lat, ring[2].lon});
  return tk::map::ScreenPoint{(sw.x + ne.x) / 2, (sw.y + ne.y) / 2};
}

TEST(MapLayouts, AFittedAlertIsCentredInTheRoomTheSheetsLeaveOnAPhone) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    LayoutWindow win(400, 800, classic);
    WithMap m(win);
    const auto centre = fittedCentre(win, testing::squareAlert(4, "W", {41.3, -95.9}, 0.3));
    ASSERT_TRUE(centre);
    const auto& cam = win.screen->camera().camera();
    const tk::map::Padding p = fittingInsets(m.map->options().fitInsets, cam.width, cam.height);
    // Across: the middle of the window (the desktop's insets put it in the left third).
    EXPECT_NEAR(centre->x, cam.width / 2, 1.5);
    EXPECT_NEAR(centre->y, (p.top + cam.height - p.bottom) / 2, 1.5);
    // Above the detail sheet that opened with it.
    const double detail = classic ? 528 : 496;
    EXPECT_LT(centre->y, cam.height - detail);
  }
}

}  // namespace
}  // namespace hv
