#pragma once
// The forecast sections of a place's refreshed detail: hour by hour as small line charts, seven
// days with their range bars, and the next sunrise and sunset with their sky rating. Each is
// empty (nullptr) when there is nothing to show.
#include <gtkmm/widget.h>

#include <chrono>
#include <optional>
#include <vector>

#include "app/models/weather/place_forecast.h"
#include "app/models/weather/sky_score.h"
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace hv {

inline constexpr tk::Color kForecastTemperature{0xFFE79C3C};

struct SparklineLook {
  Color colour;
  Color baseline;
  std::optional<double> fixedMin, fixedMax;
  bool fill = false;
};
// A chart of the values across its width; repaints only when what it shows changed.
class PlaceSparkline : public tk::Painted {
 public:
  PlaceSparkline(std::vector<std::optional<double>> values, SparklineLook look, double height = 40);
  // False when values and look are the same as shown (nothing is redrawn).
  bool set(std::vector<std::optional<double>> values, SparklineLook look);

 private:
  std::vector<std::optional<double>> values_;
  SparklineLook look_;
};

Gtk::Widget* placeHourByHour(const RefreshPalette& p, const HvPlaceForecast& forecast, tk::TimePoint now);
Gtk::Widget* placeSevenDay(const RefreshPalette& p, const HvPlaceForecast& forecast);
// `placeOffset`: the place's UTC offset from its forecast, for events that do not give their own.
Gtk::Widget* placeSunCard(const RefreshPalette& p, const std::vector<HvSkyScore>& scores, tk::TimePoint now,
                          std::optional<std::chrono::seconds> placeOffset = std::nullopt);

// The source note under the hourly charts for n HRRR rows.
std::string hourlySourceNote(int hrrrRows);
// The time axis's label texts, by row index: every sixth row from the first, "Now" first.
std::vector<std::pair<int, std::string>> timeAxisLabels(const std::vector<HvForecastHour>& rows);

}  // namespace hv
