// The application showing the map against the in-process devserver, in both looks and both
// width classes: pictures saved under build/test-output/<case> and sampled where the colour is the
// behaviour.
#include <gtest/gtest.h>
#include <gtkmm/container.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/data/api/api.h"
#include "app/data/level2/level2_decoder.h"
#include "app/data/level2/chunk.h"
#include "app/data/level2/level2_feed.h"
#include "app/data/level2/level2_fetch.h"
#include "app/data/level2/level2_watch.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_geometry.h"
#include "app/data/level2/sweep_store.h"
#include "app/data/level2/moment_palette.h"
#include "app/screens/radar_map/menu_bar/map_bar_tile.h"
#include "app/screens/radar_map/national_count.h"
#include "app/screens/radar_map/layers/layers_dialog.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/screens/radar_map/refresh_map_layout.h"
#include "app/theme/palette.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/map/vector_band_layer.h"

namespace hv {
namespace {

using testing::AppWindow;
using testing::onWindow;


TEST(MapScreenshots, RefreshedWideAndPhone) {
  struct Case {
    int w, h;
    const char* name;
    const char* layoutKey;
  } cases[] = {{1280, 720, "map-refreshed-1280x720", "refresh-map/wide"},
               {400, 800, "map-refreshed-400x800", "refresh-map/phone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppWindow win(c.w, c.h, false);
    ASSERT_TRUE(win.ready());
    ASSERT_TRUE(win.placed("refresh-map/menu-bar"));
    win.world.settle();
    ASSERT_NE(tk::findByKey(win.window, c.layoutKey), nullptr);
    const auto held = win.shot();
    const testing::Snapshot& shot = *held;
    shot.save(c.name);
    // The menu strip along the bottom: the dark map's nav colour.
    EXPECT_TRUE(testing::near(shot.at(c.w - 60, c.h - 10), Color(0xFF0B1222), 2));
    Gtk::Widget* count = tk::findByKey(win.window, "national-count");
    if (c.w > 900) {
      ASSERT_NE(count, nullptr);
      EXPECT_NE(static_cast<NationalCount*>(count)->text().find("active alerts nationally"), std::string::npos);
      // The list panel on the dark map's background.
      Gtk::Widget& panel = *tk::findByKey(win.window, "refresh-map/list-panel");
      int x = 0, y = 0;
      panel.translate_coordinates(win.window, 0, 0, x, y);
      // The panel stands right beside the rail, 340 wide; the map takes the rest.
      EXPECT_EQ(x, 88);
      EXPECT_EQ(panel.get_allocated_width(), 340);
      EXPECT_TRUE(testing::near(shot.at(x + 300, c.h - 20), Color(0xFF020617), 2));
      // The list's hazard types open the layout's own layers panel at the alert types.
      ASSERT_TRUE(win.placed("map-hazard-types"));
      testing::clickCentre(win.window, *tk::findByKey(win.window, "map-hazard-types"));
      EXPECT_TRUE(win.placed("refresh-map/layers"));
      EXPECT_EQ(win.app->state().radar().layersSection, "polygons");
    }
  }
}

TEST(MapScreenshots, ClassicDesktopAndPhone) {
  struct Case {
    int w, h;
    const char* name;
    const char* sheetKey;  // a surface of the classic look, sampled clear of its content
    double sampleX;        // across it, as a fraction of its width
  } cases[] = {{1280, 720, "map-classic-1280x720", "classic-map/header", 0.5},
               {400, 800, "map-classic-400x800", "phone/list-sheet", 0.9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppWindow win(c.w, c.h, true);
    ASSERT_TRUE(win.ready());
    ASSERT_TRUE(win.placed(c.sheetKey));
    win.world.settle();
    const auto held = win.shot();
    const testing::Snapshot& shot = *held;
    shot.save(c.name);
    Gtk::Widget* surface = tk::findByKey(win.window, c.sheetKey);
    ASSERT_NE(surface, nullptr);
    int x = 0, y = 0;
    surface->translate_coordinates(win.window, 0, 0, x, y);
    EXPECT_TRUE(testing::near(shot.at(x + int(surface->get_allocated_width() * c.sampleX), y + surface->get_allocated_height() / 2),
                              HvPalette::dark().surface, 12));
  }
}

// The first widget of type W under `w`, depth first.
template <class W>
W* firstOf(Gtk::Widget& w, const std::function<bool(W&)>& wanted = nullptr) {
  if (auto* own = dynamic_cast<W*>(&w); own && (!wanted || wanted(*own))) return own;
  if (auto* box = dynamic_cast<Gtk::Container*>(&w)) {
    for (Gtk::Widget* child : box->get_children()) {
      if (W* found = firstOf<W>(*child, wanted)) return found;
    }
  }
  return nullptr;
}


// `top` laid at `opacity` over `under`.
tk::Color blended(tk::Color top, tk::Color under, double opacity) {
  auto ch = [&](int t, int u) { return int(std::lround(t * opacity + u * (1 - opacity))); };
  return tk::Color::fromArgb(255, ch(top.r(), under.r()), ch(top.g(), under.g()), ch(top.b(), under.b()));
}

int distance(tk::Color a, tk::Color b) {
  return std::max({std::abs(a.r() - b.r()), std::abs(a.g() - b.g()), std::abs(a.b() - b.b())});
}

// The basemap's tiles of the view drawn, and the scenario's tornado warning for the saved place,
// which arrives on the way, dismissed as a person would, so that its scrim does not dim the map.
bool mapReadyToSample(AppWindow& win, tk::map::MapView& view) {
  auto* ground = dynamic_cast<tk::map::VectorBandLayer*>(view.layerByKey("basemap/ground").get());
  if (!ground) return false;
  const auto span = tk::map::visibleTiles(view.camera(), 7);
  const std::size_t tiles = std::size_t(span.x1 - span.x0 + 1) * std::size_t(span.y1 - span.y0 + 1);
  if (!win.world.until([&] { return ground->readyTiles() >= tiles; }, 30000)) return false;
  return win.world.until(
      [&] {
        Gtk::Widget* dismiss = tk::findByKey(win.window, "alert-arrival-dismiss");
        if (!dismiss || !dismiss->get_mapped()) return true;
        testing::clickCentre(win.window, *dismiss);
        return false;
      },
      10000);
}

// A frame drawn with what the map holds now.
bool frameDrawn(AppWindow& win, tk::map::MapView& view) {
  bool drawn = false;
  view.afterFrame([&] { drawn = true; });
  view.redraw();
  return win.world.until([&] { return drawn; }, 10000);
}

// Signed in, Level II reflectivity of Chicago at zoom 7, in both looks and both width classes,
// against the devserver's radar, Level II host and basemap.
TEST(MapScreenshots, Level2ReflectivityOnChicago) {
  constexpr double kLayerOpacity = 0.88;
  // The strongest rain of the replayed volumes near Chicago is a 40-45 dBZ cell of the 2019
  // volume 270 km south of the radar; the view is centred between the two.
  constexpr double kStrong = 40;
  const tk::map::LatLng centre{40.6, -88.1};
  struct Case {
    int w, h;
    bool classic;
    const char* name;
  } cases[] = {{1280, 720, false, "map-level2-refreshed-1280x720"},
               {400, 800, false, "map-level2-refreshed-400x800"},
               {1280, 720, true, "map-level2-classic-1280x720"},
               {400, 800, true, "map-level2-classic-400x800"}};
  // The strong end of the reflectivity ramp, as drawn.
  std::vector<tk::Color> strong;
  const MomentPalette* ref = MomentPalette::forMoment("REF");
  ASSERT_NE(ref, nullptr);
  for (double v = kStrong; v < 65; v += 0.25) {
    const PackedColor c = ref->colorAt(v);
    strong.push_back(tk::Color::fromArgb(255, c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppWindow win(c.w, c.h, c.classic, {.allServices = true, .view = std::pair{HvLatLng{centre.lat, centre.lon}, 7.0}});
    ASSERT_TRUE(win.ready());
    auto& ds = win.world.ds;
    ds.level2Replay().start();
    ASSERT_TRUE(win.world.until([&] { return ds.level2Replay().ready(); }, 30000));
    // The replay opens with KLOT's 2019 volume out and its 2026 one begun; the clock runs on
    // through the 2026 volume until the 2019 one plays again, with enough of it out that the
    // application's first fill reads that volume alone. Chunks are retimed on the thread pool
    // before they are told: each step waits for those under way, so none is stepped past.
    ASSERT_TRUE(win.world.until(
        [&] {
          const auto kept = ds.level2Replay().kept("KLOT");
          if (!kept.empty() && kept.back().volume == 3 && kept.back().chunks.size() >= Level2Feed::kNewestVolumeEnough)
            return true;
          if (ds.level2Replay().retiming() == 0) win.world.clock.advance(std::chrono::seconds(2));
          return false;
        },
        60000));
    win.signInForLevel2();
    auto& radar = win.app->state().radar();
    // The radar catalog lists a site once the backend's tiles have read one of its volumes.
    const RadarSite* klot = nullptr;
    ASSERT_TRUE(win.world.until(
        [&] {
          tk::runUntilDone(radar.loadCatalogNow());
          for (const auto& site : radar.catalog().sites)
            if (site.id == "KLOT") klot = &site;
          return klot != nullptr;
        },
        30000));
    radar.chooseRadarSite(*klot, std::nullopt);
    for (const auto& p : Level2Product::all()) {
      if (p.moment == "REF" && p.cut == 1) tk::runUntilDone(radar.setLevel2Product(p));
    }
    ASSERT_TRUE(radar.level2Product().has_value());
    ASSERT_TRUE(win.world.until(
        [&] {
          const auto images = radar.level2Images();
          const Level2Feed* feed = radar.level2();
          return images.size() == 1 && images.front().first == "level2/KLOT" && images.front().second->texture() &&
                 feed && feed->status() && feed->status()->pattern == 31;
        },
        30000));
    auto* screen = firstOf<RadarMapScreen>(win.window);
    ASSERT_NE(screen, nullptr);
    tk::map::MapView& view = screen->camera();
    EXPECT_NEAR(view.camera().zoom, 7, 0.01);
    ASSERT_TRUE(mapReadyToSample(win, view));
    // In the phone form the warned place's status sheet opened with it: closed by its handle.
    ASSERT_TRUE(win.world.until(
        [&] {
          Gtk::Widget* handle = tk::findByKey(win.window, "map-status/handle");
          Gtk::Widget* card = tk::findByKey(win.window, "map-status/card");
          if (!card || !card->get_mapped()) return true;
          const tk::Semantics* said = handle ? tk::semanticsOf(*handle) : nullptr;
          if (said && said->label == "Close the warning") testing::clickCentre(win.window, *handle);
          return false;
        },
        10000));
    auto framed = [&] { return frameDrawn(win, view); };
    // The same view without the radar first: what lies under the sweep.
    radar.toggleRadar();
    ASSERT_TRUE(win.world.until([&] { return !view.layerByKey("level2/KLOT"); }, 10000));
    ASSERT_TRUE(framed());
    const auto bare = win.shot();
    radar.toggleRadar();
    ASSERT_TRUE(win.world.until([&] { return view.layerByKey("level2/KLOT") != nullptr; }, 10000));

    // Strong echoes in their palette colour at the layer's opacity over the bare map: a pixel's
    // colour unblended from what lies under it is one of the ramp's 50 dBZ-and-up colours.
    int mx = 0, my = 0;
    gtk_widget_translate_coordinates(view.widget(), GTK_WIDGET(win.window.gobj()), 0, 0, &mx, &my);
    const int mw = gtk_widget_get_allocated_width(view.widget()), mh = gtk_widget_get_allocated_height(view.widget());
    auto strongIn = [&](const testing::Snapshot& shot) {
      int found = 0;
      for (int y = std::max(my, 0); y < std::min(my + mh, c.h); ++y) {
        for (int x = std::max(mx, 0); x < std::min(mx + mw, c.w); ++x) {
          const tk::Color under = bare->at(x, y), got = shot.at(x, y);
          if (got == under) continue;
          for (const auto& colour : strong) {
            if (distance(blended(colour, under, kLayerOpacity), got) <= 4) {
              ++found;
              break;
            }
          }
        }
      }
      return found;
    };
    // The image is drawn from the radials that have come, a few at a time: on a loaded machine
    // the first frames can hold only part of the sweep, so frames are taken until the cell shows.
    int strongPixels = 0;
    decltype(win.shot()) held;
    win.world.until(
        [&] {
          if (!framed()) return false;
          held = win.shot();
          strongPixels = strongIn(*held);
          return strongPixels >= 4;
        },
        30000);
    ASSERT_TRUE(held);
    const testing::Snapshot& shot = *held;
    shot.save(c.name);
    EXPECT_GE(strongPixels, 4) << "no strong echo in its palette colour";

    if (!c.classic && c.w > 900) {
      EXPECT_TRUE(testing::near(shot.at(c.w - 60, c.h - 10), Color(0xFF0B1222), 2));
      // The Alerts tile is on: its ground, and its accent as a 2 px line along the bottom.
      auto* alerts = firstOf<MapBarTile>(win.window, [](MapBarTile& t) { return t.key() == "polygons"; });
      ASSERT_NE(alerts, nullptr);
      int tx = 0, ty = 0;
      alerts->translate_coordinates(win.window, 0, 0, tx, ty);
      const int tw = alerts->get_allocated_width();
      const int th = alerts->get_allocated_height();
      int line = -1;  // the lowest row of the accent
      for (int y = ty; y < std::min(ty + th + 4, c.h); ++y) {
        if (testing::near(shot.at(tx + tw / 2, y), Color(0xFFF87171), 2)) line = y;
      }
      ASSERT_GT(line, ty + 10);
      EXPECT_TRUE(testing::near(shot.at(tx + tw / 2, line - 1), Color(0xFFF87171), 2));
      EXPECT_TRUE(testing::near(shot.at(tx + tw / 2, line - 2), Color(0xFF1A2539), 2));
      EXPECT_TRUE(testing::near(shot.at(tx + tw / 2, ty + 3), Color(0xFF1A2539), 2));
      EXPECT_TRUE(testing::near(shot.at(tx + tw / 2, line + 1), Color(0xFF0B1222), 2));
      // Lake Michigan off Milwaukee against the farmland west of Peoria, on the bare map.
      const auto [lx, ly] = onWindow(win.window, view, {42.6, -87.2});
      const auto [gx, gy] = onWindow(win.window, view, {40.6, -89.9});
      ASSERT_TRUE(lx > mx && ly > my && gx > mx && gy > my && lx < mx + mw && gy < my + mh);
      EXPECT_GT(distance(bare->at(lx, ly), bare->at(gx, gy)), 6) << "lake unlike land";
      // An alert polygon's outline where an edge of one crosses the map: the pixel on the edge
      // is the outline laid over what lies just outside it.
      int outlines = 0, edges = 0;
      for (const auto& alert : radar.painted()) {
        const std::uint32_t base = HvSignificance::of(alert.severity, alert.significance);
        for (const auto& ring : alert.rings) {
          for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
            const auto [ax, ay] = onWindow(win.window, view, {ring[i].lat, ring[i].lon});
            const auto [bx, by] = onWindow(win.window, view, {ring[i + 1].lat, ring[i + 1].lon});
            const double len = std::hypot(bx - ax, by - ay);
            if (len < 30) continue;
            const int ex = (ax + bx) / 2, ey = (ay + by) / 2;
            const double nx = -(by - ay) / len, ny = (bx - ax) / len;
            if (ex < mx + 12 || ey < my + 12 || ex > mx + mw - 12 || ey > my + mh - 12) continue;
            ++edges;
            bool found = false;
            for (int side : {-1, 1}) {
              const tk::Color outside = bare->at(ex + int(std::lround(side * 7 * nx)), ey + int(std::lround(side * 7 * ny)));
              for (int k = -2; k <= 2 && !found; ++k) {
                const tk::Color on = bare->at(ex + int(std::lround(k * nx)), ey + int(std::lround(k * ny)));
                for (std::uint32_t ink : {base, HvSignificance::inkFor(base)}) {
                  found = found || (distance(on, outside) > 30 && distance(on, blended(Color(ink), outside, 0.85)) <= 40);
                }
              }
            }
            outlines += found;
          }
        }
      }
      EXPECT_GT(edges, 0) << "no alert polygon edge in view";
      EXPECT_GT(outlines, 0) << "no alert polygon outline drawn";
    }
    setLevel2TokenSource(nullptr);
    setLevel2LoginSource(nullptr);
  }
}


// The lowest cut of a replayed volume (reflectivity and the dual-polarisation moments the
// declutter reads), decoded here from the bytes the devserver serves.
std::unique_ptr<RadarStores> decodedLowestCut(const devserver::KeptVolume& volume) {
  auto stores = std::make_unique<RadarStores>();
  SweepStore& store = stores->forSite(volume.site);
  store.want({{1, "REF"}, {1, "RHO"}, {1, "ZDR"}});
  const auto moments = store.moments();
  const std::vector<std::string> names(moments.begin(), moments.end());
  int sequence = 1;
  for (const auto& chunk : volume.chunks) {
    auto inflated = inflateChunk(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(chunk->data()), chunk->size()));
    stores->ingest(volume.site, decodeBody(std::move(inflated), names), false, std::nullopt, sequence++);
  }
  return stores;
}

// A sweep's value at a slot and a range, none where no radial or no value is.
std::optional<double> valueAt(const RadarSweep& sweep, int slot, double range) {
  const int gate = int(std::floor((range - sweep.firstGate) / sweep.gateSpacing + 0.5));
  if (gate < 0 || gate >= sweep.gates) return std::nullopt;
  const unsigned code = sweep.code((slot + RadarSweep::kSlots) % RadarSweep::kSlots, gate);
  if (code <= 1) return std::nullopt;
  return sweep.value(code);
}

// Signed in with no radar chosen, the map over Chicago following the radar nearest its centre:
// choosing reflectivity draws KLOT's sweep. Pixels are sampled where the replayed volume's decoded
// sweep has even echoes, in the ramp's colour of their value, and where it has none, bare map.
TEST(MapScreenshots, Level2FollowingTheMapOverChicagoDrawsKlotsEchoesWhereTheVolumeHasThem) {
  constexpr double kLayerOpacity = 0.88;
  const MomentPalette* ref = MomentPalette::forMoment("REF");
  ASSERT_NE(ref, nullptr);
  // Each look's controls over the map, as margins kept clear of its edges: the refreshed look's
  // alert banner and zoom above, loop transport and menu strip below; the classic look's locate
  // and zoom buttons on its left.
  struct Case {
    bool classic;
    const char* name;
    int top, right, bottom, left;
  } cases[] = {{false, "map-level2-following-refreshed-1280x720", 120, 100, 160, 20},
               {true, "map-level2-following-classic-1280x720", 60, 20, 20, 70}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int w = 1280, h = 720;
    // Chicago in the north of the view, the volume's strongest cells in its south.
    AppWindow win(w, h, c.classic, {.allServices = true, .view = std::pair{HvLatLng{40.6, -88.1}, 7.0}});
    ASSERT_TRUE(win.ready());
    auto& ds = win.world.ds;
    ds.level2Replay().start();
    ASSERT_TRUE(win.world.until([&] { return ds.level2Replay().ready(); }, 30000));
    win.signInForLevel2();
    auto& radar = win.app->state().radar();
    // The catalog places KLOT once the backend's tiles have read one of its volumes.
    ASSERT_TRUE(win.world.until(
        [&] {
          tk::runUntilDone(radar.loadCatalogNow());
          return radar.catalog().site("KLOT") != nullptr;
        },
        30000));
    ASSERT_TRUE(radar.chosenSites().empty());
    // Reflectivity picked as a user picks it: a click on its row in the layers' radar section,
    // then the panel or dialog closed again.
    if (c.classic) {
      ASSERT_EQ(openLayersDialog(*tk::findByKey(win.window, "classic-map/stack"), radar, std::string("radar")),
                LayersOpened::dialog);
    } else {
      auto* layout = dynamic_cast<RefreshMapLayout*>(tk::findByKey(win.window, "refresh-map/wide"));
      ASSERT_NE(layout, nullptr);
      layout->openLayers(std::string("radar"));
    }
    ASSERT_TRUE(win.placed("radar/level2/REF"));
    testing::clickCentre(win.window, *tk::findByKey(win.window, "radar/level2/REF"));
    ASSERT_TRUE(win.world.until([&] { return radar.level2Product() && radar.level2Watches().size() == 1; }, 10000));
    EXPECT_EQ(radar.level2Product()->moment, "REF");
    EXPECT_EQ(radar.level2Product()->cut, 1);
    const char* panel = c.classic ? "layers/dialog" : "refresh-map/layers";
    if (c.classic) {
      testing::clickCentre(win.window, *tk::findByKey(win.window, "layers/close"));
    } else {
      dynamic_cast<RefreshMapLayout*>(tk::findByKey(win.window, "refresh-map/wide"))->closeLayers();
    }
    ASSERT_TRUE(win.world.until(
        [&] {
          Gtk::Widget* open = tk::findByKey(win.window, panel);
          return !open || !open->get_mapped();
        },
        10000));
    EXPECT_EQ(radar.level2Watches().front()->site, "KLOT") << "the radar nearest the map's centre";
    EXPECT_TRUE(radar.chosenSites().empty()) << "the map is still followed";
    const auto watch = radar.level2Watches().front();
    // Every chunk the backfill takes is in, and the picture made from all of them.
    ASSERT_TRUE(win.world.until(
        [&] {
          const Level2Feed& feed = *watch->feed;
          return watch->texture.texture() && feed.status() && !feed.backfilling() && feed.queued() == 0 &&
                 feed.inFlight() == 0 && !watch->rendering && !watch->renderPending;
        },
        60000));

    auto* screen = firstOf<RadarMapScreen>(win.window);
    ASSERT_NE(screen, nullptr);
    tk::map::MapView& view = screen->camera();
    ASSERT_TRUE(view.layerByKey("level2/KLOT"));
    ASSERT_TRUE(mapReadyToSample(win, view));
    auto framed = [&] { return frameDrawn(win, view); };
    ASSERT_TRUE(framed());
    const auto held = win.shot();
    const testing::Snapshot& shot = *held;
    shot.save(c.name);
    // The same view with the sweep's layer made clear: what lies under the sweep. (Turning the
    // radar off would change the classic look's controls and so the map's size.)
    const auto layer = view.layerByKey("level2/KLOT");
    EXPECT_DOUBLE_EQ(layer->shownOpacity(), kLayerOpacity);
    layer->setOpacity(0);
    ASSERT_TRUE(framed());
    const auto bare = win.shot();
    ASSERT_EQ(view.layerByKey("level2/KLOT"), layer);
    ASSERT_EQ(layer->shownOpacity(), 0);

    // The volume the feed read: the one whole volume out, the next begun without radials yet.
    const auto kept = ds.level2Replay().kept("KLOT");
    ASSERT_FALSE(kept.empty());
    ASSERT_TRUE(kept.front().complete);
    const auto stores = decodedLowestCut(kept.front());
    const SweepStore* store = stores->find("KLOT");
    const RadarSweep* sweep = store->sweep({1, "REF"});
    const RadarSweep* rho = store->sweep({1, "RHO"});
    const RadarSweep* zdr = store->sweep({1, "ZDR"});
    ASSERT_TRUE(sweep && rho && zdr);
    auto rangeOf = [&](int gate) { return double(sweep->firstGate) + double(gate) * sweep->gateSpacing; };
    // The reflectivity drawn at a gate, clear of the declutter's limits (35 dBZ kept, below 10 or
    // RHO under 0.9 or ZDR over 4 hidden) by a margin; none where it is hidden or borderline.
    auto drawn = [&](int slot, int gate) -> std::optional<double> {
      const auto v = valueAt(*sweep, slot, rangeOf(gate));
      if (!v || *v < 13) return std::nullopt;
      if (*v >= 37) return v;
      const auto r = valueAt(*rho, slot, rangeOf(gate)), z = valueAt(*zdr, slot, rangeOf(gate));
      if (!r || !z || *r < 0.95 || *z > 3) return std::nullopt;
      return v;
    };
    auto nothing = [&](int slot, int gate) {
      const auto v = valueAt(*sweep, slot, rangeOf(gate));
      return !v || *v < 5;
    };
    // A gate whose neighbours a slot and a kilometre away are drawn within 3 dBZ of it, or are
    // all empty: the picture's smoothing cannot bring another colour there.
    auto evenEcho = [&](int slot, int gate) -> std::optional<double> {
      const auto centre = drawn(slot, gate);
      if (!centre) return std::nullopt;
      for (int dslot = -1; dslot <= 1; ++dslot) {
        for (int dg = -4; dg <= 4; ++dg) {
          const auto v = drawn(slot + dslot, gate + dg);
          if (!v || std::abs(*v - *centre) > 3) return std::nullopt;
        }
      }
      return centre;
    };
    auto emptyAround = [&](int slot, int gate) {
      for (int dslot = -2; dslot <= 2; ++dslot) {
        for (int dg = -8; dg <= 8; ++dg) {
          if (!nothing(slot + dslot, gate + dg)) return false;
        }
      }
      return true;
    };
    // Where on the window a gate lies, when it lies on open map: inside the map's widget, clear of
    // the panels and bars laid over it (the same pixel without the radar is the bare basemap).
    int mx = 0, my = 0;
    gtk_widget_translate_coordinates(view.widget(), GTK_WIDGET(win.window.gobj()), 0, 0, &mx, &my);
    const int mw = gtk_widget_get_allocated_width(view.widget()), mh = gtk_widget_get_allocated_height(view.widget());
    int left = mx + c.left;
    if (Gtk::Widget* panel = tk::findByKey(win.window, "refresh-map/list-panel"); panel && panel->get_mapped()) {
      int px = 0, py = 0;
      panel->translate_coordinates(win.window, 0, 0, px, py);
      left = std::max(left, px + panel->get_allocated_width() + c.left);
    }
    auto onOpenMap = [&](int slot, int gate) -> std::optional<std::pair<int, int>> {
      const auto at = gatePosition(*sweep, slot, gate);
      if (!at) return std::nullopt;
      const auto [x, y] = onWindow(win.window, view, {at->latitude, at->longitude});
      if (x < left || x > std::min(mx + mw, w) - c.right || y < my + c.top || y > std::min(my + mh, h) - c.bottom) {
        return std::nullopt;
      }
      return std::pair{x, y};
    };
    // The ramp's colours around a value, as drawn at the layer's opacity over what lies under it.
    auto inRamp = [&](double value, tk::Color under, tk::Color got) {
      for (double v = value - 3; v <= value + 3; v += 0.25) {
        const PackedColor p = ref->colorAt(v);
        const tk::Color colour = tk::Color::fromArgb(255, p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
        if (distance(blended(colour, under, kLayerOpacity), got) <= 6) return true;
      }
      return false;
    };
    int echoes = 0, drawnAsEchoes = 0, empties = 0, drawnAsEmpty = 0;
    std::string misses;
    // Echoes every few gates, empty places on a sparser grid; at most 60 of each.
    for (int slot = 0; slot < RadarSweep::kSlots; ++slot) {
      for (int gate = 8; gate + 8 < sweep->gates; gate += 2) {
        std::optional<double> echo;
        if (echoes < 60 && slot % 4 == 0 && gate % 8 == 0) echo = evenEcho(slot, gate);
        const bool empty = !echo && empties < 60 && slot % 6 == 0 && gate % 16 == 0 && gate > sweep->gates / 8 &&
                           emptyAround(slot, gate);
        if (!echo && !empty) continue;
        const auto xy = onOpenMap(slot, gate);
        if (!xy) continue;
        const auto [x, y] = *xy;
        const tk::Color under = bare->at(x, y), got = shot.at(x, y);
        const std::string where = "@" + std::to_string(x) + "," + std::to_string(y);
        if (echo) {
          ++echoes;
          const bool ok = inRamp(*echo, under, got);
          drawnAsEchoes += ok;
          if (!ok) misses += " " + std::to_string(int(*echo)) + "dBZ" + where;
        } else {
          ++empties;
          drawnAsEmpty += distance(got, under) <= 2;
          if (distance(got, under) > 2) misses += " empty" + where;
        }
      }
    }
    ASSERT_GE(echoes, 10) << "too few even echoes of the volume on open map";
    ASSERT_GE(empties, 10) << "too few empty places of the volume on open map";
    // A point or two may stand under a label or a place pin drawn over the radar.
    EXPECT_GE(drawnAsEchoes, echoes - 2) << misses;
    EXPECT_GE(drawnAsEmpty, empties - 2) << misses;
    setLevel2TokenSource(nullptr);
    setLevel2LoginSource(nullptr);
  }
}

}  // namespace
}  // namespace hv
