#pragma once
// Stand-in until the saved-places work [J] lands in app/data/places; it keeps these operations.
// Holds a list in memory: nothing is stored and nothing reaches the account.
#include <optional>
#include <string>
#include <vector>

#include "app/models/geo.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

struct SavedLocation {
  int id = 0;
  std::string chipLabel;
  HvLatLng point;
  int radiusMi = 8;
  std::optional<int> remoteId;
};

class SavedLocations {
 public:
  static constexpr int deviceId = -2147483647;
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  tk::Task<void> load() {
    loaded_ = true;
    co_return;
  }
  bool loaded() const { return loaded_; }
  tk::Task<void> syncNow() { co_return; }
  // Account copies leave; the places on this device stay.
  tk::Task<void> dropAccountCopies() {
    for (auto& p : list_) p.remoteId.reset();
    co_return;
  }
  const std::vector<SavedLocation>& all() const { return list_; }
  std::optional<SavedLocation> primary() const {
    if (list_.empty()) return std::nullopt;
    return list_.front();
  }
  int deviceRadiusMi() const { return deviceRadius_; }
  void setRadius(int id, int miles) {
    if (id == deviceId) deviceRadius_ = miles;
    notifier_.notify();
  }
  void replace(std::vector<SavedLocation> list) {
    list_ = std::move(list);
    notifier_.notify();
  }
  void dispose() {}

 private:
  std::vector<SavedLocation> list_;
  int deviceRadius_ = 8;
  bool loaded_ = false;
  tk::Notifier notifier_;
};

}  // namespace hv
