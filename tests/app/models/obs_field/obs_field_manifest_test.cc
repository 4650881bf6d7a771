/*
 * Checks how the JSON manifest of observation fields is read, and how its entries are then
 * converted, labelled and turned into tile addresses. Two builders supply a good manifest, and
 * each malformed case changes one part of a copy. The outcomes differ by fault: some reject the
 * whole manifest, some drop or replace only the bad part, and a wrong type where a number must be
 * throws HvFormatError.
 */
#include "app/models/obs_field/obs_field_manifest.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"

namespace hv {
namespace {

using nlohmann::json;

// The odd numbers are deliberate inputs for the reader: fractional and out-of-range colour
// channels and a fractional station count.
json temperature() {
  return {{"stops", {{-40, {0, 0, 255}}, {0, {255.9, 256 + 128, -1}}, {40, {255, 0, 0}}}},
          {"range", {{"min", -10}, {"max", 35}}},
          {"label", "Air temperature"},
          {"unit", "C"},
          {"opacity", 0.6},
          {"stations", 1234.7}};
}

json manifest() {
  return {{"cycle", "2026-12-15T03:10Z"},
          {"fields", {{"temperature", temperature()}, {"rain_1h", {{"stops", {{0, {0, 0, 0}}, {25.4, {0, 0, 9}}}}, {"unit", "mm"}}}}},
          {"wind", {{"nx", 461}, {"ny", 215}, {"path", "wind_0310.json"}, {"stations", 812}, {"max_speed", 17.5}}},
          {"bounds", {-180, 18.5, -65, 72}},
          {"generated_at", "2026-12-15T03:10:00Z"},
          {"min_zoom", 4.9},
          {"underlay", {{"suffix", "-world"}, {"bounds", {-180, -85, 180, 85}}}}};
}

TEST(ObsFieldManifest, ReadsAGoodManifest) {
  auto m = ObsFieldManifest::fromJson(manifest());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->cycle, "2026-12-15T03:10Z");
  ASSERT_EQ(m->fields.size(), 2u);
  const auto* t = m->field("temperature");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->label, "Air temperature");
  EXPECT_EQ(t->stations, 1234);
  // Channels take the integer part's low 8 bits.
  EXPECT_EQ(t->stops[1].second, 0xFFFF80FFu);
  EXPECT_EQ(*t->min, -10);
  const auto* rain = m->field("rain_1h");
  // The rain entry gives neither label nor opacity, so its name stands in for the label and 0.5 is
  // the default.
  EXPECT_EQ(rain->label, "rain_1h");
  EXPECT_EQ(rain->opacity, 0.5);
  EXPECT_FALSE(rain->min);
  // 4.9 is cut to 4, not rounded. The two native zooms checked here are defaults, as the manifest
  // gives neither.
  EXPECT_EQ(m->minZoom, 4);
  EXPECT_EQ(m->maxNativeZoom, 7);
  ASSERT_TRUE(m->wind);
  EXPECT_EQ(m->wind->path, "wind_0310.json");
  EXPECT_EQ(m->wind->stations, 812);
  ASSERT_TRUE(m->underlay);
  EXPECT_EQ(m->underlay->maxNativeZoom, 5);
  ASSERT_TRUE(m->generatedAt);
  // A generation time that is not a parsable text is left out, and the manifest still reads.
  for (const json& at : {json(20261215), json(nullptr), json::object(), json("yesterday")}) {
    auto j = manifest();
    j["generated_at"] = at;
    const auto without = ObsFieldManifest::fromJson(j);
    ASSERT_TRUE(without) << at.dump();
    EXPECT_FALSE(without->generatedAt) << at.dump();
    EXPECT_EQ(without->fields.size(), 2u);
  }
}

// A plain nlohmann::json object sorts its keys, which would put "after" first, so reading from
// text has to preserve the order itself. The field without stops is left out and leaves no gap.
// Text that is cut short gives no manifest instead of throwing.
TEST(ObsFieldManifest, TextKeepsTheReplyOrderOfFields) {
  const std::string text =
      R"({"cycle":"c","fields":{"pressure":{"stops":[[1000,[1,2,3]]]},"bad":{"stops":[]},"gust":{"stops":[[5,[1,2,3]]]},)"
      R"("after":{"stops":[[1,[1,2,3]]]}}})";
  auto m = ObsFieldManifest::fromText(text);
  ASSERT_TRUE(m);
  ASSERT_EQ(m->fields.size(), 3u);
  EXPECT_EQ(m->fields[0].name, "pressure");
  EXPECT_EQ(m->fields[1].name, "gust");
  EXPECT_EQ(m->fields[2].name, "after");
  EXPECT_FALSE(ObsFieldManifest::fromText("{\"cycle\":"));
}

TEST(ObsFieldManifest, RejectsOrDropsMalformedParts) {
  // Starts from a fresh good manifest each time, so a result can only come from the one change.
  auto edit = [](auto change) {
    json m = manifest();
    change(m);
    return ObsFieldManifest::fromJson(m);
  };
  // With neither a field nor wind there is nothing to show, and the manifest is refused.
  EXPECT_FALSE(edit([](json& m) { m["fields"] = json::object(); m.erase("wind"); }));
  EXPECT_FALSE(edit([](json& m) { m["cycle"] = 42; }));
  EXPECT_FALSE(edit([](json& m) { m["fields"] = json::array(); }));
  // Wind alone is enough.
  EXPECT_TRUE(edit([](json& m) { m["fields"] = json::object(); }));

  // Too few numbers fall back to the default bounds, whereas four entries with a text among them
  // throw, as checked below.
  auto three = edit([](json& m) { m["bounds"] = {-100, 30, -90}; });
  ASSERT_TRUE(three);
  EXPECT_EQ(three->bounds, kObsFieldDefaultBounds);

  // One stop has no colour, one has two channels and one is not a list. No stop is left, so this
  // field goes and the other stays.
  auto badStops = edit([](json& m) { m["fields"]["temperature"]["stops"] = {{1}, {1, {2, 3}}, "x"}; });
  ASSERT_TRUE(badStops);
  EXPECT_FALSE(badStops->field("temperature"));
  EXPECT_TRUE(badStops->field("rain_1h"));

  EXPECT_FALSE(edit([](json& m) { m["underlay"]["suffix"] = "-globe"; })->underlay);
  EXPECT_FALSE(edit([](json& m) { m["underlay"]["bounds"] = {1, 2}; })->underlay);
  // A height of 1.9 drops the wind alone; the manifest still reads.
  EXPECT_FALSE(edit([](json& m) { m["wind"]["ny"] = 1.9; })->wind);

  // Anything but a plain lower-case file name is replaced by the default name, so the manifest
  // cannot point to another directory.
  for (const char* path : {"../wind.json", "Wind.JSON", "", ".json", "a/b.json"}) {
    auto w = edit([&](json& m) { m["wind"]["path"] = path; });
    EXPECT_EQ(w->wind->path, "wind.json") << path;
  }
  // A number where a number must be is required; anything else is an error for the caller.
  EXPECT_THROW(edit([](json& m) { m["min_zoom"] = "3"; }), HvFormatError);
  EXPECT_THROW(edit([](json& m) { m["bounds"] = {-100, "30", -90, 40}; }), HvFormatError);
  EXPECT_THROW(edit([](json& m) { m["wind"]["nx"] = "461"; }), HvFormatError);
}

TEST(ObsFieldEntry, ConvertsForTheReader) {
  // The arguments are the reader's temperature, pressure and wind units, and an entry follows the
  // one that fits its own unit. Stops and range are converted together and colours stay: 0 °C
  // becomes 32 °F, and the range -10 to 35 becomes 14 to 95.
  const auto t = *ObsFieldEntry::fromJson("temperature", temperature());
  auto f = t.inUnit("F", std::nullopt, std::nullopt);
  EXPECT_EQ(f.unit, "F");
  EXPECT_DOUBLE_EQ(f.stops[0].first, -40);
  EXPECT_DOUBLE_EQ(f.stops[1].first, 32);
  EXPECT_EQ(f.stops[1].second, t.stops[1].second);
  EXPECT_DOUBLE_EQ(*f.min, 14);
  EXPECT_DOUBLE_EQ(*f.max, 95);
  EXPECT_EQ(t.inUnit("C", "inHg", "mph").unit, "C");
  EXPECT_EQ(t.inUnit(std::nullopt, "inHg", "mph").unit, "C");
  EXPECT_DOUBLE_EQ(t.inUnit("K", {}, {}).stops[1].first, 273.15);

  auto entry = [](const char* unit, double v) {
    return *ObsFieldEntry::fromJson("x", {{"stops", {{v, {0, 0, 0}}}}, {"unit", unit}});
  };
  auto p = entry("hPa", 1013.25);
  EXPECT_EQ(p.inUnit("F", "hPa", "mph").unit, "hPa");
  auto inHg = p.inUnit(std::nullopt, "inHg", std::nullopt);
  EXPECT_EQ(obsFieldValueLabel(inHg.stops[0].first, inHg.unit), "29.92 inHg");

  auto rain = entry("mm", 25.4);
  // Rain has no unit argument of its own and follows temperature: C keeps millimetres, while F
  // turns 25.4 mm into 1.00 in.
  EXPECT_EQ(rain.inUnit("C", "inHg", "mph").unit, "mm");
  auto inches = rain.inUnit("F", std::nullopt, std::nullopt);
  EXPECT_EQ(obsFieldValueLabel(inches.stops[0].first, inches.unit), "1.00in");

  auto gust = entry("m/s", 10);
  for (auto [unit, v] : std::vector<std::pair<const char*, double>>{{"mph", 22.36936}, {"km/h", 36}, {"kt", 19.43844}, {"bft", 10}}) {
    auto g = gust.inUnit(std::nullopt, std::nullopt, std::string(unit));
    EXPECT_EQ(g.unit, unit);
    EXPECT_NEAR(g.stops[0].first, v, 1e-9) << unit;
  }
  EXPECT_EQ(gust.inUnit({}, {}, "m/s").unit, "m/s");
}

// Small amounts get more decimals, up to four, so that 0.003 mm does not read as zero. The
// decimals are chosen before rounding, which is why 9.96 mm reads 10.0mm while 12.3 mm reads 12mm.
// Halves round away from zero: 72.5 gives 73 and -0.5 gives -1.
TEST(ObsFieldValueLabel, WritesEachUnit) {
  const std::vector<std::tuple<double, const char*, const char*>> cases = {
      {0.004, "in", "0.004in"},   {12.3, "mm", "12mm"},      {72.5, "F", "73°F"},        {-0.5, "C", "-1°C"},
      {0.003, "mm", "0.003mm"},   {0.00004, "in", "0.0000in"}, {0, "mm", "0.0mm"},      {9.96, "mm", "10.0mm"},
      {12.34, "in", "12.3in"},    {1013.5, "hPa", "1014 hPa"}, {3.44, "m/s", "3.4m/s"}, {11.5, "mph", "12mph"},
      {29.921, "inHg", "29.92 inHg"}, {55.5, "%", "56%"},
  };
  for (const auto& [v, unit, text] : cases) EXPECT_EQ(obsFieldValueLabel(v, unit), text) << v << unit;
}

TEST(ObsFieldTiles, TemplatesEncodeFieldAndCycle) {
  EXPECT_EQ(obsFieldTileUrl("http://127.0.0.1:9", "gust"), "http://127.0.0.1:9/obsfield/gust/{z}/{x}/{y}.png?t={t}");
  EXPECT_EQ(obsFieldUnderlayTileUrl("https://api.example", "temperature"),
            "https://api.example/obsfield/temperature-world/{z}/{x}/{y}.png?t={t}");
  // The slash is escaped, so a field name stays one path segment.
  EXPECT_EQ(obsFieldTileUrl("b", "../x"), "b/obsfield/..%2Fx/{z}/{x}/{y}.png?t={t}");
  // The numbers fill z, x and y in that order. The cycle's colon, ampersand, equals sign and hash
  // are escaped, so it stays one query value and cannot add a parameter or start a fragment.
  const auto url = obsFieldTileAddress(obsFieldTileUrl("b", "gust"), 5, 7, 12, "2026-12-15T03:10Z&x=1#y");
  EXPECT_EQ(url, "b/obsfield/gust/5/7/12.png?t=2026-12-15T03%3A10Z%26x%3D1%23y");
}

}  // namespace
}  // namespace hv
