#pragma once
// Push registration. On the desktop nothing registers with a push service; what is here mints
// the anonymous device identity that the position reports carry.
#include <string>

namespace hv {

struct HvPush {
  // 16 bytes from the secure random source as 32 lower-case hex characters; stores nothing.
  static std::string mintDeviceId();
  // 32 bytes as 64 lower-case hex characters; stores nothing.
  static std::string mintDeviceSecret();
};

}  // namespace hv
