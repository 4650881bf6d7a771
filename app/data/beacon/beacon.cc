/*
 * Sends one position report per background run. beaconDispatcher() picks the task by name, and
 * HvBeaconTask::run() checks the settings and permission, settles on an identity, takes a fix,
 * derives the motion and calls the backend. The identity is either the signed-in session's access
 * token or an anonymous device id with its secret, registered first if need be. What must last
 * between runs is kept in the preference and secure stores.
 */
#include "app/data/beacon/beacon.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "app/data/api/api.h"
#include "app/data/push/push.h"
#include "app/models/places/saved_location.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

// About 6.5 km/h. Below this, run() drops the platform's heading and speed.
constexpr double kMovingMps = 1.8;
constexpr auto kFixLimit = std::chrono::seconds(45);
constexpr std::size_t kSecretLength = 64;

// A failed lookup and an absent entry look the same to the caller.
tk::Task<std::optional<std::string>> storedSecret(tk::SecureStore& secrets) {
  auto lookup = secrets.lookup(HvBeaconTask::kDeviceSecretKey);
  auto found = co_await lookup;
  if (!found || !*found) co_return std::nullopt;
  co_return (*found)->reveal();
}

// A failure is logged and not passed on, so registration continues with the secret in memory.
tk::Task<void> storeSecret(tk::SecureStore& secrets, std::string secret) {
  auto stored = secrets.store(HvBeaconTask::kDeviceSecretKey, tk::Secret(std::move(secret)));
  auto r = co_await stored;
  if (!r) tk::log::info("Beacon could not store the device secret: {}", r.error().describe());
}

bool acceptedRegistration(int status) { return status == 200 || status == 201; }

}  // namespace

tk::Task<tk::Result<HvLocationReading>> HvDesktopLocationService::current(tk::Duration) {
  co_return tk::Error{tk::ErrorKind::Unavailable, "No background location on the desktop."};
}

// Forgetting the sample outside Advance means that a later return to it starts without a previous
// fix, instead of measuring a track from an old one.
std::optional<HvMotion> beaconMotion(const HvFix& fix, std::optional<double> heading, std::optional<double> speed,
                                     const HvSettings& settings, HvMotionTracker& tracker) {
  if (settings.modeFor(SavedLocation::deviceId) == HvLocationMode::advance) return tracker.next(fix, heading, speed);
  tracker.forget();
  return std::nullopt;
}

// Gives up before minting anything unless both the push token and the registration preferences are
// stored.
tk::Task<std::optional<std::string>> HvBeaconTask::registerAnonymously(HvBeaconContext& ctx, std::string deviceId) {
  const auto pushToken = ctx.prefs.getString(kPushTokenKey);
  const auto prefsText = ctx.prefs.getString(kRegistrationPrefsKey);
  if (!pushToken || !prefsText) co_return std::nullopt;
  // With exceptions off, bad JSON gives a discarded value, which the object test below turns away.
  const auto registrationPrefs = nlohmann::json::parse(*prefsText, nullptr, false);
  if (!registrationPrefs.is_object()) co_return std::nullopt;

  auto s = storedSecret(ctx.secrets);
  auto secret = co_await s;
  // A secret of the wrong length is replaced like a missing one. The new one is stored before the
  // request, so a run cut short after the backend accepted it can still find it.
  if (!secret || secret->size() != kSecretLength) {
    secret = HvPush::mintDeviceSecret();
    auto st = storeSecret(ctx.secrets, *secret);
    co_await st;
  }
  HvApi api(ctx.apiBase, &ctx.clock);
  auto first = api.registerAnonymousDevice(deviceId, *secret, *pushToken, registrationPrefs);
  int status = co_await first;
  if (status == 403) {
    // The backend no longer knows this identity (or it was taken): start over once with a new one.
    deviceId = HvPush::mintDeviceId();
    secret = HvPush::mintDeviceSecret();
    // The id and the secret change together, and both are put in the stores before the second
    // request. A second 403 is not retried.
    ctx.prefs.setString(kDeviceIdKey, deviceId);
    auto st = storeSecret(ctx.secrets, *secret);
    co_await st;
    auto again = api.registerAnonymousDevice(deviceId, *secret, *pushToken, registrationPrefs);
    status = co_await again;
  }
  if (!acceptedRegistration(status)) co_return std::nullopt;
  // Set only after acceptance; from then on run() skips registration and goes straight to the
  // stored secret.
  ctx.prefs.setBool(kAnonymousKey, true);
  co_return deviceId;
}

// The local checks come first, so a run without sharing, device id or permission ends before any
// session or network work.
tk::Task<bool> HvBeaconTask::run(HvBeaconContext& ctx) {
  HvSettings settings(&ctx.prefs, ctx.clock);
  settings.load();
  if (!settings.locationSharing()) co_return false;
  auto deviceId = ctx.prefs.getString(kDeviceIdKey);
  if (!deviceId || !ctx.location.allowedAlways()) co_return false;

  auto readSession = HvBackgroundSession::read(ctx.secrets, ctx.prefs, ctx.clock, ctx.oidc);
  const auto session = co_await readSession;
  std::optional<std::string> secret;
  if (!session.accessToken) {
    // An unanswered session check does not show that the user is signed out, so the run ends
    // rather than turn anonymous.
    if (session.state == HvBackgroundSessionState::unanswered) co_return false;
    // An unset flag counts as not anonymous, the same as false.
    if (ctx.prefs.getBool(kAnonymousKey) != true) {
      if (session.state != HvBackgroundSessionState::ended) co_return false;
      auto reach = HvReachTask::run(ctx.secrets, ctx.prefs, ctx.clock, ctx.showReminder, false, ctx.oidc);
      co_await reach;
      auto reg = registerAnonymously(ctx, *deviceId);
      // Registration may have minted a new id, and the report below must use the one it returns.
      deviceId = co_await reg;
      if (!deviceId) co_return false;
    }
    // Read after registration, which may have replaced the secret.
    auto s = storedSecret(ctx.secrets);
    secret = co_await s;
    if (!secret) co_return false;
  }

  try {
    auto locate = ctx.location.current(kFixLimit);
    auto reading = co_await locate;
    if (!reading) throw std::runtime_error(reading.error().describe());
    // An unknown speed counts as standing still. At 1.2 m/s with heading 90 both values are
    // dropped; at 5 m/s both are kept.
    const bool moving = reading->speedMps && *reading->speedMps >= kMovingMps;
    const auto heading = moving ? reading->headingDeg : std::nullopt;
    const auto speed = moving ? reading->speedMps : std::nullopt;
    const HvFix fix{reading->point, reading->accuracyM, reading->at};
    HvMotionTracker tracker(ctx.prefs);
    // In Advance this may store the fix before the report is sent, so a failed report can still
    // leave the sample for the next run.
    const auto motion = beaconMotion(fix, heading, speed, settings, tracker);
    HvApi api(ctx.apiBase, &ctx.clock);
    const double accuracy = reading->accuracyM;
    if (!session.accessToken) {
      auto report = api.reportAnonymousPosition(*deviceId, *secret, motion, accuracy, fix.point.latitude,
                                                fix.point.longitude);
      // Awaited inside the try block, so an exception from the request is logged here too.
      co_return co_await report;
    }
    auto report =
        api.reportPosition(*session.accessToken, *deviceId, motion, accuracy, fix.point.latitude, fix.point.longitude);
    co_return co_await report;
  } catch (const std::exception& e) {
    tk::log::info("Beacon run failed: {}", e.what());
  }
  co_return false;
}

tk::Task<bool> beaconDispatcher(std::string name, HvBeaconContext& ctx) {
  try {
    if (name == kReachTaskName) {
      auto reach = HvReachTask::run(ctx.secrets, ctx.prefs, ctx.clock, ctx.showReminder);
      co_await reach;
    } else if (name == HvBeaconTask::kName) {
      auto beacon = HvBeaconTask::run(ctx);
      co_await beacon;
    }
  } catch (const std::exception& e) {
    tk::log::info("Beacon task threw: {}", e.what());
  }
  co_return true;
}

}  // namespace hv
