/*
 * Checks reading of tropical storm data and the labels, symbols, links and sentences built from
 * it. Most members are lenient: a wrong type reads as nothing, and a record is rejected only when
 * it lacks what identifies it. Geometry, tracks and links are filtered piece by piece, so one bad
 * entry doesn't cost the rest. The last cases cover pure helpers for longitude, rounding, times,
 * the sentence for a place and the thinning of track points. Expected counts state how many pieces
 * survive, so changing an input list means counting again.
 */
#include "app/models/storms/tropical.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {
namespace {

using nlohmann::json;

TEST(Tropical, StormKindsCategoriesAndSymbols) {
  // Builds a storm that has both an id and a name, which is what makes it fine to take the result
  // without checking that it exists.
  auto storm = [](json classification, json wind) {
    json s = {{"id", 5}, {"name", "Ivelle"}, {"classification", classification}, {"max_wind_mph", wind}};
    return *TropicalStorm::fromJson(s);
  };
  const auto hu = storm("hu", 115);
  // A numeric id becomes text, and the classification is put in capitals for the code.
  EXPECT_EQ(hu.id, "5");
  EXPECT_EQ(hu.code, "HU");
  EXPECT_EQ(hu.kind(), "Hurricane");
  EXPECT_EQ(hu.category(), 3);
  EXPECT_EQ(hu.title(), "Hurricane Ivelle");
  // 73 mph is below the lowest category, so there is none, yet the map symbol for a storm classed
  // as a hurricane still falls back to 1.
  EXPECT_EQ(storm("HU", 73).category(), std::nullopt);
  EXPECT_EQ(tropicalSymbolCode("HU", 73), "1");
  EXPECT_EQ(storm("MH", 157).category(), 5);
  // The wind is compared unrounded: 156.9 stays in category 4, and 157 starts category 5.
  EXPECT_EQ(storm("MH", 156.9).category(), 4);
  // The classification decides, not the wind: a TS at 80 mph has no category.
  EXPECT_EQ(storm("TS", 80).category(), std::nullopt);
  EXPECT_EQ(storm("EX", 80).kind(), "Tropical system");
  EXPECT_EQ(storm("EX", 80).title(), "Tropical system Ivelle");

  struct Row {
    std::optional<std::string> code;
    std::optional<double> wind;
    const char* symbol;
  };
  // A known code settles the symbol whatever the wind, so "ts" at 120 stays TS. Without a code, or
  // with an unknown one such as XX, the wind decides: 30 gives TD, 45 gives TS and 80 gives 1.
  // With neither, the result is TD.
  const Row rows[] = {{"EX", 80, "EX"},           {std::nullopt, 80, "1"},      {std::nullopt, 45, "TS"},
                      {std::nullopt, 30, "TD"},    {std::nullopt, std::nullopt, "TD"}, {"ts", 120, "TS"},
                      {"ptc", 30, "PT"},           {"PC", 30, "EX"},            {"wv", 20, "L"},
                      {"SS", 50, "SS"},            {"XX", 39, "TS"},            {"MH", std::nullopt, "1"}};
  for (const auto& r : rows) {
    EXPECT_EQ(tropicalSymbolCode(r.code, r.wind), r.symbol) << r.code.value_or("(none)") << " " << r.wind.value_or(-1);
  }
}

TEST(Tropical, LenientRecordsRejectOnlyWithoutTheirIds) {
  EXPECT_FALSE(TropicalStorm::fromJson({{"id", "AL05"}}));
  EXPECT_FALSE(TropicalStorm::fromJson({{"name", "Ivelle"}, {"id", nullptr}}));
  // Each member here needs some tidying: spaces to trim, a longitude to wrap from 190 to -170, a
  // wind given as text, a number to turn into text and a blank headline to drop.
  const auto s = TropicalStorm::fromJson({{"id", "AL05"}, {"name", " Ivelle "}, {"lat", 24.6}, {"lon", 190},
                                          {"max_wind_mph", "105"}, {"advisory_number", 14}, {"headline", "  "}});
  ASSERT_TRUE(s);
  EXPECT_EQ(s->name, "Ivelle");
  EXPECT_EQ(s->position, (HvLatLng{24.6, -170}));
  EXPECT_EQ(s->maxWindMph, std::nullopt);  // a wrong kind is none, never an error
  EXPECT_EQ(s->advisory, "14");
  EXPECT_EQ(s->headline, std::nullopt);
  // Half a position is no position, but the storm itself is kept.
  EXPECT_FALSE(TropicalStorm::fromJson({{"id", "AL05"}, {"name", "I"}, {"lat", 24.6}})->position);

  // Reads a record holding nothing but the storm id and the one member under test.
  auto place = [](json member, json value) { return *TropicalForPlace::fromJson({{"storm_id", "AL05"}, {member, value}}); };
  // This member may be a flag or the name of the warning, so a text that isn't empty counts as
  // yes. The cone flag below takes a real boolean only.
  EXPECT_TRUE(place("in_watch_or_warning", "Hurricane Warning").inWatchOrWarning);
  EXPECT_TRUE(place("in_watch_or_warning", true).inWatchOrWarning);
  EXPECT_FALSE(place("in_watch_or_warning", "").inWatchOrWarning);
  EXPECT_FALSE(place("in_watch_or_warning", false).inWatchOrWarning);
  EXPECT_FALSE(place("in_cone", "yes").inCone);
  EXPECT_TRUE(place("in_cone", true).inCone);
  EXPECT_EQ(place("ts_wind_prob_pct", 12.5).tsWindProbPct, 13);  // halves away from zero
  EXPECT_FALSE(TropicalForPlace::fromJson({{"name", "Ivelle"}}));

  // The area without an id and the bare text are dropped. Unusable geometry doesn't cost the first
  // area its place.
  const auto outlook = TropicalOutlook::fromJson(
      {{"areas",
        {{{"id", 1}, {"basin", " AL "}, {"chance_2day_pct", 19.5}, {"category", "Medium"}, {"geometry", "junk"}},
         {{"basin", "EP"}},
         "junk"}}});
  ASSERT_EQ(outlook.areas.size(), 1u);
  EXPECT_EQ(outlook.areas[0].basin, "AL");
  EXPECT_EQ(outlook.areas[0].chance2Day, 20);
  EXPECT_EQ(outlook.areas[0].category, "medium");
}

TEST(Tropical, ShapesTracksAndLinks) {
  // A ring of two points encloses nothing, so no polygon comes of it.
  const json twoPoints = {{"type", "Polygon"}, {"coordinates", {{{-80, 24}, {-70, 24}}}}};
  EXPECT_TRUE(tropicalGeometry(twoPoints).polygons.empty());
  const auto point = tropicalGeometry({{"type", "Point"}, {"coordinates", {-80, 24}}}, "x");
  EXPECT_TRUE(point.polygons.empty() && point.lines.empty());
  const auto multi = tropicalGeometry(
      {{"type", "MultiLineString"}, {"coordinates", {{{-80, 24}, {-79, 25}}, {{-80, 24}}, {{190, 1}, {"x", 2}, {-170, 3, 9}}}}});
  // The one-point line is dropped. The third line loses its position with a text longitude, keeps
  // the other two and ignores the extra third number.
  ASSERT_EQ(multi.lines.size(), 2u);
  EXPECT_EQ(multi.lines[1][0], (HvLatLng{1, -170}));

  const json feature = {{"type", "Feature"},
                        {"properties", {{"event", "Hurricane Warning"}, {"type", "warning"}}},
                        {"geometry", {{"type", "LineString"}, {"coordinates", {{-80, 24}, {-79, 25}}}}}};
  const auto shapes = tropicalShapes({{"type", "FeatureCollection"}, {"features", {feature, twoPoints}}});
  // The collection may mix features with bare geometries. The second entry counts as a shape
  // although its ring is too short to draw, and with no properties it has no label.
  ASSERT_EQ(shapes.size(), 2u);
  // The event name is preferred to the type as the label.
  EXPECT_EQ(shapes[0].label, "Hurricane Warning");
  EXPECT_EQ(shapes[1].label, std::nullopt);

  const json detail = {
      {"id", "AL05"},
      {"name", "Ivelle"},
      {"forecast_track",
       {{{"lat", 25}, {"lon", -72}, {"at", "2025-09-01T12:00:00Z"}, {"classification", " hu "}},
        {{"lat", 25}},
        {{"lat", 26}, {"lon", -73}, {"classification", "  "}},
        {{"lat", 27}, {"lon", -74}, {"classification", 3}}}},
      {"past_track", {{"type", "FeatureCollection"}, {"features", {feature}}}},
      {"cone", {{"type", "Polygon"}, {"coordinates", {{{-80, 24}, {-70, 24}, {-70, 34}, {-80, 24}}}}}},
      {"links", {{"label", "unused"}, {"url", "https://example.org/"}}},
      {"advisory_links",
       {{{"label", " "}, {"title", "Public advisory"}, {"url", "https://www.nhc.noaa.gov/text/a.shtml"}},
        {{"label", "Archive"}, {"url", "ftp://ftp.nhc.noaa.gov/"}},
        {{"label", "Shell"}, {"url", "file:///etc/passwd"}},
        {{"label", "Not a link"}, {"url", "no scheme here"}},
        {{"label", "Plain"}, {"url", "http://example.org/x"}}}}};
  const auto d = TropicalStormDetail::fromJson(detail);
  ASSERT_TRUE(d);
  // The entry without a longitude is dropped. A classification that is blank or no text costs only
  // itself.
  ASSERT_EQ(d->forecast.size(), 3u);
  EXPECT_EQ(d->forecast[0].classification, "hu");  // trimmed, its case kept
  EXPECT_EQ(d->forecast[1].classification, std::nullopt);  // blank
  EXPECT_EQ(d->forecast[2].classification, std::nullopt);  // not a text
  EXPECT_TRUE(d->forecast[0].at);
  // The past track came as shapes, not as a list of points, so its two entries come from the
  // single line and pastPoints stays empty.
  EXPECT_EQ(d->past.size(), 2u);
  EXPECT_TRUE(d->pastPoints.empty());
  ASSERT_EQ(d->cone.size(), 1u);
  EXPECT_EQ(d->cone[0].polygons.size(), 1u);
  // Only http and https addresses become links, so ftp, file and text without a scheme go. The
  // separate links member is not used when advisory_links is there.
  ASSERT_EQ(d->links.size(), 2u);
  // The label is blank, so the title takes its place.
  EXPECT_EQ(d->links[0].label, "Public advisory");
  EXPECT_EQ(d->links[1].uri, "http://example.org/x");

  // Links may also come as an object of names and addresses. The key then makes the label, with
  // its underscore turned into a space and a capital in front.
  const auto named = tropicalLinks({{"forecast_discussion", "https://x.org/d"}, {"cone", "javascript:alert(1)"}});
  ASSERT_EQ(named.size(), 1u);
  EXPECT_EQ(named[0].label, "Forecast discussion");
  // A must-be-array member of another kind stops the reading.
  EXPECT_THROW(TropicalStormDetail::fromJson({{"id", 1}, {"name", "I"}, {"forecast_track", "none"}}), HvFormatError);
  EXPECT_FALSE(TropicalStormDetail::fromJson({{"name", "I"}}));
}

TEST(Tropical, ModelTracks) {
  // Moves the latitude by 0.1 for each unit of tau, so the points of a track are distinct.
  auto points = [](std::initializer_list<int> taus) {
    json out = json::array();
    for (int t : taus) out.push_back({{"lat", 20 + t * 0.1}, {"lon", -60}, {"tau", t}});
    return out;
  };
  const auto m = TropicalModels::fromJson({{"cycle", "2025-09-01T06:00:00Z"},
                                           {"models",
                                            {{{"id", "avno"}, {"points", points({0, 12})}},
                                             {{"id", "late"}, {"points", points({126, 132})}},
                                             {{"id", "one"}, {"points", points({0, 126})}},
                                             {{"label", "no id"}, {"points", points({0, 12})}}}}});
  EXPECT_TRUE(m.cycle);
  // A track needs an id and at least two points within the time limit. Points at 126 and later are
  // cut, which leaves "late" with none and "one" with a single point.
  ASSERT_EQ(m.tracks.size(), 1u);
  // With no label given, the id in capitals serves as one.
  EXPECT_EQ(m.tracks[0].label, "AVNO");
  EXPECT_EQ(m.tracks[0].points.size(), 2u);
  EXPECT_TRUE(TropicalModels::fromJson(json::object()).tracks.empty());
}

TEST(Tropical, LongitudesDistancesAndSentences) {
  // Values wrap into -180 to 180, and both ends are kept with their sign: 540 gives 180, but -540
  // gives -180.
  const std::pair<double, double> lons[] = {{180, 180}, {-180, -180}, {190, -170}, {-190, 170}, {540, 180}, {-540, -180}};
  for (const auto& [in, out] : lons) EXPECT_DOUBLE_EQ(tropicalLon(in), out) << in;
  EXPECT_EQ(tropicalMiles(47.6), "48 mi");
  // Under 50 the distance is rounded to whole miles, and from there to the nearest 5, so 52 goes
  // down to 50 and 53 up to 55.
  EXPECT_EQ(tropicalMiles(49.5), "50 mi");
  EXPECT_EQ(tropicalMiles(52), "50 mi");
  EXPECT_EQ(tropicalMiles(53), "55 mi");

  const auto at = *parseIso8601("2025-09-02T16:05:00");  // local
  EXPECT_EQ(tropicalWhen(at), "Tue 4:05 PM");
  EXPECT_EQ(tropicalWhen(*parseIso8601("2025-09-02T00:30:00")), "Tue 12:30 AM");

  TropicalForPlace only;
  only.stormId = "AL05";
  EXPECT_EQ(tropicalMeaning(std::nullopt, "Miami"), std::nullopt);
  // A record with nothing but its id has nothing to say, so there is no sentence, just as when
  // there is no record.
  EXPECT_EQ(tropicalMeaning(only, "Miami"), std::nullopt);
  only.hurricaneWindProbPct = 20;
  EXPECT_EQ(tropicalMeaning(only, "Miami"), "NHC gives a 20% chance of hurricane force wind there.");
  // Starts from the single chance and adds the other facts. The two chances must then share one
  // sentence, and the sentences keep a fixed order: warning, closest pass, chances, earliest
  // arrival.
  TropicalForPlace all = only;
  all.inWatchOrWarning = true;
  all.closestApproachMi = 47.6;
  all.closestApproachAt = at;
  all.tsWindProbPct = 60;
  all.earliestTsWindAt = at;
  EXPECT_EQ(tropicalMeaning(all, "Miami"),
            "Miami is inside an NHC watch or warning area. The official track passes closest about 48 mi from Miami "
            "around Tue 4:05 PM. NHC gives a 60% chance of tropical storm force wind and a 20% chance of hurricane "
            "force wind there. Tropical storm force wind could arrive as early as Tue 4:05 PM.");
}

TEST(Tropical, ThinningKeepsSpacingAndTheLast) {
  // Lays n points along the equator, step degrees apart, so distances are plain differences in
  // longitude.
  auto line = [](int n, double step) {
    std::vector<HvLatLng> out;
    for (int i = 0; i < n; ++i) out.push_back({0, i * step});
    return out;
  };
  // Thinning asks this function where each item lies; here the items are positions already.
  const std::function<HvLatLng(const HvLatLng&)> self = [](const HvLatLng& p) { return p; };
  // Of 0, 0.5, 1, 1.5 and 2, those at least 1 degree past the last kept point stay, and the final
  // point falls on the spacing by itself.
  EXPECT_EQ(tropicalThin(line(5, 0.5), self, 1), (std::vector<HvLatLng>{{0, 0}, {0, 1}, {0, 2}}));
  // The last point closer than the spacing replaces the kept point it crowds.
  EXPECT_EQ(tropicalThin(line(4, 0.5), self, 1), (std::vector<HvLatLng>{{0, 0}, {0, 1.5}}));
  // The rule that keeps the last point applies even when the one it crowds is the first, so a
  // short line shrinks to its end.
  EXPECT_EQ(tropicalThin(line(2, 0.2), self, 1), (std::vector<HvLatLng>{{0, 0.2}}));
  // From the storm's position, the first point too is measured.
  EXPECT_EQ(tropicalThin(line(3, 1), self, 1, HvLatLng{0, -0.5}), (std::vector<HvLatLng>{{0, 1}, {0, 2}}));
  // Across the date line the distance is the short way round.
  EXPECT_NEAR(tropicalDegrees({0, 179.5}, {0, -179.5}), 1.0, 1e-9);
  EXPECT_TRUE(tropicalThin(std::vector<HvLatLng>{}, self, 1).empty());
}

}  // namespace
}  // namespace hv
