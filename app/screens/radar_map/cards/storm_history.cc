#include "app/screens/radar_map/cards/storm_history.h"

namespace hv {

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
