#pragma once
// Stand-in until the chase-mode work lands; it keeps these operations. Chase mode stays off.
#include <functional>
#include <optional>

#include "app/data/spotter/spotter_session.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvSettings;

struct HvChaseCallbacks {
  std::function<bool()> signedIn;
  std::function<std::optional<HvSpotterStanding>()> standing;
  std::function<tk::Task<bool>(bool)> shareLocation;
  std::function<void(bool)> wakeLock;
  std::function<int()> deviceRadius;
  std::function<void(int)> setDeviceRadius;
  std::function<void(bool)> fastFixes;
};

class HvChaseMode {
 public:
  HvChaseMode(HvSettings&, HvChaseCallbacks callbacks) : callbacks_(std::move(callbacks)) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  tk::Task<void> load() { co_return; }
  // Re-arms the auto-off timer.
  void arm() {}
  tk::Task<void> retryPending() { co_return; }
  bool on() const { return false; }
  void dispose() {}

 private:
  HvChaseCallbacks callbacks_;
  tk::Notifier notifier_;
};

}  // namespace hv
