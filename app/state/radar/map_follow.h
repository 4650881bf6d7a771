#pragma once
// The map's "follow my location" switch: it watches the device position only while engaged and
// not paused, and turns refusals and waiting reasons into one notice for the screen to show once.
#include <optional>
#include <string>

#include "app/data/gps/device_location.h"
#include "app/data/gps/serial_gps.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class MapFollow {
 public:
  // The receiver's own changes (stopping, failing, going silent) change the waiting reason
  // without a new fix, so it is heard too.
  explicit MapFollow(HvDeviceLocation& device, HvSerialGps* receiver = nullptr);
  ~MapFollow() { dispose(); }
  MapFollow(const MapFollow&) = delete;
  MapFollow& operator=(const MapFollow&) = delete;
  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  tk::Task<std::optional<HvWatchRefusal>> engage();
  void disengage();
  tk::Task<void> toggle();
  bool engaged() const { return engaged_; }
  bool starting() const { return starting_; }
  bool paused() const { return paused_; }
  bool waiting() const { return engaged_ && !device_.point(); }
  const std::optional<HvWatchRefusal>& refusal() const { return refusal_; }
  std::optional<std::string> takeNotice();
  void pause();
  tk::Task<void> resume();
  void dispose();

 private:
  void onDevice();
  void refuse(HvWatchRefusal refusal);
  void notify() {
    if (!disposed_) notifier_.notify();
  }

  HvDeviceLocation& device_;
  bool engaged_ = false, starting_ = false, paused_ = false, disposed_ = false;
  std::optional<std::string> notice_;
  std::optional<HvWatchRefusal> refusal_;
  std::optional<std::string> lastReason_;
  tk::Subscription deviceSub_, receiverSub_;
  tk::Notifier notifier_;
};

}  // namespace hv
