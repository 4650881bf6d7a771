/*
 * Writes a course-and-speed sample as JSON and reads it back. toStoredJson adds the source to what
 * toJson gives, and fromStoredJson expects that fuller form, so a key changed in a writer must
 * change in the reader too.
 */
#include "app/models/gps/motion.h"

#include <cmath>

#include "app/models/local_time.h"

namespace hv {

nlohmann::ordered_json HvMotion::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["course_deg"] = courseDeg;
  j["speed_mps"] = speedMps;
  j["fixed_at"] = formatIso8601Utc(fixedAt);
  return j;
}

nlohmann::ordered_json HvMotion::toStoredJson() const {
  nlohmann::ordered_json j = toJson();
  j["source"] = std::string(enumName(source));
  return j;
}

std::optional<HvMotion> HvMotion::fromStoredJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto course = value.find("course_deg");
  auto speed = value.find("speed_mps");
  auto at = value.find("fixed_at");
  auto source = value.find("source");
  if (course == value.end() || !course->is_number() || speed == value.end() || !speed->is_number() ||
      at == value.end() || !at->is_string() || source == value.end() || !source->is_string()) {
    return std::nullopt;
  }
  auto when = parseIso8601(at->get_ref<const std::string&>());
  auto src = enumByName<HvMotionSource>(source->get_ref<const std::string&>());
  // Members of the right type can still fail here: a time that does not parse or an unknown source
  // name gives none.
  if (!when || !src) return std::nullopt;
  return HvMotion{course->get<double>(), speed->get<double>(), *when, *src};
}

}  // namespace hv
