#pragma once
// Stand-in until the alerts-console work lands; it keeps these operations. Holds the alerts it
// is handed: no feed, no timers, no network.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/data/gps/device_location.h"
#include "app/models/alerts/alert.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SavedLocations;
class HvSettings;

// One alert with the saved place it was found for (none for the device position).
struct ScopedAlert {
  HvAlert alert;
  std::optional<std::int64_t> placeId;
  std::optional<std::string> placeLabel;
};

class AlertsConsole {
 public:
  AlertsConsole(HvDeviceLocation&, SavedLocations&) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  tk::Task<void> start() { co_return; }
  tk::Task<void> refresh() { co_return; }
  // Ranked by the caller that sets them.
  std::vector<ScopedAlert> all() const { return alerts_; }
  void setAll(std::vector<ScopedAlert> alerts) {
    alerts_ = std::move(alerts);
    notifier_.notify();
  }
  int warningCount() const {
    int n = 0;
    for (const auto& a : alerts_) n += (!scope_ || a.placeId == scope_) && a.alert.isWarning();
    return n;
  }
  void setScope(std::optional<std::int64_t> placeId) {
    scope_ = placeId;
    notifier_.notify();
  }
  const std::optional<std::int64_t>& scope() const { return scope_; }
  void open(const ScopedAlert& a) {
    selected_ = a.alert.id;
    notifier_.notify();
  }
  void openById(std::int64_t id) {
    scope_.reset();
    selected_ = id;
    notifier_.notify();
  }
  const std::optional<std::int64_t>& selected() const { return selected_; }
  void dispose() {}

 private:
  std::vector<ScopedAlert> alerts_;
  std::optional<std::int64_t> scope_;
  std::optional<std::int64_t> selected_;
  tk::Notifier notifier_;
};

class AlertArrivals {
 public:
  AlertArrivals(AlertsConsole&, HvSettings&) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  void start() {}
  void markOpened(std::int64_t id) { opened.push_back(id); }
  std::vector<std::int64_t> opened;
  void dispose() {}

 private:
  tk::Notifier notifier_;
};

}  // namespace hv
