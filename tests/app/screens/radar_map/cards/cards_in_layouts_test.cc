// The storm-report and spotter report cards as the application opens them: the whole app against
// the in-process devserver, the report selected on the map, its card placed by the layout of each
// look and width class. Pictures saved under build/test-output/<case>, sampled where the colour shows
// the card in its slot.
#include <algorithm>

#include "app/models/storms/lsr_report.h"
#include "app/screens/radar_map/cards/storm_popup.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/theme/palette.h"
#include "app/theme/refresh_palette.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

RadarMapScreen* mapScreen(GtkWidget* w) {
  if (auto* s = dynamic_cast<RadarMapScreen*>(Glib::wrap(w))) return s;
  RadarMapScreen* found = nullptr;
  if (GTK_IS_CONTAINER(w)) {
    auto* list = gtk_container_get_children(GTK_CONTAINER(w));
    for (auto* l = list; l && !found; l = l->next) found = mapScreen(GTK_WIDGET(l->data));
    g_list_free(list);
  }
  return found;
}

struct Case {
  int w, h;
  bool classic;
  // Where the layout stands its cards: the right margin and the width, or spanning the map
  // with equal margins when there is no width.
  int margin;
  std::optional<int> width;
};

// The card's place and width, and its own surface (not the map) at its left edge.
void checkCard(testing::AppWindow& win, const testing::Snapshot& shot, const char* key, const Case& c) {
  Gtk::Widget* card = tk::findByKey(win.window, key);
  ASSERT_NE(card, nullptr) << key;
  int x = 0, y = 0;
  card->translate_coordinates(win.window, 0, 0, x, y);
  const int w = card->get_allocated_width(), h = card->get_allocated_height();
  if (c.width) {
    EXPECT_EQ(x + w, c.w - c.margin) << key;
    EXPECT_EQ(w, *c.width) << key;
  } else {
    EXPECT_EQ(x, c.margin) << key;
    EXPECT_EQ(w, c.w - 2 * c.margin) << key;
  }
  EXPECT_GT(h, 60) << key;
  EXPECT_LE(y + h, c.h) << key;
  const Color surface = c.classic ? HvPalette::dark().surface
                                  : RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark).surface;
  EXPECT_TRUE(testing::near(shot.at(x + 6, y + h / 2), surface, 12)) << key;
  if (c.classic) return;
  // The close button stands inside the card's padding, 12 from its right edge, whatever the
  // header holds: surface just inside the edge, the button's disc 14 in.
  Gtk::Widget* close = tk::findByKey(*card, "map-sheet/close");
  ASSERT_NE(close, nullptr) << key;
  int cx = 0, cy = 0;
  close->translate_coordinates(win.window, 0, 0, cx, cy);
  const int middle = cy + close->get_allocated_height() / 2;
  EXPECT_EQ(cx + close->get_allocated_width(), x + w - 12) << key;
  EXPECT_TRUE(testing::near(shot.at(x + w - 10, middle), surface, 6)) << key;
  EXPECT_FALSE(testing::near(shot.at(x + w - 14, middle), surface, 6)) << key;
}

TEST(CardsInLayouts, AStormReportAndASpotterReportOpenInTheirSlotInBothLooks) {
  const Case cases[] = {{1280, 720, false, 20, 340}, {400, 800, false, 12, std::nullopt},
                        {1280, 720, true, 14, 314}, {400, 800, true, 12, std::nullopt}};
  for (const auto& c : cases) {
    const std::string name = std::string("cards-in-layout-") + (c.classic ? "classic-" : "refreshed-") +
                             std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(name);
    testing::AppWindow win(c.w, c.h, c.classic);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    if (!radar.lsrOn()) radar.toggleLsr();
    if (!radar.spotterReportsOn()) radar.toggleSpotterReports();
    RadarMapScreen* screen = mapScreen(GTK_WIDGET(win.window.gobj()));
    ASSERT_NE(screen, nullptr);
    // North Iowa, where the recorded day's storm reports and the storm cells over them are.
    screen->camera().moveTo({43.05, -93.45}, 8);
    // Reports near the view's centre: a fetch for the first view may land before the one for this
    // view, and a report of that first answer alone is gone (and its card closed) when this one does.
    auto nearby = [](HvLatLng p) { return std::abs(p.latitude - 43.05) < 0.5 && std::abs(p.longitude + 93.45) < 0.7; };
    std::optional<std::int64_t> lsrId;
    std::optional<HvSpotterReport> report;
    auto find = [&] {
      lsrId.reset(), report.reset();
      for (const auto& r : radar.lsr().drawn()) {
        if (nearby(r.position)) lsrId = r.id;
      }
      for (const auto& r : radar.spotterReports().reports()) {
        if (nearby(r.eventPoint)) report = r;
      }
      return lsrId && report;
    };
    // The camera's quiet time runs on the manual clock from when the map has taken the move, which
    // a loaded machine may reach only after a first step of the clock; and the start's own move to
    // the alerts' focus may land after ours. Step the clock, moving back to Iowa when moved away,
    // until the reports have been asked for and have come.
    bool loaded = false;
    for (int i = 0; i < 20 && !loaded; ++i) {
      const auto at = screen->camera().camera().center;
      if (std::abs(at.lat - 43.05) > 0.01 || std::abs(at.lon + 93.45) > 0.01) screen->camera().moveTo({43.05, -93.45}, 8);
      win.world.advance(RadarConsole::kCameraQuiet);
      loaded = win.world.until(find, 1500);
    }
    ASSERT_TRUE(loaded);

    // The event time on the 24-hour clock the user's settings ask for.
    win.app->state().settings().setClock24(true);
    radar.showLsr(lsrId);
    ASSERT_TRUE(win.placed("lsr-card"));
    win.world.settle();
    auto lsrShot = win.shot();
    lsrShot->save(name + "-lsr");
    checkCard(win, *lsrShot, "lsr-card", c);
    const std::string when = radar.lsr().byId(lsrId)->localWhen(win.world.clock.now(), true);
    const auto texts = testing::cardTexts(*tk::findByKey(win.window, "lsr-card"));
    EXPECT_TRUE(std::ranges::any_of(texts, [&](const std::string& t) { return t.find(when) != std::string::npos; }))
        << when;
    win.app->state().settings().setClock24(false);

    radar.showLsr(std::nullopt);
    radar.showReport(report->ref);
    ASSERT_TRUE(win.placed("spotter-card"));
    win.world.settle();
    EXPECT_EQ(tk::findByKey(win.window, "lsr-card"), nullptr);
    // Its age is read on the application's clock, the one the report came in on.
    if (!c.classic) {
      EXPECT_TRUE(testing::showsText(*tk::findByKey(win.window, "spotter-card"),
                                     tk::adoptString(g_utf8_strup(
                                         ("Unofficial spotter report · " + report->age(win.world.clock.now())).c_str(), -1))));
    }
    auto spotterShot = win.shot();
    spotterShot->save(name + "-spotter");
    checkCard(win, *spotterShot, "spotter-card", c);
  }
}

// A recorded cell west of Chicago selected on the map, in each layout as the application builds
// it. The classic callout's arrow ends on the top (or bottom) edge of the box of the cell's outline
// as the map draws it, its card stays inside the room the layout's chrome leaves and off the cell, and
// the map beside the card still takes the pointer: a click on empty map closes the card. The
// refreshed card docks at the bottom of the same room.
TEST(CardsInLayouts, TheStormCalloutPointsAtItsCellInEveryLayout) {
  struct Room {
    int w, h;
    bool classic;
  };
  for (const Room& c : {Room{1280, 720, true}, Room{400, 800, true}, Room{1280, 720, false}, Room{400, 800, false}}) {
    const std::string name = std::string("storm-callout-") + (c.classic ? "classic-" : "refreshed-") +
                             std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(name);
    testing::AppWindow win(c.w, c.h, c.classic);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    if (!radar.storms().enabled()) radar.toggleStorms();
    // Nothing else under the click that closes the card.
    if (radar.polygonsOn()) radar.toggleBorders();
    if (radar.radarSitesOn()) radar.toggleRadarSites();
    const tk::map::LatLng centre{41.72, -88.45};
    std::optional<HvStormCell> cell;
    // The cell with an outline nearest the view's centre, so that it stays in view in every layout.
    auto found = [&] { return (cell = win.outlinedCellNear(centre)).has_value(); };
    ASSERT_TRUE(win.showAt(centre, 8, found));
    auto& map = win.camera();
    // The cell low in the view, so that its callout has room above it.
    map.moveTo({cell->position.latitude, cell->position.longitude}, 8);
    const auto onCell = map.camera();
    map.moveTo(onCell.unproject({onCell.width / 2, onCell.height * 0.3}), 8);
    radar.showCell(cell->stormId);
    ASSERT_TRUE(win.placed("storm-card"));
    win.world.settle();
    // The popup is placed for the camera's last move in a layout after it, which a loaded machine
    // runs late.
    for (int i = 0; i < 2; ++i) win.nextFrame();
    const testing::WidgetBox area = [&] {
      testing::WidgetBox b;
      gtk_widget_translate_coordinates(map.widget(), GTK_WIDGET(win.window.gobj()), 0, 0, &b.x, &b.y);
      b.w = gtk_widget_get_allocated_width(map.widget()), b.h = gtk_widget_get_allocated_height(map.widget());
      return b;
    }();
    // The cell's outline on the window, projected by the map's own camera.
    double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
    for (const auto& p : cell->outline) {
      const auto at = map.camera().project({p.latitude, p.longitude});
      left = std::min(left, area.x + at.x), right = std::max(right, area.x + at.x);
      top = std::min(top, area.y + at.y), bottom = std::max(bottom, area.y + at.y);
    }
    const testing::WidgetBox card = win.box("storm-card");
    auto shot = win.shot();
    shot->save(name);
    // Found after the picture: the frames it waits for may build the popup again.
    auto* popup = dynamic_cast<StormPopup*>(tk::findByKey(win.window, "storm-popup"));
    ASSERT_NE(popup, nullptr);
    if (c.classic) {
      // The layout's room: 14 px on the desktop; on the phone 10 at the sides, under the follow
      // button, and 12 above the list sheet.
      double roomL = area.x + 14, roomT = area.y + 14, roomR = area.right() - 14, roomB = area.bottom() - 14;
      if (c.w < 900) {
        const testing::WidgetBox sheet = win.box("phone/list-sheet");
        ASSERT_GT(sheet.h, 0);
        roomL = area.x + 10, roomT = area.y + 60, roomR = area.right() - 10, roomB = sheet.y - 12;
      }
      ASSERT_TRUE(popup->placement());
      const auto& p = *popup->placement();
      ASSERT_TRUE(p.arrowShown);
      int tipX = 0, tipY = 0;
      popup->translate_coordinates(win.window, int(std::lround(p.tipX)), int(std::lround(p.tipY)), tipX, tipY);
      const double cx = (std::max(left, roomL) + std::min(right, roomR)) / 2;
      EXPECT_NEAR(tipX, cx, 1.5);
      EXPECT_NEAR(tipY, p.below ? bottom : top, 1.5);
      // The arrow is drawn there, in the card's colour, and the card keeps off the cell.
      EXPECT_TRUE(testing::near(shot->at(tipX, p.below ? tipY + 5 : tipY - 5), HvColors::surface(), 16));
      EXPECT_TRUE(card.bottom() <= top || card.y >= bottom) << card.y << ".." << card.bottom() << " " << top << ".." << bottom;
      EXPECT_GE(card.x, roomL - 0.5);
      EXPECT_LE(card.right(), roomR + 0.5);
      EXPECT_GE(card.y, roomT - 0.5);
      EXPECT_LE(card.bottom(), roomB + 0.5);
    } else if (c.w >= 900) {
      EXPECT_FALSE(popup->placement());
      EXPECT_EQ(card.right(), area.right() - 20);
      EXPECT_EQ(card.w, 340);
      EXPECT_LE(card.bottom(), area.bottom() - 79 - 12);
    } else {
      EXPECT_FALSE(popup->placement());
      EXPECT_EQ(card.x, area.x + 12);
      EXPECT_EQ(card.right(), area.right() - 12);
      // The card takes what the chrome leaves of a phone's map: no map to click beside it.
      continue;
    }

    // A click on the map away from the card, the cell and the chrome reaches the map, which
    // clears the selection there.
    std::optional<std::pair<int, int>> empty;
    for (int i = 1; i < 10 && !empty; ++i) {
      for (int j = 3; j < 8 && !empty; ++j) {
        const int x = area.x + area.w * i / 10, y = area.y + area.h * j / 10;
        const bool onCard = x >= card.x - 8 && x <= card.right() + 8 && y >= card.y - 16 && y <= card.bottom() + 16;
        const bool onCell = x >= left - 8 && x <= right + 8 && y >= top - 8 && y <= bottom + 8;
        if (onCard || onCell) continue;
        if (!radar.picksAt(map.camera(), {double(x - area.x), double(y - area.y)}).empty()) continue;
        Gtk::Widget* under = nullptr;
        for (const char* chrome : {"phone/list-sheet", "map-nav", "refresh-map/alert-pill", "map-top/search",
                                   "map-top/chips", "map-report", "map-top/locate", "map-status/tab"}) {
          const auto b = win.box(chrome);
          if (b.w > 0 && x >= b.x - 8 && x <= b.right() + 8 && y >= b.y - 8 && y <= b.bottom() + 8)
            under = tk::findByKey(win.window, chrome);
        }
        if (!under) empty = std::pair{x, y};
      }
    }
    ASSERT_TRUE(empty);
    testing::clickAt(win.window, empty->first, empty->second);
    EXPECT_TRUE(win.world.until([&] { return !radar.selectedStormId(); }, 10000));
    EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "storm-card") == nullptr; }, 10000));
  }
}

// The backend's couplet in the recorded cell west of Chicago, selected on the map: its card offers
// "Open cell" because the storm feed holds that cell, and opening it puts the cell's card in its
// place, in both looks.
TEST(CardsInLayouts, TheCoupletCardOpensTheCellTheStormFeedHolds) {
  for (const bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    testing::AppWindow win(1280, 720, classic);
    ASSERT_TRUE(win.ready());
    auto& radar = win.app->state().radar();
    if (!radar.storms().enabled()) radar.toggleStorms();
    std::optional<HvCouplet> couplet;
    auto found = [&] {
      for (const auto& c : radar.couplets()) {
        if (c.stormId && radar.storms().byId(c.stormId)) couplet = c;
      }
      return couplet.has_value();
    };
    ASSERT_TRUE(win.showAt({41.72, -88.45}, 8, found));
    radar.showCouplet(couplet->key());
    ASSERT_TRUE(win.placed("couplet-card/open-cell"));
    // Pressed as a screen reader or the keyboard would (the card's body may scroll it out of view).
    auto* open = dynamic_cast<tk::Surface*>(tk::findByKey(win.window, "couplet-card/open-cell"));
    ASSERT_NE(open, nullptr);
    open->activate();
    ASSERT_TRUE(win.world.until([&] { return radar.selectedStormId() == couplet->stormId; }, 10000));
    EXPECT_FALSE(radar.selectedCouplet());
    EXPECT_TRUE(win.placed("storm-card"));
    EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "couplet-card") == nullptr; }, 10000));
  }
}

}  // namespace
}  // namespace hv
