#pragma once
// The alert feed of the application: every 30 s it asks the backend for the alerts in force at
// each saved place and at the device's position, merges them into one list of alerts with the
// places they cover, keeps alerts that left the feed and have ended listed for an hour, and
// answers what the alert screens show. The arrivals and the desktop toasts listen to it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/data/api/api.h"
#include "app/data/places/saved_locations.h"
#include "app/models/alerts/alert.h"
#include "app/models/places/saved_location.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvDeviceLocation;

struct ScopedAlert {
  HvAlert alert;
  std::optional<SavedLocation> place;                  // none when fetched alone by id
  std::optional<std::set<std::int64_t>> covering;      // ids of every place whose sweep had it

  bool covers(std::int64_t placeId) const;
  ScopedAlert alsoCovering(std::int64_t placeId) const;
  std::optional<std::int64_t> placeId() const { return place ? std::optional(place->id) : std::nullopt; }
};

// Strict weak orders: the alert rank, and ended alerts by end (latest first, none last, then id).
bool rankBefore(const ScopedAlert& a, const ScopedAlert& b);
std::vector<ScopedAlert> ranked(std::vector<ScopedAlert> list);
bool endedBefore(const ScopedAlert& a, const ScopedAlert& b);

struct AlertGroup {
  AlertKind kind;
  std::vector<ScopedAlert> rows;
};

class AlertsConsole {
 public:
  static constexpr tk::Duration kPollEvery = std::chrono::seconds(30);
  static constexpr tk::Duration kTickEvery = std::chrono::seconds(20);
  static constexpr std::chrono::seconds kEndedFor{3600};

  // `device` may be null where no receiver exists. The console owns its own backend client.
  AlertsConsole(HvDeviceLocation* device, SavedLocations& places, std::string apiBase = HvApi::defaultBaseAddress(),
                tk::Clock& clock = tk::Clock::system());
  ~AlertsConsole();
  AlertsConsole(const AlertsConsole&) = delete;
  AlertsConsole& operator=(const AlertsConsole&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  tk::Task<void> start();
  // One sweep; a newer one makes this one's answers count for nothing.
  tk::Task<void> refresh();
  void dispose();
  bool disposed() const { return !*alive_; }
  // The application's time, which the console sweeps and ends alerts by.
  tk::Clock& clock() const { return clock_; }

  // Reading.
  std::vector<SavedLocation> watching() const;
  std::vector<ScopedAlert> all() const { return ranked(current_); }
  std::vector<ScopedAlert> scoped() const;
  std::vector<ScopedAlert> visible() const;
  std::vector<AlertGroup> groups() const;
  std::vector<ScopedAlert> expired() const;
  // Every alert that left the feed within the last hour, also one still in force elsewhere.
  std::vector<ScopedAlert> gone() const;
  std::optional<ScopedAlert> selected() const;
  int warningCount() const;
  // Warnings at every watched place, whatever place the list is narrowed to.
  int warningsInEffect() const;
  int countForScope(std::optional<std::int64_t> placeId) const;
  int countForKind(std::optional<AlertKind> kind) const;
  std::vector<ScopedAlert> alertsFor(std::int64_t placeId) const;
  const std::vector<ScopedAlert>& current() const { return current_; }
  const std::set<std::int64_t>& readIds() const { return readIds_; }
  bool stale() const { return stale_; }
  bool loaded() const { return loaded_; }
  std::optional<tk::TimePoint> updatedAt() const { return updatedAt_; }
  bool showEnded() const { return showEnded_; }
  std::optional<std::int64_t> scope() const { return scope_; }
  std::optional<AlertKind> kindFilter() const { return kind_; }
  std::optional<std::int64_t> selectedId() const { return selectedId_; }

  // Changing; each notifies once.
  void setScope(std::optional<std::int64_t> placeId);
  void setKind(std::optional<AlertKind> kind);
  void open(const ScopedAlert& alert);
  tk::Task<void> openById(std::int64_t id);
  void close();
  void toggleExpired();

 private:
  // An alert gone from every watched place. One still in force elsewhere (its area moved away)
  // waits here, asked after on each sweep, and counts as expired only once it has ended.
  struct Ended {
    tk::TimePoint goneAt;
    ScopedAlert scoped;
    bool over(tk::TimePoint now) const;
  };
  std::optional<SavedLocation> workOutHere();
  void placesChanged();
  void deviceChanged();
  const ScopedAlert* findKnown(std::int64_t id) const;
  // The latest record of each alert that left the feed and is not known to have ended.
  tk::Task<std::map<std::int64_t, HvAlert>> askAfterGone(const std::map<std::int64_t, std::size_t>& listed,
                                                         tk::TimePoint now);
  void notify() { notifier_.notify(); }

  HvDeviceLocation* device_;
  SavedLocations& places_;
  tk::Clock& clock_;
  // Shared with every sweep in flight, so a sweep outliving the console still has its client.
  std::shared_ptr<HvApi> api_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Notifier notifier_;
  tk::Subscription placesSub_, deviceSub_;
  tk::Timer poll_, tick_;
  std::optional<tk::CancelToken> sweepToken_;

  std::optional<std::int64_t> scope_;
  std::optional<AlertKind> kind_;
  std::optional<std::int64_t> selectedId_;
  bool showEnded_ = false;
  std::set<std::int64_t> readIds_;
  std::vector<ScopedAlert> current_;
  std::map<std::int64_t, Ended> ended_;
  std::optional<SavedLocation> here_;
  bool deviceAvailable_ = false;
  std::optional<tk::TimePoint> updatedAt_;
  bool stale_ = false;
  bool loaded_ = false;
  std::optional<ScopedAlert> fetched_;
};

}  // namespace hv
