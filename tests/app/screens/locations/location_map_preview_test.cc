// The still place map in a real window: its fitted zoom, its overlays, and the radar it asks the
// tile host for without the account's bearer.
#include "app/screens/locations/location_map_preview.h"

#include <gtkmm/window.h>

#include "app/screens/locations/locations_screen.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/locations/devserver_basemap.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/vector_band_layer.h"
#include "toolkit/platform/preference_store.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::near;
using testing::Snapshot;

SavedLocation placeAt(double lat, double lon, int miles) {
  SavedLocation p;
  p.id = 7;
  p.name = p.displayName = "Here";
  p.point = {lat, lon};
  p.alertRadiusMi = miles;
  return p;
}

struct PreviewWindow {
  Gtk::Window win;
  LocationMapPreview* preview = nullptr;

  PreviewWindow(LocationMapPreviewArgs args, int width) {
    testing::ensureGtk();
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = true},
                                                [this, args](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                  preview = Gtk::make_managed<LocationMapPreview>(args);
                                                  return preview;
                                                });
    win.set_default_size(width, int(args.height));
    win.add(*host);
    win.show_all();
    EXPECT_TRUE(testing::pumpUntil([&] { return preview && preview->map().camera().width > 0; }, 60000ms));
    settle();
  }
  ~PreviewWindow() {
    win.hide();
    settle();
  }
  void settle(int ms = 150) { testing::pumpUntil([] { return false; }, std::chrono::milliseconds(ms)); }
  std::string chip() { return static_cast<tk::Text*>(tk::findByKey(win, "place-preview-chip"))->text(); }
};

TEST(LocationMapPreview, ZoomFitsTheDiscToTheShorterSideWithinFourToThirteen) {
  struct Case {
    double lat;
    int miles, width, height;
    double zoom;
  } cases[] = {
      {35.4676, 8, 392, 168, 9.34},  {35.4676, 30, 392, 168, 7.43}, {0, 8, 392, 170, 9.65},
      {35.4676, 1, 1200, 1000, 13},  {35.4676, 500, 392, 168, 4},    {89.9, 8, 392, 168, 4},
  };
  for (const auto& c : cases) {
    PreviewWindow w({.place = placeAt(c.lat, -97.5164, c.miles), .height = double(c.height)}, c.width);
    EXPECT_NEAR(w.preview->map().camera().zoom, c.zoom, 0.006) << c.lat << " " << c.miles << " mi " << c.height << " px";
    EXPECT_EQ(w.preview->map().camera().center.lat, tk::map::clampLatitude(c.lat));  // Mercator stops short of the pole
  }
}

TEST(LocationMapPreview, DrawsDiscRingAndDotWithTheCoordinatesChipAndNoRadarUnlessGiven) {
  PreviewWindow w({.place = placeAt(35.4676, -97.5164, 8), .height = 168}, 392);
  std::vector<std::string> keys;
  for (const auto& e : w.preview->map().stack()) keys.push_back(e.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"radius-disc", "radius-ring", "place-dot"}));
  EXPECT_FALSE(w.preview->radarLayer());
  EXPECT_EQ(w.chip(), "35.4676, -97.5164");

  auto* map = Glib::wrap(w.preview->map().widget());
  Snapshot shot(*map);
  const int cx = shot.width() / 2, cy = shot.height() / 2;
  const double ringPx = 0.78 * 168 / 2;  // the disc's radius spans 39 % of the shorter side
  EXPECT_TRUE(near(shot.at(cx, cy), HvColors::accent300())) << shot.at(cx, cy).argb;
  // Inside the disc the well is tinted; outside it is the bare well.
  EXPECT_FALSE(near(shot.at(cx + int(ringPx / 2), cy), HvColors::well(), 2));
  EXPECT_TRUE(near(shot.at(5, 5), HvColors::well(), 2));
  // The ring passes due north of the place within a pixel of the fitted radius: a dash or a gap
  // there, but never further than that.
  int hits = 0;
  for (int dy = -2; dy <= 2; ++dy) hits += near(shot.at(cx, cy - int(std::lround(ringPx)) + dy), HvColors::accent300(), 40);
  EXPECT_GE(hits, 1);

  w.preview->setLabel("Oklahoma City");
  EXPECT_EQ(w.chip(), "Oklahoma City");
  w.preview->setLabel(std::nullopt);
  EXPECT_EQ(w.chip(), "35.4676, -97.5164");
  // A smaller radius redraws the ring at the new size and keeps the view.
  const double zoom = w.preview->map().camera().zoom;
  w.preview->follow(placeAt(35.4676, -97.5164, 4));
  w.settle();
  Snapshot smaller(*map);
  EXPECT_DOUBLE_EQ(w.preview->map().camera().zoom, zoom);
  EXPECT_TRUE(near(smaller.at(cx + int(ringPx * 0.75), cy), HvColors::well(), 2));

  // The same place moved (an account sync): the view, the overlays and the chip go with it.
  w.preview->follow(placeAt(41.8781, -87.6298, 4));
  w.settle();
  EXPECT_DOUBLE_EQ(w.preview->map().camera().center.lat, 41.8781);
  EXPECT_DOUBLE_EQ(w.preview->map().camera().center.lon, -87.6298);
  EXPECT_EQ(w.chip(), "41.8781, -87.6298");
  Snapshot moved(*map);
  EXPECT_TRUE(near(moved.at(cx, cy), HvColors::accent300())) << moved.at(cx, cy).argb;
}

struct PreviewRadarTiles : testing::DevserverFixture {};

TEST_F(PreviewRadarTiles, AskTheMosaicAtTheLiveScanWithoutTheBearerAlsoUnderASingleSiteProduct) {
  tk::MemoryPreferenceStore prefs;
  RadarConsole radar(ds.addresses().api, clock, &prefs);
  radar.setRadarServices(ds.addresses().radarTiles, ds.addresses().level2);
  // Signed in: the backend gets the bearer, the tile host must not.
  setHvCurrentToken([] { return std::optional<std::string>("token-4242"); });
  for (bool site : {false, true}) {
    if (site) radar.setProduct(RadarProduct{.slug = "n0u", .label = "Site", .shape = RadarShape::site, .network = "NEXRAD"});
    const auto overlay = previewRadarOf(radar, clock.now());
    const std::string scan = std::to_string(radar.catalog().liveScan(clock.now()));
    EXPECT_EQ(overlay.options, (tk::map::TileParams{{"s", scan}}));
    const auto before = ds.requests().size();
    PreviewWindow w({.place = placeAt(41.3875, -95.6775, 8), .height = 200, .radar = overlay}, 420);
    ASSERT_TRUE(w.preview->radarLayer());
    auto tiles = [&] {
      std::vector<devserver::LoggedRequest> out;
      for (std::size_t i = before; i < ds.requests().size(); ++i) {
        if (ds.requests()[i].path.rfind("/radar/n0q/", 0) == 0) out.push_back(ds.requests()[i]);
      }
      return out;
    };
    ASSERT_TRUE(testing::pumpUntil([&] { return tiles().size() >= 2; }, 10000ms));
    for (const auto& r : tiles()) {
      EXPECT_EQ(r.query, "s=" + scan) << r.path;
      EXPECT_FALSE(r.authorization) << r.path;
    }
  }
  setHvCurrentToken(nullptr);
}

struct PreviewBasemap : testing::DevserverFixture {
  std::size_t tileRequests() {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path.rfind("/halvane-basemap/", 0) == 0;
    return n;
  }
};

// A preview gone leaves its rendered basemap to the next one over the same basemap: a place shown
// again has its tiles at once, asks the tile host nothing and renders nothing anew. Another
// basemap starts from nothing.
TEST_F(PreviewBasemap, APlaceShownAgainDrawsTheTilesAnEarlierPreviewRendered) {
  testing::DevserverBasemap first(ds.addresses().basemapTemplate, HV_SOURCE_DIR);
  const LocationMapPreviewArgs args{.place = placeAt(41.3875, -95.6775, 8), .height = 200, .basemap = first.basemap};
  auto bandOf = [](PreviewWindow& w) { return dynamic_cast<tk::map::VectorBandLayer*>(w.preview->map().layerByKey("basemap").get()); };
  const tk::map::VectorBandLayer* shown = nullptr;
  std::size_t ready = 0;
  int renders = 0;
  {
    PreviewWindow w(args, 420);
    auto* band = bandOf(w);
    ASSERT_TRUE(band);
    ASSERT_TRUE(testing::pumpUntil([&] { return band->readyTiles() >= 2; }, 10000ms));
    w.settle(300);
    shown = band;
    ready = band->readyTiles();
    renders = band->renders();
  }
  const auto asked = tileRequests();
  ASSERT_GT(asked, 0u);
  {
    PreviewWindow w(args, 420);
    auto* band = bandOf(w);
    EXPECT_EQ(band, shown);
    EXPECT_GE(band->readyTiles(), ready);
    EXPECT_EQ(band->renders(), renders);
    Snapshot shot(*Glib::wrap(w.preview->map().widget()));
    // A corner of the map, away from the disc and the chip: the basemap, not the bare well.
    EXPECT_FALSE(near(shot.at(4, shot.height() - 4), HvColors::well(), 1));
  }
  EXPECT_EQ(tileRequests(), asked);

  testing::DevserverBasemap other(ds.addresses().basemapTemplate, HV_SOURCE_DIR);
  PreviewWindow w({.place = args.place, .height = 200, .basemap = other.basemap}, 420);
  auto* band = bandOf(w);
  ASSERT_TRUE(band);
  EXPECT_NE(band, shown);
  EXPECT_TRUE(testing::pumpUntil([&] { return band->renders() > 0; }, 10000ms));
}

// The tiles start loading while the preview is still being laid out: a preview not yet in a
// window, never drawn, has asked for them.
TEST_F(PreviewBasemap, TilesLoadBeforeTheFirstFrame) {
  testing::DevserverBasemap tiles(ds.addresses().basemapTemplate, HV_SOURCE_DIR);
  testing::ensureGtk();
  bool themed = false;
  tiles.basemap->theme(Basemap::currentBrightness(), [&](Basemap::ThemePtr t) { themed = t != nullptr; });
  ASSERT_TRUE(testing::pumpUntil([&] { return themed; }, 10000ms));
  auto* preview = Gtk::manage(new LocationMapPreview({.place = placeAt(41.3875, -95.6775, 8), .height = 200, .basemap = tiles.basemap}));
  auto* band = dynamic_cast<tk::map::VectorBandLayer*>(preview->map().layerByKey("basemap").get());
  ASSERT_TRUE(band);
  EXPECT_TRUE(testing::pumpUntil([&] { return tileRequests() > 0; }, 10000ms));
  EXPECT_FALSE(gtk_widget_get_mapped(preview->map().widget()));
  delete preview;
}

}  // namespace
}  // namespace hv
