// What choosing from the map's list does, in the whole application against the in-process
// devserver, in each of the four layouts: a storm cell flies the map to zoom 10 on the cell and
// opens its card (the phone sheets get out of its way); a place from the list head's search flies
// to the place at its zoom and closes the open alert. And the phone layouts keep the picker's
// card clear of their chrome.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/screens/radar_map/phone_layout.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::AppWindow;

struct PickLayout {
  int w, h;
  bool classic;
  const char* name;
  bool phone() const { return w < 900; }
};
constexpr PickLayout kPickLayouts[] = {{1280, 720, false, "refreshed wide"},
                               {400, 800, false, "refreshed phone"},
                               {1280, 720, true, "classic desktop"},
                               {400, 800, true, "classic phone"}};

PhoneLayout* classicPhoneLayout(AppWindow& win) { return dynamic_cast<PhoneLayout*>(tk::findByKey(win.window, "classic-map/phone")); }
RefreshMapLayout* refreshedLayout(AppWindow& win) {
  Gtk::Widget* w = tk::findByKey(win.window, "refresh-map/phone");
  if (!w) w = tk::findByKey(win.window, "refresh-map/wide");
  return dynamic_cast<RefreshMapLayout*>(w);
}

// The list in view: the phone sheets raised to their top.
void raiseMapList(AppWindow& win, const PickLayout& l) {
  if (!l.phone()) return;
  if (l.classic) {
    PhoneLayout* phone = classicPhoneLayout(win);
    ASSERT_NE(phone, nullptr);
    phone->sheet().raiseFull();
    phone->update();
  } else {
    RefreshMapLayout* layout = refreshedLayout(win);
    ASSERT_NE(layout, nullptr);
    layout->state().list.set(ListSheet::full);
    layout->update();
  }
}

TEST(MapListPicks, AStormFliesToZoomTenAndAPlaceClosesTheOpenAlertInEveryLayout) {
  for (const PickLayout& l : kPickLayouts) {
    SCOPED_TRACE(l.name);
    AppWindow win(l.w, l.h, l.classic);
    ASSERT_TRUE(win.ready());
    // The layout of this size and look in place (the first may be another's, for a moment).
    ASSERT_TRUE(win.placed(l.phone() ? (l.classic ? "classic-map/phone" : "refresh-map/phone")
                                     : (l.classic ? "classic-map/desktop" : "refresh-map/wide")));
    auto& radar = win.app->state().radar();
    // Cells only (which turns the storm layer on), over north Iowa where the recorded day's are.
    radar.selectSource(ListSource::cells);
    ASSERT_TRUE(win.showAt({43.05, -93.45}, 7, [&] { return !radar.storms().ranked().empty(); }));
    raiseMapList(win, l);
    // The first row the list shows, and its cell.
    std::string row;
    ASSERT_TRUE(win.world.until(
        [&] {
          for (Gtk::Widget* w : tk::findAllWithKeyPrefix(win.window, "map-storm-row-")) {
            if (!tk::testing::laidOut(w)) continue;
            row = tk::semanticsOf(*w)->key;
            return true;
          }
          return false;
        },
        30000));
    win.dismissArrivals();
    const HvStormCell* shown = radar.storms().byId(std::stoll(row.substr(std::string_view("map-storm-row-").size())));
    ASSERT_NE(shown, nullptr) << row;
    const HvStormCell cell = *shown;
    testing::clickCentre(win.window, *tk::findByKey(win.window, row.c_str()));
    ASSERT_TRUE(win.world.until([&] { return radar.selectedStormId() == cell.stormId; }, 10000));
    const auto cam = win.camera().camera();
    EXPECT_DOUBLE_EQ(cam.zoom, 10);
    EXPECT_NEAR(cam.center.lat, cell.position.latitude, 1e-6);
    EXPECT_NEAR(cam.center.lon, cell.position.longitude, 1e-6);
    // The phone sheets drop out of the way of the cell's card.
    if (l.phone() && l.classic) {
      EXPECT_EQ(classicPhoneLayout(win)->sheet().index(), 0);
    }
    if (l.phone() && !l.classic) {
      EXPECT_EQ(refreshedLayout(win)->state().list.state(), ListSheet::closed);
    }

    // An alert open (one without an area: the map does not fly to it), then a place picked from
    // the list head's search.
    HvAlert alert;
    alert.id = 777;
    alert.event = "Severe Thunderstorm Warning";
    alert.significance = "W";
    alert.area = "Story, IA";
    radar.openAlert(alert);
    ASSERT_TRUE(radar.detailOpen());
    ASSERT_TRUE(win.placed(l.phone() ? (l.classic ? "phone/cap-sheet" : "refresh-map/cap-sheet")
                                     : (l.classic ? "classic-map/cap-panel" : "refresh-map/cap-sheet")));
    raiseMapList(win, l);
    win.dismissArrivals();
    Gtk::Widget* list = tk::findByKey(win.window, "map-console");
    ASSERT_NE(list, nullptr);
    auto* field = dynamic_cast<Gtk::Entry*>(tk::findByKey(*list, "location-search/field"));
    ASSERT_NE(field, nullptr);
    win.window.present();
    field->grab_focus();
    win.world.settle();
    const int stop = l.phone() && l.classic ? classicPhoneLayout(win)->sheet().index() : -1;
    field->set_text("ames");
    win.world.advance(220ms);
    ASSERT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "location-search/drop-down") != nullptr; }, 30000));
    field->activate();
    EXPECT_FALSE(radar.detailOpen());
    EXPECT_FALSE(radar.selectedAlert());
    ASSERT_TRUE(win.world.until(
        [&] {
          const auto c = win.camera().camera();
          return std::abs(c.center.lat - 42.03) < 0.05 && std::abs(c.center.lon + 93.62) < 0.05;
        },
        30000));
    EXPECT_DOUBLE_EQ(win.camera().camera().zoom, 11);  // the gazetteer's zoom for a town
    // The classic phone's sheet stays where it was; the refreshed list sheet closes.
    if (l.phone() && l.classic) {
      EXPECT_EQ(classicPhoneLayout(win)->sheet().index(), stop);
    }
    if (l.phone() && !l.classic) {
      EXPECT_EQ(refreshedLayout(win)->state().list.state(), ListSheet::closed);
    }
  }
}

// A dozen storm cells under a tap on a 400 x 800 map, too many for the room: the card takes the
// whole band between the chrome, below the header (classic) or the search row, chips and locate
// button (refreshed), and above the list sheet (classic) or the status sheet and the bar
// (refreshed), 8 px clear of them.
TEST(MapPickerInTheApp, ThePhoneLayoutsKeepTheCardClearOfTheirChrome) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic phone" : "refreshed phone");
    AppWindow win(400, 800, classic);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    std::vector<MapPick> picks;
    for (int i = 1; i <= 12; ++i) {
      HvStormCell c;
      c.stormId = i;
      picks.push_back(CellPick{c});
    }
    ASSERT_TRUE(win.placed(classic ? "classic-map/phone" : "refresh-map/phone"));
    win.world.settle();
    const char* stackKey = classic ? "classic-map/stack" : "refresh-map/stack";
    ASSERT_TRUE(win.placed(stackKey));
    const testing::WidgetBox stack = win.box(stackKey);
    // What the card keeps clear of, from the top and from the bottom of the map.
    int top = 0, bottom = 0;
    if (classic) {
      top = stack.y + 60;
      ASSERT_TRUE(win.placed("phone/list-sheet"));
      bottom = win.box("phone/list-sheet").y;
    } else {
      ASSERT_TRUE(win.placed("map-top/locate"));
      top = stack.y + 188;
      EXPECT_GE(top, win.box("map-top/locate").bottom());
      ASSERT_TRUE(win.placed("map-status"));
      // The bar and the status sheet's reserved height (its collapsed form).
      bottom = stack.bottom() - (79 + 125);
      EXPECT_LE(bottom, win.box("refresh-map/menu-bar").y);
    }
    // Tapped near the top of the band, which stays in it when the classic sheet rises below.
    radar.showPicker(picks, {200, double(top + 20 - stack.y)});
    ASSERT_TRUE(win.placed("picker-card"));
    win.world.settle();
    const testing::WidgetBox card = win.box("picker-card");
    EXPECT_GE(card.y, top + 8);
    EXPECT_LE(card.bottom(), bottom - 8);
    // The room is all the card's: the band between the chrome.
    EXPECT_NEAR(card.h, bottom - top - 16, 2);
    if (classic) {
      // The list sheet raised to its middle stop under the open picker: the card keeps above
      // it as it rises.
      PhoneLayout* phone = classicPhoneLayout(win);
      ASSERT_NE(phone, nullptr);
      ASSERT_EQ(phone->sheet().stops().size(), 3u);
      phone->sheet().tap();
      phone->update();
      const int raised = stack.bottom() - int(phone->sheet().stops()[1]);
      ASSERT_TRUE(win.world.until([&] { return std::abs(win.box("phone/list-sheet").y - raised) <= 1; }, 10000));
      win.world.settle();
      EXPECT_LE(win.box("picker-card").bottom(), win.box("phone/list-sheet").y - 8);
      EXPECT_GE(win.box("picker-card").y, top + 8);
    }
  }
}

}  // namespace
}  // namespace hv
