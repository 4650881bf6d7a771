#include "app/screens/radar_map/cards/storm_history.h"

#include <chrono>

namespace hv {

HistoryBins binHistory(const std::vector<HvStormHistoryPoint>& points, std::string_view kind, tk::TimePoint now) {
  HistoryBins bins{};
  for (const auto& p : points) {
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - p.validTime).count();
    if (age < 0 || age > 3'600'000) continue;
    const auto index = kHistoryBins - 1 - age / 120'000;
    if (index < 0 || index >= kHistoryBins) continue;
    const std::optional<double> v = kind == "Tornado" ? p.probTor
                                    : kind == "Severe" ? p.probSevere
                                    : kind == "Wind"   ? p.probWind
                                                       : p.probHail;
    if (!v) continue;
    auto& bin = bins[static_cast<std::size_t>(index)];
    if (!bin || *v > *bin) bin = v;
  }
  return bins;
}

void StormHistoryLoader::show(std::int64_t stormId) {
  // The same storm keeps its history, and a failed load waits for another storm.
  if (id_ == stormId) return;
  token_.cancel();
  token_ = tk::CancelToken();
  id_ = stormId;
  points_.reset();
  loading_ = load(this, stormId, token_);
  loading_.start();
}

tk::Task<> StormHistoryLoader::load(StormHistoryLoader* self, std::int64_t id, tk::CancelToken token) {
  auto pending = self->api_.stormHistory(id, token);
  auto answer = co_await pending;
  // A stale reply (cancelled, or for a storm no longer shown) is dropped.
  if (token.cancelled() || self->id_ != id) co_return;
  self->points_ = std::move(answer);
  if (self->changed_) self->changed_();
}

}  // namespace hv
