#pragma once
// The forecast for a place: where it is for, hours of temperature, humidity and rain chance
// (short-range nowcast temperatures laid over the blended hourly rows), and a week of days.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hv {

struct HvForecastHour {
  std::chrono::sys_time<std::chrono::milliseconds> validTime;
  std::optional<std::chrono::seconds> utcOffset;
  std::optional<double> temperature, relativeHumidity, precipProbability;
  std::optional<std::string> icon, sky;
};

struct HvForecastDay {
  std::chrono::year_month_day date;
  std::optional<double> temperatureMax, temperatureMin, precipProbabilityMax;
  std::optional<std::string> icon, sky;
};

struct HvPlaceForecast {
  std::optional<std::string> placeName;
  bool approximate = false;
  std::optional<double> distanceKm;
  std::vector<HvForecastHour> nowcast, hourly;
  std::vector<HvForecastDay> daily;

  // Throws HvFormatError when a value has the wrong JSON type.
  static HvPlaceForecast parse(const nlohmann::json& answer);
  // None when the answer is unreadable.
  static std::optional<HvPlaceForecast> fromJson(const nlohmann::json& answer) noexcept;

  std::optional<std::string> placeLine() const;
  // The place's UTC offset as the first hourly row that gives one has it.
  std::optional<std::chrono::seconds> utcOffset() const;
  std::vector<HvForecastHour> hoursFrom(std::chrono::system_clock::time_point time) const;
  int hrrrHoursIn(const std::vector<HvForecastHour>& hours) const;
  std::vector<HvForecastDay> week() const;
};

}  // namespace hv
