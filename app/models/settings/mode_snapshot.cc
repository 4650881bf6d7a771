/*
 * Reads and writes the stored notification modes: one default plus a mode per place id. The
 * templates hold the logic once for both JSON flavours, and the public overloads only forward to
 * them. An unreadable default mode rejects the whole snapshot, while an unreadable place entry is
 * just skipped.
 */
#include "app/models/settings/mode_snapshot.h"

#include <charconv>
#include <string>

namespace hv {

std::optional<std::int64_t> parsePlaceId(std::string_view text) {
  std::int64_t id = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') return std::nullopt;
  auto [ptr, ec] = std::from_chars(first, last, id);
  // from_chars stops without an error at the first character that is no digit, so the end must be
  // reached too: "12a" parses 12 but is refused. An id too large for 64 bits sets ec.
  if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
  return id;
}

namespace {

template <class Json>
HvPlaceModes readModes(const Json& modes) {
  HvPlaceModes out;
  if (!modes.is_object()) return out;
  // Plain json walks its keys in text order ("10" before "9"), ordered_json in document order, and
  // entries are set in that order.
  for (auto it = modes.begin(); it != modes.end(); ++it) {
    auto id = parsePlaceId(it.key());
    if (!id || !it->is_string()) continue;
    if (auto mode = enumByName<HvLocationMode>(it->template get_ref<const std::string&>())) out.set(*id, *mode);
  }
  return out;
}

template <class Json>
std::optional<HvModeSnapshot> readSnapshot(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto dm = value.find("default_mode");
  if (dm == value.end() || !dm->is_string()) return std::nullopt;
  auto mode = enumByName<HvLocationMode>(dm->template get_ref<const std::string&>());
  if (!mode) return std::nullopt;
  HvModeSnapshot s;
  s.defaultMode = *mode;
  if (auto m = value.find("modes"); m != value.end()) s.modes = readModes(*m);
  return s;
}

}  // namespace

HvPlaceModes readPlaceModes(const nlohmann::json& modes) { return readModes(modes); }
HvPlaceModes readPlaceModes(const nlohmann::ordered_json& modes) { return readModes(modes); }

std::optional<HvModeSnapshot> HvModeSnapshot::fromJson(const nlohmann::json& value) {
  return readSnapshot(value);
}
std::optional<HvModeSnapshot> HvModeSnapshot::fromJson(const nlohmann::ordered_json& value) {
  return readSnapshot(value);
}

nlohmann::ordered_json HvModeSnapshot::toJson() const {
  nlohmann::ordered_json modesJson = nlohmann::ordered_json::object();
  // JSON keys must be text, so ids are written in decimal, which parsePlaceId reads back.
  for (const auto& [id, mode] : modes) modesJson[std::to_string(id)] = std::string(enumName(mode));
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["default_mode"] = std::string(enumName(defaultMode));
  j["modes"] = std::move(modesJson);
  return j;
}

}  // namespace hv
