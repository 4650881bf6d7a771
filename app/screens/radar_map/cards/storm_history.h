#pragma once
// The one history request a storm card keeps in flight.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "app/data/api/api.h"
#include "app/models/storms/storm_scan.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/task.h"

namespace hv {

// One request at a time: asking for another storm cancels the one in flight, and a reply counts
// only while it is still the storm asked for. Destroying the loader cancels it too.
class StormHistoryLoader {
 public:
  using Points = std::vector<HvStormHistoryPoint>;
  StormHistoryLoader(HvApi& api, std::function<void()> changed) : api_(api), changed_(std::move(changed)) {}
  ~StormHistoryLoader() { token_.cancel(); }
  StormHistoryLoader(const StormHistoryLoader&) = delete;
  StormHistoryLoader& operator=(const StormHistoryLoader&) = delete;

  // The same id keeps what is loaded (a newer copy of the cell); another clears and loads again.
  void show(std::int64_t stormId);
  std::optional<std::int64_t> stormId() const { return id_; }
  // None while loading or after a failure.
  const std::optional<Points>& points() const { return points_; }
  // Shown only from two points on.
  bool shown() const { return points_ && points_->size() >= 2; }
  bool loading() const { return loading_.valid() && !loading_.done(); }

 private:
  static tk::Task<> load(StormHistoryLoader* self, std::int64_t id, tk::CancelToken token);
  HvApi& api_;
  std::function<void()> changed_;
  std::optional<std::int64_t> id_;
  std::optional<Points> points_;
  tk::CancelToken token_;
  tk::Task<> loading_;
};

}  // namespace hv
