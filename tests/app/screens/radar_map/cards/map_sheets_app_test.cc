// The map's cards, sheets and keys as a user meets them, in the whole application against the
// in-process devserver: the storm card's cross under a real click, the back key closing what is
// open before it leaves the map, a searched place in view, the rotation card clear of the report
// button, the couplet card following its cell, and the report flow's message in the look in force.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/screens/radar_map/cards/couplet_card.h"
#include "app/screens/radar_map/keyed_stack.h"
#include "app/screens/radar_map/phone_layout.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/theme/palette.h"
#include "app/theme/refresh_palette.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::AppWindow;

struct Layout {
  int w, h;
  bool classic;
  const char* name;
  bool phone() const { return w < 900; }
};
constexpr Layout kLayouts[] = {{1280, 720, true, "classic 1280"},
                               {400, 800, true, "classic 400"},
                               {1280, 720, false, "refreshed 1280"},
                               {400, 800, false, "refreshed 400"}};

const char* layoutKey(const Layout& l) {
  return l.phone() ? (l.classic ? "classic-map/phone" : "refresh-map/phone")
                   : (l.classic ? "classic-map/desktop" : "refresh-map/wide");
}

// Every mapped widget under `root` that screen readers are told is `label`.
void labelled(Gtk::Widget& root, const std::string& label, std::vector<Gtk::Widget*>& out) {
  if (const auto* s = tk::semanticsOf(root); s && s->label == label && root.get_mapped()) out.push_back(&root);
  if (auto* c = dynamic_cast<Gtk::Container*>(&root)) {
    for (Gtk::Widget* child : c->get_children()) labelled(*child, label, out);
  }
}
std::vector<Gtk::Widget*> labelled(Gtk::Widget& root, const std::string& label) {
  std::vector<Gtk::Widget*> out;
  labelled(root, label, out);
  return out;
}

// A recorded cell west of Chicago selected on the map, its card laid out.
std::optional<HvStormCell> openCellCard(AppWindow& win) {
  auto& radar = win.app->state().radar();
  if (!radar.storms().enabled()) radar.toggleStorms();
  const tk::map::LatLng centre{41.72, -88.45};
  std::optional<HvStormCell> cell;
  auto found = [&] { return (cell = win.outlinedCellNear(centre)).has_value(); };
  if (!win.showAt(centre, 8, found)) return std::nullopt;
  radar.showCell(cell->stormId);
  if (!win.placed("storm-card")) return std::nullopt;
  win.world.settle();
  return cell;
}

// The widgets keyed exactly `key`, mapped.
int shownWithKey(Gtk::Widget& root, const std::string& key) {
  int n = 0;
  for (Gtk::Widget* w : tk::findAllWithKeyPrefix(root, key)) {
    const auto* s = tk::semanticsOf(*w);
    n += s && s->key == key && w->get_mapped();
  }
  return n;
}

// The place search the layout shows, focused, with `text` typed and its suggestions shown; none
// when it did not get that far.
Gtk::Entry* typeInSearch(AppWindow& win, const std::string& text) {
  Gtk::Entry* field = nullptr;
  auto shown = [&] {
    for (Gtk::Widget* w : tk::findAllWithKeyPrefix(win.window, "location-search/field")) {
      if (w->get_mapped()) field = dynamic_cast<Gtk::Entry*>(w);
    }
    return field != nullptr;
  };
  if (!win.world.until(shown, 10000)) return nullptr;
  win.window.present();
  field->grab_focus();
  win.world.settle();
  field->set_text(text);
  win.world.advance(220ms);
  if (!win.world.until([&] { return tk::findByKey(win.window, "location-search/drop-down") != nullptr; }, 30000))
    return nullptr;
  return field;
}

// One card for the cell, and a real press and release on its cross closes it, in every layout.
TEST(MapSheetsInTheApp, TheStormCardsCrossClosesItUnderARealClick) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    AppWindow win(l.w, l.h, l.classic);
    ASSERT_TRUE(win.ready());
    ASSERT_TRUE(win.placed(layoutKey(l)));
    win.dismissArrivals();
    ASSERT_TRUE(openCellCard(win));
    auto& radar = win.app->state().radar();
    // What a screen reader lists: one card, one cross.
    EXPECT_EQ(shownWithKey(win.window, "storm-card"), 1);
    const auto crosses = labelled(win.window, "Close storm cell");
    ASSERT_EQ(crosses.size(), 1u);
    win.shot()->save(std::string("storm-card-cross-") + (l.classic ? "classic-" : "refreshed-") + std::to_string(l.w));
    // Pressed and released as a hand does, a moment apart: meanwhile the map's console tells its
    // listeners of a change that leaves the cell as it was (as its feeds and layers do often).
    int x = 0, y = 0;
    Gtk::Widget* cross = crosses.front();
    cross->translate_coordinates(win.window, cross->get_allocated_width() / 2, cross->get_allocated_height() / 2, x, y);
    win.window.present();
    GdkWindow* gdkw = win.window.get_window()->gobj();
    gdk_test_simulate_button(gdkw, x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
    int told = 0;
    {
      const tk::Subscription heard = radar.listen([&] { ++told; });
      radar.toggleLsr();
      radar.toggleLsr();
      win.world.settle(100);
    }
    ASSERT_GT(told, 0);
    gdk_test_simulate_button(gdkw, x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
    EXPECT_TRUE(win.world.until([&] { return !radar.selectedStormId(); }, 10000));
    EXPECT_TRUE(win.world.until([&] { return labelled(win.window, "Close storm cell").empty(); }, 10000));
    EXPECT_EQ(radar.destination(), HvDestination::radarMap);
  }
}

// Escape closes the open card, then the search's suggestions (typed into the focused field),
// and only with nothing open goes back to the destination before the map.
TEST(MapSheetsInTheApp, EscapeClosesWhatIsOpenBeforeItLeavesTheMap) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    AppWindow win(l.w, l.h, l.classic);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    radar.go(HvDestination::alerts);
    win.world.settle();
    radar.go(HvDestination::radarMap);
    ASSERT_TRUE(win.placed(layoutKey(l)));
    win.dismissArrivals();
    ASSERT_TRUE(openCellCard(win));

    testing::pressKey(win.window, GDK_KEY_Escape);
    EXPECT_TRUE(win.world.until([&] { return !radar.selectedStormId(); }, 10000));
    EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "storm-card") == nullptr; }, 10000));
    EXPECT_EQ(radar.destination(), HvDestination::radarMap);

    // The field the layout shows (the classic phone's in its raised sheet).
    if (l.phone() && l.classic) {
      auto* phone = dynamic_cast<PhoneLayout*>(tk::findByKey(win.window, "classic-map/phone"));
      ASSERT_NE(phone, nullptr);
      phone->sheet().raiseFull();
      phone->update();
      win.world.settle();
    }
    Gtk::Entry* field = typeInSearch(win, "ames");
    ASSERT_NE(field, nullptr);
    testing::pressKey(win.window, GDK_KEY_Escape);
    EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "location-search/drop-down") == nullptr; }, 10000));
    win.world.settle();
    EXPECT_EQ(radar.destination(), HvDestination::radarMap);

    // Nothing of the map's own left open (the refreshed phone's list sheet, raised by the
    // field's focus, closes first): back goes to the destination before the map.
    for (int i = 0; i < 4 && radar.destination() == HvDestination::radarMap; ++i) {
      testing::pressKey(win.window, GDK_KEY_Escape);
      win.world.settle();
    }
    EXPECT_EQ(radar.destination(), HvDestination::alerts);
  }
}

// Signed in as the devserver's certified spotter, whose saved places the scenario's tornado
// warnings reach: the warning's card stands expanded on the refreshed portrait map.
bool warnedPortrait(AppWindow& win) {
  const HvSpotterSession& spotter = win.app->state().spotter();
  if (!win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000))
    return false;
  if (!win.ready()) return false;
  auto& places = win.app->state().mapPlaces();
  win.world.advance(std::chrono::seconds(61));
  win.world.advance(RadarConsole::kRefreshEvery);
  if (!win.world.until([&] { return places.warned() && places.warned()->warning; }, 10000)) return false;
  win.dismissArrivals();
  if (!win.placed("map-status/card")) return false;
  // The card's growth runs on the application's clock.
  win.world.advance(400ms);
  win.world.settle(300);
  return true;
}

// The rotation card at 400 px stands where the report button would: the button gives way while
// it is open, and is back once it closes.
TEST(MapSheetsInTheApp, TheReportButtonLeavesTheRotationCardUncovered) {
  AppWindow win(400, 800, false, {.account = 4242});
  ASSERT_TRUE(warnedPortrait(win));
  ASSERT_TRUE(win.placed("map-report"));
  auto& radar = win.app->state().radar();
  if (!radar.storms().enabled()) radar.toggleStorms();
  std::optional<HvCouplet> couplet;
  ASSERT_TRUE(win.showAt({41.72, -88.45}, 8, [&] {
    for (const auto& c : radar.couplets()) couplet = c;
    return couplet.has_value();
  }));
  radar.showCouplet(couplet->key());
  ASSERT_TRUE(win.placed("couplet-card"));
  win.world.settle(300);
  win.shot()->save("couplet-card-report-refreshed-400");
  const testing::WidgetBox card = win.box("couplet-card");
  const testing::WidgetBox report = win.box("map-report");
  const bool overlap = report.w > 0 && report.x < card.right() && card.x < report.right() && report.y < card.bottom() &&
                       card.y < report.bottom();
  EXPECT_FALSE(overlap) << "report " << report.x << "," << report.y << " " << report.w << "x" << report.h << "; card "
                        << card.x << "," << card.y << " " << card.w << "x" << card.h;
  radar.showCouplet(std::nullopt);
  EXPECT_TRUE(win.placed("map-report"));
}

// Where the map's stack keeps the item keyed `key` among its input windows: 0 on top, -1 none.
int stackedAt(AppWindow& win, const std::string& key) {
  Gtk::Widget* status = tk::findByKey(win.window, "map-status");
  KeyedStack* stack = status ? tk::ancestor<KeyedStack>(*status) : nullptr;
  Gtk::Widget* item = stack ? stack->childFor(key) : nullptr;
  if (!item) return -1;
  GdkWindow* own = gtk_widget_get_parent_window(item->gobj());
  int i = 0;
  for (GList* l = gdk_window_peek_children(gdk_window_get_parent(own)); l; l = l->next, ++i)
    if (l->data == own) return i;
  return -1;
}

// At 400 px "What to do" on the warning's sheet opens the alert's sheet over it: the alert's
// sheet takes the pointer there and is what is drawn there, so no part of the warning's sheet
// (its buttons, its handle) shows through.
TEST(MapSheetsInTheApp, WhatToDoOpensTheAlertsSheetOverTheWarningsSheet) {
  AppWindow win(400, 800, false, {.account = 4242});
  ASSERT_TRUE(warnedPortrait(win));
  auto& radar = win.app->state().radar();
  const testing::WidgetBox what = win.box("map-status/what-to-do");
  // A point of the button's own fill, left of its text.
  const int fx = what.x + 6, fy = what.y + what.h / 2;
  // And of the pill on the warning sheet's handle.
  const testing::WidgetBox handle = win.box("map-status/handle");
  const int hx = handle.x + handle.w / 2, hy = handle.y + 10;
  const auto before = win.shot();
  const tk::Color fill = before->at(fx, fy), pill = before->at(hx, hy);

  testing::clickCentre(win.window, *tk::findByKey(win.window, "map-status/what-to-do"));
  ASSERT_TRUE(win.world.until([&] { return radar.detailOpen() && radar.selectedAlert(); }, 10000));
  ASSERT_TRUE(win.placed("refresh-map/cap-sheet"));
  win.world.advance(400ms);
  win.world.settle(300);
  const std::string cap = "cap/" + std::to_string(radar.selectedAlert()->id);
  const testing::WidgetBox sheet = win.box("refresh-map/cap-sheet");
  ASSERT_LT(sheet.y, what.y) << "the alert's sheet reaches over the warning's buttons";
  EXPECT_LT(stackedAt(win, cap), stackedAt(win, "status"));

  auto shot = win.shot();
  shot->save("what-to-do-refreshed-400");
  // The alert sheet's ground, at its left edge beside its badge.
  const tk::Color ground = shot->at(sheet.x + 6, sheet.y + 60);
  EXPECT_FALSE(testing::near(shot->at(fx, fy), fill, 8)) << std::hex << fill.argb;
  EXPECT_TRUE(testing::near(shot->at(fx, fy), ground, 3)) << std::hex << shot->at(fx, fy).argb << " on " << ground.argb;
  EXPECT_FALSE(testing::near(shot->at(hx, hy), pill, 8)) << "the warning sheet's handle shows under the alert's";

  // Its close button takes the press, and the warning's sheet is seen again.
  const auto close = labelled(win.window, "Close alert details");
  ASSERT_EQ(close.size(), 1u);
  testing::clickCentre(win.window, *close.front());
  ASSERT_TRUE(win.world.until([&] { return !radar.detailOpen(); }, 10000));
  EXPECT_TRUE(win.world.until([&] { return testing::near(win.shot()->at(fx, fy), fill, 8); }, 10000));
}

// A place picked from the search lands in the middle of the map the chrome leaves: at 400 px
// between the search row, chips and locate button above and the warning's sheet below; at 1280
// inside the map, off its edges.
TEST(MapSheetsInTheApp, ASearchedPlaceLandsInTheFreePartOfTheMap) {
  const Layout cases[] = {{400, 800, false, "refreshed 400"}, {1280, 720, false, "refreshed 1280"},
                          {1280, 720, true, "classic 1280"}};
  for (const Layout& l : cases) {
    SCOPED_TRACE(l.name);
    AppWindow win(l.w, l.h, l.classic, {.account = 4242});
    if (l.phone()) {
      ASSERT_TRUE(warnedPortrait(win));
    } else {
      ASSERT_TRUE(win.ready());
      ASSERT_TRUE(win.placed(layoutKey(l)));
      win.dismissArrivals();
    }
    Gtk::Entry* field = typeInSearch(win, "ames");
    ASSERT_NE(field, nullptr);
    field->activate();
    const tk::map::LatLng ames{42.0347, -93.62};
    auto& map = win.camera();
    ASSERT_TRUE(win.world.until(
        [&] {
          const auto c = map.camera();
          return c.zoom == 11 && std::abs(c.center.lat - ames.lat) < 0.2 && std::abs(c.center.lon - ames.lon) < 0.2;
        },
        30000));
    win.world.settle(300);
    win.shot()->save(std::string("searched-place-") + (l.classic ? "classic-" : "refreshed-") + std::to_string(l.w));
    const auto [x, y] = testing::onWindow(win.window, map, ames);
    testing::WidgetBox area;
    gtk_widget_translate_coordinates(map.widget(), GTK_WIDGET(win.window.gobj()), 0, 0, &area.x, &area.y);
    area.w = gtk_widget_get_allocated_width(map.widget()), area.h = gtk_widget_get_allocated_height(map.widget());
    if (l.phone()) {
      const int top = win.box("map-top/locate").bottom(), bottom = win.box("map-status").y;
      EXPECT_GT(y, top + 40) << top << ".." << bottom;
      EXPECT_LT(y, bottom - 40) << top << ".." << bottom;
      EXPECT_GT(x, area.x + area.w / 4);
      EXPECT_LT(x, area.right() - area.w / 4);
    } else {
      EXPECT_GT(x, area.x + area.w / 4);
      EXPECT_LT(x, area.right() - area.w / 4);
      EXPECT_GT(y, area.y + area.h / 4);
      EXPECT_LT(y, area.bottom() - area.h / 4);
    }
  }
}

// An open couplet card whose couplet a later scan puts in another cell (the cell renumbered, as
// a merge does) offers that cell, and opening it opens that cell's card.
TEST(MapSheetsInTheApp, AnOpenCoupletCardFollowsItsCoupletToAnotherCell) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    AppWindow win(1280, 720, classic);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    if (!radar.storms().enabled()) radar.toggleStorms();
    std::optional<HvCouplet> couplet;
    ASSERT_TRUE(win.showAt({41.72, -88.45}, 8, [&] {
      for (const auto& c : radar.couplets()) {
        if (c.stormId && radar.storms().byId(c.stormId)) couplet = c;
      }
      return couplet.has_value();
    }));
    win.dismissArrivals();
    radar.showCouplet(couplet->key());
    ASSERT_TRUE(win.placed("couplet-card/open-cell"));
    const std::int64_t before = *couplet->stormId, after = 2999;
    auto offers = [&](std::int64_t id) {
      Gtk::Widget* card = tk::findByKey(win.window, "couplet-card");
      return card && testing::showsText(*card, "Open cell " + std::to_string(id));
    };
    EXPECT_TRUE(offers(before));
    ASSERT_TRUE(win.world.ds.stormFeed().renumberCell(int(before), int(after)));
    ASSERT_TRUE(win.world.until(
        [&] {
          win.world.advance(RadarConsole::kRefreshEvery);
          return radar.storms().byId(after) != nullptr;
        },
        30000));
    ASSERT_TRUE(win.world.until([&] { return offers(after); }, 10000));
    EXPECT_FALSE(offers(before));
    EXPECT_EQ(radar.selectedCoupletKey(), couplet->key());
    auto* open = dynamic_cast<tk::Surface*>(tk::findByKey(win.window, "couplet-card/open-cell"));
    ASSERT_NE(open, nullptr);
    open->activate();
    ASSERT_TRUE(win.world.until([&] { return radar.selectedStormId() == after; }, 10000));
    EXPECT_TRUE(win.placed("storm-card"));
  }
}

// The report flow's message ("finish your profile first", for the spotter whose profile is not
// complete) in the refreshed look is the refreshed snack bar: on `primary`, with round ends.
TEST(MapSheetsInTheApp, TheReportFlowsMessageIsTheSnackBarOfTheLookInForce) {
  struct Case {
    int w, h;
    bool classic;
    const char* button;
  };
  for (const Case& c : {Case{400, 800, false, "map-report"}}) {
    SCOPED_TRACE(c.classic ? "classic" : "refreshed");
    AppWindow win(c.w, c.h, c.classic, {.account = 4444});
    const HvSpotterSession& spotter = win.app->state().spotter();
    ASSERT_TRUE(win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000));
    ASSERT_TRUE(win.ready());
    ASSERT_TRUE(win.placed(c.button));
    win.dismissArrivals();
    testing::clickCentre(win.window, *tk::findByKey(win.window, c.button));
    ASSERT_TRUE(win.placed("spotter-report/message"));
    Gtk::Widget* bar = tk::findByKey(win.window, "spotter-report/message");
    // The profile page opened over the map with it: the bar stands over that, once both have
    // been laid out and drawn.
    const RefreshPalette p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
    int x = 0, y = 0, h = 0;
    std::unique_ptr<testing::Snapshot> shot;
    tk::Color ground;
    win.world.until([&] {
      bar->translate_coordinates(win.window, 0, 0, x, y);
      h = bar->get_allocated_height();
      shot = win.shot();
      ground = shot->at(x + 8, y + h / 2);
      return testing::near(ground, p.primary, 3);
    }, 30000);
    shot->save(std::string("report-flow-message-") + (c.classic ? "classic" : "refreshed"));
    EXPECT_TRUE(testing::near(ground, p.primary, 3)) << std::hex << ground.argb;
    EXPECT_FALSE(testing::near(shot->at(x + 1, y + 1), p.primary, 3)) << "a round end";
  }
}

}  // namespace
}  // namespace hv
