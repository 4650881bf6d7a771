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
  // "Thu Dec 17 · Sunset 7:48 PM: 73 Vivid": the summary after the event's own date at the place,
  // for lists of coming events that would otherwise repeat the same line each day. Its words are
  // joined by no-break spaces except after the date and after each colon and comma.
  std::string datedSummary() const;
  // "Sunset tonight", "Sunrise tomorrow", "Sunrise on Mar 7": against the date of `now` in `zone`,
  // counted in calendar days. Without a zone, today is the place's: at the event's own offset,
  // else at `forecastOffset` (the place's forecast gives one), else the desktop's.
  std::string headingFor(std::chrono::system_clock::time_point now,
                         std::optional<std::chrono::seconds> forecastOffset = std::nullopt) const;
  std::string headingFor(std::chrono::system_clock::time_point now, const HvTimeZone& zone) const;
  // The event clock without a trailing zone ("6:05 am EST" gives "6:05 am").
  std::string clockWithoutZone() const;
  // The place's UTC offset at the event, from its date and clock against its instant; none when
  // the event lacks one of them or they are more than a day apart.
  std::optional<std::chrono::seconds> placeOffset() const;
  // The event's time of day on the place's clock (see headingFor for which offset), in the user's
  // clock form; the backend's own 12-hour clock when it wrote one. Empty without a time.
  std::string placeClockText(bool clock24, std::optional<std::chrono::seconds> forecastOffset = std::nullopt) const;

 private:
  // "6:05 am" from "6:05 am EST"; none unless the clock starts with a 12-hour time.
  std::optional<std::string> twelveHourClock() const;
  HvTimeZone placeZone(std::optional<std::chrono::seconds> fallback) const;
};

struct HvSkyPreview {
  bool available = false;
  std::vector<HvSkyScore> events;

  static HvSkyPreview parse(const nlohmann::json& object);
  static std::optional<HvSkyPreview> fromJson(const nlohmann::json& object) noexcept;
};

}  // namespace hv
