/*
 * Turns the frame service's JSON reply into a SatelliteFrames and words the line shown for one
 * frame. Parsing goes field by field through small readers that give an empty result for a missing
 * or wrongly typed value, so parse can put the class default in its place. Frame keys stay text in
 * the struct and become instants only through satelliteFrameTime, which satelliteNote uses to work
 * out the clock and the age.
 */
#include "app/models/radar/satellite_frames.h"

#include <algorithm>

#include "app/models/json_read.h"

namespace hv {

namespace {

std::vector<std::string> texts(const nlohmann::json& reply, const char* key) {
  std::vector<std::string> out;
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

// Takes JSON integers from 1 to 12, so 13 or 7.0 gives none. The value is read as long long and
// range-checked before it is narrowed to int.
std::optional<int> zoom(const nlohmann::json& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_number_integer()) return std::nullopt;
  const auto v = it->get<long long>();
  if (v < 1 || v > 12) return std::nullopt;
  return int(v);
}

std::optional<std::string> nonEmptyText(const nlohmann::json& reply, const char* key) {
  auto it = reply.find(key);
  if (it == reply.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<SatelliteFrames> SatelliteFrames::parse(const nlohmann::json& reply) {
  if (!reply.is_object()) return std::nullopt;
  SatelliteFrames f;
  f.latest = nonEmptyText(reply, "latest");
  f.frames = texts(reply, "frames");
  for (auto& k : texts(reply, "own_frames")) f.detailFrames.insert(std::move(k));
  f.satellite = nonEmptyText(reply, "satellite").value_or(kDefaultSatellite);
  f.maxZoom = zoom(reply, "max_zoom").value_or(kMaxZoom);
  f.detailMinZoom = zoom(reply, "detail_min_zoom").value_or(kDetailMinZoom);
  f.detailMaxZoom = zoom(reply, "detail_max_zoom").value_or(kDetailMaxZoom);
  // The two bounds fall back separately and can end up crossed: a reply with only detail_min_zoom
  // 10 gives 10 to 9. Both then return to the defaults, 8 to 9.
  if (f.detailMaxZoom < f.detailMinZoom) {
    f.detailMinZoom = kDetailMinZoom;
    f.detailMaxZoom = kDetailMaxZoom;
  }
  f.lightsMaxZoom = zoom(reply, "lights_max_zoom").value_or(kLightsMaxZoom);
  auto lights = reply.find("lights");
  f.lights = lights != reply.end() && lights->is_boolean() && lights->get<bool>();
  return f;
}

std::optional<tk::TimePoint> satelliteFrameTime(std::string_view key) {
  auto t = jsonread::instant(std::string(key));
  if (!t) return std::nullopt;
  return std::chrono::time_point_cast<tk::TimePoint::duration>(*t);
}

std::string satelliteNote(const std::optional<std::string>& frame, const std::string& satellite, bool failed,
                          tk::TimePoint now) {
  if (!frame) return failed ? "Satellite imagery unreachable. Retrying in a few minutes." : "Loading the newest frame.";
  std::string shown = *frame;
  std::optional<long long> minutes;
  if (auto t = satelliteFrameTime(*frame)) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(*t).time_since_epoch().count();
    // The second modulo keeps times before 1970 in range: -60 becomes 86340, which reads as
    // 23:59Z.
    const long long ofDay = ((secs % 86400) + 86400) % 86400;
    char hm[8];
    std::snprintf(hm, sizeof hm, "%02lld:%02lldZ", ofDay / 3600, ofDay % 3600 / 60);
    shown = hm;
    // A frame stamped later than now counts as 0 minutes old.
    minutes = std::clamp<long long>(std::chrono::floor<std::chrono::minutes>(now - *t).count(), 0, 100000);
  }
  std::string note = satellite + " frame " + shown;
  if (minutes) note += ", " + std::to_string(*minutes) + " min ago";
  note += ".";
  if (failed) note += " The feed is not answering, so this frame is being kept.";
  return note;
}

}  // namespace hv
