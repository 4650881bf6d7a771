#pragma once
// Current conditions kept current: for every saved place (place cards, details, the tray) and
// for where the device is (the conditions screen). Each service has at most one request or batch
// in flight; a newer one cancels the older and a cancelled reply is ignored. UI thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/api/api.h"
#include "app/models/places/saved_location.h"
#include "app/models/weather/conditions.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SavedLocations;
class MyLocation;

class ConditionsConsole {
 public:
  static constexpr std::chrono::seconds kPeriod{300};
  static constexpr std::chrono::seconds kRecent{60};
  static constexpr std::chrono::seconds kShownFor{7200};

  explicit ConditionsConsole(SavedLocations& places, tk::Clock& clock = tk::Clock::system(),
                             std::string apiBase = HvApi::defaultBaseAddress());
  ~ConditionsConsole();
  ConditionsConsole(const ConditionsConsole&) = delete;
  ConditionsConsole& operator=(const ConditionsConsole&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  // Set by the root state while the desktop shell shows conditions all the time: stop() is then
  // ignored.
  bool keepRunning = false;
  tk::Task<void> start();
  void stop();
  // Running while its periodic refresh exists.
  bool running() const { return timer_.active(); }
  tk::Task<void> refresh();
  // None when there is none or its observation is more than two hours old.
  std::optional<HvConditions> conditionsFor(std::int64_t placeId) const;
  std::optional<tk::TimePoint> lastRefresh() const { return lastRefresh_; }
  tk::TimePoint now() const { return clock_.now(); }
  // An entry as a refresh stores it, for the views' tests that need a reading without a backend.
  void putReading(std::int64_t placeId, HvConditions reading);
  void dispose();

 private:
  void onPlacesChanged();
  void notify();

  SavedLocations& places_;
  tk::Clock& clock_;
  HvApi api_;
  std::map<std::int64_t, HvConditions> entries_;
  std::optional<tk::TimePoint> lastRefresh_;
  std::optional<tk::CancelToken> batch_;
  tk::Timer timer_;
  bool disposed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Subscription placesSub_;
  tk::Notifier notifier_;
};

class HereConditions {
 public:
  static constexpr std::chrono::seconds kPeriod{300};

  explicit HereConditions(MyLocation& myLocation, tk::Clock& clock = tk::Clock::system(),
                          std::string apiBase = HvApi::defaultBaseAddress());
  ~HereConditions();
  HereConditions(const HereConditions&) = delete;
  HereConditions& operator=(const HereConditions&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  std::optional<HvLatLng> place() const;
  // The device place itself ("My location"), none before a position or while sharing is off.
  const std::optional<SavedLocation>& devicePlace() const;
  const std::optional<HvConditions>& conditions() const { return conditions_; }
  bool loading() const { return loading_; }
  bool failed() const { return failed_; }
  std::optional<tk::TimePoint> lastFetch() const { return lastFetch_; }
  bool fetchedOnce() const { return lastFetch_.has_value() || loading_; }
  bool visiting() const { return visiting_; }
  tk::TimePoint now() const { return clock_.now(); }

  void visit();
  void leave();
  tk::Task<void> fetch();
  void dispose();

 private:
  void schedule();
  void onPlaceChanged();
  void notify();

  MyLocation& myLocation_;
  tk::Clock& clock_;
  HvApi api_;
  std::optional<HvConditions> conditions_;
  bool loading_ = false, failed_ = false, visiting_ = false, disposed_ = false;
  std::optional<tk::TimePoint> lastFetch_;
  std::optional<tk::CancelToken> request_;
  tk::Timer timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Subscription placeSub_;
  tk::Notifier notifier_;
};

}  // namespace hv
