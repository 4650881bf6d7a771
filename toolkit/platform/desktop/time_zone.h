#pragma once
// The local time zone of the desktop.
#include <cstdint>
#include <string>

#include "toolkit/engine/plugin_registry.h"

namespace tk::desktop {

class TimeZone : public engine::Plugin {
 public:
  static constexpr const char* kName = "time_zone";

  // The IANA name of the local zone ("America/Chicago"); "UTC" when it cannot be told.
  virtual std::string localZoneName() = 0;
  // Offset of local time from UTC at the given instant (seconds since the epoch), in seconds.
  virtual int32_t utcOffsetSeconds(int64_t unixSeconds) = 0;
};

}  // namespace tk::desktop
