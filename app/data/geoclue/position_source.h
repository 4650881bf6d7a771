#pragma once
// One position fix for the place search, from whatever the desktop offers. What stands in the way
// comes back as a kind, so the caller can say which sentence fits.
#include <chrono>
#include <optional>
#include <string>

#include "app/models/geo.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/task.h"

namespace hv {

struct PositionFix {
  enum class Kind {
    fix,          // `point` holds the position
    switchedOff,  // no location service, or location is off on this device
    blocked,      // the service's own configuration refuses this application
    declined,     // the user refused at the prompt
    failed,       // time-out or any other error (`error` says what)
  } kind = Kind::failed;
  std::optional<HvLatLng> point;
  std::string error;
};

class PositionSource {
 public:
  virtual ~PositionSource() = default;
  // One fix at medium accuracy, given up after `limit`.
  virtual tk::Task<PositionFix> currentPosition(std::chrono::milliseconds limit, tk::CancelToken token) = 0;
};

}  // namespace hv
