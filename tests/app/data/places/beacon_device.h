#pragma once
// What the beacon finds on a device that shares its location: a location service that answers
// with its reading, and the settings and push identity of an earlier anonymous registration
// ("stale-device", push token "push-token").
#include "app/data/beacon/beacon.h"
#include "app/data/settings/settings.h"

namespace hv::testing {

class FakeLocation final : public HvLocationService {
 public:
  bool always = true;
  HvLocationReading reading;
  bool fail = false;
  bool allowedAlways() override { return always; }
  tk::Task<tk::Result<HvLocationReading>> current(tk::Duration) override {
    if (fail) co_return tk::Error{tk::ErrorKind::TimedOut, "no fix"};
    co_return reading;
  }
};

inline void seedSharingDevice(tk::PreferenceStore& prefs, tk::Clock& clock, FakeLocation& location) {
  HvSettings settings(&prefs, clock);
  settings.load();
  settings.setLocationSharing();
  prefs.setString(HvBeaconTask::kDeviceIdKey, "stale-device");
  prefs.setString(HvBeaconTask::kPushTokenKey, "push-token");
  prefs.setString(HvBeaconTask::kRegistrationPrefsKey, R"({"types":[]})");
  location.reading = {{35.2, -97.4}, 12, std::nullopt, std::nullopt, clock.now()};
}

}  // namespace hv::testing
