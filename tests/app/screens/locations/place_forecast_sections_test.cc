// The forecast sections built from forecasts made here: what each shows and when it shows nothing.
#include "app/screens/locations/place_forecast_sections.h"

#include <gtkmm/window.h>

#include "app/data/settings/settings.h"
#include "app/models/local_time.h"
#include "app/theme/refresh_palette.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/atk_tree.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

const auto kNow = sys_days{2026y / May / 6} + 22h + 5min;  // 22:05Z

HvForecastHour hour(int fromNow, std::optional<double> temp, std::optional<double> rh = 50, std::optional<double> rain = 10) {
  HvForecastHour h;
  h.validTime = time_point_cast<milliseconds>(floor<hours>(kNow) + hours(fromNow));
  h.utcOffset = -5h;
  h.temperature = temp;
  h.relativeHumidity = rh;
  h.precipProbability = rain;
  return h;
}

struct Shown {
  Gtk::Window win;
  explicit Shown(Gtk::Widget* w) {
    testing::ensureGtk();
    if (w) win.add(*w);
    win.set_default_size(420, 600);
    win.show_all();
    testing::pump();  // lays the window out at once, however late its frame clock runs
  }
  ~Shown() { win.hide(); }
  std::string text(const std::string& key) {
    auto* t = dynamic_cast<tk::Text*>(tk::findByKey(win, key));
    return t ? t->text() : "<missing " + key + ">";
  }
  const tk::Semantics* sem(const std::string& key) {
    auto* w = tk::findByKey(win, key);
    return w ? tk::semanticsOf(*w) : nullptr;
  }
};

TEST(PlaceForecastSections, HourByHourNeedsTwoRowsAndNamesItsSourceAndHours) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  HvPlaceForecast one;
  one.hourly = {hour(0, 70)};
  EXPECT_EQ(placeHourByHour(p, one, kNow), nullptr);

  HvPlaceForecast f;
  for (int i = 0; i < 24; ++i) f.hourly.push_back(hour(i, i == 0 ? std::nullopt : std::optional<double>(60 + i), i % 5 == 2 ? std::nullopt : std::optional<double>(40 + i)));
  // HRRR for the first 18 hours.
  for (int i = 0; i < 18; ++i) f.nowcast.push_back(hour(i, 80));
  Shown s(placeHourByHour(p, f, kNow));
  // The first hour has no Blend temperature but HRRR's stands in.
  EXPECT_EQ(s.text("place-hourly-temp-now"), "80°");
  EXPECT_EQ(s.text("place-hourly-temp-range"), "78° to 83°");
  // Humidity is missing for some hours: "now" is the first hour that has one.
  EXPECT_EQ(s.text("place-hourly-humidity-now"), "40%");
  ASSERT_TRUE(s.sem("place-hourly-humidity"));
  EXPECT_EQ(s.sem("place-hourly-humidity")->label, "Humidity, 40% now, from 40% to 63% over the next 24 hours");
  EXPECT_EQ(s.text("place-hourly-note"),
            "Temperature from HRRR for the first 18 hours, then the National Blend of Models. Humidity and rain chance from the Blend.");
  // A reader hears each chart's own label and passes the time axis by.
  auto* axis = tk::findByKey(s.win, "place-hourly-axis");
  ASSERT_TRUE(axis);
  EXPECT_TRUE(testing::atkHeard(GTK_WIDGET(axis->gobj())).empty());
  f.nowcast.clear();
  EXPECT_EQ(hourlySourceNote(f.hrrrHoursIn(f.hoursFrom(kNow))), "From the National Blend of Models.");

  // The axis reads the place's own clock (UTC − 5 h): 22:00Z is 5 PM there, whatever the device's zone.
  const bool was24 = HvSettings::displayClock24;
  HvSettings::displayClock24 = false;
  auto labels = timeAxisLabels(f.hoursFrom(kNow));
  ASSERT_EQ(labels.size(), 4u);
  EXPECT_EQ(labels[0], (std::pair<int, std::string>{0, "Now"}));
  EXPECT_EQ(labels[1], (std::pair<int, std::string>{6, "11 PM"}));
  HvSettings::displayClock24 = true;
  labels = timeAxisLabels(f.hoursFrom(kNow));
  EXPECT_EQ(labels[2], (std::pair<int, std::string>{12, "05:00"}));
  HvSettings::displayClock24 = was24;
}

TEST(PlaceForecastSections, SevenDaysShowRainFromTenPercentAndOnlyTracksWithoutASpan) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  HvPlaceForecast none;
  EXPECT_EQ(placeSevenDay(p, none), nullptr);
  HvPlaceForecast f;
  for (int i = 0; i < 9; ++i) {
    HvForecastDay d;
    d.date = year_month_day{sys_days{2026y / May / 6} + days(i)};  // a Wednesday first
    d.temperatureMin = 60;
    d.temperatureMax = 60;
    d.precipProbabilityMax = 5 + i;
    f.daily.push_back(d);
  }
  Shown s(placeSevenDay(p, f));
  EXPECT_TRUE(s.sem("place-week-6"));
  EXPECT_FALSE(s.sem("place-week-7"));
  EXPECT_EQ(s.text("place-week-rain-4"), "");     // 9 %
  EXPECT_EQ(s.text("place-week-rain-5"), "10%");  // 10 %
  EXPECT_EQ(s.sem("place-week-0")->label.substr(0, 5), "Today");
  EXPECT_EQ(s.sem("place-week-1")->label.substr(0, 3), "Thu");
  // The week's lowest low equals its highest high: the bars are bare tracks.
  auto* bar = tk::findByKey(s.win, "place-week-bar-0");
  ASSERT_TRUE(bar);
  testing::Snapshot shot(*bar);
  EXPECT_TRUE(testing::near(shot.at(shot.width() / 2, 3), p.outlineVariant, 3));
}

TEST(PlaceForecastSections, SunCardShowsTheNextEventsInTimeOrderOnThePlacesClock) {
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  auto event = [](std::string kind, minutes fromNow, std::string clock) {
    HvSkyScore s;
    s.kind = std::move(kind);
    s.eventTime = time_point_cast<milliseconds>(kNow + fromNow);
    s.eventClock = std::move(clock);
    s.score = 74;
    s.category = " good";
    return s;
  };
  // The sunrise is already past: one cell, the sunset.
  Shown one(placeSunCard(p, {event("sunrise", -900min, "6:10 am CDT"), event("sunset", 97min, "7:42 pm EST")}, kNow));
  EXPECT_EQ(one.text("place-sun-clock-0"), "7:42 pm");
  EXPECT_FALSE(one.sem("place-sun-1"));
  // With tomorrow's sunrise listed first, two cells, earliest first; a 24-hour text falls back.
  const bool was24 = HvSettings::displayClock24;
  HvSettings::displayClock24 = true;
  Shown two(placeSunCard(p, {event("sunrise", 600min, "06:09"), event("sunset", 97min, "7:42 pm")}, kNow));
  HvSettings::displayClock24 = was24;
  EXPECT_EQ(two.text("place-sun-clock-0"), "7:42 pm");
  // The device's own clock of the event time, not the text.
  HvSettings::displayClock24 = true;
  EXPECT_EQ(two.text("place-sun-clock-1"), hvClock(HvTimeZone::local().timeOfDay(kNow + 600min)));
  HvSettings::displayClock24 = was24;
  EXPECT_EQ(placeSunCard(p, {event("sunset", -5min, "5:00 pm")}, kNow), nullptr);
  // An event without a clock takes the forecast's offset (five hours behind UTC): the place's own
  // time in the user's clock form, and the place's day words. 08:05Z is 3:05 AM there, tomorrow
  // for the place though already today for a desktop in Kolkata.
  const char* was = g_getenv("TZ");
  const std::string wasZone = was ? was : "";
  g_setenv("TZ", "Asia/Kolkata", TRUE);
  auto dated = event("sunrise", 600min, "");
  dated.localDate = "2026-05-07";
  HvSettings::displayClock24 = false;
  Shown placed(placeSunCard(p, {dated}, kNow, -5h));
  HvSettings::displayClock24 = was24;
  EXPECT_EQ(placed.text("place-sun-clock-0"), "3:05 AM");
  EXPECT_EQ(placed.sem("place-sun-0")->label, "3:05 AM, Sunrise tomorrow, Sky colour 74 Good");
  was ? (void)g_setenv("TZ", wasZone.c_str(), TRUE) : g_unsetenv("TZ");
}

}  // namespace
}  // namespace hv
