#pragma once
// Forecast sunrise and sunset events at a place (sky colour and clear-sun scores) and the preview
// of the coming events for an account place.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/local_time.h"

namespace hv {

struct HvSkyScore {
  std::string kind = "sunset";
  std::string localDate;
  std::optional<std::chrono::sys_time<std::chrono::milliseconds>> eventTime;
  std::string eventClock;
  std::optional<double> score;
  std::optional<std::string> category;
  std::optional<double> clearScore;
  std::optional<std::string> clearCategory;

  // Throws HvFormatError when a present value has the wrong type.
  static HvSkyScore parse(const nlohmann::json& object);
  std::string label() const { return kind == "sunrise" ? "Sunrise" : "Sunset"; }
  // The score rounded half away from zero, or "-" without one.
  std::string scoreText() const;
  std::string clearScoreText() const;
  std::string categoryLabel() const;
  std::string clearCategoryLabel() const;
  // "Sunset 7:48 PM: 73 Vivid, clear sun 40 Likely"
  std::string summary() const;
  // "Sunset tonight", "Sunrise tomorrow", "Sunrise on Mar 7": against the date of `now` in `zone`
  // (the desktop's when none), counted in calendar days.
  std::string headingFor(std::chrono::system_clock::time_point now) const;
  std::string headingFor(std::chrono::system_clock::time_point now, const HvTimeZone& zone) const;
  // The event clock without a trailing zone ("6:05 am EST" gives "6:05 am").
  std::string clockWithoutZone() const;
};

struct HvSkyPreview {
  bool available = false;
  std::vector<HvSkyScore> events;

  static HvSkyPreview parse(const nlohmann::json& object);
  static std::optional<HvSkyPreview> fromJson(const nlohmann::json& object) noexcept;
};

}  // namespace hv
