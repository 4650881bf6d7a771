/*
 * Checks how a stations page is read from JSON and how a station's wind direction, report age and
 * temperature turn into display values. Parsing follows two policies: some mistyped values fall
 * back to a default while others throw HvFormatError, and the first test pins which is which. The
 * second runs tables of boundary values through stationCardinal, stationAge and stationRampColour,
 * which also accept an absent value.
 */
#include "app/models/weather/station.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"
#include "app/models/storms/storm_scan.h"

namespace hv {
namespace {

using nlohmann::json;

TEST(Station, PagesReadStationsUnitsAndRejectMistypes) {
  // Mistypes that are tolerated: a text "truncated" reads as false, a text "lon" as 0, a text
  // "wind_speed" as absent, and the bare string in the list is dropped, leaving two stations.
  auto page = HvStationsPage::fromJson(json::parse(R"({
    "truncated": "yes",
    "stations": [
      {"station_id": "METAR:KDSM", "name": "  ", "lat": 41.53, "lon": "x", "age_seconds": 89.6, "temperature": 21.5,
       "wind_speed": "fast", "station_type": "airfield", "observed_at": "2024-07-14T12:00:00Z"},
      {"station_id": "BUOY45012", "name": "Lake Ontario East", "water_temperature": 18, "wave_height": 0.4},
      "not a station"
    ]})"));
  ASSERT_EQ(page.stations.size(), 2u);
  EXPECT_FALSE(page.truncated);
  EXPECT_EQ(page.unit, "C");
  EXPECT_EQ(page.label, "°");
  EXPECT_FALSE(page.windSpeedUnit);
  const auto& dsm = page.stations[0];
  // The name holds only blanks, so the label falls back to the id without its "METAR:" prefix.
  EXPECT_EQ(dsm.label(), "KDSM");
  EXPECT_EQ(dsm.position, (HvLatLng{41.53, 0}));
  EXPECT_EQ(dsm.ageSeconds, 90);
  EXPECT_EQ(dsm.temperature, 21.5);
  EXPECT_FALSE(dsm.windSpeed);
  EXPECT_EQ(page.stations[1].label(), "Lake Ontario East");
  EXPECT_EQ(page.stations[1].shortId(), "BUOY45012");

  page = HvStationsPage::fromJson(json::parse(R"({"truncated": true, "units": {"fields": {
      "temperature": {"unit": "F", "label": "°F"}, "wind_speed": {"unit": "mph"}, "pressure_altimeter": {"unit": "inHg"}}}})"));
  EXPECT_TRUE(page.truncated);
  EXPECT_EQ(page.unit, "F");
  EXPECT_EQ(page.label, "°F");
  EXPECT_EQ(page.windSpeedUnit, "mph");
  EXPECT_EQ(page.pressureUnit, "inHg");

  // Unlike the mistypes above, these must throw. A numeric string such as "60" is not converted to
  // an age.
  for (const char* bad : {R"({"stations": {}})", R"({"units": []})", R"({"units": {"fields": 3}})",
                          R"({"units": {"fields": {"temperature": {"unit": 1}}}})",
                          R"({"units": {"fields": {"wind_speed": "mph"}}})",
                          R"({"stations": [{"station_id": 7}]})", R"({"stations": [{"age_seconds": "60"}]})",
                          R"({"stations": [{"station_type": 3}]})", R"({"stations": [{"raw": false}]})"}) {
    EXPECT_THROW(HvStationsPage::fromJson(json::parse(bad)), HvFormatError) << bad;
  }
}

TEST(Station, CardinalAgeAndTemperatureRamp) {
  // Sectors are 22.5° wide with an inclusive lower edge: N starts at 348.75 and ends just before
  // 11.25. Angles wrap, so -90 reads as 270 and 765 as 45.
  const std::pair<double, const char*> points[] = {{0, "N"},    {11.24, "N"}, {349, "N"},    {11.25, "NNE"},
                                                   {180, "S"},  {-90, "W"},   {348.75, "N"}, {720 + 45, "NE"}};
  for (const auto& [deg, name] : points) EXPECT_EQ(stationCardinal(deg), name) << deg;
  EXPECT_EQ(stationCardinal(std::nullopt), "");

  // Units are cut, not rounded: 5400 s is 1.5 h and shows "1h".
  const std::pair<std::int64_t, const char*> ages[] = {{89, "now"},    {90, "1m"},    {3599, "59m"}, {5400, "1h"},
                                                       {86399, "23h"}, {86400, "1d"}, {90000, "1d"}};
  for (const auto& [s, text] : ages) EXPECT_EQ(stationAge(s), text) << s;
  EXPECT_EQ(stationAge(std::nullopt), "");

  using Rgb = std::array<int, 3>;
  // Values past either end of the ramp keep the end colour. 68 °F and 293.15 K are both 20 °C, so
  // they share its colour.
  struct Case {
    double value;
    const char* unit;
    Rgb rgb;
  } cases[] = {{-30, "C", {179, 157, 219}}, {-25, "C", {179, 157, 219}}, {40, "C", {217, 43, 43}},
               {55, "C", {217, 43, 43}},    {16, "C", {63, 166, 106}},   {20, "C", {140, 184, 90}},
               {0, "C", {94, 155, 221}},    {68, "F", {140, 184, 90}},   {293.15, "K", {140, 184, 90}},
               {20, "", {140, 184, 90}}};
  for (const auto& c : cases) EXPECT_EQ(stationRampColour(c.value, c.unit), c.rgb) << c.value << c.unit;
  EXPECT_FALSE(stationRampColour(std::nullopt, "C"));
  EXPECT_FALSE(stationRampColour(std::numeric_limits<double>::quiet_NaN(), "C"));
}

}  // namespace
}  // namespace hv
