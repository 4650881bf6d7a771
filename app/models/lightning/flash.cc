#include "app/models/lightning/flash.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/models/local_time.h"

namespace hv {

namespace {

constexpr double kSmallEnergy = 2e-15, kLargeEnergy = 2e-12;

}  // namespace

double HvFlash::sizePx() const {
  if (!energy || !std::isfinite(*energy) || *energy <= 0) return 14;
  static const double lo = std::log10(kSmallEnergy), hi = std::log10(kLargeEnergy);
  const double t = std::clamp((std::log10(*energy) - lo) / (hi - lo), 0.0, 1.0);
  return 11 + 15 * t;
}

std::string HvFlash::idOf(long long ms, double lat, double lon) { return fmt::format("{}:{:.4f}:{:.4f}", ms, lat, lon); }

FlashKey HvFlash::keyOf(std::string_view id) {
  FlashKey key;
  std::int64_t* parts[] = {&key.ms, &key.lat4, &key.lon4};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? id.find(':', start) : id.size();
    if (end == std::string_view::npos) break;
    const std::string_view part = id.substr(start, end - start);
    const bool negative = !part.empty() && part.front() == '-';
    std::int64_t value = 0;
    for (char c : part) {
      if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
    }
    *parts[i] = negative ? -value : value;
    if (negative && value == 0) key.negativeZero |= static_cast<std::uint8_t>(1u << i);
    start = end + 1;
  }
  return key;
}

HvFlash HvFlash::at(long long ms, HvLatLng position, std::optional<double> energy) {
  HvFlash f;
  f.id = idOf(ms, position.latitude, position.longitude);
  f.key = keyOf(f.id);
  f.position = position;
  f.time = tk::TimePoint(std::chrono::milliseconds(ms));
  f.heardTime = f.time;
  f.energy = energy;
  return f;
}

FlashHistory FlashHistory::fromJson(const nlohmann::json& reply, tk::TimePoint now) {
  FlashHistory out;
  const bool truncated = reply.is_object() && reply.value("truncated", nlohmann::json()).is_boolean() &&
                         reply["truncated"].get<bool>();
  if (reply.is_object()) {
    auto rows = reply.find("flashes");
    if (rows != reply.end() && rows->is_array()) {
      out.flashes.reserve(rows->size());
      for (const auto& row : *rows) {
        if (!row.is_array() || row.size() < 3 || !row[0].is_number() || !row[1].is_number() || !row[2].is_number()) {
          continue;
        }
        const double msReal = row[0].get<double>();
        // An integer millisecond count far outside any calendar cannot be an instant.
        if (!std::isfinite(msReal) || std::fabs(msReal) > 1e15) continue;
        const long long ms = row[0].is_number_integer() ? row[0].get<long long>() : static_cast<long long>(msReal);
        std::optional<double> energy;
        if (row.size() > 3 && row[3].is_number()) {
          const double e = row[3].get<double>();
          if (std::isfinite(e)) energy = e;
        }
        out.flashes.push_back(HvFlash::at(ms, {row[1].get<double>(), row[2].get<double>()}, energy));
      }
    }
  }
  if (truncated && !out.flashes.empty()) {
    out.since = out.flashes.front().time;
    return out;
  }
  if (reply.is_object()) {
    auto since = reply.find("since");
    if (since != reply.end() && since->is_string()) {
      if (auto t = parseIso8601(since->get<std::string>())) {
        out.since = *t;
        return out;
      }
    }
  }
  out.since = now - std::chrono::seconds(4200);
  return out;
}

}  // namespace hv
