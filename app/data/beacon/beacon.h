#pragma once
// The background position beacon: when a platform scheduler runs it, one position from the
// platform location service goes to the backend with the course and speed worked out for it.
// Nothing on the desktop schedules it; the running application's position comes from the GPS
// receiver instead.
#include <optional>
#include <string>

#include "app/data/account/background_session.h"
#include "app/data/settings/settings.h"
#include "app/data/beacon/motion_tracker.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace hv {

struct HvLocationReading {
  HvLatLng point;
  double accuracyM = 0;
  std::optional<double> headingDeg;
  std::optional<double> speedMps;
  tk::TimePoint at;
};

// The platform's location service, as a background task sees it.
class HvLocationService {
 public:
  virtual ~HvLocationService() = default;
  // Whether access is granted at all times, not only while the application is in use.
  virtual bool allowedAlways() = 0;
  // One position at medium accuracy, no distance filter, within the time limit.
  virtual tk::Task<tk::Result<HvLocationReading>> current(tk::Duration timeLimit) = 0;
};

// The desktop grants no location access to background work.
class HvDesktopLocationService final : public HvLocationService {
 public:
  bool allowedAlways() override { return false; }
  tk::Task<tk::Result<HvLocationReading>> current(tk::Duration timeLimit) override;
};

// What a background run is given; every run builds its settings, client and tracker afresh.
struct HvBeaconContext {
  tk::PreferenceStore& prefs;
  tk::SecureStore& secrets;
  tk::Clock& clock;
  HvLocationService& location;
  std::string apiBase;
  HvReach::Show showReminder;
  OidcConfig oidc = OidcConfig::fromBuild();
};

// The tracker's motion while the device place is in Advance; otherwise the stored sample goes.
std::optional<HvMotion> beaconMotion(const HvFix& fix, std::optional<double> heading, std::optional<double> speed,
                                     const HvSettings& settings, HvMotionTracker& tracker);

struct HvBeaconTask {
  static constexpr const char* kName = "hv.beacon.position";
  static constexpr const char* kDeviceIdKey = "hv.push.device_id";
  static constexpr const char* kDeviceSecretKey = "hv.push.device_secret";
  static constexpr const char* kAnonymousKey = "hv.push.anonymous";
  static constexpr const char* kPushTokenKey = "hv.push.fcm_token";
  static constexpr const char* kRegistrationPrefsKey = "hv.push.registration_prefs";

  // True when a position was reported.
  static tk::Task<bool> run(HvBeaconContext& ctx);
  // Registers the device anonymously, minting a new identity once when the backend refuses the
  // one stored; the device id in use, or none.
  static tk::Task<std::optional<std::string>> registerAnonymously(HvBeaconContext& ctx, std::string deviceId);
};

inline constexpr const char* kReachTaskName = "hv.reach.reminders";

// What the scheduler calls for each task name. Always reports success: a failed or unknown
// task is not the scheduler's to retry.
tk::Task<bool> beaconDispatcher(std::string name, HvBeaconContext& ctx);

}  // namespace hv
