#pragma once
// Strict readers for records from the backend: a key that is absent or null gives none, a present
// value of another type throws HvFormatError, which the record's public reader turns into "the
// answer is unreadable". Nothing of nlohmann's own exceptions escapes.
#include <glib.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/runtime/unix_time.h"
#include "toolkit/runtime/handles.h"

namespace hv {

struct HvFormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace jsonread {

inline const nlohmann::json* present(const nlohmann::json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

[[noreturn]] inline void wrongType(const char* key, const char* expected) {
  throw HvFormatError(std::string("\"") + key + "\" is not " + expected);
}

inline std::optional<std::string> text(const nlohmann::json& obj, const char* key) {
  const nlohmann::json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) wrongType(key, "a text");
  return v->get<std::string>();
}

inline std::optional<double> number(const nlohmann::json& obj, const char* key) {
  const nlohmann::json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_number()) wrongType(key, "a number");
  return v->get<double>();
}

// An ISO 8601 instant with its offset, to the millisecond; none when it is not one or lies outside
// the clock's range.
inline std::optional<std::chrono::sys_time<std::chrono::milliseconds>> instant(const std::string& iso) {
  tk::TimeZonePtr utc(g_time_zone_new_utc());
  tk::DateTimePtr dt(g_date_time_new_from_iso8601(iso.c_str(), utc.get()));
  if (!dt) return std::nullopt;
  const auto at = tk::timeFromUnix(g_date_time_to_unix(dt.get()), g_date_time_get_microsecond(dt.get()));
  if (!at) return std::nullopt;
  return std::chrono::floor<std::chrono::milliseconds>(*at);
}

inline std::optional<bool> flag(const nlohmann::json& obj, const char* key) {
  const nlohmann::json* v = present(obj, key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) wrongType(key, "a boolean");
  return v->get<bool>();
}

// A number truncated toward zero and held within the 64-bit range.
inline std::int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = -9.2e18, hi = 9.2e18;
  return static_cast<std::int64_t>(std::trunc(v < lo ? lo : (v > hi ? hi : v)));
}

inline std::optional<std::int64_t> integer(const nlohmann::json& obj, const char* key) {
  auto v = number(obj, key);
  if (!v) return std::nullopt;
  return truncated(*v);
}

// Runs a throwing reader; none when the value was unreadable.
template <class T, class Parse>
std::optional<T> readable(Parse parse) noexcept {
  try {
    return parse();
  } catch (const HvFormatError&) {
    return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
}

}  // namespace jsonread
}  // namespace hv
