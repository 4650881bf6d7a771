#pragma once
// Stand-in until the radar console work lands; it keeps this interface. Holds the current
// destination with its back history and the open requests; no feeds, no timers, no network.
#include <algorithm>
#include <deque>
#include <optional>

#include "app/models/destination.h"
#include "app/models/geo.h"
#include "app/models/settings/settings_values.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SavedLocations;

class RadarConsole {
 public:
  static constexpr std::size_t kHistory = 10;
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  HvDestination destination() const { return current_; }
  void go(HvDestination d) {
    setDestination(d);
    notifier_.notify();
  }
  bool canGoBack() const { return !history_.empty(); }
  bool goBack() {
    if (history_.empty()) {
      if (current_ == HvDestination::radarMap) return false;
      current_ = HvDestination::radarMap;
    } else {
      current_ = history_.back();
      history_.pop_back();
    }
    notifier_.notify();
    return true;
  }
  void showOnMap(HvLatLng point, int zoom = 9) {
    pendingCamera = std::make_pair(point, zoom);
    go(HvDestination::radarMap);
  }
  void openForecast() { forecastRequested = true, go(HvDestination::locations); }
  void openReceiverSettings() { receiverRequested = true, go(HvDestination::settings); }
  void openAccount() { accountRequested = true, go(HvDestination::settings); }

  tk::Task<void> open() { co_return; }
  void attachPlaces(SavedLocations& places) { places_ = &places; }
  void level2LoginChanged() {}
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  bool paused() const { return paused_; }
  void dispose() { disposed_ = true; }

  bool forecastRequested = false, receiverRequested = false, accountRequested = false;
  bool level2SignedIn = false;
  bool alertsFailed = false;
  std::optional<std::pair<HvLatLng, int>> pendingCamera;

 private:
  void setDestination(HvDestination d) {
    if (d == current_) return;
    history_.erase(std::remove(history_.begin(), history_.end(), d), history_.end());
    history_.push_back(current_);
    if (history_.size() > kHistory) history_.pop_front();
    current_ = d;
  }
  HvDestination current_ = HvDestination::radarMap;
  std::deque<HvDestination> history_;
  SavedLocations* places_ = nullptr;
  bool paused_ = false, disposed_ = false;
  tk::Notifier notifier_;
};

}  // namespace hv
