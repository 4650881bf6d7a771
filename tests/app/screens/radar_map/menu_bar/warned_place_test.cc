// A saved place inside the devserver's real Omaha tornado warning: the status sheet's warning tab
// and card, and the place chips, through their slots.
#include <gtest/gtest.h>

#include "app/data/places/saved_locations.h"
#include "app/screens/radar_map/menu_bar/map_status_sheet.h"
#include "app/screens/radar_map/menu_bar/map_top_bar.h"
#include "app/state/alerts/alerts_console.h"
#include "app/models/alerts/alert_actions.h"
#include "app/screens/radar_map/map_layout_base.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/widgets/map/map_chrome.h"
#include "toolkit/kit/overlay.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/app/widgets/map/map_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "tools/devserver/devserver.h"
#include "toolkit/map/map_view.h"

namespace hv {
namespace {

using hv::testing::run;

struct WarnedWorld {
  explicit WarnedWorld(std::string name = "Home") {
    HvApi api{ds.addresses().api, &clock};
    const auto all = run(api.alertsInBounds({-125, 24, -66, 50}));
    EXPECT_TRUE(all && !all->empty());
    std::optional<HvLatLng> inside;
    for (const auto& a : all.value_or(std::vector<HvAlert>{})) {
      if (a.vtecKey != "KOAX.TO.W.0038" || !a.hasGeometry() || a.rings.front().size() < 3) continue;
      const auto& r = a.rings.front();
      inside = HvLatLng{(r[0].lat + r[1].lat + r[2].lat) / 3, (r[0].lon + r[1].lon + r[2].lon) / 3};
    }
    EXPECT_TRUE(inside);
    places.load();
    SavedLocation home;
    home.id = 5;
    home.name = home.displayName = name;
    home.point = inside.value_or(HvLatLng{41.26, -95.93});
    run(places.add(home));
    run(alerts.start());
  }
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemoryPreferenceStore prefs;
  SavedLocations places{nullptr, &prefs};
  AlertsConsole alerts{nullptr, places, ds.addresses().api, clock};
  LiveMapPlaces live{alerts, places};
  RadarConsole console{"http://127.0.0.1:9", clock, &prefs};
  tk::map::MapView camera{clock};
};

TEST(WarnedPlace, TheWarningTabTheCardAndTheChip) {
  WarnedWorld w;
  ASSERT_TRUE(w.live.warned() && w.live.warned()->warning);
  const HvAlert warning = *w.live.warned()->warning;
  EXPECT_EQ(warning.event, "Tornado Warning");
  bool expanded = false;
  int expands = 0, collapses = 0, shares = 0;
  MapSlotArgs args{.console = w.console, .camera = w.camera, .openList = [] {}};
  StatusSheetInputs in{.places = &w.live,
                       .expanded = [&] { return expanded; },
                       .onExpand = [&] { ++expands; },
                       .onCollapse = [&] { ++collapses; },
                       .onTellFamily = [&](const MapPlaceStatus& s, const HvAlert&) { shares += s.name() == "Home"; }};
  auto sheetSlot = statusSheetSlot(in);
  auto chipsSlot = placeChipsSlot(w.live);
  MapStatusSheet* sheet = nullptr;
  testing::ControlWindow win(testing::kDark, [&] {
    auto* col = tk::column(12);
    col->pack_start(*chipsSlot(args), false, false);
    sheet = dynamic_cast<MapStatusSheet*>(sheetSlot(args));
    col->pack_start(*sheet, false, false);
    return col;
  }, 440, 700, 20, 20, 400.0);

  const std::string spoken = tk::semanticsOf(win.byKey("map-status/tab"))->label;
  EXPECT_EQ(spoken.rfind("Tornado Warning at Home. ", 0), 0u) << spoken;
  EXPECT_NE(spoken.find("Open for what to do."), std::string::npos);
  EXPECT_EQ(tk::semanticsOf(win.byKey("map-status/handle"))->label, "Open the warning");
  win.click("map-status/tab");
  EXPECT_EQ(expands, 1);
  sheet->flick(-500);
  EXPECT_EQ(expands, 2);

  EXPECT_EQ(tk::semanticsOf(win.byKey("map-top/chip/5"))->label, "Home, Tornado Warning");
  auto shot = win.snap();
  auto& chip = win.byKey("map-top/chip/5");
  auto [x, y] = win.originOf(chip);
  EXPECT_TRUE(testing::near(shot.at(x + 6, y + chip.get_allocated_height() / 2), Color(0xFFDC2626)));

  // The layout expands the sheet: the card of the warning.
  expanded = true;
  w.console.notifyListeners();
  testing::pump();
  ASSERT_TRUE(sheet->expandedShown());
  EXPECT_TRUE(tk::findByKey(*win.window, "map-status/card"));
  EXPECT_TRUE(tk::findByKey(*win.window, "map-status/in-warning"));
  EXPECT_EQ(tk::semanticsOf(win.byKey("map-status/handle"))->label, "Close the warning");
  win.click("map-status/tell-family");
  EXPECT_EQ(shares, 1);
  win.click("map-status/what-to-do");
  ASSERT_TRUE(w.console.selectedAlert());
  EXPECT_EQ(w.console.selectedAlert()->id, warning.id);
  sheet->flick(300);
  EXPECT_EQ(collapses, 1);
  EXPECT_GT(statusExpandedHeightFor(warning, 400, 1), 263);
}

// The card names the place in capitals, letters beyond ASCII too, and its two buttons go on a
// second line when the sheet is too narrow for both.
TEST(WarnedPlace, TheCardSaysThePlaceInCapitalsAndItsButtonsWrapWhenNarrow) {
  WarnedWorld w("Zürich");
  ASSERT_TRUE(w.live.warned() && w.live.warned()->warning);
  MapSlotArgs args{.console = w.console, .camera = w.camera, .openList = [] {}};
  auto slot = statusSheetSlot({.places = &w.live, .expanded = [] { return true; }});
  for (const double width : {400.0, 220.0}) {
    SCOPED_TRACE(width);
    testing::ControlWindow win(testing::kDark, [&] { return slot(args); }, 460, 700, 20, 20, width);
    EXPECT_TRUE(testing::showsText(*win.window, "AT ZÜRICH \u00B7 RIGHT NOW"));
    const int what = win.originOf(win.byKey("map-status/what-to-do")).second;
    const int tell = win.originOf(win.byKey("map-status/tell-family")).second;
    if (width == 400.0) {
      EXPECT_EQ(tell, what);
    } else {
      EXPECT_GE(tell, what + 44 + 8);
    }
  }
}

// A tab that takes the place of another comes in the other's colours and turns to its own over
// 200 ms: the warning gone from the place, the red turns to the quiet tab's.
TEST(WarnedPlace, TheTabTurnsFromTheLastTabsColoursOverTwoHundredMilliseconds) {
  WarnedWorld w;
  ASSERT_TRUE(w.live.warned() && w.live.warned()->warning);
  MapSlotArgs args{.console = w.console, .camera = w.camera, .openList = [] {}};
  auto slot = statusSheetSlot({.places = &w.live, .expanded = [] { return false; }});
  testing::ControlWindow win(testing::kDark, [&] { return slot(args); }, 460, 400, 20, 20, 400.0);
  tk::testing::Animated animated;
  auto tabFill = [&] {
    auto& tab = win.byKey("map-status/tab");
    auto [x, y] = win.originOf(tab);
    return win.snap().at(x + 30, y + 4);
  };
  EXPECT_TRUE(testing::near(tabFill(), Color(0xFFDC2626), 6));
  run(w.places.remove(5));
  animated.advance(0);
  EXPECT_TRUE(tk::semanticsOf(win.byKey("map-status/tab"))->label.rfind("No warnings at your places", 0) == 0);
  EXPECT_TRUE(testing::near(tabFill(), Color(0xFFDC2626), 6)) << "the red it replaces, at first";
  animated.advance(250);
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  EXPECT_TRUE(testing::near(tabFill(), MapChrome::of(p).tab, 6));
}

// The refreshed phone map holds the sheet open on a new warning at a place, reserves its height
// above the menu strip, shares the warning as a sentence and closes the card from its handle.
TEST(WarnedPlace, ThePhoneMapOpensTheSheetOnTheWarningAndSharesIt) {
  WarnedWorld w;
  ASSERT_TRUE(w.live.warned() && w.live.warned()->warning);
  const HvAlert warning = *w.live.warned()->warning;
  MapLayoutParts parts;
  parts.places = &w.live;
  parts.clock = &w.clock;
  parts.statusHeight = [](const HvAlert& a, double width) { return statusExpandedHeightFor(a, width, 1); };
  parts.slots.statusSheet = statusSheetSlot({.places = &w.live});
  parts.slots.reportButton = [](const MapSlotArgs&) -> Gtk::Widget* {
    auto* b = tk::gap(40, 40);
    tk::setKey(*b, "test/report");
    return b;
  };
  tk::OverlayHost* host = nullptr;
  testing::ControlWindow win(testing::kDark, [&] {
    auto* screen = Gtk::make_managed<RadarMapScreen>(w.console, nullptr, mapLayouts(parts));
    screen->set_size_request(400, 800);
    return host = testing::overlayAround(screen, 400, 800);
  }, 400, 800, 0, 0, 400.0);
  for (int i = 0; i < 6; ++i) testing::pump();

  ASSERT_NE(tk::findByKey(*win.window, "map-status/card"), nullptr) << "a new warning opens the sheet once";
  auto reportBottom = [&] {
    auto& r = win.byKey("test/report");
    return 800 - (win.originOf(r).second + r.get_allocated_height());
  };
  const double s = statusExpandedHeightFor(warning, 400, 1);
  EXPECT_NEAR(reportBottom(), 79 + s + 14, 1) << "the open sheet's height is kept clear";

  win.click("map-status/tell-family");
  testing::pump();
  ASSERT_EQ(host->modalCount(), 1u);
  const std::string text = dynamic_cast<tk::Text&>(win.byKey("share/text")).text();
  EXPECT_EQ(text.rfind("Tornado Warning at Home until ", 0), 0u) << text;
  EXPECT_NE(text.find(protectiveAction(warning)), std::string::npos) << text;
  EXPECT_EQ(dynamic_cast<tk::Text&>(win.byKey("share/subject")).text(), "Tornado Warning at Home");
  win.click("share/copy");
  testing::pump();

  // The alert list opened from the expanded card rises over it: where the two meet, the list's
  // own fill shows, as it does above the card's top.
  auto* layout = dynamic_cast<RefreshMapLayout*>(tk::findByKey(*win.window, "refresh-map/phone"));
  ASSERT_NE(layout, nullptr);
  const int cardTop = win.originOf(win.byKey("map-status/card")).second;
  const tk::Color cardFill = win.snap().at(8, cardTop + 40);
  layout->openList();
  for (int i = 0; i < 6; ++i) testing::pump();
  ASSERT_NE(tk::findByKey(*win.window, "refresh-map/list-sheet"), nullptr);
  ASSERT_NE(tk::findByKey(*win.window, "map-status/card"), nullptr) << "the card stays open under the list";
  const int listTop = win.originOf(win.byKey("refresh-map/list-sheet")).second;
  ASSERT_LT(listTop + 24, cardTop);
  {
    const auto shot = win.snap();
    EXPECT_EQ(shot.at(8, cardTop + 40), shot.at(8, listTop + 24));
    EXPECT_NE(shot.at(8, cardTop + 40), cardFill);
  }
  layout->closeList();
  for (int i = 0; i < 6; ++i) testing::pump();

  win.click("map-status/handle");
  for (int i = 0; i < 4; ++i) testing::pump();
  EXPECT_EQ(tk::findByKey(*win.window, "map-status/card"), nullptr);
  // The button follows the sheet down as it shrinks, to the height kept for the collapsed one.
  w.clock.advance(std::chrono::milliseconds(MapStatusSheet::kResizeMs));
  for (int i = 0; i < 6; ++i) testing::pump();
  EXPECT_NEAR(reportBottom(), 79 + 125 + 22, 1);
  // The same warning does not open it again.
  w.console.notifyListeners();
  for (int i = 0; i < 4; ++i) testing::pump();
  EXPECT_EQ(tk::findByKey(*win.window, "map-status/card"), nullptr);
}

// Expanding and collapsing change the height over 200 ms on the clock, easing out (cubic), with
// the content held against the bottom edge while the top moves.
TEST(WarnedPlace, TheSheetChangesHeightOverTwoHundredMilliseconds) {
  tk::testing::Animated animated;  // tests run without animations otherwise
  WarnedWorld w;
  ASSERT_TRUE(w.live.warned() && w.live.warned()->warning);
  bool expanded = false;
  MapSlotArgs args{.console = w.console, .camera = w.camera, .openList = [] {}};
  auto sheetSlot = statusSheetSlot({.places = &w.live, .expanded = [&] { return expanded; }});
  MapStatusSheet* sheet = nullptr;
  testing::ControlWindow win(testing::kDark, [&] {
    sheet = dynamic_cast<MapStatusSheet*>(sheetSlot(args));
    return sheet;
  }, 440, 800, 20, 20, 400.0);
  ASSERT_TRUE(sheet);
  auto settle = [] {
    for (int i = 0; i < 5; ++i) testing::pump();
  };
  // From the bottom of the sheet to the bottom of a keyed part inside it.
  auto fromBottom = [&](std::string_view key) {
    Gtk::Widget& part = win.byKey(key);
    int x = 0, y = 0;
    part.translate_coordinates(*sheet, 0, 0, x, y);
    return sheet->get_allocated_height() - (y + part.get_allocated_height());
  };
  const int collapsed = sheet->get_allocated_height();
  const int tabGap = fromBottom("map-status/tab");

  expanded = true;
  w.console.notifyListeners();
  settle();
  ASSERT_TRUE(sheet->expandedShown());
  const int at0 = sheet->get_allocated_height();
  const int cardGap0 = fromBottom("map-status/tell-family");
  w.clock.advance(std::chrono::milliseconds(100));
  settle();
  const int at100 = sheet->get_allocated_height();
  const int cardGap100 = fromBottom("map-status/tell-family");
  w.clock.advance(std::chrono::milliseconds(100));
  settle();
  const int at200 = sheet->get_allocated_height();
  const int cardGap200 = fromBottom("map-status/tell-family");
  w.clock.advance(std::chrono::milliseconds(100));
  settle();

  EXPECT_EQ(at0, collapsed);
  ASSERT_GT(at200, collapsed + 100) << "the card is taller than the tab";
  // Ease-out cubic at half time: 1 − 0.5³ of the way.
  EXPECT_NEAR(at100, collapsed + 0.875 * (at200 - collapsed), 1.5);
  EXPECT_EQ(sheet->get_allocated_height(), at200) << "it stays";
  EXPECT_EQ(cardGap0, cardGap200);
  EXPECT_EQ(cardGap100, cardGap200);

  // And back down, with the tab where it sits at rest.
  expanded = false;
  w.console.notifyListeners();
  settle();
  EXPECT_EQ(sheet->get_allocated_height(), at200);
  w.clock.advance(std::chrono::milliseconds(100));
  settle();
  EXPECT_NEAR(sheet->get_allocated_height(), at200 - 0.875 * (at200 - collapsed), 1.5);
  EXPECT_EQ(fromBottom("map-status/tab"), tabGap);
  w.clock.advance(std::chrono::milliseconds(100));
  settle();
  EXPECT_EQ(sheet->get_allocated_height(), collapsed);
}

}  // namespace
}  // namespace hv
