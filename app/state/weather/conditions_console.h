#pragma once
// Stand-in until the weather-feeds work lands the conditions services; they keep these
// operations. No readings are fetched: the console only knows whether it runs.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SavedLocations;
class MyLocation;

// A place's current conditions, as the tray and screens read them.
struct HvConditions {
  std::optional<std::string> temperatureShort;
  std::optional<std::string> sky;
  std::optional<std::string> windLine;
};

class ConditionsConsole {
 public:
  explicit ConditionsConsole(SavedLocations&) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  bool keepRunning = false;
  tk::Task<void> start() {
    running_ = true;
    co_return;
  }
  void stop() {
    if (!keepRunning) running_ = false;
  }
  // Running while its periodic refresh exists.
  bool running() const { return running_; }
  tk::Task<void> refresh() { co_return; }
  std::optional<HvConditions> conditionsFor(std::int64_t placeId) const {
    auto it = readings_.find(placeId);
    if (it == readings_.end()) return std::nullopt;
    return it->second;
  }
  // Stand-in only: the readings a fetch would have brought.
  void putReading(std::int64_t placeId, HvConditions reading) {
    readings_[placeId] = std::move(reading);
    notifier_.notify();
  }
  void dispose() {
    keepRunning = false;
    running_ = false;
  }

 private:
  bool running_ = false;
  std::map<std::int64_t, HvConditions> readings_;
  tk::Notifier notifier_;
};

class HereConditions {
 public:
  explicit HereConditions(MyLocation&) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  bool fetchedOnce() const { return fetched_; }
  tk::Task<void> fetch() {
    fetched_ = true;
    co_return;
  }
  void dispose() {}

 private:
  bool fetched_ = false;
  tk::Notifier notifier_;
};

}  // namespace hv
