#pragma once
// Push registration. A Linux desktop has no push service: each pass completes at once and the
// beacon is off (the alert-feed work fills in the rest of the service); what is real here mints
// the anonymous device identity that position reports carry.
#include <string>

#include "toolkit/runtime/task.h"

namespace hv {

class HvPush {
 public:
  // 16 bytes from the secure random source as 32 lower-case hex characters; stores nothing.
  static std::string mintDeviceId();
  // 32 bytes as 64 lower-case hex characters; stores nothing.
  static std::string mintDeviceSecret();

  tk::Task<void> sync() { co_return; }
  tk::Task<bool> beacon() { co_return false; }
};

}  // namespace hv
