// The couplet, station, storm-report and spotter report cards: the texts each case calls for,
// built in real windows of both looks, and the report links that only open on the public site.
#include <gtest/gtest.h>

#include <set>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "app/data/endpoints/website.h"
#include "app/data/settings/settings.h"
#include "app/screens/radar_map/cards/card_parts.h"
#include "app/screens/radar_map/cards/couplet_card.h"
#include "app/screens/radar_map/cards/lsr_card.h"
#include "app/screens/radar_map/cards/spotter_report_card.h"
#include "app/screens/radar_map/cards/station_card.h"
#include "tests/app/screens/radar_map/cards/cards_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// Gives the value of the first row with this label, or nullopt when no row has it, so a test can
// tell a missing row from one with the wrong text: comparing nullopt with a string fails, and
// EXPECT_FALSE checks that the row is left out.
std::optional<std::string> factOf(const MapFacts& facts, const std::string& label) {
  for (const auto& [l, v] : facts)
    if (l == label) return v;
  return std::nullopt;
}

// A couplet known from the server alone: `radar` and `cell` stay unset, and the tests fill them in
// when they need them. `stormId` names a cell without supplying one. `vrot` is in metres per
// second, and `scans` chooses between singular and plural wording.
HvCouplet serverCouplet(double vrot, std::int64_t scans) {
  HvServerCouplet s{.coupletId = 7};
  s.vrotMs = vrot;
  s.scanCount = scans;
  s.stacked = true;
  s.diameterKm = 2.4;
  s.speedKmh = 40;
  s.bearingDeg = 315;
  s.debrisConfirmed = true;
  s.tierName = "tornado";
  s.state = "tracking";
  return HvCouplet{.strength = CoupletStrength::moderate, .server = s, .stormId = 2001};
}

TEST(CoupletCardFacts, RadarFactsWithOnlyTheServersMotionDebrisAndTier) {
  auto c = serverCouplet(10, 3);
  c.radar = RadarCouplet{.site = "KLOT", .inbound = -20, .outbound = 25, .gateLow = -18, .gateHigh = 22, .gateKm = 0.5,
                         .diameterKm = 1.2, .baseM = 300, .topM = 3000};
  const auto f = CoupletCard::facts(c, HvUnitSystem::us, HvTimeZone::utc(), false);
  EXPECT_TRUE(factOf(f, "Max inbound"));
  // The speed is converted and rounded: 40 km/h is 24.9 mph, shown as 25. The bearing of 315
  // degrees is written as NW.
  EXPECT_EQ(factOf(f, "Motion"), "NW 25 mph");
  EXPECT_EQ(factOf(f, "Debris"), "Seen");
  EXPECT_EQ(factOf(f, "Alert tier"), "tornado");
  // The server's figures for these three rows are all set here (`vrotMs`, `stacked`, `scanCount`),
  // yet the rows disappear once the couplet carries a radar detection. The message names the label
  // that was wrongly present.
  for (const char* gone : {"Rotational speed", "Through depth", "Tracked"}) EXPECT_FALSE(factOf(f, gone)) << gone;
  EXPECT_EQ(CoupletCard::eyebrow(c), "Rotation couplet · KLOT");
}

TEST(CoupletCardFacts, ServerCoupletTextsByUnitsAndCounts) {
  auto c = serverCouplet(10, 1);
  auto metric = CoupletCard::facts(c, HvUnitSystem::metric, HvTimeZone::utc(), false);
  // 10 m/s is 36 km/h and 19.4 knots. The knots stay in brackets in both unit systems; only the
  // leading figure changes, to 22.4 mph shown as 22 in the US case below.
  EXPECT_EQ(factOf(metric, "Rotational speed"), "36 km/h (19 kt)");
  EXPECT_EQ(factOf(metric, "Motion"), "NW 40 km/h");
  EXPECT_EQ(factOf(metric, "Tracked"), "1 scan");
  EXPECT_EQ(factOf(metric, "Through depth"), "Stacked");
  auto us = CoupletCard::facts(serverCouplet(10, 3), HvUnitSystem::us, HvTimeZone::utc(), false);
  EXPECT_EQ(factOf(us, "Rotational speed"), "22 mph (19 kt)");
  EXPECT_EQ(factOf(us, "Tracked"), "3 scans");
  // A matched cell without probabilities.
  c.cell = HvStormCell{.stormId = 2001};
  // The cell has an id and nothing else. Its unset probabilities still get rows, reading "Not
  // given", instead of being dropped as other missing facts are.
  auto withCell = CoupletCard::facts(c, HvUnitSystem::us, HvTimeZone::utc(), false);
  EXPECT_EQ(factOf(withCell, "Storm cell"), "Cell 2001");
  EXPECT_EQ(factOf(withCell, "Cell ProbTor"), "Not given");
  EXPECT_EQ(factOf(withCell, "Cell ProbSevere"), "Not given");
  EXPECT_EQ(CoupletCard::statusLine(c, HvUnitSystem::us), "Tracking");
  // The state is still "tracking" here, so this shows that the alerted flag takes precedence over
  // the state in the status line.
  c.server->alerted = true;
  EXPECT_EQ(CoupletCard::statusLine(c, HvUnitSystem::us), "Alerting");
  // With neither a server nor a radar part the list is not empty: one row remains.
  EXPECT_EQ(CoupletCard::facts(HvCouplet{}, HvUnitSystem::us, HvTimeZone::utc(), false).size(), 1u);
}

TEST(CoupletCardWindow, OpenCellOnlyWithTheCellInTheFeed) {
  for (bool inFeed : {true, false}) {
    std::optional<std::int64_t> opened;
    // Left empty when the cell is not in the feed. The couplet names storm 2001 in both passes, so
    // it is the empty callback, not a missing id, that makes the card leave out its button.
    std::function<void(std::int64_t)> open;
    if (inFeed) open = [&](std::int64_t id) { opened = id; };
    testing::ControlWindow win(testing::kDark, [&] {
      return Gtk::make_managed<CoupletCard>(serverCouplet(10, 3), HvUnitSystem::us, [] {}, open, 360.0);
    }, 420, 900);
    EXPECT_TRUE(tk::findByKey(*win.window, "couplet-card"));
    EXPECT_TRUE(testing::showsText(*win.window, "Moderate rotation"));
    EXPECT_EQ(bool(tk::findByKey(*win.window, "couplet-card/open-cell")), inFeed);
    if (inFeed) {
      EXPECT_TRUE(testing::showsText(*win.window, "Open cell 2001"));
      win.click("couplet-card/open-cell");
      EXPECT_EQ(opened, 2001);
    }
  }
}

// The scan time of our own radar's detection is on the clock the settings publish, changed
// through the settings themselves.
TEST(CoupletCardWindow, TheScanFollowsThe24HourSetting) {
  tk::MemoryPreferenceStore prefs;
  HvSettings settings(&prefs);
  // `displayClock24` is static, so it outlives this test's settings object. The old value is kept
  // and put back at the end, or later tests in the same process would format times by whatever the
  // last pass set.
  const bool before = HvSettings::displayClock24;
  auto c = serverCouplet(10, 3);
  // 19:05 in the desktop's zone, whichever it is.
  const tk::TimePoint evening = HvTimeZone::local().wallTime(2025, 5, 7, 19, 5);
  c.radar = RadarCouplet{.site = "KDMX", .time = std::chrono::time_point_cast<std::chrono::milliseconds>(evening),
                         .inbound = -20, .outbound = 25};
  // Both values are tried, so at least one pass really changes the setting, whatever it was
  // before. The card is built anew after each change; this does not test an open card updating
  // itself.
  for (const bool on : {true, false}) {
    settings.setClock24(on);
    testing::ControlWindow win(testing::kDark, [&] {
      return Gtk::make_managed<CoupletCard>(c, HvUnitSystem::us, [] {}, nullptr, 360.0);
    }, 420, 900);
    EXPECT_TRUE(testing::showsText(*win.window, on ? "19:05" : "7:05 PM")) << on;
    EXPECT_FALSE(testing::showsText(*win.window, on ? "7:05 PM" : "19:05")) << on;
  }
  settings.setClock24(before);
}

// Values chosen to sit on edges: both temperatures are halves, which shows the rounding, and the
// age is one second short of the 90 that a later check uses.
HvStation station() {
  HvStation s{.stationId = "metar:KOKC", .network = "ASOS", .name = "Oklahoma City", .ageSeconds = 89};
  s.temperature = 21.5;
  s.dewpoint = -0.5;
  s.windDirection = 315;
  s.windSpeed = 12;
  s.windGust = 20;
  return s;
}

TEST(StationCardTexts, ReadingsWindTitlesAndAges) {
  auto s = station();
  const auto rows = StationCard::rows(s, "°", std::string("mph"), true);
  ASSERT_EQ(rows.size(), 3u);
  // Halves round away from zero: 21.5 becomes 22 and -0.5 becomes -1. Rounding halves upwards
  // would give 0 for the dew point.
  EXPECT_EQ(rows[0], (std::pair<std::string, std::string>{"Temperature", "22°"}));
  EXPECT_EQ(rows[1], (std::pair<std::string, std::string>{"Dew point", "-1°"}));
  EXPECT_EQ(rows[2].second, "NW 12 g20 mph");
  // The last argument picks the wording of the labels: true gives "Temperature", false the shorter
  // "Air".
  EXPECT_EQ(StationCard::rows(s, "°", std::nullopt, false)[0].first, "Air");
  HvStation bare{.stationId = "x"};
  bare.windSpeed = 12.4;
  // Without a direction, gust or unit only the rounded speed is left, with no stray spaces where
  // the other parts would stand.
  EXPECT_EQ(StationCard::wind(bare, std::nullopt), "12");
  EXPECT_EQ(StationCard::title(s), "Oklahoma City (KOKC)");
  // A name of nothing but spaces counts as no name, so the title falls back to the station id with
  // its "metar:" prefix removed.
  s.name = "  ";
  EXPECT_EQ(StationCard::title(s), "KOKC");
  EXPECT_EQ(StationCard::eyebrow(s), "Weather station · just now");
  s.ageSeconds = 90;
  // 90 seconds gives 1m, so the age is cut down to whole minutes; rounding a minute and a half
  // would have given 2m.
  EXPECT_EQ(StationCard::classicMeta(s), "KOKC · ASOS · 1m old");
  // A buoy with waves but no water temperature: coloured by the air, square.
  HvStation buoy{.stationId = "ndbc:42001"};
  buoy.temperature = 25;
  buoy.waveHeight = 1.25;
  EXPECT_TRUE(StationCard::marine(buoy));
  EXPECT_EQ(StationCard::markerValue(buoy), 25);
}

TEST(StationCardWindow, NoReadingsInBothLooks) {
  HvStation empty{.stationId = "metar:KXYZ", .name = "Nowhere"};
  testing::ControlWindow refreshed(testing::kLight, [&] {
    return Gtk::make_managed<StationCard>(empty, "°", "C", [] {}, 360.0);
  }, 420, 600);
  EXPECT_TRUE(testing::showsText(*refreshed.window, "No readings in the latest observation."));
  testing::ControlWindow classic(testing::kClassicDark, [&] {
    HvStation buoy{.stationId = "ndbc:42001"};
    // A wave height alone counts as a reading, so the card must not claim there are none, although
    // temperature and wind are unset.
    buoy.waveHeight = 1.25;
    return Gtk::make_managed<StationCard>(buoy, "°", "C", [] {}, 314.0);
  }, 420, 600);
  EXPECT_TRUE(tk::findByKey(*classic.window, "station-card/marker/square"));
  EXPECT_FALSE(testing::showsText(*classic.window, "No readings in the latest observation."));
}

TEST(StationCardWindow, TheRawObservationIsPlainTextTheUserCanSelectAndCopy) {
  HvStation s = station();
  // The tags and the bare ampersand are there to catch a label that parses markup: the tags would
  // vanish from its text, and a lone ampersand is not valid Pango markup at all.
  s.raw = "KOKC 151752Z 31012G20KT <b>10SM</b> & RMK AO2";
  for (const auto* look : {&testing::kDark, &testing::kClassicDark}) {
    SCOPED_TRACE(look->name);
    testing::ControlWindow win(*look, [&] { return Gtk::make_managed<StationCard>(s, "°", "C", [] {}, 314.0); }, 420, 600);
    auto* raw = dynamic_cast<Gtk::Label*>(tk::findByKey(*win.window, "station-card/raw"));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->get_text(), *s.raw);  // the markup-like part stays as it came
    EXPECT_FALSE(raw->get_use_markup());
    EXPECT_EQ(raw->get_allocated_width(), raw->get_parent()->get_allocated_width() - raw->get_margin_start() -
                                              raw->get_margin_end());
    // Select all and copy with the keys a desktop user presses.
    Gtk::Clipboard::get()->set_text("");
    win.window->present();
    // The label has to hold the focus before the keys are sent, because its select-all and copy
    // bindings act only on the focused widget.
    raw->grab_focus();
    testing::pump();
    // The order matters: Ctrl+A makes the selection that Ctrl+C then copies. Events are pumped
    // after each key so that the first has taken effect before the second arrives.
    for (guint key : {GDK_KEY_a, GDK_KEY_c}) {
      gdk_test_simulate_key(win.window->get_window()->gobj(), -1, -1, key, GDK_CONTROL_MASK, GDK_KEY_PRESS);
      gdk_test_simulate_key(win.window->get_window()->gobj(), -1, -1, key, GDK_CONTROL_MASK, GDK_KEY_RELEASE);
      testing::pump();
    }
    EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), *s.raw);
  }
}

// A hail report with no office, a trace magnitude without a number, and remarks made only of
// spaces. The tests below change one field at a time from here.
HvLsrReport lsr() {
  HvLsrReport r;
  r.id = 1;
  r.validAt = std::chrono::sys_days{std::chrono::July / 22 / 2013} + 20h + 1min;
  r.event = "Hail";
  r.category = LsrCategory::hail;
  r.magnitudeTrace = true;
  r.magnitudeMethod = LsrMethod::estimated;
  r.source = "Trained Spotter";
  r.remarks = "   ";
  return r;
}

TEST(LsrCardTexts, OfficeMagnitudeAndLocalTime) {
  auto r = lsr();
  const auto chicago = *HvTimeZone::named("America/Chicago");
  const tk::TimePoint nextDay = std::chrono::sys_days{std::chrono::July / 23 / 2013} + 15h;
  EXPECT_EQ(LsrCard::eyebrow(r), "NWS local storm report");
  auto f = LsrCard::facts(r, nextDay, false, chicago);
  // 20:01 UTC is 15:01 in Chicago, which is five hours behind in July. The current time passed in
  // falls on the following day there.
  EXPECT_EQ(factOf(f, "Event time"), "Jul 22, 3:01 PM");
  EXPECT_FALSE(factOf(f, "Issued by"));
  EXPECT_EQ(factOf(f, "Magnitude"), "Trace, Estimated");
  r.office = "DMX";
  r.magnitudeTrace = false;
  f = LsrCard::facts(r, nextDay, false, chicago);
  EXPECT_EQ(factOf(f, "Issued by"), "National Weather Service");
  // The method is still "Estimated", but with neither a trace nor a number there is nothing for it
  // to qualify, so the whole row goes.
  EXPECT_FALSE(factOf(f, "Magnitude"));
  EXPECT_EQ(LsrCard::eyebrow(r), "NWS local storm report · DMX");
}

TEST(LsrCardWindow, BlankRemarksOnlyInTheClassicLook) {
  tk::ManualClock clock(std::chrono::sys_days{std::chrono::July / 23 / 2013} + 15h);
  for (const auto* look : {&testing::kDark, &testing::kClassicLight}) {
    testing::ControlWindow win(*look, [&] {
      return Gtk::make_managed<LsrCard>(lsr(), [] {}, 360.0, clock, false, *HvTimeZone::named("America/Chicago"));
    }, 420, 600);
    EXPECT_TRUE(tk::findByKey(*win.window, "lsr-card")) << look->name;
    EXPECT_EQ(bool(tk::findByKey(*win.window, "lsr-card/remarks")), look->classic) << look->name;
  }
}

TEST(LsrCardWindow, TheClassicCircleHoldsTheCategorysOwnGlyph) {
  tk::ManualClock clock(std::chrono::sys_days{std::chrono::July / 23 / 2013} + 15h);
  // Every category draws a glyph the icon font has, and no two share one.
  std::set<unsigned> glyphs;
  testing::ensureGtk();
  // Never shown: it only lends a Pango context for laying out the glyphs. GTK must already be
  // initialised, since no window has been made yet at this point.
  Gtk::Label probe;
  // Relies on `other` being the last category and on the values running from 0 without gaps. A
  // category placed after it would be skipped here and in the count below.
  for (int i = 0; i <= int(LsrCategory::other); ++i) {
    const auto c = LsrCategory(i);
    glyphs.insert(lsrCategoryGlyph(c));
    const auto layout = tk::makeIconLayout(probe.get_pango_context()->gobj(), lsrCategoryGlyph(c), 11);
    EXPECT_EQ(pango_layout_get_unknown_glyphs_count(layout.get()), 0) << toString(c);
  }
  EXPECT_EQ(glyphs.size(), std::size_t(int(LsrCategory::other) + 1));
  // In the card: dark ink over the category's colour, in a different shape for each category.
  std::vector<std::vector<bool>> inks;
  for (const auto category : {LsrCategory::tornado, LsrCategory::hail, LsrCategory::wind}) {
    SCOPED_TRACE(toString(category));
    auto r = lsr();
    r.category = category;
    testing::ControlWindow win(testing::kClassicDark, [&] {
      return Gtk::make_managed<LsrCard>(r, [] {}, 360.0, clock, false, HvTimeZone::utc());
    }, 420, 300);
    Gtk::Widget* disc = tk::findByKey(*win.window, "lsr-card/glyph");
    ASSERT_NE(disc, nullptr);
    auto [x, y] = win.originOf(*disc);
    const auto snap = win.snap();
    // Samples the left edge at mid-height, where the 20 px circle reaches its full width and the
    // glyph in the middle does not cover the colour.
    EXPECT_TRUE(testing::near(snap.at(x + 2, y + 10), cardColor(lsrCategoryColor(category)), 40));
    std::vector<bool> ink;
    int dark = 0;
    for (int dy = 0; dy < 20; ++dy)
      for (int dx = 0; dx < 20; ++dx) {
        // The wide tolerance also counts the blended pixels at the glyph's edges as ink, because
        // strokes this small have few pixels of the pure colour.
        const bool d = testing::near(snap.at(x + dx, y + dy), tk::Color(0xFF071517), 60);
        ink.push_back(d);
        dark += d;
      }
    EXPECT_GE(dark, 6);
    // Compares with the categories already drawn, so each pair is checked once. The masks are read
    // from the same offset within each disc and can be compared pixel by pixel.
    for (const auto& other : inks) EXPECT_NE(ink, other);
    inks.push_back(ink);
  }
}

HvSpotterReport spotterReport() {
  HvSpotterReport r;
  r.ref = "R1/x y";
  r.eventType = "tornado";
  r.onGround = true;
  r.distanceKm = 4.2;
  r.bearingDeg = 315;
  r.photoCount = 1;
  return r;
}

TEST(SpotterReportCardTexts, RangeHandleAndHeadline) {
  auto r = spotterReport();
  // 4.2 km is 2.61 miles, shown to one decimal. At 25 km, or 15.5 miles, the line uses whole miles
  // and reads 16, while 0.15 km is near enough to drop both distance and bearing.
  EXPECT_EQ(SpotterReportCard::rangeLine(r, false), "2.6 mi NW of the spotter");
  r.distanceKm = 0.15;
  EXPECT_EQ(SpotterReportCard::rangeLine(r, false), "At the spotter");
  r.distanceKm = 25;
  EXPECT_EQ(SpotterReportCard::rangeLine(r, false), "16 mi NW of the spotter");
  r.bearingDeg.reset();
  // The distance is still set, but without a bearing there is no line at all, not a distance on
  // its own.
  EXPECT_EQ(SpotterReportCard::rangeLine(r, false), std::nullopt);
  EXPECT_EQ(SpotterReportCard::handleLine(r), "Unattributed");
  r.observerHandle = "stormy";
  EXPECT_EQ(SpotterReportCard::handleLine(r), "@stormy");
  r.relayOrgName = "Story County ARES";
  r.observerCallsign = "KD0ABC";
  // The handle is still set, so a relaying organisation with a callsign takes precedence over it.
  EXPECT_EQ(SpotterReportCard::handleLine(r), "Story County ARES relaying KD0ABC");
  EXPECT_EQ(SpotterReportCard::headline(r), r.headline() + ", on the ground");
  r.eventType = "hail";
  // `onGround` is still true; the suffix is added for a tornado but not for hail.
  EXPECT_EQ(SpotterReportCard::headline(r), r.headline());
  EXPECT_EQ(vetHeadline({}), std::nullopt);
  EXPECT_EQ(vetHeadline({.good = 2, .invalid = 1}), "Marked good by 2 forecasters, flagged by 1");
  EXPECT_EQ(vetHeadline({.narrative = 1}), "Flagged by a forecaster");
}

TEST(SpotterReportCardLinks, OnlyHttpsOnThePublicSiteOpens) {
  std::vector<std::string> opened;
  // The comma expression records the address and then returns true, reporting it as opened. The
  // lambda refers to the local `opened`, so the opener must be removed before this test returns.
  hvInstallBrowserOpener([&](const std::string& url) { return opened.push_back(url), true; });
  const std::string site = "https://" + hvWebsiteHost();
  // The slash in the reference must be escaped, or it would split the reference into two path
  // segments. In the profile address below, a bare question mark or hash would likewise start a
  // query or fragment.
  EXPECT_EQ(SpotterReportCard::reportUrl("R1/x y"), site + "/r/R1%2Fx%20y");
  EXPECT_EQ(spotterProfileUrl("a?b#c"), site + "/spotters/a%3Fb%23c");
  EXPECT_FALSE(openOnPublicSite("https://elsewhere.example/r/1"));
  EXPECT_FALSE(openOnPublicSite("http://" + hvWebsiteHost() + "/r/1"));
  EXPECT_FALSE(openOnPublicSite("file:///etc/passwd"));
  EXPECT_FALSE(openOnPublicSite("-oProxyCommand=x"));
  EXPECT_TRUE(openOnPublicSite(SpotterReportCard::reportUrl("R1")));
  // The exact list also shows that none of the refused addresses reached the opener, which the
  // false results alone would not prove.
  EXPECT_EQ(opened, (std::vector<std::string>{site + "/r/R1"}));
  hvInstallBrowserOpener(nullptr);
}

TEST(SpotterReportCardWindow, ButtonsChipsAndTheOpenReportLink) {
  std::vector<std::string> opened;
  hvInstallBrowserOpener([&](const std::string& url) { return opened.push_back(url), true; });
  tk::ManualClock clock(std::chrono::system_clock::now());
  for (bool handle : {false, true}) {
    auto r = spotterReport();
    // Set from the manual clock that the card also receives, so the report stays exactly five
    // minutes old however long the window takes to build.
    r.occurredAt = clock.now() - 5min;
    if (handle) r.observerHandle = "stormy";
    testing::ControlWindow win(testing::kDark, [&] { return Gtk::make_managed<SpotterReportCard>(r, [] {}, 360.0, clock); },
                               420, 900);
    EXPECT_TRUE(tk::findByKey(*win.window, "spotter-card"));
    EXPECT_TRUE(testing::showsText(*win.window, "1 photo"));
    EXPECT_FALSE(tk::findByKey(*win.window, "spotter-card-feedback"));
    EXPECT_TRUE(tk::findByKey(*win.window, "spotter-card/open-report"));
    EXPECT_EQ(bool(tk::findByKey(*win.window, "spotter-card/profile")), handle);
    EXPECT_TRUE(testing::showsText(*win.window, handle ? "@stormy · 2.6 mi NW of the spotter"
                                                       : "Unattributed · 2.6 mi NW of the spotter"));
    // Clicked in one pass only, as `opened` is shared by both and is expected to hold a single
    // address.
    if (!handle) {
      win.click("spotter-card/open-report");
      EXPECT_EQ(opened, (std::vector<std::string>{"https://" + hvWebsiteHost() + "/r/R1%2Fx%20y"}));
    }
  }
  hvInstallBrowserOpener(nullptr);
}

}  // namespace
}  // namespace hv
