#pragma once
// The lenient and strict value readers the spotter service's records share.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv::recordread {

using json = nlohmann::json;

inline std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return std::string(s.substr(first, last - first + 1));
}

// A value for a stored record: null where there is none.
template <typename T>
nlohmann::ordered_json orNull(const std::optional<T>& v) {
  return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

inline const json* member(const json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Text, trimmed; none when not text or blank.
inline std::optional<std::string> text(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  std::string t = trimmed(v->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return t;
}

// Text as it is, or none.
inline std::optional<std::string> textOrNone(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A number within the integers' range, truncated; none for anything else, so a huge value
// never reaches a conversion.
inline std::optional<std::int64_t> id(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  const double d = v->get<double>();
  if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(d));
}

inline std::int64_t count(const json& obj, const char* key) {
  auto v = id(obj, key);
  return v && *v > 0 ? *v : 0;
}

inline std::optional<tk::TimePoint> time(const json& obj, const char* key) {
  auto t = textOrNone(obj, key);
  return t ? parseIso8601(*t, HvTimeZone::utc()) : std::nullopt;
}

inline bool flag(const json& obj, const char* key) {
  const json* v = member(obj, key);
  return v && *v == true;
}

inline std::optional<bool> boolOrNone(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A strict number: absent gives none, another type makes the answer unreadable; out of the
// integers' range counts as another type.
inline std::optional<std::int64_t> strictInteger(const json& obj, const char* key) {
  auto v = jsonread::number(obj, key);
  if (!v) return std::nullopt;
  if (!std::isfinite(*v) || *v >= 9.2e18 || *v <= -9.2e18) jsonread::wrongType(key, "an integer in range");
  return static_cast<std::int64_t>(std::trunc(*v));
}

// A JSON number as a real number; none for anything else.
inline std::optional<double> real(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

}  // namespace hv::recordread
