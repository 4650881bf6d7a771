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
        const double lat = row[1].get<double>(), lon = row[2].get<double>();
        HvFlash f;
        f.id = HvFlash::idOf(ms, lat, lon);
        f.position = {lat, lon};
        f.time = tk::TimePoint(std::chrono::milliseconds(ms));
        f.heardTime = f.time;
        if (row.size() > 3 && row[3].is_number()) {
          const double e = row[3].get<double>();
          if (std::isfinite(e)) f.energy = e;
        }
        out.flashes.push_back(std::move(f));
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
