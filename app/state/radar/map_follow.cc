/*
 * Runs the follow switch as a small state machine over the device's watch() and unwatch().
 * engage() and resume() take the watch, disengage(), pause() and dispose() give it up, and
 * onDevice() notices when the device ended it. Messages wait in notice_, where a newer one
 * replaces an unread one, until takeNotice() hands it out.
 */
#include "app/state/radar/map_follow.h"

namespace hv {

MapFollow::MapFollow(HvDeviceLocation& device, HvSerialGps* receiver) : device_(device) {
  deviceSub_ = device_.listen([this] { onDevice(); });
  if (receiver) receiverSub_ = receiver->listen([this] { onDevice(); });
}

void MapFollow::refuse(HvWatchRefusal refusal) {
  notice_ = std::string(message(refusal));
  refusal_ = refusal;
  notify();
}

tk::Task<std::optional<HvWatchRefusal>> MapFollow::engage() {
  if (engaged_ || starting_) co_return std::nullopt;
  // Set before notify(), so a listener that calls engage() again is turned away above.
  starting_ = true;
  notify();
  const auto refusal = device_.watch();
  starting_ = false;
  if (disposed_) co_return refusal;
  if (refusal) {
    refuse(*refusal);
    co_return refusal;
  }
  engaged_ = true;
  lastReason_ = device_.waitingReason();
  if (lastReason_) notice_ = lastReason_;
  notify();
  co_return std::nullopt;
}

void MapFollow::disengage() {
  if (!engaged_) return;
  engaged_ = false;
  lastReason_.reset();
  device_.unwatch();
  notify();
}

tk::Task<void> MapFollow::toggle() {
  if (engaged_) {
    disengage();
    co_return;
  }
  auto go = engage();
  co_await go;
}

std::optional<std::string> MapFollow::takeNotice() {
  auto out = std::move(notice_);
  // A moved-from optional still counts as holding a value, so without reset() the next call would
  // return a notice again.
  notice_.reset();
  refusal_.reset();
  return out;
}

void MapFollow::pause() {
  if (!engaged_ || paused_) return;
  paused_ = true;
  device_.unwatch();
}

tk::Task<void> MapFollow::resume() {
  if (!paused_) co_return;
  paused_ = false;
  // Switched off during the pause: the pause ends without a new watch.
  if (!engaged_) co_return;
  if (const auto refusal = device_.watch()) {
    engaged_ = false;
    refuse(*refusal);
  }
}

void MapFollow::onDevice() {
  if (!engaged_ || paused_ || disposed_) return;
  if (device_.watching()) {
    const auto reason = device_.waitingReason();
    // Only a changed reason makes a notice, so further device changes do not repeat one already
    // taken.
    if (reason != lastReason_) {
      lastReason_ = reason;
      if (reason) notice_ = reason;
    }
  } else {
    // The device dropped the watch itself.
    engaged_ = false;
    const auto& refusal = device_.lastRefusal();
    notice_ = refusal ? std::optional<std::string>(std::string(message(*refusal))) : std::nullopt;
    refusal_ = refusal;
    lastReason_.reset();
  }
  notify();
}

void MapFollow::dispose() {
  if (disposed_) return;
  disposed_ = true;
  deviceSub_.reset();
  receiverSub_.reset();
  if (engaged_ && !paused_) device_.unwatch();
}

}  // namespace hv
