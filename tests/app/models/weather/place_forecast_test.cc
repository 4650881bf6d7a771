// A place's forecast as the backend answers it: the line naming the place, the coming 24 hours
// with the nowcast's temperatures, and the week.
#include "app/models/weather/place_forecast.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Distances come in kilometres and are shown in whole miles: 16.1 km is 10.004 mi and reads 10, 1
// km is 0.62 mi and reads "<1". The limit applies before rounding, so 32.18 km (19.996 mi) is
// named while 32.2 km (20.008 mi) is not, though both round to 20.
TEST(PlaceForecast, ThePlaceLineNamesAnExactMatchAndANearbyOneWithinTwentyMiles) {
  struct Case {
    json location;
    std::optional<std::string> line;
  } cases[] = {
      {{{"display_name", "  Joliet, IL "}}, "Joliet, IL"},
      {{{"name", "Joliet"}, {"approximate", true}, {"distance_km", 16.1}}, "Near Joliet · 10 mi"},
      {{{"name", "Joliet"}, {"approximate", true}, {"distance_km", 1}}, "Near Joliet · <1 mi"},
      {{{"name", "Joliet"}, {"approximate", true}, {"distance_km", 32.18}}, "Near Joliet · 20 mi"},
      {{{"name", "Joliet"}, {"approximate", true}, {"distance_km", 32.2}}, std::nullopt},
      {{{"name", "Joliet"}, {"approximate", true}, {"distance_km", 40}}, std::nullopt},
      {{{"name", "Joliet"}, {"approximate", true}}, std::nullopt},
      {{{"name", "   "}}, std::nullopt},
      {json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    const auto f = HvPlaceForecast::fromJson({{"location", c.location}});
    // The forecast must read even when its location is unusable; only the place line is then
    // empty.
    ASSERT_TRUE(f) << c.location;
    EXPECT_EQ(f->placeLine(), c.line) << c.location;
  }
}

TEST(PlaceForecast, TheComingHoursTakeTheNowcastTemperaturesAndTheWeekSevenDays) {
  json hourly = json::array(), nowcast = json::array(), daily = json::array();
  // 13:00 UTC one day to 14:00 UTC the next, and a row that cannot be dated.
  for (int h = 13; h <= 38; ++h) {
    char when[32];
    // Hours from 24 on roll into the next day: 38 gives 2 May, 14:00. The temperature is 60 plus
    // the running hour, so each row can be told by its value, as 76 for 16:00.
    std::snprintf(when, sizeof when, "2024-05-%02dT%02d:00:00Z", 1 + h / 24, h % 24);
    hourly.push_back({{"valid_time", when}, {"temperature", 60 + h}});
  }
  hourly.push_back({{"valid_time", "soon"}, {"temperature", 99}});
  nowcast.push_back({{"valid_time", "2024-05-01T15:00:00Z"}, {"temperature", 1.5}});
  nowcast.push_back({{"valid_time", "2024-05-01T16:00:00Z"}});
  for (int d = 1; d <= 10; ++d) daily.push_back({{"date", "2024-05-" + std::string(d < 10 ? "0" : "") + std::to_string(d)}});
  daily.push_back({{"date", "Tuesday"}});
  const auto f = HvPlaceForecast::fromJson({{"hourly", hourly}, {"nowcast", nowcast}, {"daily", daily}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->hourly.size(), 26u) << "the undated row is skipped";

  // At 14:35 the hour in progress still counts, so the list starts at 14:00. The 13:00 row is
  // dropped, and 14:00 of the next day would be the 25th.
  const auto at = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 14h + 35min;
  const auto hours = f->hoursFrom(at);
  ASSERT_EQ(hours.size(), 24u);
  EXPECT_EQ(hours.front().validTime, std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + 14h);
  EXPECT_EQ(hours.back().validTime, std::chrono::sys_days{std::chrono::year{2024} / 5 / 2} + 13h);
  EXPECT_EQ(hours[1].temperature, 1.5) << "15:00 from the nowcast";
  EXPECT_EQ(hours[2].temperature, 76) << "16:00: a nowcast row without a temperature leaves the Blend's";
  // Two hours are counted although just one took its temperature from the nowcast.
  EXPECT_EQ(f->hrrrHoursIn(hours), 2);

  ASSERT_EQ(f->week().size(), 7u);
  EXPECT_EQ(f->week().back().date, std::chrono::year{2024} / 5 / 7);
  // week() shortens only its own result; the ten dated days stay stored, without the undated one.
  EXPECT_EQ(f->daily.size(), 10u);
}

}  // namespace
}  // namespace hv
