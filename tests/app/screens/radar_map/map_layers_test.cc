// The console map's layers drawn by a real map under Xvfb and sampled at pixels, in the dark and
// the light map look, and the rules behind them as tables.
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <set>

#include "app/screens/radar_map/area_layers.h"
#include "app/screens/radar_map/console_map.h"
#include "app/screens/radar_map/couplet_layers.h"
#include "app/screens/radar_map/map_paint.h"
#include "app/screens/radar_map/marker_layers.h"
#include "app/screens/radar_map/spotter_layers.h"
#include "app/screens/radar_map/storm_layers.h"
#include "app/theme/station_colour.h"
#include "tests/app/screens/radar_map/square_alert.h"
#include "tests/toolkit/map/map_window.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/kit/paint.h"
#include "toolkit/runtime/cairo_handles.h"

namespace hv {
namespace {

using tk::map::MapView;
using tk::map::ScreenPoint;

// The middle of the view in the pixel cases unless they move the camera. At zoom 9 one degree of
// longitude is about 364 px (256 * 512 / 360), which turns the degree offsets below into pixels:
// 0.1 degrees is some 36 px.
constexpr HvLatLng kLayersHere{35.2, -97.4};

struct Rgb {
  int r, g, b;
};
// Leaves the alpha out. Cairo stores colours premultiplied, so a pixel read this way is its true
// colour only where the drawing is opaque, as it is over the map's background.
Rgb rgbOf(std::uint32_t argb) { return {int((argb >> 16) & 255), int((argb >> 8) & 255), int(argb & 255)}; }
// colour c at alpha a (as quantised to 8 bits) over an opaque background.
Rgb over(Rgb bg, std::uint32_t c, double a) {
  // An alpha of 0.34 becomes 87/255, or 0.3412. Blending with that value, as the 8-bit colour
  // does, keeps the expected result within the small tolerances used here. The alpha inside c
  // itself is not used.
  const double q = std::round(a * 255) / 255;
  const Rgb f = rgbOf(c);
  return {int(std::lround(bg.r * (1 - q) + f.r * q)), int(std::lround(bg.g * (1 - q) + f.g * q)),
          int(std::lround(bg.b * (1 - q) + f.b * q))};
}
::testing::AssertionResult near(Rgb got, Rgb want, int tol = 3) {
  // The tolerance is inclusive and applies to each channel by itself. The result also works as a
  // plain bool, which the pixel counts below use, while in an EXPECT it prints both colours.
  if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << got.r << "," << got.g << "," << got.b << " want " << want.r << ","
                                       << want.g << "," << want.b;
}

// A picture of a widget, drawn into memory when constructed. It stays as it was when the camera or
// the layers change later, so positions to sample must be computed for the camera that was in
// force when it was taken.
class Shot {
 public:
  explicit Shot(GtkWidget* w)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(w),
                                            gtk_widget_get_allocated_height(w))) {
    tk::CairoContext cr(cairo_create(surface_.get()));
    gtk_widget_draw(w, cr.get());
    // Cairo may hold back drawing, so the surface has to be flushed before its bytes are read
    // directly.
    cairo_surface_flush(surface_.get());
  }
  // Rounds down to the pixel that contains the point, so 394.5 reads column 394. There is no
  // bounds check: the caller must stay inside the widget's allocation.
  Rgb at(double x, double y) const {
    const int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
    const auto* data = cairo_image_surface_get_data(surface_.get());
    // Rows are stepped by the stride that Cairo chose in bytes, not by width times four.
    const int stride = cairo_image_surface_get_stride(surface_.get());
    return rgbOf(*reinterpret_cast<const std::uint32_t*>(data + iy * stride + ix * 4));
  }

 private:
  tk::CairoSurface surface_;
};

// Each case runs in the dark and in the light map look (with the classic palette of that look).
class MapLayers : public tk::map::MapWindowTest, public ::testing::WithParamInterface<HvBrightness> {
 protected:
  void SetUp() override {
    MapWindowTest::SetUp();
    // The palette in force is global, so it is kept here and put back in TearDown; otherwise the
    // light run would leave its colours to later cases.
    saved = HvColors::current;
    HvColors::current = GetParam() == HvBrightness::dark ? &HvPalette::dark() : &HvPalette::light();
    view = std::make_unique<MapView>();
    open();
    view->moveTo({kLayersHere.latitude, kLayersHere.longitude}, 9);
    // Kept both as the packed value and as channels, because nearly each expected colour below is
    // blended over it.
    bgArgb = mapBackground(GetParam());
    view->setBackground(bgArgb);
    bg = rgbOf(bgArgb);
  }
  void TearDown() override {
    // The console map was built on the base fixture's view, so it is let go before the base tears
    // down.
    map.reset();
    MapWindowTest::TearDown();
    HvColors::current = saved;
  }
  Shot shot() {
    // The iterations do not block: they let queued layout and redraw work run before the widget is
    // drawn, without waiting for anything still to come.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    return Shot(view->widget());
  }
  // Projects with the camera as it is at the call, so a point must be asked for again after each
  // move.
  ScreenPoint at(double lat, double lon) const { return view->camera().project({lat, lon}); }

  const HvPalette* saved = nullptr;
  std::uint32_t bgArgb = 0;
  Rgb bg{};
  std::unique_ptr<ConsoleMap> map;
};

// A square whose edges lie `half` degrees from `c` on each side; the outline and label checks
// below compute their sample points from that.
HvAlert alertBox(std::int64_t id, const char* significance, HvLatLng c, double half) {
  return testing::squareAlert(id, significance, c, half, "Tornado Warning", "Extreme");
}

TEST_P(MapLayers, SelectedWarningOverAnAdvisoryWithItsLabel) {
  tk::ManualClock clock;
  RadarConsole console{"http://127.0.0.1:9", clock};
  ConsoleMapOptions options;
  options.center = kLayersHere;
  options.zoom = 9;
  options.labelAlertIds = {1};
  MapLook::set(view->widget(), GetParam());
  map = std::make_unique<ConsoleMap>(console, *view, nullptr, options);
  // Both squares share a centre, the smaller warning within the advisory, so one picture has
  // warning over advisory, advisory alone and bare map. The advisory is handed over first.
  const HvAlert warning = alertBox(1, "W", kLayersHere, 0.1), advisory = alertBox(2, "Y", kLayersHere, 0.3);
  console.setAlerts({advisory, warning});
  console.openAlert(warning);  // selected; its fit moves the camera after the frame
  // Opening the alert asks for a camera fit that is carried out later. Waiting for it to be taken
  // and for the zoom to pass 9.5 keeps it from moving the camera after the move back to zoom 9
  // below.
  spinUntil([&] { return !console.pendingFit() && view->camera().zoom > 9.5; });
  ASSERT_GT(view->camera().zoom, 9.5);
  view->moveTo({kLayersHere.latitude, kLayersHere.longitude}, 9);  // both whole in view
  const Shot s = shot();

  const std::uint32_t red = HvSignificance::of(warning.severity, warning.significance);
  const std::uint32_t green = HvSignificance::of(advisory.severity, advisory.significance);
  const ScreenPoint c = at(kLayersHere.latitude, kLayersHere.longitude);
  // The fills are expected to add up: the advisory's 8% on the background first, then the selected
  // warning's 34% on that result.
  EXPECT_TRUE(near(s.at(c.x, c.y), over(over(bg, green, 0.08), red, 0.34)));
  // 0.2 degrees north is beyond the warning's edge at 0.1 and still inside the advisory's at 0.3.
  const ScreenPoint advisoryOnly = at(kLayersHere.latitude + 0.2, kLayersHere.longitude);
  EXPECT_TRUE(near(s.at(advisoryOnly.x, advisoryOnly.y), over(bg, green, 0.08)));

  // Outline bands across the west edges: about 3 px for the selected warning, 1.5 for the advisory.
  auto band = [&](double edgeX, double y, Rgb inside, Rgb outside) {
    int n = 0;
    for (int x = static_cast<int>(edgeX) - 6; x <= static_cast<int>(edgeX) + 6; ++x) {
      const Rgb p = s.at(x, y);
      if (!near(p, inside, 6) && !near(p, outside, 6)) ++n;
    }
    return n;
  };
  const double wy = c.y;
  // Both sides of the warning's edge lie on the advisory, so its tint is part of the inside and
  // the outside colour.
  const int warningBand = band(at(kLayersHere.latitude, kLayersHere.longitude - 0.1).x, wy, over(over(bg, green, 0.08), red, 0.34),
                               over(bg, green, 0.08));
  // Measured on the row 0.2 degrees north, which the warning does not reach, with the bare
  // background outside.
  const int advisoryBand = band(at(kLayersHere.latitude, kLayersHere.longitude - 0.3).x, advisoryOnly.y, over(bg, green, 0.08), bg);
  EXPECT_GE(warningBand, 3);
  EXPECT_LE(warningBand, 4);
  EXPECT_GE(advisoryBand, 1);
  EXPECT_LE(advisoryBand, 2);

  // The label starts 8 px left of and 2 px above the northernmost vertex (the first of the
  // north-east and north-west corners in ring order).
  const ScreenPoint v = at(kLayersHere.latitude + 0.1, kLayersHere.longitude + 0.1);
  // With its left edge at v.x - 8 and its bottom at v.y - 2, the label covers the first point. The
  // second lies 4 px left of it and the third below it, so a label shifted or anchored otherwise
  // fails one of the three.
  EXPECT_TRUE(near(s.at(v.x - 4, v.y - 12), rgbOf(0xFFDC2626), 2));
  EXPECT_FALSE(near(s.at(v.x - 12, v.y - 12), rgbOf(0xFFDC2626), 20));
  EXPECT_FALSE(near(s.at(v.x - 4, v.y + 2), rgbOf(0xFFDC2626), 20));
}

TEST_P(MapLayers, CellHaloFromSevere70) {
  HvStormScan scan;
  auto cell = [](std::int64_t id, double severe, double lon) {
    HvStormCell c;
    c.stormId = id;
    c.probSevere = severe;
    c.probTor = 10;
    c.outline = {{35.1, lon - 0.05}, {35.1, lon + 0.05}, {35.3, lon + 0.05}, {35.3, lon - 0.05}};
    return c;
  };
  // The two cells differ only in place and in severe probability, 70 against 69.9, so the halo can
  // come from nothing but the limit, which 70 itself meets.
  scan.cells = {cell(1, 70, -97.6), cell(2, 69.9, -97.2)};
  auto layer = std::make_shared<tk::map::PolygonLayer>();
  layer->setPolygons(stormLayers(scan, std::nullopt, std::nullopt).cells);
  view->setLayers({layer});
  const Shot s = shot();
  // Each west edge in turn put on pixel column 397: column 394 lies 2 to 3 px outside it, under
  // the 7.4 px halo and clear of the 4 px dark outline.
  auto outside = [&](double edgeLon) {
    // Done in two moves: the first brings the edge to the middle column, 400, and the second
    // centres the view on the point 3 px to its right, which leaves the edge at 397.
    view->moveTo({35.2, edgeLon}, 9);
    view->moveTo(view->camera().unproject({at(35.2, edgeLon).x + 3, 300}), 9);
    EXPECT_NEAR(at(35.2, edgeLon).x, 397, 1e-6);
    return shot().at(394.5, 300.5);
  };
  // 0xB8 is 184, so white at about 72%. The halo reaches 3.7 px out from the edge and the dark
  // outline 2 px, so the sampled column shows the halo alone.
  EXPECT_TRUE(near(outside(-97.65), over(bg, 0xFFFFFFFF, 0xB8 / 255.0), 3));
  // Without a halo, nothing reaches the same column beside the 69.9 cell.
  EXPECT_TRUE(near(outside(-97.25), bg, 1));
}

TEST_P(MapLayers, HatchedOutlookKeepsItsHoleEmpty) {
  HvOutlookArea sig;
  sig.significant = true;
  HvOutlookRings rings;
  rings.outer = {{35.0, -97.8}, {35.0, -97.0}, {35.4, -97.0}, {35.4, -97.8}};
  // The hole runs from -97.5 to -97.3 within an outer ring from -97.8 to -97.0. Its centre at
  // -97.4 should be bare, while -97.7 lies in the hatched part to the west.
  rings.holes = {{{35.1, -97.5}, {35.1, -97.3}, {35.3, -97.3}, {35.3, -97.5}}};
  sig.shapes = {rings};
  // Neither marked significant nor given anything to take a colour from, so this area tests the
  // fallback: a plain fill in kOutlookNoColour and no hatching.
  HvOutlookArea plain;
  HvOutlookRings p;
  p.outer = {{34.6, -97.8}, {34.6, -97.0}, {34.9, -97.0}, {34.9, -97.8}};
  plain.shapes = {p};
  auto layer = std::make_shared<tk::map::PainterLayer>([&](cairo_t* cr, const tk::map::Camera& cam) {
    paintOutlook(cr, cam, {sig, plain});
  });
  view->setLayers({layer});
  const Shot s = shot();
  // Sorts 21 neighbouring pixels into hatch line and untouched background. Pixels on a line's soft
  // edge are neither, so the two counts need not add up to 21, and the hatched run is checked
  // against lower bounds.
  auto darkCount = [&](double x0, double y) {
    int dark = 0, clear = 0;
    for (int i = 0; i < 21; ++i) {
      const Rgb px = s.at(x0 + i, y);
      if (near(px, bg, 2)) ++clear;
      else if (near(px, over(bg, kHatchColour, 0.85), 12)) ++dark;
    }
    return std::pair(dark, clear);
  };
  const ScreenPoint hole = at(35.2, -97.4), hatched = at(35.2, -97.7);
  // The run reaches 10 px to each side of the hole's centre and the hole about 36 px, so all 21
  // pixels must be background.
  EXPECT_EQ(darkCount(hole.x - 10, hole.y), std::pair(0, 21));
  const auto [dark, clear] = darkCount(hatched.x - 10, hatched.y);
  EXPECT_GE(dark, 3);  // lines 7 px apart, 2.4 px wide: a third of the run
  EXPECT_GE(clear, 6);  // and no colour fill between them
  const ScreenPoint grey = at(34.75, -97.4);
  EXPECT_TRUE(near(s.at(grey.x, grey.y), over(bg, kOutlookNoColour, 0.34)));
}

TEST_P(MapLayers, WinterAreasInTheirColours) {
  WinterArea cold;
  // Only the hazard is set, with no category or percentage, so the colour has to come from the
  // hazard's name.
  cold.hazard = "hazardous_cold";
  HvOutlookRings r;
  r.outer = {{35.0, -97.8}, {35.0, -97.0}, {35.4, -97.0}, {35.4, -97.8}};
  cold.shapes = {r};
  auto layer = std::make_shared<tk::map::PolygonLayer>();
  layer->setPolygons(winterPolygons({cold}));
  view->setLayers({layer});
  const Shot s = shot();
  const ScreenPoint c = at(35.2, -97.4);
  EXPECT_TRUE(near(s.at(c.x, c.y), over(bg, 0xFF7A5BD6, 0.45)));
}

TEST_P(MapLayers, CoupletsByStrengthAndTheSelectionRing) {
  auto couplet = [](CoupletStrength s, double lon, std::int64_t id) {
    HvCouplet c;
    c.position = {35.2, lon};
    c.strength = s;
    HvServerCouplet server;
    server.coupletId = id;
    c.server = server;
    return c;
  };
  auto layer = std::make_shared<tk::map::MarkerLayer>();
  // The selection is given as a key, "s:" and the server's couplet id, so it picks the strong
  // couplet (17) and not the weak one (5).
  layer->setMarkers(coupletMarkers({couplet(CoupletStrength::strong, -97.2, 17), couplet(CoupletStrength::weak, -97.6, 5)},
                                   std::string("s:17"), nullptr));
  view->setLayers({layer});
  const Shot s = shot();
  const ScreenPoint weak = at(35.2, -97.6), strong = at(35.2, -97.2);
  // The left of each circle: the weak arc in yellow, the strong one's first arc in pink.
  EXPECT_TRUE(near(s.at(weak.x - 34 * 0.32, weak.y), rgbOf(0xFFFFD400), 40));
  // The arc's radius grows with strength as a share of the 34 px box: 34 * 0.32 = 10.88 px for the
  // weak couplet and 34 * 0.36 = 12.24 px for the strong one. The wide tolerance allows for soft
  // edges on thin arcs.
  EXPECT_TRUE(near(s.at(strong.x - 34 * 0.36, strong.y), rgbOf(0xFFFF6EE8), 40));
  // The strong one is selected: a white ring of radius 12.24 + 6 outside its 34 px box.
  double brightest = 0;
  // Samples at 19.5, 18.5 and 17.5 px left of the centre, on both sides of the ring's radius of
  // 18.24. The brightest one is judged, since where a thin ring falls on the pixel grid decides
  // which column it fills most.
  for (double dx = -19.5; dx <= -17; dx += 1) {
    const Rgb p = s.at(strong.x + dx, strong.y);
    brightest = std::max(brightest, (p.r + p.g + p.b) / 3.0);
  }
  EXPECT_GT(brightest, 170);
  EXPECT_TRUE(near(s.at(weak.x - 18.24, weak.y), bg, 2)) << "no ring on the weak one";
}

TEST_P(MapLayers, PositionMarkWithAndWithoutHeading) {
  auto layer = std::make_shared<tk::map::MarkerLayer>();
  view->setLayers({layer});
  const std::uint32_t accent = HvColors::accent300().argb;
  // A heading of 0.0 is a real direction, north, and must draw the pointer above the dot; only a
  // missing heading leaves it out.
  layer->setMarkers(positionMarkers(DeviceFix{kLayersHere, std::nullopt, 0.0}));
  Shot north = shot();
  const ScreenPoint c = at(kLayersHere.latitude, kLayersHere.longitude);
  EXPECT_TRUE(near(north.at(c.x, c.y - 10), rgbOf(accent), 3));
  EXPECT_TRUE(near(north.at(c.x, c.y), rgbOf(HvColors::accent500().argb), 3));
  layer->setMarkers(positionMarkers(DeviceFix{kLayersHere, std::nullopt, std::nullopt}));
  Shot none = shot();
  // The place where the pointer stood is bare background again, while the dot in the middle stays.
  EXPECT_TRUE(near(none.at(c.x, c.y - 10), bg, 1));
  EXPECT_TRUE(near(none.at(c.x, c.y), rgbOf(HvColors::accent500().argb), 3));
  layer->setMarkers(positionMarkers(DeviceFix{kLayersHere, std::nullopt, 180.0}));
  Shot south = shot();
  EXPECT_TRUE(near(south.at(c.x, c.y + 10), rgbOf(accent), 3));
  // Looking at the north side as well shows that the pointer turned, not that a second one was
  // added.
  EXPECT_TRUE(near(south.at(c.x, c.y - 10), bg, 1));
}

TEST_P(MapLayers, AccuracyCircleCappedAt1500m) {
  auto layer = std::make_shared<tk::map::CircleLayer>();
  layer->setCircles(accuracyCircles(DeviceFix{kLayersHere, 3000.0, std::nullopt}));
  view->moveTo({kLayersHere.latitude, kLayersHere.longitude}, 13);
  view->setLayers({layer});
  const Shot s = shot();
  // Metres per pixel of Web Mercator at this latitude, with 256 px tiles: at zoom 13 about 15.6.
  // The 1500 m cap is then a radius of some 96 px.
  const double mpp = 40075016.686 * std::cos(kLayersHere.latitude * M_PI / 180) / (256 * std::exp2(13.0));
  const ScreenPoint c = at(kLayersHere.latitude, kLayersHere.longitude);
  const double r = 1500 / mpp;
  const Rgb fill = over(bg, HvColors::accent400().argb, 0.12);
  EXPECT_TRUE(near(s.at(c.x + r - 4, c.y), fill, 3));
  // The reported accuracy is 3000 m, which uncapped would reach about 192 px, so background only 4
  // px past the capped radius proves the cap.
  EXPECT_TRUE(near(s.at(c.x + r + 4, c.y), bg, 1));
}

TEST_P(MapLayers, SpotterReportRingsByBand) {
  auto report = [](std::string ref, double lon, std::optional<std::int64_t> trust, std::optional<std::int64_t> plaus) {
    HvSpotterReport r;
    r.ref = std::move(ref);
    r.eventType = "hail";
    r.eventPoint = {35.2, lon};
    r.spotterPoint = {35.25, lon};
    r.distanceKm = 5.5;
    r.reporterTrust = trust;
    r.plausibility = plaus;
    return r;
  };
  const auto d = spotterReportLayers(
      {report("a", -97.6, 49, 90), report("b", -97.4, 50, 74), report("c", -97.2, 75, 75)}, std::nullopt, nullptr);
  auto markers = std::make_shared<tk::map::MarkerLayer>();
  markers->setMarkers(d.markers);
  view->setLayers({markers});
  const std::uint32_t want[] = {0xFF969696, 0xFFF0AA28, 0xFFE13232};
  const double lons[] = {-97.6, -97.4, -97.2};
  for (int i = 0; i < 3; ++i) {
    // The marker centred on the view's middle (400, 300): its 1.6 px ring at radius 11 covers
    // most of column 389.
    view->moveTo({35.2, lons[i]}, 9);
    const Rgb ring = shot().at(389.5, 300.5);
    const Rgb fill = over(bg, HvColors::well().argb, 0.9);
    // The ring covers radius 10.2 to 11.8, so left of the middle at 400 it spans x from 388.2 to
    // 389.8. That is 80% of column 389, with the marker's inner fill on the other 20%.
    const Rgb expected{int(want[i] >> 16 & 255) * 8 / 10 + fill.r * 2 / 10, int(want[i] >> 8 & 255) * 8 / 10 + fill.g * 2 / 10,
                       int(want[i] & 255) * 8 / 10 + fill.b * 2 / 10};
    EXPECT_TRUE(near(ring, expected, 14)) << i;
  }
}

TEST_P(MapLayers, StationBubbleShowsTheRoundedMean) {
  const tk::map::Camera cam = view->camera();
  auto station = [&](std::string id, double dx, double t) {
    HvStation s;
    s.stationId = std::move(id);
    const auto ll = cam.unproject({400 + dx, 300});
    s.position = {ll.lat, ll.lon};
    s.temperature = t;
    return s;
  };
  // At 20 px apart the two bubbles would overlap, so they are joined into one that shows the mean,
  // 21.5.
  const auto groups = groupStations({station("a", 0, 21), station("b", 20, 22)}, cam, false);
  ASSERT_EQ(groups.size(), 1u);
  auto layer = std::make_shared<tk::map::MarkerLayer>();
  layer->setMarkers(stationMarkers(groups, "C", false, std::nullopt, nullptr));
  view->setLayers({layer});
  const Shot s = shot();
  // The pill in the colour of 21.5 °C at 92 %, with dark or white figures inside it.
  const Rgb pill = over(bg, stationTempColor(21.5, "C").argb, 0.92);
  const ScreenPoint c = at(groups[0].position.latitude, groups[0].position.longitude);
  int inPill = 0, ink = 0;
  // A row across the pill holds three kinds of pixel: the pill's own colour, bare map, and the
  // rest, which are the figures, the count and the outline.
  for (int x = -28; x <= 28; ++x) {
    const Rgb p = s.at(c.x + x, c.y);
    if (near(p, pill, 3)) ++inPill;
    else if (!near(p, bg, 3)) ++ink;
  }
  EXPECT_GT(inPill, 10);
  EXPECT_GT(ink, 4) << "the figures and the count";
  EXPECT_EQ(bubbleText(groups[0].mean), "22");
  // Lines as tall as the type: 13 for the figures and 3 above and below, with the outline's
  // anti-aliased edges.
  int tall = 0;
  // Counts rows that are not background in a column left of the centre. 13 px of type with 3 above
  // and 3 below make 19, and one soft outline row at each end makes 21.
  for (int y = -15; y <= 15; ++y) tall += !near(s.at(c.x - 6, c.y + y), bg, 3);
  EXPECT_GE(tall, 19);
  EXPECT_LE(tall, 21);
}

// The figures are dark only on a colour whose relative luminance is above one half: white on the
// green of 16 °C, the blue of −10 °C and the orange of 32 °C (each of which a plain weighted sum
// of the channels would call light), dark on the yellow of 24 °C.
TEST_P(MapLayers, StationBubbleFiguresAreDarkOnlyOnALightColour) {
  const tk::map::Camera cam = view->camera();
  for (const auto& [celsius, dark] : {std::pair{16.0, false}, {-10.0, false}, {32.0, false}, {24.0, true}}) {
    SCOPED_TRACE(celsius);
    HvStation station;
    station.stationId = "a";
    // The station is put at the exact middle of the view, so the fixed pixel window below lands
    // inside its pill.
    const auto ll = cam.unproject({400, 300});
    station.position = {ll.lat, ll.lon};
    station.temperature = celsius;
    const auto groups = groupStations({station}, cam, false);
    auto layer = std::make_shared<tk::map::MarkerLayer>();
    layer->setMarkers(stationMarkers(groups, "C", false, std::nullopt, nullptr));
    view->setLayers({layer});
    const Shot s = shot();
    int white = 0, black = 0;
    // Inside the pill, clear of its outline.
    for (int y = 296; y <= 304; ++y) {
      for (int x = 393; x <= 407; ++x) {
        white += near(s.at(x, y), {255, 255, 255}, 40);
        black += near(s.at(x, y), rgbOf(0xFF10131C), 40);
      }
    }
    // The wanted ink must show and the other must be absent altogether, so a figure drawn in one
    // colour with an edge in the other fails too.
    EXPECT_GT(dark ? black : white, 4);
    EXPECT_EQ(dark ? white : black, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothLooks, MapLayers, ::testing::Values(HvBrightness::dark, HvBrightness::light),
                         [](const auto& info) { return info.param == HvBrightness::dark ? "dark" : "light"; });

// ---- Rules as tables ----

TEST(StormLayerRules, SelectionReplayAndRuns) {
  HvStormScan scan;
  HvStormCell a;
  a.stormId = 1;
  a.outline = {{35, -97}, {35, -96.9}, {35.1, -96.9}};
  HvStormCell b = a;
  b.stormId = 2;
  HvStormCell tiny = a;
  // With two points left this outline encloses no area; it must be skipped without shifting the
  // polygons of the other cells.
  tiny.outline.pop_back();
  scan.cells = {a, b, tiny};
  HvStormShape track;
  track.points = {{35, -97}, {35.1, -97}, {35.2, -97}, {35.3, -97}};
  // The jump at index 2 breaks the four-point track into separate runs, so that no line is drawn
  // across the gap.
  track.jumps = {2};
  scan.tracks = {track};
  HvStormShape fc;
  fc.points = {{35, -97}, {35.1, -97}};
  fc.alerted = true;
  fc.ticks = {HvForecastTick{{35.05, -97}}};
  scan.coupletForecasts = {fc};

  const auto live = stormLayers(scan, 1, std::nullopt);
  ASSERT_EQ(live.cells.size(), 4u);  // two polygons per cell, the two-point outline skipped
  // The polygons come in pairs, the wider border first so that the narrower one is drawn over it.
  // Being selected widens the pair of cell 1 to 5.0 and 2.4, against 4.0 and 1.4 for cell 2.
  EXPECT_DOUBLE_EQ(live.cells[0].borderWidth, 5.0);
  EXPECT_DOUBLE_EQ(live.cells[1].borderWidth, 2.4);
  EXPECT_DOUBLE_EQ(live.cells[2].borderWidth, 4.0);
  EXPECT_DOUBLE_EQ(live.cells[3].borderWidth, 1.4);
  const auto runs = track.runs();
  std::size_t drawnRuns = 0;
  // A run of a single point makes no line, so only runs of two points or more are expected among
  // the drawn tracks.
  for (const auto& r : runs) drawnRuns += r.size() >= 2;
  EXPECT_EQ(live.tracks.size(), drawnRuns);
  EXPECT_GE(runs.size(), 2u) << "a jump splits the track";
  ASSERT_EQ(live.forecasts.size(), 1u);
  // An alerted forecast line is in the warning ink of the palette in force.
  const HvPalette* saved = HvColors::current;
  for (const HvPalette* p : {&HvPalette::dark(), &HvPalette::light()}) {
    HvColors::current = p;
    // The layers are built anew for each palette, because a line carries the colour that was in
    // force when it was made.
    EXPECT_EQ(stormLayers(scan, 1, std::nullopt).forecasts.at(0).color, p->warningInk.argb);
  }
  HvColors::current = saved;
  ASSERT_EQ(live.ticks.size(), 1u);
  EXPECT_DOUBLE_EQ(live.ticks[0].radius, 2.2);

  // Replay: only cells with an offset, moved by it; nothing else.
  const auto replay = stormLayers(scan, std::nullopt, std::map<std::int64_t, HvLatLng>{{2, {0.5, 0}}});
  ASSERT_EQ(replay.cells.size(), 2u);
  EXPECT_DOUBLE_EQ(replay.cells[0].points[0].lat, 35.5);
  EXPECT_TRUE(replay.cones.empty() && replay.tracks.empty() && replay.forecasts.empty() && replay.ticks.empty());
}

TEST(StationRules, GroupingMeansAndText) {
  // Grouping needs just a camera, so no window is opened. In this 800x600 view the centre projects
  // to (400, 300), the point that the station offsets start from.
  const tk::map::Camera cam{{35, -97}, 8, 800, 600};
  auto stationAt = [&](std::string id, double dx, double dy, std::optional<double> t, std::optional<double> water = {}) {
    HvStation s;
    s.stationId = std::move(id);
    const auto ll = cam.unproject({400 + dx, 300 + dy});
    s.position = {ll.lat, ll.lon};
    s.temperature = t;
    s.waterTemperature = water;
    return s;
  };
  // These cases find the limits of joining. Stations 47 px across and 10 px down still share a
  // bubble, but 48 px across separates them, and so does 28 px down with no sideways distance.
  auto g = groupStations({stationAt("a", 0, 0, 21), stationAt("b", 47, 10, 22)}, cam, false);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_DOUBLE_EQ(*g[0].mean, 21.5);
  EXPECT_EQ(bubbleText(g[0].mean), "22");
  EXPECT_TRUE(g[0].grouped());
  EXPECT_EQ(groupStations({stationAt("a", 0, 0, 21), stationAt("b", 48, 10, 22)}, cam, false).size(), 2u);
  EXPECT_EQ(groupStations({stationAt("a", 0, 0, 21), stationAt("b", 0, 28, 22)}, cam, false).size(), 2u);

  // The last argument selects the water reading: the same station gives 12 with it and its air
  // temperature of 20 without.
  auto buoy = groupStations({stationAt("w", 0, 0, 20, 12)}, cam, true);
  EXPECT_DOUBLE_EQ(*buoy[0].mean, 12);
  auto land = groupStations({stationAt("w", 0, 0, 20, 12)}, cam, false);
  EXPECT_DOUBLE_EQ(*land[0].mean, 20);
  // A station with no reading still forms a group; only its mean is empty, and the text for that
  // is a dash.
  auto empty = groupStations({stationAt("n", 0, 0, std::nullopt)}, cam, false);
  EXPECT_FALSE(empty[0].mean);

  // Halves round away from zero on both sides, 21.5 to 22 and -3.5 to -4, where rounding half up
  // would give -3.
  const std::pair<std::optional<double>, std::string> texts[] = {
      {21.5, "22"}, {-3.5, "-4"}, {0.4, "0"}, {std::nullopt, "\u2013"}};
  for (const auto& [mean, text] : texts) EXPECT_EQ(bubbleText(mean), text);
}

TEST(MarkerRules, ReplayFiltersAndSelections) {
  const auto t0 = tk::TimePoint{} + std::chrono::hours(1000);
  HvLsrReport early, exact, late;
  early.id = 1, early.validAt = t0 - std::chrono::minutes(5);
  exact.id = 2, exact.validAt = t0;
  late.id = 3, late.validAt = t0 + std::chrono::seconds(1);
  // The replay moment itself counts as shown: the report at t0 stays and the one a second later
  // goes. With no replay moment, all three stay.
  EXPECT_EQ(lsrShown({early, exact, late}, t0).size(), 2u);
  EXPECT_EQ(lsrShown({early, exact, late}, std::nullopt).size(), 3u);
  EXPECT_EQ(lsrMarkers({early}, 1, nullptr)[0].width, 26);

  HvCouplet server;
  HvServerCouplet s;
  s.coupletId = 17;
  server.server = s;
  // The literal key pins down the form of a server couplet's key, and the next check that key()
  // gives a value which selects the same couplet.
  EXPECT_TRUE(coupletSelected(server, std::string("s:17")));
  EXPECT_TRUE(coupletSelected(server, server.key()));
  EXPECT_FALSE(coupletSelected(server, std::string("s:18")));
  // A couplet that only the radar knows has no server id, so its key comes from the radar's data
  // and must not match a server key.
  HvCouplet radarOnly;
  RadarCouplet rc;
  rc.trackId = 4;
  rc.site = "KTLX";
  radarOnly.radar = rc;
  radarOnly.site = "KTLX";
  EXPECT_TRUE(coupletSelected(radarOnly, radarOnly.key()));
  EXPECT_FALSE(coupletSelected(radarOnly, std::string("s:17")));
  EXPECT_FALSE(coupletSelected(radarOnly, std::nullopt));
  // The strongest on top, whatever the order given.
  HvCouplet weak = radarOnly, strong = server;
  strong.strength = CoupletStrength::strong;
  // Given strong first on purpose. Later markers are drawn over earlier ones, so the strong one
  // has to come out last.
  const auto m = coupletMarkers({strong, weak}, std::nullopt, nullptr);
  EXPECT_EQ(m.back().label, "Strong rotation");
}

// Which pixels of a w×h drawing pass `inked`.
template <class Paint, class Inked>
std::vector<bool> inkMask(int w, int h, Paint paint, Inked inked) {
  // The surface starts fully transparent, so where the drawing leaves a pixel alone `inked` is
  // given 0.
  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  {
    // The context lives in its own block so that it has been released before the surface is
    // flushed and read.
    tk::CairoContext cr(cairo_create(surface.get()));
    paint(cr.get());
  }
  cairo_surface_flush(surface.get());
  const auto* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  std::vector<bool> mask;
  // Filled row by row, so pixel (x, y) is at index y * w + x, which the mask of the disc's edge
  // relies on.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask.push_back(inked(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4)));
  return mask;
}

TEST(MarkerRules, StormReportMarkerDrawsItsCategorysGlyph) {
  // Static, so the fonts are registered once per process even when the test is repeated. Without
  // the icon font the glyphs compared below would not be the app's.
  static const int fonts = tk::registerAppFonts();
  ASSERT_GT(fonts, 0);
  constexpr int kSide = 26;
  std::set<std::vector<bool>> shapes;
  // Relies on the categories being numbered from 0 without gaps and on `other` being the last; one
  // added after it would not be tested.
  for (int i = 0; i <= int(LsrCategory::other); ++i) {
    HvLsrReport r;
    r.category = LsrCategory(i);
    SCOPED_TRACE(toString(r.category));
    // Inside the disc (its edge stroke left out), a pixel nearer the ink than the category's
    // colour is the glyph's.
    const Rgb fill = rgbOf(argbOf(lsrCategoryColor(r.category))), ink = rgbOf(kLsrGlyphInk);
    const auto glyphInk = [&](std::uint32_t px) {
      const Rgb c = rgbOf(px);
      const double dx = ink.r - fill.r, dy = ink.g - fill.g, dz = ink.b - fill.b;
      // Projects the pixel's colour on the line from the fill to the ink, where the fill is 0 and
      // the ink is 1. A soft edge pixel thus counts as glyph from more than half ink, whatever the
      // category's colour.
      return ((c.r - fill.r) * dx + (c.g - fill.g) * dy + (c.b - fill.b) * dz) / (dx * dx + dy * dy + dz * dz) > 0.5;
    };
    auto marker = inkMask(kSide, kSide, [&](cairo_t* cr) { paintLsrMarker(cr, kSide, kSide, r, false); }, glyphInk);
    // Keeps pixels whose centres lie within 9 px of the marker's middle at (13, 13). Beyond that
    // are the edge stroke and the transparent corners, which could pass for ink.
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x)
        if (std::hypot(x + 0.5 - kSide / 2.0, y + 0.5 - kSide / 2.0) > 9) marker[y * kSide + x] = false;
    // The glyph the card shows, drawn alone where the marker centres it.
    const auto glyph = inkMask(kSide, kSide, [&](cairo_t* cr) {
      const auto context = tk::GObjectPtr<PangoContext>::adopt(pango_cairo_create_context(cr));
      const auto layout = tk::makeIconLayout(context.get(), lsrCategoryGlyph(r.category), kLsrMarkerGlyphSize);
      PangoRectangle inked, logical;
      pango_layout_get_pixel_extents(layout.get(), &inked, &logical);
      // Centred by the logical box, not by the ink, so a glyph that sits off-centre in its box is
      // off-centre by the same amount as in the marker.
      cairo_move_to(cr, (kSide - logical.width) / 2.0, (kSide - logical.height) / 2.0);
      pango_cairo_show_layout(cr, layout.get());
    }, [](std::uint32_t px) { return (px >> 24) >= 128; });
    int both = 0, either = 0;
    for (std::size_t k = 0; k < glyph.size(); ++k) {
      // Measures how well the two masks agree, as shared pixels over pixels in either. With 70
      // shared out of 100 in total the ratio is 0.7, which just passes. The minimum of 6 shared
      // pixels also rules out two empty masks.
      both += marker[k] && glyph[k];
      either += marker[k] || glyph[k];
    }
    EXPECT_GE(both, 6);
    EXPECT_GE(double(both) / either, 0.7) << both << " of " << either;
    // Categories sharing an initial (wind and winter, flood, fire and funnel) still differ.
    EXPECT_TRUE(shapes.insert(marker).second);
  }
}

TEST(SpotterRules, BandsRaysAndReplay) {
  struct Band {
    std::optional<std::int64_t> trust, plausibility;
    SpotterBand band;
  };
  // Both figures must reach a limit, 50 for medium and 75 for high, so the lower one decides. A
  // missing figure counts as low, however good the other is.
  const Band bands[] = {{49, 90, SpotterBand::low},    {50, 74, SpotterBand::medium}, {75, 75, SpotterBand::high},
                        {std::nullopt, 90, SpotterBand::low}, {90, std::nullopt, SpotterBand::low}};
  for (const auto& b : bands) {
    HvSpotterReport r;
    r.reporterTrust = b.trust;
    r.plausibility = b.plausibility;
    EXPECT_EQ(r.band(), b.band);
  }

  const auto t0 = tk::TimePoint{} + std::chrono::hours(1000);
  auto report = [&](std::string ref, std::optional<double> km, tk::TimePoint at) {
    HvSpotterReport r;
    r.ref = std::move(ref);
    r.eventType = "tornado";
    r.distanceKm = km;
    r.occurredAt = at;
    return r;
  };
  // A ray from spotter to event is drawn only above 0.2 km: at exactly 0.2 there is none, at 0.21
  // there is one, and an unknown distance gives none. The marker is drawn in all three cases.
  const auto d = spotterReportLayers({report("near", 0.2, t0), report("far", 0.21, t0), report("unknown", std::nullopt, t0)},
                                     std::string("far"), nullptr);
  EXPECT_EQ(d.rays.size(), 1u);
  EXPECT_EQ(d.origins.size(), 1u);
  EXPECT_EQ(d.markers.size(), 3u);
  EXPECT_EQ(d.rays[0].pattern, tk::map::StrokePattern::Dashed);
  // As with the storm reports, one made exactly at the replay moment is shown and one a second
  // later is not.
  EXPECT_EQ(spotterReportsShown({report("a", 1, t0), report("b", 1, t0 + std::chrono::seconds(1))}, t0).size(), 1u);
}

TEST(WinterRules, ColoursAndThePanesLegend) {
  WinterArea both;
  both.category = "major";
  both.pct = 50;
  // An area with both a category and a percentage takes the category's colour; the percentage
  // decides only when there is no category.
  EXPECT_EQ(winterColour(both), argbOf(wssiColor(both.category)));
  WinterArea odds;
  odds.pct = 50;
  EXPECT_EQ(winterColour(odds), argbOf(winterOddsColor(50)));
  const std::pair<const char*, std::uint32_t> hazards[] = {{"heavy_snow", 0xFF4F8FE0},
                                                           {"freezing_rain", 0xFFD45BA8},
                                                           {"hazardous_cold", 0xFF7A5BD6},
                                                           {"dense_fog", 0xFF8899AA}};
  for (const auto& [h, c] : hazards) {
    WinterArea a;
    a.hazard = h;
    EXPECT_EQ(winterColour(a), c) << h;
  }

  WinterMapQuery q;
  q.label = "Snow, 4 in or more";
  // The two flags are loading and failed. With no query chosen the title falls back to a general
  // one, and with no areas the note tells apart loading, a failed load and a map with nothing in
  // effect.
  EXPECT_EQ(winterPaneModel(std::nullopt, {}, true, false).title, "Winter");
  EXPECT_EQ(winterPaneModel(q, {}, true, false).note, "Loading");
  EXPECT_EQ(winterPaneModel(q, {}, false, true).note, "Could not load this map. Try again in a few minutes.");
  EXPECT_EQ(winterPaneModel(q, {}, false, false).note, "Nothing in effect on this map right now.");
  // A failed reload that still holds areas lists them, and loading shows no note over them.
  const auto held = winterPaneModel(q, {odds, odds, both}, true, true);
  EXPECT_EQ(held.title, "Snow, 4 in or more");
  EXPECT_FALSE(held.note);
  // Two equal areas share one row, so three areas make two rows. The one with both a category and
  // 50% is listed under its category, not with the odds.
  ASSERT_EQ(held.rows.size(), 2u);
  EXPECT_EQ(held.rows[0].label, "50% or more");
  EXPECT_EQ(held.rows[1].label, "Major");
}

TEST(PlaceRules, LongNamesAreCutAndThePinStaysOnThePlace) {
  SavedLocation home;
  home.id = 3;
  home.name = "A place with a very long name that goes on and on past any label";
  home.point = {41.5, -93.6};
  const auto m = placeMarkers({home});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].width, 260);
  EXPECT_EQ(m[0].height, 56);
  EXPECT_FALSE(m[0].takesTaps);
  // Only the drawn name is cut; the marker's label keeps it whole.
  EXPECT_EQ(m[0].label, "Saved place: " + home.name);
  const MapTextStyle style{"Newsreader", 14, 600, 0, false, false, 1.3};
  // The box is 150 wide with 12 of padding, which leaves 138 for the text. The check after this
  // one shows that the name is longer than that when unlimited, so the cut is really put to use.
  EXPECT_LE(mapText(nullptr, home.name, style, 0, 0, 150 - 12).width, 138);
  EXPECT_GT(mapText(nullptr, home.name, style).width, 138);

  // The name's box casts a shadow below it (black at 45 %, 2 down, blur 6) over a white map, and
  // none beside the pin.
  const TextExtent t = mapText(nullptr, home.name, style, 0, 0, 150 - 12);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 56);
  cairo_t* cr = cairo_create(s);
  // On opaque white the shadow is the only thing that darkens the points sampled below, so how
  // dark they are gives its strength.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  m[0].draw(cr, m[0].width, m[0].height);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  auto green = [&](int x, int y) {
    // In a little-endian ARGB32 pixel byte 1 is green. One channel is enough for a black shadow on
    // white, which darkens all three alike.
    return cairo_image_surface_get_data(s)[y * cairo_image_surface_get_stride(s) + x * 4 + 1];
  };
  const int below = int(std::ceil(4 + t.height + 4)) + 2, middle = int(141 + (t.width + 12) / 2);
  EXPECT_NEAR(t.height, 14 * 1.3, 1) << "the name's line is 1.3 of its size";
  EXPECT_LT(green(middle, below), 235) << "shadow under the box";
  EXPECT_GT(green(middle, below), 120) << "a soft shadow";
  EXPECT_EQ(green(middle, 54), 255) << "gone well below the box";
  // The pin is raised: a blurred shadow spreads past its outline beside and below it, faint (not
  // a sharp dark copy of the pin a little lower), and fades out within a few pixels.
  for (const auto& [x, y] : {std::pair{120, 13}, {121, 20}, {130, 28}}) {
    // The two limits describe a faint blur: below 253 there is some shadow at the point, and above
    // 190 it is not the solid dark of a hard copy.
    EXPECT_LT(green(x, y), 253) << x << "," << y;
    EXPECT_GT(green(x, y), 190) << x << "," << y;
  }
  EXPECT_EQ(green(112, 13), 255);
  EXPECT_EQ(green(130, 36), 255);
  // Released by hand, after the last use of `green`, which reads this surface's bytes. The checks
  // since its creation are all EXPECTs, which do not leave the test early.
  cairo_surface_destroy(s);
}

TEST(LookRules, BackgroundIsTheWellOfTheMapLook) {
  const HvPalette* saved = HvColors::current;
  for (const HvPalette* palette : {&HvPalette::dark(), &HvPalette::light()}) {
    HvColors::current = palette;
    const bool dark = palette->isDark();
    EXPECT_EQ(mapBackground(dark ? HvBrightness::dark : HvBrightness::light), palette->well.argb);
    // When the map's look is not that of the palette in force, the palette's own well would be the
    // wrong colour, so the other look's well is expected as a fixed value: the light one under the
    // dark palette and the dark one under the light.
    EXPECT_EQ(mapBackground(dark ? HvBrightness::light : HvBrightness::dark), dark ? 0xFFDDF0F2u : 0xFF071517u);
  }
  HvColors::current = saved;
}

TEST(TextRules, RecordTextIsNeverMarkup) {
  // Markup in a record's text is laid out as the characters it is: wider than the bold word.
  const MapTextStyle style;
  // Taken literally this is eleven characters against the four of the bare word, so more than
  // twice its width. Read as markup it would be a single bold word and fall well short of that.
  const double plain = mapText(nullptr, "<b>Hail</b>", style).width;
  const double word = mapText(nullptr, "Hail", style).width;
  EXPECT_GT(plain, word * 2);
  // An unbalanced tag that markup parsing would reject still lays out.
  EXPECT_GT(mapText(nullptr, "Gust <60 & rising", style).width, 0);
}

}  // namespace
}  // namespace hv
