#pragma once
// Puts the signed-in spotter's own position on the live spotter map while they share it, and
// takes it off again: samples the device once a period, publishes when they moved 100 m or the
// last publication is ten minutes old, honours throttling, and stops on a refusal until the
// standing is read anew. A position is never left on the map by a race: a publication that
// lands after the beacon stopped being wanted, or after a withdrawal began, is withdrawn at
// once, and a withdrawal that did not get through is tried again.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/data/spotter/spotter_api.h"
#include "app/models/geo.h"
#include "app/models/spotter/spotter_records.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvAuth;
class HvDeviceLocation;

class HvSpotterBeacon {
 public:
  // The session's standing and a number that changes with every standing read.
  using StandingReader = std::function<std::pair<const HvSpotterStanding*, std::uint64_t>()>;
  struct Deps {
    HvAuth* auth = nullptr;
    HvDeviceLocation* device = nullptr;
    HvSpotterApi* api = nullptr;
    StandingReader standing;
    std::function<void()> refresh;
    tk::Duration period = std::chrono::seconds(60);
    bool pauseWithApp = false;
    tk::Clock* clock = nullptr;
  };
  explicit HvSpotterBeacon(Deps deps);
  // A beacon with nothing to publish from (views that show a session of given rights).
  explicit HvSpotterBeacon(bool pauseWithApp) { deps_.pauseWithApp = pauseWithApp; }
  ~HvSpotterBeacon();
  HvSpotterBeacon(const HvSpotterBeacon&) = delete;
  HvSpotterBeacon& operator=(const HvSpotterBeacon&) = delete;

  void start();
  void reconcile();
  void pause();
  void resume();
  // Waits for a publication in flight, then withdraws the position (when signed in).
  tk::Task<void> leaveMap();
  void dispose();

  bool wanted() const;
  bool pausesWithApp() const { return deps_.pauseWithApp; }
  bool paused() const { return paused_; }
  bool published() const { return published_; }
  bool running() const { return timer_.active(); }
  // A publication sent and its answer not yet in.
  bool publishing() const { return busy_; }
  // A DELETE in flight or still to be retried.
  bool withdrawing() const { return clearing_ > 0 || withdrawPending_; }

 private:
  tk::Task<void> tick();
  void startTask(tk::Task<void> task);
  tk::TimePoint now() const { return deps_.clock->now(); }

  Deps deps_;
  bool started_ = false, paused_ = false, busy_ = false, published_ = false;
  bool withdrawPending_ = false;  // a DELETE that did not get through
  int clearing_ = 0;
  std::optional<HvLatLng> lastPoint_;
  std::optional<tk::TimePoint> lastSentAt_, waitUntil_;
  bool refusal_ = false;
  std::uint64_t refusedStanding_ = 0;
  tk::Duration refusalWait_{0};
  std::uint64_t withdrawals_ = 0;
  std::optional<tk::Completion> tickDone_;
  tk::Timer timer_;
  std::vector<tk::Task<void>> tasks_;
};

}  // namespace hv
