// The whole application under a German desktop locale, as GTK sets the process locale from the
// environment at start (this program's cases run with LANG and LC_ALL at de_DE.UTF-8), against
// the in-process devserver, in both looks: the map draws its basemap and alert polygons and loads
// its radar, every destination of the rail opens, the window narrows to a phone's width and
// widens again, and the report wizard shows its Details step, with no warning or critical printed
// on the way.
// Pictures saved under build/test-output/<case>.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "app/models/spotter_wizard/report_wizard.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/spotter/report_screen/spotter_report_screen.h"
#include "app/widgets/shell_context.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/radar_map/shell_ways.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/scope.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/raster_tile_layer.h"
#include "toolkit/map/vector_band_layer.h"

namespace hv {
namespace {

using testing::AppWindow;

int distance(tk::Color a, tk::Color b) {
  return std::max({std::abs(a.r() - b.r()), std::abs(a.g() - b.g()), std::abs(a.b() - b.b())});
}

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

Box boxOf(Gtk::Window& window, Gtk::Widget& w) {
  Box b{0, 0, w.get_allocated_width(), w.get_allocated_height()};
  w.translate_coordinates(window, 0, 0, b.x, b.y);
  return b;
}

// How many colours a sampled grid of the box shows: a screen left unbuilt is one flat ground.
std::size_t coloursIn(const testing::Snapshot& shot, Box b) {
  std::set<std::uint32_t> seen;
  for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, shot.height()); y += 3)
    for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, shot.width()); x += 3) seen.insert(shot.at(x, y).argb);
  return seen.size();
}

// How many pixels of the box differ between two pictures.
int changedIn(const testing::Snapshot& a, const testing::Snapshot& b, Box box) {
  int n = 0;
  for (int y = std::max(box.y, 0); y < std::min(box.y + box.h, a.height()); ++y)
    for (int x = std::max(box.x, 0); x < std::min(box.x + box.w, a.width()); ++x) n += distance(a.at(x, y), b.at(x, y)) > 12;
  return n;
}

// The radar's tile layer, alone or in a group.
tk::map::RasterTileLayer* radarTiles(tk::map::Layer* layer) {
  if (auto* tiles = dynamic_cast<tk::map::RasterTileLayer*>(layer)) return tiles;
  if (auto* group = dynamic_cast<tk::map::LayerGroup*>(layer)) {
    for (auto* l : group->layers())
      if (auto* tiles = radarTiles(l)) return tiles;
  }
  return nullptr;
}

RadarMapScreen* mapScreen(AppWindow& win) {
  return dynamic_cast<RadarMapScreen*>(tk::findByKey(win.window, "radar-map-screen"));
}

// A frame drawn with what the map holds now.
bool frameDrawn(AppWindow& win, tk::map::MapView& view) {
  bool drawn = false;
  view.afterFrame([&] { drawn = true; });
  view.redraw();
  return win.world.until([&] { return drawn; }, 10000);
}

// The basemap's tiles of the view in, and every tile layer's asked-for tiles answered.
bool tilesIn(AppWindow& win, tk::map::MapView& view) {
  auto* ground = dynamic_cast<tk::map::VectorBandLayer*>(view.layerByKey("basemap/ground").get());
  if (!ground) return false;
  const auto span = tk::map::visibleTiles(view.camera(), int(std::floor(view.camera().zoom)));
  const std::size_t tiles = std::size_t(span.x1 - span.x0 + 1) * std::size_t(span.y1 - span.y0 + 1);
  return win.world.until([&] { return ground->readyTiles() >= tiles; }, 30000) && frameDrawn(win, view);
}

// The pixels of the map that a layer puts there: the map drawn with it off, then on again until
// it shows (its tiles come over the devserver).
int drawnByLayer(AppWindow& win, tk::map::MapView& view, const std::function<void()>& toggle, const std::string& name) {
  toggle();
  win.world.settle();
  if (!frameDrawn(win, view)) return 0;
  const auto without = win.shot();
  toggle();
  const Box map = boxOf(win.window, *Glib::wrap(view.widget()));
  int changed = 0;
  std::unique_ptr<testing::Snapshot> with;
  win.world.until(
      [&] {
        win.world.advance(std::chrono::milliseconds(500));
        if (!frameDrawn(win, view)) return false;
        with = win.shot();
        changed = changedIn(*without, *with, map);
        return changed >= 40;
      },
      30000);
  if (with) with->save(name);
  without->save(name + "-without");
  return changed;
}

void wholeAppUnderADecimalComma(bool classic) {
  const std::string look = classic ? "classic" : "refreshed";
  // The environment GTK read at start, and the locale it set from it: numbers with a comma.
  tk::testing::ensureGtk();
  ASSERT_STREQ(std::getenv("LC_ALL"), "de_DE.UTF-8") << "the program runs under the German locale";
  ASSERT_STREQ(std::localeconv()->decimal_point, ",") << "the process locale is " << std::setlocale(LC_NUMERIC, nullptr)
                                                      << " (scripts/setup generates de_DE.UTF-8)";
  // Chicago, where the devserver's radars are.
  const tk::map::LatLng chicago{41.6, -88.1};
  AppWindow win(1280, 720, classic,
                {.allServices = true, .view = std::pair{HvLatLng{chicago.lat, chicago.lon}, 7.0}, .account = 4242});
  ASSERT_TRUE(win.ready());
  // The spotter's standing comes first: the clock moves below, and on a loaded machine its
  // request would still be in flight and be cut off by it.
  const HvSpotterSession& spotter = win.app->state().spotter();
  ASSERT_TRUE(win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 60000));
  auto& radar = win.app->state().radar();
  auto& shell = win.app->shell();
  ASSERT_TRUE(win.placed("radar-map-screen"));
  ASSERT_NE(mapScreen(win), nullptr);
  tk::map::MapView& view = mapScreen(win)->camera();
  // The scenario's warning arrives a minute in; its dialog is put aside as a person would.
  win.world.advance(std::chrono::seconds(61));
  win.world.advance(RadarConsole::kRefreshEvery);
  ASSERT_TRUE(win.world.until([&] { return !radar.alerts().empty(); }, 30000));
  win.dismissArrivals();

  // The basemap: Lake Michigan unlike the farmland west of it.
  ASSERT_TRUE(win.showAt(chicago, 7, [&] { return true; }));
  if (radar.radarOn()) radar.toggleRadar();
  ASSERT_TRUE(tilesIn(win, view));
  const auto bare = win.shot();
  bare->save("decimal-comma-" + look + "-basemap");
  const Box map = boxOf(win.window, *Glib::wrap(view.widget()));
  const auto [lx, ly] = testing::onWindow(win.window, view, {42.6, -87.2});
  const auto [gx, gy] = testing::onWindow(win.window, view, {40.6, -89.9});
  ASSERT_TRUE(lx > map.x && gx > map.x && ly > map.y && gy < map.y + map.h && lx < map.x + map.w);
  EXPECT_GT(distance(bare->at(lx, ly), bare->at(gx, gy)), 6) << "lake unlike land";
  EXPECT_GE(coloursIn(*bare, map), 6u) << "the basemap is blank";
  // The radar: the tile radar in the map, its tiles of the view asked for and in. (The devserver's
  // mosaic over Chicago may hold no echo at the scan shown, so its colours are not sampled here.)
  // The devserver decodes its recorded volumes for the first tiles asked, which a loaded machine
  // can take longer over than the map waits for a tile: should every tile fail so, the radar is
  // turned off and on again, as a person would, and asks anew of the decodes then done.
  tk::map::RasterTileLayer* tiles = nullptr;
  int shows = 0;
  auto showRadar = [&] {
    if (radar.radarOn()) {
      radar.toggleRadar();
      if (!win.world.until([&] { return view.layerByKey(radar.radarLayerKey()) == nullptr; }, 30000)) return false;
    }
    radar.toggleRadar();
    ++shows;
    const bool laid = win.world.until([&] { return view.layerByKey(radar.radarLayerKey()) != nullptr; }, 30000);
    tiles = laid ? radarTiles(view.layerByKey(radar.radarLayerKey()).get()) : nullptr;
    return tiles != nullptr;
  };
  ASSERT_TRUE(showRadar()) << "no radar tile layer";
  EXPECT_TRUE(win.world.until(
      [&] {
        frameDrawn(win, view);
        const bool settled = tiles->requested() > 0 && tiles->settled() >= tiles->requested();
        if (settled && tiles->readyTiles() == 0 && shows < 3 && !showRadar()) return true;
        return settled && tiles->readyTiles() > 0;
      },
      90000))
      << tiles->requested() << " radar tiles asked for, " << tiles->settled() << " answered, " << tiles->readyTiles()
      << " ready, shown " << shows << " times";
  ASSERT_NE(tiles, nullptr);
  // The alert polygons, over the first alert that has one.
  const auto withRing = std::find_if(radar.alerts().begin(), radar.alerts().end(),
                                     [](const HvAlert& a) { return !a.rings.empty() && a.rings.front().size() > 2; });
  ASSERT_NE(withRing, radar.alerts().end());
  double lat = 0, lon = 0;
  for (const auto& p : withRing->rings.front()) lat += p.lat, lon += p.lon;
  const auto n = double(withRing->rings.front().size());
  ASSERT_TRUE(win.showAt({lat / n, lon / n}, 8, [&] { return !radar.painted().empty(); }));
  ASSERT_TRUE(tilesIn(win, view));
  if (!radar.polygonsOn()) radar.toggleBorders();
  EXPECT_GE(drawnByLayer(win, view, [&] { radar.toggleBorders(); }, "decimal-comma-" + look + "-alerts"), 40)
      << "no alert polygon drawn";

  // Every destination of the rail opens and shows more than its ground.
  for (HvDestination d : testing::kEveryDestination) {
    SCOPED_TRACE(std::string(nameOf(d)));
    ASSERT_TRUE(testing::shown(win, d));
    const auto shot = win.shot();
    shot->save("decimal-comma-" + look + "-" + std::string(nameOf(d)));
    EXPECT_GE(coloursIn(*shot, boxOf(win.window, *shell.screen())), 4u) << "the screen is blank";
  }

  // Narrowed to a phone's width: the map in its phone form with its way to the drawer; widened
  // again, the rail and the wide map.
  for (const auto& [w, h, wide] : {std::tuple{400, 720, false}, std::tuple{1280, 720, true}}) {
    SCOPED_TRACE(std::to_string(w));
    win.window.resize(w, h);
    ASSERT_TRUE(win.world.until(
        [&] {
          auto* screen = mapScreen(win);
          return win.window.get_allocated_width() == w && shell.wide() == wide && screen &&
                 screen->kind() == mapLayoutKind(classic, wide) && screen->layout() && screen->layout()->get_mapped() &&
                 testing::wayOut(win);
        },
        30000));
    win.world.settle();
    const auto shot = win.shot();
    shot->save("decimal-comma-" + look + "-" + std::to_string(w));
    EXPECT_GE(coloursIn(*shot, boxOf(win.window, *testing::wayOut(win))), 3u) << "the way off the map is not drawn";
  }

  // The report wizard at its Details step for hail, the stone sizes shown.
  auto* scope = HvSpotterScope::maybeOf(*shell.frame());
  ASSERT_TRUE(scope && scope->openReport);
  ASSERT_TRUE(win.world.until([&] { return bool(spotter.standing()); }, 60000));
  scope->openReport(*shell.frame(), [] {});
  SpotterReportScreen* report = nullptr;
  ASSERT_TRUE(win.world.until(
      [&] {
        report = dynamic_cast<SpotterReportScreen*>(tk::findByKey(win.window, "spotter-report-screen"));
        return report && report->wizard() && tk::testing::laidOut(report);
      },
      30000));
  HvReportWizard& wizard = *report->wizard();
  // Hail, seen over Chicago (the refreshed look asks where before the details).
  wizard.chooseType(HvEventType::hail);
  wizard.setEventPoint(HvLatLng{chicago.lat, chicago.lon});
  while (wizard.step() != HvReportStep::details && wizard.next()) {
  }
  ASSERT_EQ(wizard.step(), HvReportStep::details) << ::testing::PrintToString(wizard.blockers());
  ASSERT_TRUE(win.world.until(
      [&] {
        const auto sizes = tk::findAllWithKeyPrefix(win.window, "wizard-details-hail-");
        return !sizes.empty() && std::all_of(sizes.begin(), sizes.end(), [](Gtk::Widget* s) { return tk::testing::laidOut(s); });
      },
      30000))
      << "the Details step shows no stone sizes";
  win.world.settle();
  const auto details = win.shot();
  details->save("decimal-comma-" + look + "-details");
  EXPECT_GE(coloursIn(*details, boxOf(win.window, *report)), 6u) << "the Details step is blank";
}

TEST(DecimalCommaApp, ClassicWholeApplication) { wholeAppUnderADecimalComma(true); }

TEST(DecimalCommaApp, RefreshedWholeApplication) { wholeAppUnderADecimalComma(false); }

}  // namespace
}  // namespace hv
