#include "app/models/weather/sky_score.h"

#include <glib.h>

#include "app/models/json_read.h"

namespace hv {

HvSkyScore HvSkyScore::parse(const nlohmann::json& object) {
  HvSkyScore s;
  if (auto k = jsonread::text(object, "kind")) s.kind = *k;
  s.localDate = jsonread::text(object, "local_date").value_or("");
  if (auto t = jsonread::text(object, "event_time")) {
    if (auto at = jsonread::instant(*t)) s.eventTime = *at;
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
