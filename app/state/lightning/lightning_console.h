#pragma once
// Stand-in until the lightning-console work lands; it keeps these operations. No feed runs.
#include "toolkit/runtime/notifier.h"

namespace hv {

class SavedLocations;
class MyLocation;

class LightningConsole {
 public:
  LightningConsole(SavedLocations&, MyLocation&) {}
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  void pause() { paused_ = true; }
  void resume() { paused_ = false; }
  bool paused() const { return paused_; }
  void dispose() {}

 private:
  bool paused_ = false;
  tk::Notifier notifier_;
};

}  // namespace hv
