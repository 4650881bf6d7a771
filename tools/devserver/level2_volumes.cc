/*
 * Turns a released chunk into the topic and JSON notice for the broker. Both take the chunk's
 * stamp from the same helper, so the topic's last part equals the notice's "chunk" field.
 */
#include "tools/devserver/level2_volumes.h"

#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace hv::devserver {

namespace {

std::tm utc(tk::TimePoint t) {
  // Floors rather than truncates, so times before the epoch also land on the second at or below
  // them.
  const std::time_t s = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  gmtime_r(&s, &tm);
  return tm;
}

// The listed name without its volume number: "YYYYMMDD-HHMMSS-seq-K".
std::string stampOf(const std::string& name) {
  const auto dash = name.find('-');
  // Cuts at the first dash only: "12-A-B" becomes "A-B", and a name without a dash is returned
  // whole.
  return dash == std::string::npos ? name : name.substr(dash + 1);
}

}  // namespace

std::string ReleasedChunk::topic() const { return "V2/NEXRAD/CHUNK/" + site + "/" + stampOf(name); }

std::string ReleasedChunk::noticeJson() const {
  const std::tm tm = utc(releasedAt);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(releasedAt.time_since_epoch()).count() % 1000;
  // The remainder is negative before the epoch; adding 1000 agrees with the floored seconds, so -1
  // ms prints as second 59 and .999.
  const std::string cachedAt = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                                           tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms < 0 ? ms + 1000 : ms);
  nlohmann::json j = {{"site", site},
                      {"url", url},
                      {"chunk", stampOf(name)},
                      {"type", std::string(1, type)},
                      {"bytes", bytes},
                      {"volume", volume},
                      {"cached_at", cachedAt},
                      {"l2_version", l2Version}};
  return j.dump();
}

}  // namespace hv::devserver
