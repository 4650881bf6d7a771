#pragma once
// Stand-in until the radar console work lands the map menu model; it keeps these operations.
// The defaults stay: nothing is read from the store.
#include "toolkit/runtime/notifier.h"

namespace hv {

enum class HvMenuDrawerSide { left, right };

class HvMapMenu {
 public:
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  void load() {}
  HvMenuDrawerSide drawerSide() const { return HvMenuDrawerSide::left; }
  void dispose() {}

 private:
  tk::Notifier notifier_;
};

}  // namespace hv
