#include "app/models/weather/sky_score.h"

#include <glib.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {

HvSkyScore HvSkyScore::parse(const nlohmann::json& object) {
  HvSkyScore s;
  if (auto k = jsonread::text(object, "kind")) s.kind = *k;
  s.localDate = jsonread::text(object, "local_date").value_or("");
  if (auto t = jsonread::text(object, "event_time")) {
    // An offset-less time is the event's local time, not UTC.
    if (auto at = parseIso8601(*t)) {
      s.eventTime = std::chrono::time_point_cast<std::chrono::milliseconds>(
          std::chrono::sys_time<std::chrono::milliseconds>(std::chrono::duration_cast<std::chrono::milliseconds>(at->time_since_epoch())));
    }
  }
  s.eventClock = jsonread::text(object, "event_clock").value_or("");
  s.score = jsonread::number(object, "score");
  s.category = jsonread::text(object, "category");
  s.clearScore = jsonread::number(object, "clear_score");
  s.clearCategory = jsonread::text(object, "clear_category");
  return s;
}

HvSkyPreview HvSkyPreview::parse(const nlohmann::json& object) {
  HvSkyPreview p;
  p.available = jsonread::flag(object, "available").value_or(false);
  if (auto it = object.find("events"); object.is_object() && it != object.end() && it->is_array()) {
    for (const auto& e : *it) {
      if (e.is_object()) p.events.push_back(HvSkyScore::parse(e));
    }
  }
  return p;
}

std::optional<HvSkyPreview> HvSkyPreview::fromJson(const nlohmann::json& object) noexcept {
  try {
    return parse(object);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace hv
