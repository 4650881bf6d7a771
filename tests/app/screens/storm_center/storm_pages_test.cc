// The storm center's pages: the texts and sparkline geometry they compute, and the hub, its
// pages and a section screen in a real window over the in-process devserver's data.
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gtkmm/clipboard.h>

#include "app/data/endpoints/website.h"
#include "app/models/geo.h"
#include "app/models/storms/tropical.h"
#include "app/screens/storm_center/storm_cells_page.h"
#include "app/screens/storm_center/storm_center_screen.h"
#include "app/screens/storm_center/storm_lsr_page.h"
#include "app/screens/storm_center/storm_outlook_page.h"
#include "app/screens/storm_center/storm_winter_page.h"
#include "app/screens/storm_center/tropical_detail_page.h"
#include "app/screens/storm_center/tropical_symbols.h"
#include "app/state/radar/radar_console.h"
#include "app/state/storms/storm_center_data.h"
#include "app/theme/refresh_palette.h"
#include "app/theme/theme_host.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "tests/app/screens/locations/devserver_basemap.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/app/widgets/shell_fixture.h"
#include "plugins/url_launcher_plugin.h"
#include "tests/plugins/plugin_fixture.h"
#include "tests/support/atk_reading.h"
#include "tests/support/atk_tree.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scroll_into.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/map/vector_band_layer.h"
#include "toolkit/platform/desktop/url_launcher.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(StormPageTexts, OddsTrackedPeakAndMagnitude) {
  EXPECT_EQ(stormOddsText(std::nullopt), "None");
  EXPECT_EQ(stormOddsText(12.5), "13%");
  EXPECT_EQ(stormOddsText(0.4), "0%");
  // A feed's probability past either end is shown at its end: never "101%".
  EXPECT_EQ(stormOddsText(100.6), "100%");
  EXPECT_EQ(stormOddsText(-2), "0%");

  const tk::TimePoint now = tk::TimePoint(std::chrono::hours(500000));
  EXPECT_EQ(stormCellTracked(now - 42min, now, std::nullopt), "42 min");
  EXPECT_EQ(stormCellTracked(now - 42min, now, 1u), "42 min, 1 scan");
  EXPECT_EQ(stormCellTracked(std::nullopt, now, 12u), "12 scans");
  EXPECT_EQ(stormCellTracked(std::nullopt, now, 0u), "");
  // A first sighting ahead of this clock never reads as negative minutes.
  EXPECT_EQ(stormCellTracked(now + 3min, now, std::nullopt), "0 min");

  HvStormCell cell;
  EXPECT_EQ(stormCellPeak(cell), "");
  cell.peakProbSevere = 70.4;
  EXPECT_EQ(stormCellPeak(cell), "70% severe");
  cell.peakProbTor = 40;
  EXPECT_EQ(stormCellPeak(cell), "40% tornado, 70% severe");
  cell.peakProbSevere = 101;
  EXPECT_EQ(stormCellPeak(cell), "40% tornado, 100% severe");

  HvLsrReport r;
  EXPECT_EQ(stormLsrMagnitude(r), std::nullopt);
  r.magnitudeUnit = "INCHES";
  r.magnitude = 1.0;
  r.magnitudeMethod = LsrMethod::measured;
  EXPECT_EQ(stormLsrMagnitude(r), "1 in, measured");
  r.magnitude = 1.25;
  EXPECT_EQ(stormLsrMagnitude(r), "1.25 in, measured");
  r.magnitude.reset();
  r.magnitudeTrace = true;
  r.magnitudeMethod = LsrMethod::estimated;
  EXPECT_EQ(stormLsrMagnitude(r), "Trace in, estimated");
  r = {};
  r.magnitude = 65;
  r.magnitudeUnit = "MPH";
  r.magnitudeMethod = LsrMethod::estimated;
  EXPECT_EQ(stormLsrMagnitude(r), "65 mph, estimated");
}

TEST(TropicalTexts, StormLineBasinAndFormation) {
  TropicalStorm s;
  s.code = "HU";
  s.name = "Ivelle";
  s.maxWindMph = 120;
  const HvLatLng place{25.76, -80.19};
  // Due north of the place, at 212 and 42.6 miles.
  const double perDegree = milesBetween(place, {place.latitude + 1, place.longitude});
  s.position = HvLatLng{25.76 + 212 / perDegree, -80.19};
  EXPECT_EQ(tropicalStormLine(s, place, std::string("Miami")), "Category 3 · 120 mph · 210 mi from Miami");
  s.position = HvLatLng{25.76 + 42.6 / perDegree, -80.19};
  EXPECT_EQ(tropicalStormLine(s, place, std::string("Miami")), "Category 3 · 120 mph · 43 mi from Miami");
  TropicalStorm bare;
  bare.code = "TS";
  bare.headline = "Heavy rain for the islands";
  EXPECT_EQ(tropicalStormLine(bare, std::nullopt, std::nullopt), "Heavy rain for the islands");
  bare.headline.reset();
  EXPECT_EQ(tropicalStormLine(bare, std::nullopt, std::nullopt), "Tropical Storm");

  EXPECT_EQ(tropicalBasinName(std::string("al")), "the Atlantic");
  EXPECT_EQ(tropicalBasinName(std::string("Eastern Pacific")), "the eastern Pacific");
  EXPECT_EQ(tropicalBasinName(std::string("wp")), "WP");
  EXPECT_EQ(tropicalBasinName(std::nullopt), "the basin");

  TropicalOutlookArea a;
  EXPECT_EQ(tropicalFormation(a), "Being watched for formation.");
  a.chance2Day = 20;
  a.category = "low";
  EXPECT_EQ(tropicalFormation(a), "20% in 2 days (low).");
  a.chance7Day = 70;
  EXPECT_EQ(tropicalFormation(a), "70% chance of formation in 7 days, 20% in 2 days (low).");
}

TEST(TropicalSymbols, ColoursInksAndAPointSymmetricOutline) {
  struct Case {
    const char* code;
    std::uint32_t fill, ink;
  };
  const Case cases[] = {{"5", 0x9B2FAE, 0xFFFFFF}, {"PT", 0x7A8496, 0xFFFFFF}, {"2", 0xF5A524, 0x0C1422},
                        {"3", 0xEF6A2E, 0xFFFFFF}, {"TS", 0x17A99B, 0xFFFFFF}, {"ts", 0x7A8496, 0xFFFFFF},
                        {"1", 0xF3D03E, 0x0C1422}, {"TD", 0x3D8BD9, 0xFFFFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(tropicalCodeColor(c.code), HvRgba::hex(c.fill)) << c.code;
    EXPECT_EQ(tropicalCodeInk(c.code), HvRgba::hex(c.ink)) << c.code;
  }
  EXPECT_NEAR(relativeLuminance(tropicalCodeColor("2")), 0.46, 0.01);
  EXPECT_NEAR(relativeLuminance(tropicalCodeColor("3")), 0.29, 0.01);
  EXPECT_NEAR(relativeLuminance(tropicalCodeColor("TS")), 0.31, 0.01);

  // The arm of a half turn is the first arm turned half a turn about the centre.
  const double cx = 22, cy = 22, r = 0.27 * 44;
  const ArmPath a = tropicalArm(0, cx, cy, r), b = tropicalArm(M_PI, cx, cy, r);
  const double pa[] = {a.startX, a.startY, a.c1x, a.c1y, a.e1x, a.e1y, a.c2x, a.c2y, a.e2x, a.e2y};
  const double pb[] = {b.startX, b.startY, b.c1x, b.c1y, b.e1x, b.e1y, b.c2x, b.c2y, b.e2x, b.e2y};
  for (int i = 0; i < 10; i += 2) {
    EXPECT_NEAR(pb[i], 2 * cx - pa[i], 1e-9);
    EXPECT_NEAR(pb[i + 1], 2 * cy - pa[i + 1], 1e-9);
  }
  EXPECT_NEAR(a.e1x, cx + 1.85 * r, 1e-9);

  // Painted: the symbol's fill at the centre's ring, the outline colour just outside the disc.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 44, 44);
  cairo_t* cr = cairo_create(s);
  paintTropicalStormSymbol(cr, "5", 44, 44);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  auto px = [&](int x, int y) {
    return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4);
  };
  EXPECT_EQ(px(22, 22 - 11) & 0xFFFFFF, 0x9B2FAEu);  // inside the disc, above the code
  EXPECT_EQ(px(0, 0) >> 24, 0u);                      // the corner stays clear
  // Below the disc's outline (radius 1.18 r, its stroke showing 1.6 px beyond), clear of both
  // arms, lies its shadow at elevation 2: blurred, so it fades pixel by pixel and still shows
  // 3 px out, and cast down, so it is darker there than at the point opposite. An offset copy
  // would be flat and end sooner.
  const int x = 22 + 7;
  const double outline = 1.18 * r + 1.6;
  const int edge = int(std::ceil(22 + std::sqrt(outline * outline - 7.0 * 7.0)));
  const int below[] = {int(px(x, edge + 1) >> 24), int(px(x, edge + 2) >> 24), int(px(x, edge + 3) >> 24)};
  EXPECT_LT(below[0], 0x60) << "soft, not a solid copy";
  EXPECT_GT(below[0], below[1]);
  EXPECT_GT(below[1], below[2]);
  EXPECT_GT(below[2], 0) << "still there 3 px out";
  EXPECT_GT(below[1], int(px(43 - x, 43 - (edge + 2)) >> 24)) << "cast down";
  cairo_surface_destroy(s);
}

TEST(TropicalDetail, ColoursLayersMarkAndLabel) {
  const std::pair<std::optional<std::string>, std::uint32_t> alerts[] = {
      {std::string("Hurricane Warning"), 0xE53935}, {std::string("Tropical Storm Warning"), 0x1E88E5},
      {std::string("hurricane watch"), 0xF06292},   {std::string("Storm Surge Warning"), 0x1E88E5},
      {std::string("Tropical Storm Watch"), 0xFDD835}, {std::nullopt, 0xFF8A65}};
  for (const auto& [label, rgb] : alerts) EXPECT_EQ(tropicalAlertColor(label), HvRgba::hex(rgb)) << label.value_or("<none>");
  EXPECT_EQ(tropicalModelStyle("GFS").color, HvRgba::hex(0x9AA3B2));
  EXPECT_TRUE(tropicalModelStyle("GFS").dashes.empty());
  EXPECT_EQ(tropicalModelStyle("consensus").dashes, (std::vector<double>{7, 4}));

  TropicalStormDetail d;
  d.past = {{25, -75}};
  using L = TropicalLayer;
  EXPECT_EQ(tropicalOfferedLayers(&d, nullptr), (std::vector<L>{L::official, L::cone}));
  d.past.push_back({26, -76});
  d.watchesWarnings = {TropicalShape{}};  // no polygon and no line: not kept
  TropicalModels models;
  EXPECT_EQ(tropicalOfferedLayers(&d, &models), (std::vector<L>{L::official, L::cone, L::past}));
  d.watchesWarnings.push_back({{}, {{{25, -80}, {26, -80}}}, std::nullopt});
  models.tracks.push_back({"gfs", "GFS", {{25, -75}, {27, -78}}});
  EXPECT_EQ(tropicalOfferedLayers(&d, &models), (std::vector<L>{L::official, L::cone, L::past, L::warnings, L::models}));

  // 1600 miles from every forecast point: not marked.
  const HvLatLng place{25.76, -80.19};
  std::vector<TropicalTrackPoint> forecast{{{25.76 + 1600 / 69.09, -80.19}, {}, {}, {}}};
  EXPECT_FALSE(tropicalMarksPlace(forecast, place));
  forecast.push_back({{27, -80}, {}, {}, {}});
  EXPECT_TRUE(tropicalMarksPlace(forecast, place));

  TropicalStorm s;
  s.code = "HU";
  s.name = "Ivelle";
  EXPECT_EQ(tropicalMapLabel(s, 1, std::nullopt, std::nullopt), "Map of Hurricane Ivelle: the NHC cone, the official track");
  EXPECT_EQ(tropicalMapLabel(s, 2, 3u, std::string("Miami")),
            "Map of Hurricane Ivelle: the NHC cone, the official track and the track so far, with 3 model tracks, with Miami marked");
}

TEST(TropicalDetail, AdvisoryLinksOpenOverHttpsOrAreLeftOut) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://www.nhc.noaa.gov/text/MIATCPCP1.shtml", "https://www.nhc.noaa.gov/text/MIATCPCP1.shtml"},
      {"http://www.nhc.noaa.gov/text/HFOTCDCP1.shtml?x=1#top", "https://www.nhc.noaa.gov/text/HFOTCDCP1.shtml?x=1#top"},
      {"HTTP://www.nhc.noaa.gov:80/a%20b", "https://www.nhc.noaa.gov/a%20b"},
      {"http://www.nhc.noaa.gov:8080/a", std::nullopt},  // no knowing its https port
      {"ftp://ftp.nhc.noaa.gov/atcf/", std::nullopt},
      {"https:///no-host", std::nullopt},
      {"not an address", std::nullopt},
  };
  for (const auto& [uri, want] : cases) EXPECT_EQ(tropicalLinkAddress(uri), want) << uri;
}

TEST(StormSpark, TopRunsAndPlacement) {
  HistoryBins bins{};
  // A peak of 5 still scales to a top of 10, not 6.
  bins[29] = 5;
  bins[28] = 2;
  auto g = sparkGeometry(bins, 290, 24);
  EXPECT_DOUBLE_EQ(g.top, 10);
  ASSERT_EQ(g.runs.size(), 1u);
  EXPECT_DOUBLE_EQ(g.runs[0].back().first, 290);
  EXPECT_DOUBLE_EQ(g.runs[0].back().second, 24 - 2 - 5.0 / 10 * 20);

  // The five newest slots: drawn over the last 4/29 of the width; a gap splits the run, and a
  // lone point is not drawn.
  bins = {};
  for (int i = 25; i < 30; ++i) bins[i] = 40;
  auto five = sparkGeometry(bins, 290, 24);
  EXPECT_DOUBLE_EQ(five.top, 48);
  ASSERT_EQ(five.runs.size(), 1u);
  EXPECT_DOUBLE_EQ(five.runs[0].front().first, 290.0 * 25 / 29);
  bins[27].reset();
  EXPECT_EQ(sparkGeometry(bins, 290, 24).runs.size(), 2u);
  bins[26].reset();
  EXPECT_EQ(sparkGeometry(bins, 290, 24).runs.size(), 1u);
}

HvOutlookSummary summary(int day, std::string hazard) {
  HvOutlookSummary s;
  s.product = "day" + std::to_string(day) + "-" + hazard;
  s.day = day;
  s.hazard = std::move(hazard);
  s.label = "Day " + std::to_string(day);
  return s;
}

HvOutlookArea square(std::string level, double rank, bool significant, double lat, double lon) {
  HvOutlookArea a;
  a.level = std::move(level);
  a.rank = rank;
  a.significant = significant;
  a.shapes.push_back({{{lat - 1, lon - 1}, {lat - 1, lon + 1}, {lat + 1, lon + 1}, {lat + 1, lon - 1}, {lat - 1, lon - 1}}, {}});
  return a;
}

TEST(OutlookPage, ChoiceHeadlineAndPolygons) {
  HvApi api{"http://127.0.0.1:9", nullptr};
  StormCenterData d(api, {}, std::nullopt, HvUnitSystem::us);
  // Categorical products for days 2 and 3 only: the page opens on day 2.
  d.catalog = {summary(2, "categorical"), summary(3, "categorical"), summary(2, "tornado")};
  EXPECT_EQ(settledChoice(d, {}).day, 2);
  // Tornado on day 2, then day 3 (no tornado product): categorical.
  auto c = pickedChoice(d, {2, "categorical"}, std::nullopt, "tornado");
  EXPECT_EQ(c.hazard, "tornado");
  c = pickedChoice(d, c, 3, std::nullopt);
  EXPECT_EQ(c.day, 3);
  EXPECT_EQ(c.hazard, "categorical");

  SavedLocation p;
  p.id = 7;
  p.name = "Jackson";
  p.point = {32.3, -90.18};
  HvOutlook o;
  o.outlook = summary(1, "categorical");
  const auto entry = o.outlook;
  EXPECT_EQ(outlookHeadline(entry, nullptr, false, p), "Loading");
  EXPECT_EQ(outlookHeadline(entry, nullptr, true, p), "Could not load this outlook");
  // No area at all: the server's empty-area label, else the place's sentence.
  EXPECT_EQ(outlookHeadline(entry, &o, false, p), "No risk area at Jackson");
  o.outlook.emptyLabel = "No severe thunderstorm areas forecast";
  EXPECT_EQ(outlookHeadline(entry, &o, false, p), "No severe thunderstorm areas forecast");
  EXPECT_EQ(outlookHeadline(entry, &o, false, std::nullopt), "Day 1");
  // Inside a significant area only: no level text, though the dashed area is drawn.
  o.areas = {square("SIG", 9, true, 32.3, -90.18)};
  EXPECT_EQ(outlookHeadline(entry, &o, false, p), "No risk area at Jackson");
  // Two equal ranks both covering the place: the first in the outlook's order gives the level.
  o.areas = {square("SLGT", 2, false, 32.3, -90.18), square("ENH", 2, false, 32.3, -90.18), square("SIG", 9, true, 32.3, -90.18)};
  EXPECT_EQ(outlookHeadline(entry, &o, false, p), "Slight (2 of 5) at Jackson");

  o.areas[0].fill = HvRgba::hex(0xF6F67B);
  const auto polys = outlookPolygons(o.areas);
  ASSERT_EQ(polys.size(), 3u);
  EXPECT_EQ(polys[0].fill, 0x8CF6F67Bu);  // 55 %
  EXPECT_EQ(polys[0].border, 0xFFF6F67Bu);
  EXPECT_TRUE(polys[0].dashes.empty());
  EXPECT_EQ(polys[1].fill, 0x8C7A8B96u);  // no colour of its own
  EXPECT_EQ(polys[2].fill, 0x2E12181Du);  // 18 %
  EXPECT_EQ(polys[2].border, 0xFF12181Du);
  EXPECT_EQ(polys[2].dashes, (std::vector<double>{6, 4}));
}

TEST(WinterPage, ShownDayOddsHeadAndRowLabel) {
  EXPECT_EQ(winterShownDay({1, 2, 3}, std::nullopt), 1);
  EXPECT_EQ(winterShownDay({1, 2, 3}, 3), 3);
  // A chosen day no longer offered falls back to the first; the choice itself is kept by the page.
  EXPECT_EQ(winterShownDay({2, 3}, 1), 2);

  WinterAt at;
  EXPECT_EQ(winterOddsHead(at, "Ames", 1), "Snow and ice odds are not available right now");
  at.odds = {{"Snow 4 in", 2, 40}, {"Snow 8 in", 2, 70}};
  EXPECT_EQ(winterOddsHead(at, "Ames", 2), "At least 70% chance of snow 8 in at Ames, Day 2");
  EXPECT_EQ(winterOddsHead(at, "Ames", 1), "Under 10% chance of any snow or ice amount at Ames, Day 1");

  EXPECT_EQ(wssiRowLabel("Overall", {{1, std::string("none")}, {2, std::nullopt}, {3, std::string("winter_weather_area")}}),
            "Overall, Day 1 None, Day 2 Not available, Day 3 Winter weather area");
  EXPECT_EQ(wssiShort(std::string("winter_weather_area")), "WWA");
  EXPECT_EQ(wssiShort(std::nullopt), "No data");
}

SavedLocation ames() {
  SavedLocation p;
  p.id = 1;
  p.name = p.displayName = "Ames";
  p.point = {42.0308, -93.6319};
  return p;
}

struct StormWindow : testing::DevserverFixture {
  HvApi api{ds.addresses().api, &clock};
  std::unique_ptr<Gtk::Window> window;
  tk::Navigator* nav = nullptr;
  std::vector<StormMapRequest> shown;

  void open(Gtk::Widget* page) {
    tk::testing::ensureGtk();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(900, 700);
    nav = Gtk::make_managed<tk::Navigator>(Gtk::make_managed<Gtk::Box>());
    // The layer the shell gives every screen for its sheets and notices.
    auto* overlay = Gtk::make_managed<tk::OverlayHost>(clock);
    overlay->setContent(*nav);
    window->add(*overlay);
    window->show_all();
    nav->push(page);
    tk::testing::pump();
  }
  ~StormWindow() override {
    if (window) window->hide();
    tk::testing::pump();
  }
  std::function<void(const StormMapRequest&)> onMap() {
    return [this](const StormMapRequest& r) { shown.push_back(r); };
  }
  Gtk::Widget* key(std::string_view k) { return window ? tk::findByKey(*window, k) : nullptr; }
  // The label of a keyed widget, inside `within` when given (the pages below the top one stay in
  // the tree).
  std::string label(std::string_view k, Gtk::Widget* within = nullptr) {
    auto* w = within ? tk::findByKey(*within, k) : key(k);
    const auto* s = w ? tk::semanticsOf(*w) : nullptr;
    return s ? s->label : "<none>";
  }
  bool until(const std::function<bool()>& f) {
    for (int i = 0; i < 200000 && !f(); ++i) g_main_context_iteration(nullptr, FALSE);
    return f();
  }
  void tap(std::string_view k) {
    auto* w = dynamic_cast<tk::Surface*>(key(k));
    ASSERT_NE(w, nullptr) << k;
    w->activate();
    tk::testing::pump();
  }
};

TEST_F(StormWindow, HubLoadsOnceOpensReportsAndShowsOneOnTheMap) {
  auto* hub = Gtk::make_managed<StormCenterScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock);
  hub->set_name("/storm-center");
  open(hub);
  ASSERT_TRUE(until([&] { return label("storm-hub-lsr-status") == "42 reports within 50 mi"; }))
      << label("storm-hub-lsr-status");
  EXPECT_EQ(requestsFor("/lsr/reports"), 1u);

  // A notice remakes only the rows whose texts changed.
  auto* spc = key("storm-hub-spc");
  auto* cells = key("storm-hub-hvasa");
  ASSERT_TRUE(spc && cells);
  hub->data().changes().notify();
  tk::testing::pump();
  EXPECT_EQ(key("storm-hub-spc"), spc);
  EXPECT_EQ(key("storm-hub-hvasa"), cells);
  const std::string cellsStatus = label("storm-hub-hvasa-status");
  hub->data().cellsLoaded = false;
  hub->data().changes().notify();
  tk::testing::pump();
  EXPECT_EQ(key("storm-hub-spc"), spc);
  EXPECT_NE(label("storm-hub-hvasa-status"), cellsStatus);
  hub->data().cellsLoaded = true;
  hub->data().changes().notify();
  tk::testing::pump();
  EXPECT_EQ(label("storm-hub-hvasa-status"), cellsStatus);

  tap("storm-hub-lsr");
  ASSERT_TRUE(until([&] { return key("storm-lsr-note") != nullptr; }));
  EXPECT_EQ(label("storm-lsr-note"), "Showing reports within 50 mi of your places.");
  // The page shares the hub's data: nothing is asked again.
  EXPECT_EQ(requestsFor("/lsr/reports"), 1u);
  const auto rows = tk::findAllWithKeyPrefix(*window, "storm-lsr-map-");
  ASSERT_FALSE(rows.empty());

  // A report's map button closes the page and the hub, then hands its request on.
  dynamic_cast<tk::Surface*>(rows.front())->activate();
  tk::testing::pump();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].lsrId.has_value());
  EXPECT_DOUBLE_EQ(shown[0].zoom, 10);
  EXPECT_EQ(nav->depth(), 1u);
}

TEST_F(StormWindow, SectionScreenHasItsOwnDataAndACellLeavingTheDataIsNoLongerTracked) {
  const int id = ds.stormFeed().addCellOnTrackTo(42.0308, -93.6319, 20);
  auto* section = Gtk::make_managed<StormSectionScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock,
                                                        StormSection::hvasa);
  open(section);
  const std::string cellKey = "storm-cell-" + std::to_string(id);
  ASSERT_TRUE(until([&] { return key(cellKey) != nullptr; }));
  EXPECT_NE(key("storm-cells-note"), nullptr);

  tap(cellKey);
  const std::string pageKey = "storm-cell-page-" + std::to_string(id);
  ASSERT_TRUE(until([&] { return key(pageKey) != nullptr && key("storm-cell-where") != nullptr; }));
  EXPECT_EQ(label("storm-page-subtitle", key(pageKey)), "Hazard odds for the next 60 minutes.");
  // The cell page asks for its track once, however often it rebuilds.
  const std::string track = "/storms/" + std::to_string(id) + "/track";
  ASSERT_TRUE(until([&] { return requestsFor(track) >= 1; }));
  section->data().changes().notify();
  tk::testing::pump();
  EXPECT_EQ(requestsFor(track), 1u);

  // The data drops the cell: its page turns to "No longer tracked".
  section->data().cells.clear();
  section->data().changes().notify();
  tk::testing::pump();
  ASSERT_NE(key(pageKey), nullptr);
  EXPECT_EQ(label("storm-info-title", key(pageKey)), "No longer tracked");
}

TEST_F(StormWindow, NoPlaceShowsItsCardAndAReplyAfterCloseTouchesNothing) {
  auto* section = Gtk::make_managed<StormSectionScreen>(api, std::vector<SavedLocation>{}, std::nullopt, onMap(), clock,
                                                        StormSection::lsr);
  open(section);
  EXPECT_EQ(label("storm-info-title"), "No places saved");

  // A hub closed while its loads are in flight: their answers are dropped.
  auto* hub = Gtk::make_managed<StormCenterScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock);
  nav->push(hub);
  tk::testing::pump();
  nav->pop();
  for (int i = 0; i < 2000; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(nav->depth(), 2u);
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

TEST_F(StormWindow, ShowOnRadarTurnsTheStormLayerOnSelectsAndKeepsTheBackHistory) {
  RadarConsole console(ds.addresses().api, clock, nullptr);
  console.go(HvDestination::alerts);
  if (console.storms().enabled()) console.toggleStorms();
  ASSERT_FALSE(console.storms().enabled());
  stormShowOnRadar(console, {.target = {41.6, -93.6}, .zoom = 9, .stormId = 7});
  EXPECT_TRUE(console.storms().enabled());
  EXPECT_EQ(console.selectedStormId(), 7);
  EXPECT_EQ(console.destination(), HvDestination::radarMap);
  EXPECT_EQ(console.backHistory().back(), HvDestination::alerts);
  ASSERT_TRUE(console.pendingMove());
  EXPECT_EQ(console.pendingMove()->zoom, 9);

  // Already on the map with the layer on: nothing toggled off, the history unchanged.
  const auto history = console.backHistory();
  stormShowOnRadar(console, {.target = {41.6, -93.6}, .zoom = 9, .stormId = 8});
  EXPECT_TRUE(console.storms().enabled());
  EXPECT_EQ(console.selectedStormId(), 8);
  EXPECT_EQ(console.backHistory(), history);
  console.dispose();
}


// Even-odd rule on latitude and longitude, enough for the small areas sampled here.
bool insideRing(const std::vector<tk::map::LatLng>& ring, tk::map::LatLng p) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const auto& a = ring[i];
    const auto& b = ring[j];
    if ((a.lat > p.lat) != (b.lat > p.lat) && p.lon < (b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat) + a.lon) in = !in;
  }
  return in;
}

tk::Color over(tk::Color below, std::uint32_t argb) {
  const tk::Color c(argb);
  const double a = c.a() / 255.0;
  auto mix = [a](int under, int top) { return static_cast<std::uint32_t>(std::lround(under * (1 - a) + top * a)); };
  return tk::Color(0xFF000000u | mix(below.r(), c.r()) << 16 | mix(below.g(), c.g()) << 8 | mix(below.b(), c.b()));
}

std::vector<tk::Surface*> surfacesUnder(Gtk::Widget& w) {
  std::vector<tk::Surface*> out;
  if (auto* s = dynamic_cast<tk::Surface*>(&w)) out.push_back(s);
  if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
    for (auto* child : c->get_children()) {
      auto more = surfacesUnder(*child);
      out.insert(out.end(), more.begin(), more.end());
    }
  }
  return out;
}

// The outlook over Jackson in both sizes: its areas fill at 55 % over the map, stacked as drawn,
// and another day redraws the same map rather than making a new one.
TEST_F(StormWindow, OutlookFillsItsAreasAndKeepsItsMapForAnotherDay) {
  const SavedLocation jackson = [] {
    SavedLocation p = ames();
    p.id = 2;
    p.name = p.displayName = "Jackson";
    p.point = {32.2988, -90.1848};
    return p;
  }();
  struct Size {
    int width, height;
  } sizes[] = {{1280, 720}, {400, 800}};
  for (const auto& s : sizes) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    SCOPED_TRACE(size);
    auto* section = Gtk::make_managed<StormSectionScreen>(api, std::vector<SavedLocation>{ames(), jackson}, jackson, onMap(), clock,
                                                          StormSection::spc);
    open(section);
    window->resize(s.width, s.height);
    StormPreviewMap* preview = nullptr;
    ASSERT_TRUE(until([&] {
      preview = dynamic_cast<StormPreviewMap*>(key("outlook-map"));
      return preview && !preview->args().polygons.empty() && preview->get_allocated_width() > 1 &&
             window->get_allocated_width() == s.width;
    }));
    for (int i = 0; i < 50; ++i) tk::testing::pump();
    Gtk::Widget* map = Glib::wrap(preview->map().widget());
    int mx = 0, my = 0;
    map->translate_coordinates(*window, 0, 0, mx, my);
    // A point just off the place dot, in the day's areas.
    const auto& camera = preview->map().camera();
    const auto dot = camera.project({jackson.point.latitude, jackson.point.longitude});
    const tk::map::ScreenPoint at{std::round(dot.x) + 14, std::round(dot.y) + 14};
    const auto where = camera.unproject(at);
    tk::Color want(RefreshTheme::of(*preview).mapBackdrop.argb | 0xFF000000u);
    int at55 = 0;
    for (const auto& poly : preview->args().polygons) {
      if (!insideRing(poly.points, where)) continue;
      bool inHole = false;
      for (const auto& h : poly.holes) inHole = inHole || insideRing(h, where);
      if (inHole) continue;
      want = over(want, poly.fill);
      at55 += (poly.fill >> 24) == 0x8C;
    }
    ASSERT_GT(at55, 0) << "the sampled point lies in at least one area filled at 55 %";
    testing::Snapshot shot(*window);
    shot.save("storm-outlook-" + size);
    EXPECT_TRUE(testing::near(shot.at(mx + int(at.x), my + int(at.y)), want, 6));

    if (s.width == 1280) {
      // Day 2: new areas on the same map.
      tk::Surface* day2 = nullptr;
      std::string seen;
      for (auto* c : surfacesUnder(*key("outlook-days"))) {
        const auto* sem = tk::semanticsOf(*c);
        seen += (sem ? sem->label : "?") + "; ";
        if (sem && sem->label.find('2') != std::string::npos) day2 = c;
      }
      ASSERT_TRUE(day2) << seen;
      const std::string before = label("outlook-map");
      const int runs = preview->overlayRuns();
      day2->activate();
      ASSERT_TRUE(until([&] { return label("outlook-map") != before; })) << before;
      EXPECT_EQ(dynamic_cast<StormPreviewMap*>(key("outlook-map")), preview);
      EXPECT_GT(preview->overlayRuns(), runs);
    }
    window->hide();
    window.reset();
  }
}


using tk::map::ScreenPoint;

bool insideScreenRing(const std::vector<ScreenPoint>& ring, ScreenPoint p) {
  bool in = false;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const auto& a = ring[i];
    const auto& b = ring[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
  }
  return in;
}

double segmentDistance(ScreenPoint p, ScreenPoint a, ScreenPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
  const double t = len > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0, 1.0) : 0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// What a preview should show at a point its lines and markers leave clear: its background under
// every area that covers the point, in drawing order; none where a line or marker is near.
struct Expected {
  tk::Color colour;
  std::vector<std::uint32_t> fills;
};
std::optional<Expected> expectedAt(StormPreviewMap& preview, ScreenPoint at, std::uint32_t background) {
  const auto& camera = preview.map().camera();
  // As the map lays them: each shape whole, on the copy of the world nearest the camera.
  auto screen = [&](const std::vector<tk::map::LatLng>& pts) { return camera.projectShape(pts); };
  for (const auto& line : preview.args().lines) {
    const auto pts = screen(line.points);
    for (std::size_t i = 1; i < pts.size(); ++i) {
      if (segmentDistance(at, pts[i - 1], pts[i]) < line.width / 2 + 4) return std::nullopt;
    }
  }
  for (const auto& m : preview.args().markers) {
    const auto c = camera.projectNear(m.point);
    if (std::fabs(c.x - at.x) < m.width / 2 + 4 && std::fabs(c.y - at.y) < m.height / 2 + 4) return std::nullopt;
  }
  if (preview.args().placePoint) {
    const auto c = camera.projectNear(*preview.args().placePoint);
    if (std::hypot(c.x - at.x, c.y - at.y) < 14) return std::nullopt;
  }
  Expected e{tk::Color(background | 0xFF000000u), {}};
  for (const auto& poly : preview.args().polygons) {
    const auto ring = screen(poly.points);
    // Too near an outline to tell the border from the fill.
    for (std::size_t i = 0; i < ring.size(); ++i) {
      if (segmentDistance(at, ring[i], ring[(i + 1) % ring.size()]) < poly.borderWidth + 4) return std::nullopt;
    }
    if (!insideScreenRing(ring, at)) continue;
    e.colour = over(e.colour, poly.fill);
    e.fills.push_back(poly.fill);
  }
  return e;
}

// A tropical system's page in both sizes: the bright map's water where nothing is drawn, and the
// cone at 20 % of #3B5A86 where it covers the map alone.
TEST_F(StormWindow, TropicalSystemShowsWaterAndItsConeInBothSizes) {
  ds.tropicalWinter().setTropicalActive(true);
  const std::string token = ds.accounts().mintAccess(4242, std::chrono::seconds(3600));
  setHvCurrentToken([token] { return std::optional(token); });
  struct Size {
    int width, height;
  } sizes[] = {{1280, 720}, {400, 800}};
  for (const auto& s : sizes) {
    const std::string size = std::to_string(s.width) + "x" + std::to_string(s.height);
    SCOPED_TRACE(size);
    auto* section = Gtk::make_managed<StormSectionScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock,
                                                          StormSection::tropical);
    open(section);
    window->resize(s.width, s.height);
    ASSERT_TRUE(until([&] { return !tk::findAllWithKeyPrefix(*window, "tropical-storm-").empty(); }));
    for (int i = 0; i < 20; ++i) tk::testing::pump();
    testing::Snapshot(*window).save("storm-tropical-" + size);
    dynamic_cast<tk::Surface*>(tk::findAllWithKeyPrefix(*window, "tropical-storm-").front())->activate();
    StormPreviewMap* preview = nullptr;
    ASSERT_TRUE(until([&] {
      preview = dynamic_cast<StormPreviewMap*>(key("tropical-map"));
      return preview && !preview->args().polygons.empty() && preview->get_allocated_width() > 1 &&
             window->get_allocated_width() == s.width;
    }));
    for (int i = 0; i < 50; ++i) tk::testing::pump();
    testing::Snapshot shot(*window);
    shot.save("storm-tropical-detail-" + size);
    Gtk::Widget* map = Glib::wrap(preview->map().widget());
    int mx = 0, my = 0;
    map->translate_coordinates(*window, 0, 0, mx, my);
    const int w = map->get_allocated_width(), h = map->get_allocated_height();
    // The system's map is taller than the other pages' (240).
    EXPECT_EQ(preview->get_allocated_height(), 280);
    constexpr std::uint32_t kWater = 0xFFAFD4F0, kConeFill = 0x333B5A86;
    bool water = false, cone = false;
    // Clear of the rounded corners and the credit button.
    for (int y = 36; y < h - 60 && !(water && cone); y += 5) {
      for (int x = 36; x < w - 36 && !(water && cone); x += 5) {
        const auto e = expectedAt(*preview, {double(x), double(y)}, kWater);
        if (!e) continue;
        const bool onlyCone = e->fills == std::vector<std::uint32_t>{kConeFill};
        if ((e->fills.empty() && !water) || (onlyCone && !cone)) {
          EXPECT_TRUE(testing::near(shot.at(mx + x, my + y), e->colour, 4)) << x << "," << y << (onlyCone ? " cone" : " water");
          (onlyCone ? cone : water) = true;
        }
      }
    }
    EXPECT_TRUE(water) << "a point of bare water";
    EXPECT_TRUE(cone) << "a point of the cone alone";

    // The system's own symbol where it is, filled in its code's colour (sampled above the code).
    ASSERT_TRUE(section->data().tropicalStorms && !section->data().tropicalStorms->empty());
    const TropicalStorm& storm = section->data().tropicalStorms->front();
    const HvRgba fill = tropicalCodeColor(tropicalSymbolCode(storm.code, storm.maxWindMph));
    const tk::map::Marker* symbol = nullptr;
    for (const auto& m : preview->args().markers) {
      if (m.label == storm.title()) symbol = &m;
    }
    ASSERT_NE(symbol, nullptr);
    const auto centre = preview->map().camera().project(symbol->point);
    const tk::Color want(0xFF000000u | std::uint32_t(fill.red) << 16 | std::uint32_t(fill.green) << 8 | std::uint32_t(fill.blue));
    EXPECT_TRUE(testing::near(shot.at(mx + int(std::lround(centre.x)), my + int(std::lround(centre.y)) - 8), want, 6))
        << "the symbol of " << storm.title();
    window->hide();
    window.reset();
  }
  setHvCurrentToken(nullptr);
}


// The hub in both sizes (kept as screenshots) on the page's own surface.
TEST_F(StormWindow, HubInBothSizes) {
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    const int width = w, height = h;  // lambdas below capture them
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    SCOPED_TRACE(size);
    auto* hub = Gtk::make_managed<StormCenterScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock);
    open(hub);
    window->resize(width, height);
    ASSERT_TRUE(until([&] {
      return label("storm-hub-lsr-status") == "42 reports within 50 mi" && window->get_allocated_width() == width;
    }));
    for (int i = 0; i < 30; ++i) tk::testing::pump();
    testing::Snapshot shot(*window);
    shot.save("storm-hub-" + size);
    EXPECT_TRUE(testing::near(shot.at(width - 3, height - 3), RefreshTheme::of(*key("storm-hub-lsr")).surface, 2));
    // Every row fits the width: its status line ends inside the window.
    for (auto* row : tk::findAllWithKeyPrefix(*window, "storm-hub-")) {
      int x = 0, y = 0;
      row->translate_coordinates(*window, 0, 0, x, y);
      EXPECT_LE(x + row->get_allocated_width(), width) << tk::semanticsOf(*row)->key;
    }
    window->hide();
    window.reset();
  }
}


// The cells, reports and winter sections and a cell's own page in both sizes, kept as
// screenshots: the page's ground at the far corner and one of its opaque cards at its inner edge.
TEST_F(StormWindow, CellsReportsWinterAndACellPageInBothSizes) {
  const std::string token = ds.accounts().mintAccess(4242, std::chrono::seconds(3600));
  setHvCurrentToken([token] { return std::optional(token); });
  ds.tropicalWinter().setWinterCase(true);
  // The winter page's map over the basemap the application draws (the devserver's tiles).
  testing::DevserverBasemap tiles(ds.addresses().basemapTemplate, HV_SOURCE_DIR);
  const std::string cell = "storm-cell-" + std::to_string(ds.stormFeed().addCellOnTrackTo(42.0308, -93.6319, 20));
  struct Page {
    StormSection section;
    const char* name;
    std::string ready, card;
  };
  const Page pages[] = {{StormSection::hvasa, "cells", cell, "storm-cell-"},
                        {StormSection::lsr, "reports", "storm-lsr-note", "storm-lsr-"},
                        {StormSection::winter, "winter", "winter-tabs", "wssi-row-"}};
  // The first card among these with an opaque fill other than the ground, whole in the window,
  // sampled 6 px in from its start edge at half its height.
  auto sampleCard = [&](const testing::Snapshot& shot, const std::vector<Gtk::Widget*>& among, tk::Color ground, int width,
                        int height) {
    for (auto* w : among) {
      auto* card = dynamic_cast<tk::Surface*>(w);
      if (!card || card->look().fill.a() != 255 || card->look().fill == ground || !card->get_mapped()) continue;
      int x = 0, y = 0;
      card->translate_coordinates(*window, 0, 0, x, y);
      const int h = card->get_allocated_height();
      if (x < 0 || y < 0 || x + card->get_allocated_width() > width || y + h > height || h < 24) continue;
      const int at = x + 6 + int(std::ceil(card->look().borderWidth));
      EXPECT_TRUE(testing::near(shot.at(at, y + h / 2), card->look().fill, 3)) << (tk::semanticsOf(*card) ? tk::semanticsOf(*card)->key : "a card") << " at " << at
                                                                                 << "," << y + h / 2;
      return true;
    }
    return false;
  };
  for (const auto& [w, h] : {std::pair{1280, 720}, std::pair{400, 800}}) {
    const int width = w, height = h;  // lambdas below capture them
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (const auto& page : pages) {
      SCOPED_TRACE(std::string(page.name) + " " + size);
      auto* section = Gtk::make_managed<StormSectionScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock,
                                                            page.section, tiles.basemap);
      open(section);
      window->resize(width, height);
      ASSERT_TRUE(until([&] { return key(page.ready) != nullptr && window->get_allocated_width() == width; }));
      StormPreviewMap* winterMap = nullptr;
      if (page.section == StormSection::winter) {
        ASSERT_TRUE(until([&] {
          winterMap = dynamic_cast<StormPreviewMap*>(key("winter-map"));
          if (!winterMap || winterMap->get_allocated_width() <= 1) return false;
          for (const auto& l : winterMap->map().layers()) {
            if (auto band = std::dynamic_pointer_cast<tk::map::VectorBandLayer>(l); band && band->readyTiles() > 0) return true;
          }
          return false;
        })) << "the winter map's basemap tiles";
      }
      for (int i = 0; i < 30; ++i) tk::testing::pump();
      testing::Snapshot shot(*window);
      shot.save(std::string("storm-") + page.name + "-" + size);
      const tk::Color ground = RefreshTheme::of(*key(page.ready)).surface;
      EXPECT_TRUE(testing::near(shot.at(width - 3, height - 3), ground, 2));
      EXPECT_TRUE(sampleCard(shot, tk::findAllWithKeyPrefix(*window, page.card), ground, width, height))
          << "no opaque card under " << page.card;
      if (winterMap) {
        // The map block draws the basemap, not its bare backdrop: clear of the areas, their
        // outlines and the place dot, the ground shows more than one colour, and little of it is
        // the backdrop.
        testing::scrollInto(*winterMap);
        for (int i = 0; i < 30; ++i) tk::testing::pump();
        testing::Snapshot shot(*window);
        shot.save("storm-winter-map-" + size);
        Gtk::Widget* map = Glib::wrap(winterMap->map().widget());
        int mx = 0, my = 0;
        map->translate_coordinates(*window, 0, 0, mx, my);
        const tk::Color backdrop(RefreshTheme::of(*winterMap).mapBackdrop.argb | 0xFF000000u);
        const int w = map->get_allocated_width(), h = map->get_allocated_height();
        int sampled = 0, bare = 0;
        std::set<std::uint32_t> colours;
        for (int y = 36; y < h - 60; y += 6) {
          for (int x = 36; x < w - 36; x += 6) {
            if (my + y >= height || mx + x >= width) continue;
            const auto e = expectedAt(*winterMap, {double(x), double(y)}, backdrop.argb);
            if (!e || !e->fills.empty()) continue;
            const tk::Color c = shot.at(mx + x, my + y);
            ++sampled;
            bare += testing::near(c, backdrop, 2);
            colours.insert(c.argb & 0xF0F0F0);
          }
        }
        ASSERT_GT(sampled, 20);
        EXPECT_LT(bare * 4, sampled) << bare << " of " << sampled << " points show the bare backdrop";
        EXPECT_GE(colours.size(), 2u) << "land and water, or borders";
      }
      // The title and the body's cards start on one line, whatever the width.
      {
        int titleX = 0, cardX = 0, y = 0;
        key("storm-page-title")->translate_coordinates(*window, 0, 0, titleX, y);
        tk::findAllWithKeyPrefix(*window, page.card).front()->translate_coordinates(*window, 0, 0, cardX, y);
        EXPECT_EQ(titleX, cardX);
      }

      if (page.section == StormSection::hvasa) {
        tap(cell);
        ASSERT_TRUE(until([&] { return key("storm-cell-where") != nullptr; }));
        for (int i = 0; i < 30; ++i) tk::testing::pump();
        testing::Snapshot detail(*window);
        detail.save("storm-cell-page-" + size);
        EXPECT_TRUE(testing::near(detail.at(width - 3, height - 3), ground, 2));
        Gtk::Widget* cellPage = key("storm-cell-page-" + cell.substr(11));
        ASSERT_NE(cellPage, nullptr);
        std::vector<Gtk::Widget*> cards;
        for (auto* c : surfacesUnder(*cellPage)) cards.push_back(c);
        EXPECT_TRUE(sampleCard(detail, cards, ground, width, height)) << "no opaque card on the cell's page";
        // The "on track" row is a block in the container colour.
        auto* track = dynamic_cast<tk::Surface*>(key("storm-track-row"));
        ASSERT_NE(track, nullptr);
        testing::scrollInto(*track);
        for (int i = 0; i < 30; ++i) tk::testing::pump();
        int tx = 0, ty = 0;
        track->translate_coordinates(*window, 0, 0, tx, ty);
        testing::Snapshot rows(*window);
        EXPECT_TRUE(testing::near(rows.at(tx + 6, ty + track->get_allocated_height() / 2), RefreshTheme::of(*track).primaryContainer, 3));
      }
      window->hide();
      window.reset();
    }
  }
  setHvCurrentToken(nullptr);
}

// A significant area as the outlook draws it on its preview: dark #12181D dashes with gaps along
// its outline, and its fill at 18 % inside. (The devserver's recorded outlooks shown on the page
// hold no significant area, so the page's own polygons are drawn on a preview here.)
TEST(OutlookPage, SignificantAreaIsDashedOnThePreview) {
  tk::testing::ensureGtk();
  const auto palette = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  const auto polys = outlookPolygons({square("SIGN", 0, true, 35, -97)});
  ASSERT_EQ(polys.size(), 1u);
  auto* preview = Gtk::make_managed<StormPreviewMap>(
      palette, StormPreviewMapArgs{.label = "Map", .polygons = polys, .centre = tk::map::LatLng{35, -97}, .zoom = 6});
  Gtk::Window window;
  window.set_default_size(640, 240);
  window.add(*preview);
  window.show_all();
  for (int i = 0; i < 2000 && preview->get_allocated_width() < 600; ++i) g_main_context_iteration(nullptr, FALSE);
  for (int i = 0; i < 20; ++i) tk::testing::pump();
  testing::Snapshot shot(window);
  shot.save("storm-outlook-significant");
  const auto& camera = preview->map().camera();
  auto level = [](tk::Color c) { return std::max({c.r(), c.g(), c.b()}); };
  int dark = 0, light = 0;
  tk::Color darkest(0xFFFFFFFFu);
  // Along the top edge, left to right, on the line.
  const auto a = camera.project({36, -98}), b = camera.project({36, -96});
  for (double x = a.x + 4; x < b.x - 4; x += 1) {
    const tk::Color c = shot.at(int(std::lround(x)), int(std::lround(a.y)));
    dark += level(c) < 0x50;
    light += level(c) > 0x90;
    if (level(c) < level(darkest)) darkest = c;
  }
  EXPECT_GT(dark, 20) << "dashes";
  EXPECT_GT(light, 10) << "gaps between them";
  EXPECT_TRUE(testing::near(darkest, tk::Color(0xFF12181Du), 24));
  // Inside: the fill at 18 % over the map's background.
  const auto mid = camera.project({35, -97});
  const tk::Color backdrop(palette.mapBackdrop.argb | 0xFF000000u);
  EXPECT_TRUE(testing::near(shot.at(int(mid.x) + 20, int(mid.y) + 20), over(backdrop, 0x2E12181D), 3));
  window.hide();
}

// The central Pacific system's page, signed in, in a window of the given size.
struct TropicalDetailWindow : StormWindow {
  std::string token = ds.accounts().mintAccess(4242, std::chrono::seconds(3600));
  TropicalDetailWindow() {
    ds.tropicalWinter().setCentralPacific(true);
    setHvCurrentToken([t = token] { return std::optional(t); });
  }
  ~TropicalDetailWindow() override { setHvCurrentToken(nullptr); }
  // Opens the tropical section and the system's own page; false when they did not come.
  bool openDetail(int width, int height) {
    open(Gtk::make_managed<StormSectionScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock,
                                               StormSection::tropical));
    window->resize(width, height);
    if (!until([&] { return !tk::findAllWithKeyPrefix(*window, "tropical-storm-").empty(); })) return false;
    dynamic_cast<tk::Surface*>(tk::findAllWithKeyPrefix(*window, "tropical-storm-").front())->activate();
    return until([&] { return key("tropical-layer-Model tracks") && key("tropical-links") && window->get_allocated_width() == width; });
  }
  // The tappable rows of the advisory links, by title.
  std::map<std::string, tk::Surface*> linkRows() {
    std::map<std::string, tk::Surface*> out;
    for (auto* row : surfacesUnder(*key("tropical-links"))) {
      if (row->tappable() && tk::semanticsOf(*row)) out[tk::semanticsOf(*row)->label] = row;
    }
    return out;
  }
};

// A scratch folder with a stand-in for xdg-open that writes each address it is handed, and a
// PATH that finds it (or, `none`, nothing at all).
struct StandInXdgOpen {
  std::filesystem::path dir = [] {
    gchar* made = g_dir_make_tmp("hv-xdg-XXXXXX", nullptr);
    std::filesystem::path p(made);
    g_free(made);
    return p;
  }();
  std::string savedPath = g_getenv("PATH") ? g_getenv("PATH") : "";
  StandInXdgOpen() {
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(dir / "empty");
    std::ofstream(dir / "bin/xdg-open") << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << (dir / "opened.log").string() << "'\n";
    std::filesystem::permissions(dir / "bin/xdg-open", std::filesystem::perms::owner_all);
    on();
  }
  ~StandInXdgOpen() {
    g_setenv("PATH", savedPath.c_str(), TRUE);
    std::filesystem::remove_all(dir);
  }
  void on() { g_setenv("PATH", ((dir / "bin").string() + ":/usr/bin:/bin").c_str(), TRUE); }
  void none() { g_setenv("PATH", (dir / "empty").c_str(), TRUE); }
  std::string opened() const {
    std::ifstream in(dir / "opened.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// An advisory link goes the application's own road to the browser: the page, the browser rule,
// the desktop's URL launcher plugin and xdg-open. The plain http link is handed on over https,
// the ftp one is not listed, and a launch that cannot start says so and copies the link.
TEST_F(TropicalDetailWindow, AdvisoryLinksReachTheUrlLauncherOverHttps) {
  if (GAppInfo* browser = g_app_info_get_default_for_uri_scheme("https")) {
    g_object_unref(browser);
    GTEST_SKIP() << "this desktop has a browser; it is not started from a test";
  }
  StandInXdgOpen xdg;
  tk::engine::PluginRegistry registry;
  auto launcher = plugins::testing::registerPlugin<tk::desktop::UrlLauncher>(registry, tk::desktop::UrlLauncher::kName,
                                                                             url_launcher_plugin_register_with_registrar);
  ASSERT_TRUE(launcher);
  hvInstallBrowserOpener(hvLauncherOpener(launcher));
  ASSERT_TRUE(openDetail(900, 700));
  auto rows = linkRows();
  std::vector<std::string> titles;
  for (const auto& [title, row] : rows) titles.push_back(title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Forecast discussion", "Public advisory"}));
  ASSERT_TRUE(rows.count("Forecast discussion"));
  rows["Forecast discussion"]->activate();
  EXPECT_TRUE(until([&] { return !xdg.opened().empty(); }));
  EXPECT_EQ(xdg.opened(), "1|https://www.nhc.noaa.gov/text/HFOTCDCP1.shtml\n");
  EXPECT_EQ(key("tropical-link-failed"), nullptr);

  // No program to open it with: the user is told, and the link is on the clipboard.
  xdg.none();
  rows["Public advisory"]->activate();
  ASSERT_TRUE(until([&] { return key("tropical-link-failed") != nullptr; }));
  EXPECT_EQ(label("tropical-link-failed"), "Could not open a browser. The link is copied instead.");
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "https://www.nhc.noaa.gov/text/MIATCPCP1.shtml");
  hvInstallBrowserOpener(nullptr);
}

// The layer chips: at least 44 high, each a toggle button for screen readers with its layer's
// disc ringed in the chip's ink; a tap switches the layer on the same chip, whose colours move
// over 200 ms, and the map follows.
TEST_F(TropicalDetailWindow, TrackChipsSwitchTheirLayerInPlaceOver200Ms) {
  ASSERT_TRUE(openDetail(900, 700));
  const RefreshPalette& p = RefreshTheme::of(*key("tropical-links"));
  const std::pair<const char*, std::uint32_t> layers[] = {{"Official track", 0x0C1422}, {"Cone", 0x3B5A86},
                                                          {"Past track", 0x5B6576},     {"Watches and warnings", 0xE53935},
                                                          {"Model tracks", 0x4FC3F7}};
  auto* cone = dynamic_cast<tk::Surface*>(key("tropical-layer-Cone"));
  ASSERT_TRUE(cone);
  testing::scrollInto(*cone);
  for (int i = 0; i < 10; ++i) tk::testing::pump();
  {
    testing::Snapshot shot(*window);
    for (const auto& [name, rgb] : layers) {
      SCOPED_TRACE(name);
      auto* chip = key(std::string("tropical-layer-") + name);
      ASSERT_TRUE(chip);
      EXPECT_GE(chip->get_allocated_height(), 44);
      const bool on = std::string(name) != "Model tracks";
      EXPECT_EQ(testing::atkRole(*chip), ATK_ROLE_TOGGLE_BUTTON);
      EXPECT_EQ(testing::atkName(chip), name);
      EXPECT_EQ(testing::atkState(*chip, ATK_STATE_CHECKED), on);
      // The disc: its colour at the centre, the chip's ink on its ring.
      auto* disc = dynamic_cast<Gtk::Container*>(dynamic_cast<tk::Surface*>(chip)->get_child())->get_children().front();
      int dx = 0, dy = 0;
      disc->translate_coordinates(*window, 0, 0, dx, dy);
      EXPECT_EQ(disc->get_allocated_width(), 12);
      EXPECT_TRUE(testing::near(shot.at(dx + 6, dy + 6), tk::Color(0xFF000000u | rgb), 3));
      const tk::Color ink = on ? p.onPrimary : p.onPrimaryContainer;
      EXPECT_TRUE(testing::near(shot.at(dx + 6, dy), ink, 60)) << "the ring";
    }
  }

  auto* preview = dynamic_cast<StormPreviewMap*>(key("tropical-map"));
  ASSERT_TRUE(preview);
  auto conePolygons = [&] {
    return std::count_if(preview->args().polygons.begin(), preview->args().polygons.end(),
                         [](const tk::map::Polygon& pg) { return pg.fill == 0x333B5A86u; });
  };
  ASSERT_GT(conePolygons(), 0);
  int cx = 0, cy = 0;
  cone->translate_coordinates(*window, 0, 0, cx, cy);
  // Inside the stadium at its right end, clear of the label.
  const int fx = cx + cone->get_allocated_width() - 10, fy = cy + cone->get_allocated_height() / 2;
  auto fill = [&] { return testing::Snapshot(*window).at(fx, fy); };
  ASSERT_TRUE(testing::near(fill(), p.primary, 3));

  tk::testing::Animated motion;
  cone->activate();
  tk::testing::pump();
  EXPECT_EQ(key("tropical-layer-Cone"), cone) << "the same chip";
  EXPECT_FALSE(testing::atkState(*cone, ATK_STATE_CHECKED));
  EXPECT_EQ(conePolygons(), 0) << "the map follows at once";
  EXPECT_EQ(dynamic_cast<StormPreviewMap*>(key("tropical-map")), preview) << "on the same map";
  EXPECT_TRUE(testing::near(fill(), p.primary, 3)) << "nothing moved yet";
  motion.advance(100);
  const tk::Color half = fill();
  EXPECT_FALSE(testing::near(half, p.primary, 12)) << "half way";
  EXPECT_FALSE(testing::near(half, p.primaryContainer, 12)) << "half way";
  motion.advance(150);
  EXPECT_TRUE(testing::near(fill(), p.primaryContainer, 3));
}

// The model legend reads as one item, "Model tracks: " and the models' names; its entries, each a
// stroke and a name, are passed over rather than read again.
TEST_F(TropicalDetailWindow, TheModelLegendIsReadAsOneItem) {
  ASSERT_TRUE(openDetail(900, 700));
  auto* chip = dynamic_cast<tk::Surface*>(key("tropical-layer-Model tracks"));
  ASSERT_TRUE(chip);
  chip->activate();
  Gtk::Widget* legend = nullptr;
  ASSERT_TRUE(until([&] {
    legend = key("tropical-model-legend");
    return legend && legend->get_mapped();
  }));
  const auto heard = testing::atkHeard(GTK_WIDGET(legend->gobj()));
  ASSERT_EQ(heard.size(), 1u) << heard.size() << " items, the second \"" << (heard.size() > 1 ? heard[1].name : "") << "\"";
  EXPECT_TRUE(heard[0].name.starts_with("Model tracks: ")) << heard[0].name;
  EXPECT_GT(heard[0].name.size(), std::string("Model tracks: ").size());
}

// Keoni's track, cone and warnings cross the 180th meridian: on its page's map every point the
// lines and markers leave clear shows water or the areas over it, on both sides of the meridian
// (no half left blank, no line across the map, the cone in one piece).
TEST_F(TropicalDetailWindow, ATrackAcrossTheDateLineDrawsWhole) {
  ASSERT_TRUE(openDetail(1280, 720));
  StormPreviewMap* preview = nullptr;
  ASSERT_TRUE(until([&] {
    preview = dynamic_cast<StormPreviewMap*>(key("tropical-map"));
    return preview && !preview->args().polygons.empty() && preview->get_allocated_width() > 1;
  }));
  for (int i = 0; i < 50; ++i) tk::testing::pump();
  testing::Snapshot shot(*window);
  shot.save("storm-tropical-dateline");
  Gtk::Widget* map = Glib::wrap(preview->map().widget());
  int mx = 0, my = 0;
  map->translate_coordinates(*window, 0, 0, mx, my);
  const auto& camera = preview->map().camera();
  const double meridian = camera.projectNear({0, 180}).x;
  const int w = map->get_allocated_width(), h = map->get_allocated_height();
  ASSERT_GT(meridian, 36);
  ASSERT_LT(meridian, w - 36) << "the view runs across the meridian";
  constexpr std::uint32_t kWater = 0xFFAFD4F0, kConeFill = 0x333B5A86;
  // Per side of the meridian: points of bare water and of the cone alone, and those that differ.
  int water[2] = {0, 0}, cone[2] = {0, 0}, wrong = 0;
  for (int y = 36; y < h - 60; y += 6) {
    for (int x = 36; x < w - 36; x += 6) {
      const auto e = expectedAt(*preview, {double(x), double(y)}, kWater);
      if (!e) continue;
      const int side = x > meridian;
      if (!testing::near(shot.at(mx + x, my + y), e->colour, 4)) {
        if (++wrong <= 5) ADD_FAILURE() << x << "," << y << " is not what the map lays there";
        continue;
      }
      if (e->fills.empty()) ++water[side];
      if (e->fills == std::vector<std::uint32_t>{kConeFill}) ++cone[side];
    }
  }
  EXPECT_EQ(wrong, 0);
  for (int side : {0, 1}) {
    EXPECT_GT(water[side], 20) << "water on side " << side;
    EXPECT_GT(cone[side], 5) << "the cone on side " << side;  // five degrees of it lie west
  }
}

// The winter headline is a heading that is read again when it changes; the WSSI table's day
// header is left out for screen readers, each row reading its days itself.
TEST_F(StormWindow, WinterHeadlineIsAHeadingAndTheDayHeaderIsHidden) {
  const std::string token = ds.accounts().mintAccess(4242, std::chrono::seconds(3600));
  setHvCurrentToken([token] { return std::optional(token); });
  ds.tropicalWinter().setWinterCase(true);
  open(Gtk::make_managed<StormSectionScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock,
                                             StormSection::winter));
  ASSERT_TRUE(until([&] { return key("winter-head") && key("wssi-header"); }));
  Gtk::Widget* head = key("winter-head");
  EXPECT_EQ(testing::atkRole(*head), ATK_ROLE_HEADING);
  EXPECT_EQ(testing::atkAttribute(*head, "container-live"), "polite");
  int looked = 0;
  EXPECT_TRUE(testing::hiddenFromReaders(*key("wssi-header"), &looked));
  EXPECT_GE(looked, 4) << "the header and its day labels";
  Gtk::Widget* overall = key("wssi-row-Overall");
  ASSERT_TRUE(overall);
  EXPECT_EQ(testing::atkName(overall).rfind("Overall, Day 1 ", 0), 0u) << testing::atkName(overall);
  setHvCurrentToken(nullptr);
}

// The cell page asks for the cell's last hour and the alerts where it is at once: with the
// history never answering, the alerts are still asked for (and shown when they come).
TEST_F(StormWindow, TheCellPageAsksForItsHistoryAndAlertsTogether) {
  const int id = ds.stormFeed().addCellOnTrackTo(42.0308, -93.6319, 20);
  const std::string track = "/storms/" + std::to_string(id) + "/track";
  ds.faults().set(track, {.hang = true});
  auto* section = Gtk::make_managed<StormSectionScreen>(api, std::vector<SavedLocation>{ames()}, ames(), onMap(), clock,
                                                        StormSection::hvasa);
  open(section);
  const std::string cellKey = "storm-cell-" + std::to_string(id);
  ASSERT_TRUE(until([&] { return key(cellKey) != nullptr; }));
  const std::size_t alertsBefore = requestsFor("/alerts/at");
  tap(cellKey);
  ASSERT_TRUE(until([&] { return requestsFor(track) == 1 && requestsFor("/alerts/at") > alertsBefore; }))
      << requestsFor(track) << " history, " << requestsFor("/alerts/at") - alertsBefore << " alerts";
  EXPECT_EQ(ds.stages().count(track, devserver::Stage::answered), 0) << "the history still hangs";
}

}  // namespace
}  // namespace hv
