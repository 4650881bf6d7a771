/*
 * Runs the beacon task against a loopback server and checks which identity it registers, what
 * position it reports and when it declines. Rig seeds a device that shares its location and sorts
 * the requests it receives into registrations and reports. HvBeaconTask::run() answers whether the
 * run succeeded, while beaconDispatcher() answers true even after a failure and leaves the reason
 * in the log.
 */
#include "app/data/beacon/beacon.h"

#include <gtest/gtest.h>

#include "app/data/account/reach.h"
#include "app/models/places/saved_location.h"
#include "tests/app/data/places/beacon_device.h"
#include "tests/support/loopback_server.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using testing::LoopbackServer;
using testing::reply;
using testing::requestBody;
using testing::requestMethod;
using testing::requestTarget;
using testing::run;

using testing::FakeLocation;

// A secure store that breaks outright, outside what the task guards.
class BrokenSecrets final : public tk::SecureStore {
 public:
  tk::Task<tk::Result<std::optional<tk::Secret>>> lookup(std::string, tk::CancelToken) override {
    throw std::runtime_error("keyring gone");
    // Not reached, but needed: it makes the function a coroutine. Without it the exception would
    // leave an ordinary call instead of coming from inside the task.
    co_return std::nullopt;
  }
  tk::Task<tk::Result<void>> store(std::string, tk::Secret, tk::CancelToken) override { co_return tk::Result<void>(); }
  tk::Task<tk::Result<void>> clear(std::string, tk::CancelToken) override { co_return tk::Result<void>(); }
};

struct Rig {
  tk::ManualClock clock;
  tk::MemoryPreferenceStore prefs;
  tk::MemorySecureStore secrets;
  FakeLocation location;
  LoopbackServer server;
  std::vector<std::string> registered;  // device ids, in order
  std::vector<std::string> reports;     // "<target> <body>"
  // Declared last because members are built in order of declaration, and the context takes the
  // stores, clock, location and server address from above.
  HvBeaconContext ctx{prefs, secrets, clock, location, server.base(), [](HvReachReminder) { return true; }};

  Rig() {
    testing::seedSharingDevice(prefs, clock, location);
    // The handler captures this, so a Rig has to stay where it was built and must not be copied or
    // moved.
    server.on("/notifications/anonymous/devices", [this](SoupServerMessage* msg) {
      const auto target = requestTarget(msg);
      if (requestMethod(msg) == "PUT") {
        const auto id = target.substr(target.rfind('/') + 1);
        registered.push_back(id);
        // Only the seeded id is refused, so a freshly minted one is accepted at its first try.
        reply(msg, id == "stale-device" ? 403 : 201, "{}");
      } else {
        reports.push_back(target + " " + requestBody(msg));
        reply(msg, 200, "{}");
      }
    });
  }
};

TEST(BeaconTask, AnAnonymousRefusalMintsANewIdentityOnceAndReports) {
  Rig rig;
  // Without this mark the run declines before it registers, as the third case of the next test
  // shows.
  HvReach::markSessionLost(rig.prefs, rig.clock.now());  // the session has ended
  EXPECT_TRUE(run(HvBeaconTask::run(rig.ctx)));

  ASSERT_EQ(rig.registered.size(), 2u);
  EXPECT_EQ(rig.registered[0], "stale-device");
  const auto minted = *rig.prefs.getString(HvBeaconTask::kDeviceIdKey);
  EXPECT_EQ(rig.registered[1], minted);
  EXPECT_EQ(minted.size(), 32u);
  EXPECT_EQ(minted.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(rig.prefs.getBool(HvBeaconTask::kAnonymousKey), true);
  // Two layers to check: the result tells whether the store answered, the optional inside it
  // whether a secret was there.
  const auto secret = run(rig.secrets.lookup(HvBeaconTask::kDeviceSecretKey));
  ASSERT_TRUE(secret && *secret);
  EXPECT_EQ((*secret)->reveal().size(), 64u);
  ASSERT_EQ(rig.reports.size(), 1u);
  EXPECT_TRUE(rig.reports[0].starts_with("/notifications/anonymous/devices/" + minted + "/position ")) << rig.reports[0];
  const auto body = nlohmann::json::parse(rig.reports[0].substr(rig.reports[0].find(' ') + 1));
  EXPECT_EQ(body["lat"], 35.2);
  EXPECT_EQ(body["accuracy_m"], 12.0);
  // The seeded reading leaves its optional values empty, and the key is then left out of the body
  // rather than sent as null.
  EXPECT_FALSE(body.contains("course_deg"));

  // A second refusal of the new identity is not retried again.
  rig.registered.clear();
  rig.prefs.setString(HvBeaconTask::kDeviceIdKey, "stale-device");
  // Unlike the handler in Rig this one refuses every id, so the minted replacement is turned down
  // too. Two requests in all mean one retry and no more.
  rig.server.on("/notifications/anonymous/devices", [&rig](SoupServerMessage* msg) {
    rig.registered.push_back(requestTarget(msg));
    reply(msg, 403, "{}");
  });
  EXPECT_FALSE(run(HvBeaconTask::registerAnonymously(rig.ctx, "stale-device")));
  EXPECT_EQ(rig.registered.size(), 2u);
}

TEST(BeaconTask, RefusesQuietlyWithoutWhatItNeeds) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> setUp;
  };
  // The third case changes nothing: the seeded device has an id but neither the anonymous flag nor
  // an ended session, and that alone stops the run. The fourth sets the flag but stores no secret
  // to go with it.
  const Case cases[] = {
      {"the desktop's location service", [](Rig& r) { r.location.always = false; }},
      {"no device id", [](Rig& r) { r.prefs.remove(HvBeaconTask::kDeviceIdKey); }},
      {"signed out, never registered, session not ended", [](Rig&) {}},
      {"registered but no secret", [](Rig& r) { r.prefs.setBool(HvBeaconTask::kAnonymousKey, true); }},
  };
  for (const auto& c : cases) {
    Rig rig;
    c.setUp(rig);
    EXPECT_FALSE(run(HvBeaconTask::run(rig.ctx))) << c.name;
    EXPECT_TRUE(rig.reports.empty()) << c.name;
  }
  HvDesktopLocationService desktop;
  EXPECT_FALSE(desktop.allowedAlways());
}

TEST(BeaconDispatcher, AnswersTrueForEveryNameAndLogsWhatWentWrong) {
  Rig rig;
  // With the flag and a secret in place the run gets as far as asking for the location, which then
  // fails with an error result and not an exception.
  rig.prefs.setBool(HvBeaconTask::kAnonymousKey, true);
  EXPECT_TRUE(run(rig.secrets.store(HvBeaconTask::kDeviceSecretKey, tk::Secret(std::string(64, 'a')))));
  rig.location.fail = true;
  tk::log::Capture log;
  EXPECT_TRUE(run(beaconDispatcher(HvBeaconTask::kName, rig.ctx)));
  EXPECT_TRUE(log.contains("Beacon run failed: ")) << log.text();
  EXPECT_TRUE(run(beaconDispatcher("hv.unknown", rig.ctx)));
  EXPECT_TRUE(run(beaconDispatcher(kReachTaskName, rig.ctx)));

  // Here the secret lookup throws. The dispatcher still answers true, and the log tells the two
  // kinds apart: "failed" for an error result, "threw" for an exception.
  BrokenSecrets broken;
  HvBeaconContext ctx{rig.prefs, broken, rig.clock, rig.location, rig.server.base(), [](HvReachReminder) { return true; }};
  EXPECT_TRUE(run(beaconDispatcher(HvBeaconTask::kName, ctx)));
  EXPECT_TRUE(log.contains("Beacon task threw: keyring gone")) << log.text();
  EXPECT_TRUE(rig.reports.empty());
}

}  // namespace
}  // namespace hv
