// The storm card over a real map against the in-process devserver, and a station card in a card
// slot's corner, in both looks at 1280×720 and 400×800: pictures saved under build/test-output/<case>
// and sampled where the colour is the behaviour.
#include <cmath>

#include "app/screens/radar_map/cards/card_parts.h"
#include "app/screens/radar_map/cards/station_card.h"
#include "app/screens/radar_map/cards/storm_card.h"
#include "app/screens/radar_map/cards/storm_popup.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

struct CardsScreenshots : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};
};

HvStormCell cardCell(int id) {
  HvStormCell c{.stormId = id, .position = {41.9, -88.9}, .probTor = 41, .probSevere = 92, .probHail = 60, .probWind = 45};
  c.alerted = true;
  c.tierName = "Tornado";
  c.speedKmh = 30, c.bearingDeg = 60;
  for (int i = 0; i < 24; ++i) {
    const double a = i * 2 * M_PI / 24;
    c.outline.push_back({41.9 + 0.08 * std::sin(a), -88.9 + 0.12 * std::cos(a)});
  }
  return c;
}

void scrollToEnd(GtkWidget* w) {
  if (GTK_IS_SCROLLED_WINDOW(w)) {
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(w));
    gtk_adjustment_set_value(adj, gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj));
  }
  if (GTK_IS_CONTAINER(w))
    gtk_container_forall(GTK_CONTAINER(w), [](GtkWidget* c, gpointer) { scrollToEnd(c); }, nullptr);
}

void checkStorm(testing::ControlWindow& win, const testing::Snapshot& snap, StormPopup& popup, tk::map::MapView& map,
                int id, int w, int h, bool classic) {
    // The tornado row's newest column: 41 % of 70, in the tornado colour.
    auto* hist = tk::findByKey(*win.window, "prob-row/histogram/Tornado");
    ASSERT_TRUE(hist);
    auto [hx, hy] = win.originOf(*hist);
    const int right = hx + hist->get_allocated_width() - 2, bottom = hy + hist->get_allocated_height() - 2;
    EXPECT_TRUE(testing::near(snap.at(right, bottom), cardColor(torColor(41)), 3));
    // The oldest column is empty (nothing 58 minutes ago): the track shows at its top.
    EXPECT_FALSE(testing::near(snap.at(hx + 2, hy + 1), cardColor(torColor(8)), 3));
    if (classic) {
      // The arrow points at the cell and follows a pan.
      ASSERT_TRUE(popup.placement());
      const auto anchor = popupAnchor(map.camera(), popupOutline(cardCell(id)));
      EXPECT_NEAR(popup.placement()->tipX, anchor.left + anchor.width / 2, 1);
      const double before = popup.placement()->tipX;
      map.moveTo(map.camera().panned(-30, 0).center, 9);
      testing::pump();
      EXPECT_NEAR(popup.placement()->tipX, before - 30, 1);
    } else {
      // Docked: the card's right edge at the map's, or the whole width under 600.
      auto* sheet = tk::findByKey(*win.window, "storm-card");
      ASSERT_TRUE(sheet);
      auto [px, py] = win.originOf(*popup.card());
      if (w >= 600) EXPECT_EQ(px + popup.card()->get_allocated_width(), w);
      else EXPECT_EQ(popup.card()->get_allocated_width(), w);
      EXPECT_EQ(py + popup.card()->get_allocated_height(), h);
    }
}

TEST_F(CardsScreenshots, StormCardWithItsHistogramAndAStationCardInBothLooks) {
  const int id = ds.stormFeed().addCardCell(41.9, -88.9, {{3300s, 8, 60, 30, 20}, {1800s, 22, 75, 40, 30},
                                                           {600s, 35, 88, 55, 40}, {0s, 41, 92, 60, 45}});
  struct Case {
    int w, h;
    const testing::Look* look;
  } cases[] = {{1280, 720, &testing::kDark}, {400, 800, &testing::kDark},
               {1280, 720, &testing::kClassicDark}, {400, 800, &testing::kClassicDark}};
  for (const auto& c : cases) {
    const std::string name = std::string("map-cards-") + (c.look->classic ? "classic-" : "refreshed-") +
                             std::to_string(c.w) + "x" + std::to_string(c.h);
    SCOPED_TRACE(name);
    tk::map::MapView map(clock);
    map.moveTo({41.75, -88.9}, 9);
    StormCard* card = nullptr;
    StormPopup* popup = nullptr;
    Gtk::Widget* station = nullptr;
    const double stationWidth = c.look->classic ? 314 : 360;
    testing::ControlWindow win(
        *c.look,
        [&] {
          auto* stack = Gtk::make_managed<tk::PositionedStack>();
          stack->set_size_request(c.w, c.h);
          stack->put(*Glib::wrap(map.widget()), tk::Position::fill());
          card = Gtk::make_managed<StormCard>(cardCell(id), api, [] {}, 300, clock);
          popup = Gtk::make_managed<StormPopup>(map, cardCell(id), card);
          stack->put(*popup, tk::Position::fill());
          return stack;
        },
        c.w, c.h, 0, 0);
    pumpUntil([&] { return card->history().shown(); });
    for (int i = 0; i < 10; ++i) testing::pump();
    // The refreshed sheet scrolls past 62 % of the window: bring the rows into view.
    scrollToEnd(popup->card()->gobj());
    for (int i = 0; i < 10; ++i) testing::pump();
    auto snap = win.snap();
    snap.save(name);
    checkStorm(win, snap, *popup, map, id, c.w, c.h, c.look->classic);
    // A station card where the layouts put a card: the top right corner at the card width.
    testing::ControlWindow stationWin(
        *c.look,
        [&] {
          auto* stack = Gtk::make_managed<tk::PositionedStack>();
          stack->set_size_request(c.w, c.h);
          HvStation s{.stationId = "metar:KDPA", .network = "ASOS", .name = "Dupage Airport", .ageSeconds = 300};
          s.temperature = 27.4, s.dewpoint = 21, s.windSpeed = 14, s.windDirection = 200, s.windGust = 25;
          station = Gtk::make_managed<StationCard>(s, "°", "C", [] {}, stationWidth);
          stack->put(*station, {.top = 16, .right = 16, .width = stationWidth});
          return stack;
        },
        c.w, c.h, 0, 0);
    auto stationSnap = stationWin.snap();
    stationSnap.save(name + "-station");
    auto* sc = tk::findByKey(*stationWin.window, "station-card");
    ASSERT_TRUE(sc);
    auto [sx, sy] = stationWin.originOf(*sc);
    EXPECT_EQ(sx + sc->get_allocated_width(), c.w - 16);
    EXPECT_NEAR(sc->get_allocated_width(), stationWidth, 1);
    // The card's own surface inside its corner, not the ground around it.
    EXPECT_FALSE(testing::near(stationSnap.at(sx + 8, sy + sc->get_allocated_height() / 2), tk::Color(0xFF808080), 8));
  }
}

}  // namespace
}  // namespace hv
