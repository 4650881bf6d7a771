/*
 * Checks how a weather reply turns into a reading and how that reading is worded: temperature,
 * wind line and the felt temperature. The strictness test feeds raw JSON to fromWeather, while the
 * others build a reply from a few current values through reading() and take their unit labels from
 * labels(). Each reading is built afresh, so the cases share no state and can be reordered.
 * Wording depends on the labels as much as on the numbers, which is why many cases repeat one
 * value under different labels.
 */
#include "app/models/weather/conditions.h"

#include <gtest/gtest.h>

#include "app/models/json_read.h"

namespace hv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Wraps the values in the shape of a backend reply. A reply that gives no reading records a
// failure and falls back to an empty one, so the caller's checks go on without dereferencing an
// empty optional.
HvConditions reading(json current, json fields = json::object()) {
  auto c = HvConditions::fromWeather({{"current", std::move(current)}, {"units", {{"fields", std::move(fields)}}}});
  EXPECT_TRUE(c);
  return c.value_or(HvConditions{});
}

// The dew point shares the temperature's label. Gusts get none of their own: the wind line writes
// them with the wind speed's.
json labels(const char* temperature, const char* wind = "mph") {
  return {{"temperature", {{"label", temperature}}},
          {"dewpoint", {{"label", temperature}}},
          {"wind_speed", {{"label", wind}}}};
}

TEST(Conditions, TheReplyIsReadStrictly) {
  auto c = HvConditions::fromWeather(json::parse(R"({
    "current": {"temperature": 71.5, "sky": "Sunny", "observed_at": "2024-07-14T12:00:00Z", "visibility": 10,
                "station": {"station_id": "METAR:KDSM", "distance_m": 1234.9, "source": "metar"}},
    "units": {"fields": {"temperature": {"label": "°F"}, "wind_speed": "mph", "pressure": {"unit": "hPa"}}}})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->temperature, 71.5);
  // Only an entry that is an object with a "label" is kept. The bare string for wind speed and the
  // pressure entry without a label are left out without an error.
  EXPECT_EQ(c->unitLabels, (std::map<std::string, std::string>{{"temperature", "°F"}}));
  ASSERT_TRUE(c->station);
  EXPECT_EQ(c->station->label(), "KDSM");
  // The fraction is cut off, not rounded: 1234.9 gives 1234.
  EXPECT_EQ(c->station->distanceM, 1234);
  EXPECT_TRUE(c->staleAt(*c->observedAt + 61min));
  // Exactly 60 minutes is still fresh; the limit itself does not count as stale.
  EXPECT_FALSE(c->staleAt(*c->observedAt + 60min));

  // A "current" that is no object gives no reading, whereas a wrong type further inside throws, as
  // the cases below expect.
  EXPECT_FALSE(HvConditions::fromWeather(json::parse(R"({"current": [], "units": {}})")));
  for (const char* bad : {R"({"current": {"temperature": "71"}})", R"({"current": {"sky": 3}})",
                          R"({"current": {"precip_24h": "none"}})", R"({"current": {}, "units": []})",
                          R"({"current": {"station": {"distance_m": "far"}}})",
                          R"({"current": {"station": {"age_seconds": "old"}}})"}) {
    EXPECT_THROW(HvConditions::fromWeather(json::parse(bad)), HvFormatError) << bad;
  }
}

TEST(Conditions, ShortLongAndWindTexts) {
  EXPECT_EQ(reading({{"temperature", 71.5}}, labels("°F")).temperatureShort(), "72°");
  EXPECT_EQ(reading({{"temperature", 71.5}}, labels("°F")).temperatureLong(), "72 °F");
  EXPECT_EQ(reading({{"temperature", 71.5}}).temperatureShort(), "72");
  EXPECT_EQ(reading({{"temperature", 71.5}}).temperatureLong(), "72");
  // Without the degree sign the label is not shortened to a bare "°" but written out after the
  // number.
  EXPECT_EQ(reading({{"temperature", 71.5}}, labels("C")).temperatureShort(), "72 C");
  // Halves round away from zero, so -0.5 gives -1 and 71.5 gives 72.
  EXPECT_EQ(reading({{"temperature", -0.5}}, labels("°C")).temperatureShort(), "-1°");

  // A gust no stronger than the wind itself adds nothing and is left out.
  EXPECT_EQ(reading({{"wind_speed", 12}, {"wind_gust", 12}}, labels("°F")).windLine(), "12 mph");
  EXPECT_EQ(reading({{"wind_speed", 12}, {"wind_gust", 20}, {"dewpoint", 55}}, labels("°F")).windLine(),
            "12 G20 mph · dp 55°");
  EXPECT_EQ(reading({{"dewpoint", 55}}, labels("°F")).windLine(), "dp 55°");
  EXPECT_FALSE(reading({{"temperature", 55}}).windLine());
  EXPECT_EQ(reading({{"wind_speed", 12}, {"wind_direction_cardinal", "NW"}}, labels("°F")).windLineLong(), "NW 12 mph");
  // The wind direction is shown only beside a speed.
  EXPECT_EQ(reading({{"dewpoint", 55}, {"wind_direction_cardinal", "NW"}}, labels("°F")).windLineLong(), "dp 55°");
}

TEST(Conditions, FeelsLike) {
  struct Case {
    json current;
    const char *temperatureLabel, *windLabel;
    // A tolerance of 0 marks the cases where no formula applies, at 3 mph or at 51 °F: the felt
    // temperature is then exactly the measured one.
    double feels, tolerance;
    std::optional<std::string> text;
  } cases[] = {
      {{{"temperature", 95}, {"relative_humidity", 50}}, "°F", "mph", 105.2, 0.2, "Feels 105°"},
      // The added adjustment: without it 85 °F at 90 % is 101.58.
      {{{"temperature", 85}, {"relative_humidity", 90}}, "°F", "mph", 101.78, 0.01, "Feels 102°"},
      // The subtracted one: without it 100 °F at 10 % is 94.75.
      {{{"temperature", 100}, {"relative_humidity", 10}}, "°F", "mph", 94.12, 0.01, "Feels 94°"},
      {{{"temperature", 30}, {"wind_speed", 10}}, "°F", "mph", 21.25, 0.01, "Feels 21°"},
      {{{"temperature", 30}, {"wind_speed", 3}}, "°F", "mph", 30, 0, std::nullopt},
      {{{"temperature", 51}, {"wind_speed", 30}}, "°F", "mph", 51, 0, std::nullopt},
      {{{"temperature", -1}, {"wind_speed", 20}}, "°C", "km/h", -6.48, 0.01, "Feels -6°"},
      {{{"temperature", 271}, {"wind_speed", 10}}, "K", "m/s", 263.27, 0.01, "Feels 263 K"},
      // Within 1.5 °F of the temperature: no text.
      {{{"temperature", 50}, {"wind_speed", 3.5}}, "°F", "mph", 49.25, 0.05, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = reading(c.current, labels(c.temperatureLabel, c.windLabel));
    ASSERT_TRUE(r.feelsLike()) << c.current;
    EXPECT_NEAR(*r.feelsLike(), c.feels, c.tolerance) << c.current;
    EXPECT_EQ(r.feelsLikeShort(), c.text) << c.current;
  }
  EXPECT_FALSE(reading({{"temperature", 30}}, labels("°R")).feelsLike());
  EXPECT_FALSE(reading({{"wind_speed", 3}}, labels("°F")).feelsLike());
  // An unknown wind label leaves no wind to chill with.
  EXPECT_EQ(reading({{"temperature", 30}, {"wind_speed", 10}}, labels("°F", "kn")).feelsLike(), 30);
}

}  // namespace
}  // namespace hv
