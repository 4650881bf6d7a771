#pragma once
// The state of the places screens: the open place, the filter, editing and dragging, and the
// two-step confirmation of a removal; with the summary lines those screens show.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/data/places/saved_locations.h"
#include "app/models/weather/conditions.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class LocationsConsole {
 public:
  static constexpr tk::Duration kConfirmWindow{3200};

  // What the console reads of the alerts and conditions consoles: whether a place has an alert
  // now, a place's current conditions, and their change notices (the console notifies whenever
  // they do).
  struct Feeds {
    std::function<bool(const SavedLocation&)> hasAlerts;
    std::vector<std::function<tk::Subscription(std::function<void()>)>> changes;
    std::function<std::optional<HvConditions>(std::int64_t)> conditions;
  };

  LocationsConsole(SavedLocations& places, Feeds feeds, tk::Clock& clock = tk::Clock::system());
  ~LocationsConsole() { dispose(); }
  LocationsConsole(const LocationsConsole&) = delete;
  LocationsConsole& operator=(const LocationsConsole&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  const std::vector<SavedLocation>& items() const { return places_.items(); }
  std::vector<SavedLocation> visible() const;
  std::string countLine() const;
  std::optional<SavedLocation> selected() const;
  std::optional<SavedLocation> selectedOrPrimary() const;
  std::optional<std::int64_t> selectedId() const { return selectedId_; }
  bool editing() const { return editing_; }
  const std::string& query() const { return query_; }
  // One pending removal for the console: the screens show it on the open place's detail.
  bool removeArmed() const { return removeArmed_; }
  std::optional<std::int64_t> draggingId() const { return draggingId_; }

  void open(std::int64_t id);
  void close();
  void toggleEditing();
  void setQuery(std::string text);
  void startDrag(std::int64_t id);
  void endDrag();
  void dropOn(std::int64_t targetId);
  // False while it only arms the confirmation; true when it removes.
  bool remove(std::int64_t id);
  // The phone's edit mode removes at one tap, with no confirmation.
  void removeNow(std::int64_t id);
  void setRadius(std::int64_t id, int miles) { places_.setRadius(id, miles); }
  void setPrimary(std::int64_t id) { places_.setPrimary(id); }
  // The place's current conditions, or none.
  std::optional<HvConditions> conditionsFor(std::int64_t id) const {
    return feeds_.conditions ? feeds_.conditions(id) : std::nullopt;
  }
  std::string awayLine(const SavedLocation& place) const;
  void dispose();

 private:
  void disarm();
  void onPlacesChanged();

  SavedLocations& places_;
  Feeds feeds_;
  tk::Clock& clock_;
  std::optional<std::int64_t> selectedId_;
  bool editing_ = false;
  std::string query_;
  bool removeArmed_ = false;
  std::optional<std::int64_t> draggingId_;
  tk::Timer disarmTimer_;
  std::vector<tk::Subscription> subscriptions_;
  tk::Notifier notifier_;
};

}  // namespace hv
