#pragma once
// The radar loop's state as the console reports it and both looks' transports read it.
#include <optional>

#include "toolkit/runtime/clock.h"

namespace hv {

struct RadarLoopStatus {
  bool playable = false;  // two frames or more
  bool open = false;      // the loop is showing
  bool playing = false;
  int index = 0;          // current frame
  int count = 0;          // frames
  int ready = 0;          // frames whose images are loaded
  int missing = 0;        // loaded frames the service had no tile of: scans it does not keep
  std::optional<tk::TimePoint> frameTime;  // of the current frame, with at least one frame
  bool atNewest = true;   // live, or on the last frame
  int spanMinutes = 0;    // first to last frame not missing, 0 with fewer than two
};

}  // namespace hv
