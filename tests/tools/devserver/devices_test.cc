// Anonymous device registration on the devserver, through the application's own API client and
// the background beacon that registers a device before reporting its position.
#include "tools/devserver/devices.h"

#include <gtest/gtest.h>

#include "app/data/account/reach.h"
#include "app/data/api/api.h"
#include "app/data/beacon/beacon.h"
#include "tests/app/data/places/beacon_device.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"

namespace hv::devserver {
namespace {

using testing::run;

// Sends a registration by hand, so that a case can break any one part of it. An empty secret
// leaves the x-device-secret header out altogether instead of sending it blank. When no answer
// comes the result is -1, which matches no expected status and so fails the comparison at the
// caller.
int put(const std::string& url, const std::string& secret, const std::string& body, tk::HttpMethod method = tk::HttpMethod::Put) {
  tk::HttpClient client;
  tk::HttpRequest r = tk::HttpRequest::get(url);
  r.method = method;
  if (!secret.empty()) r.header("x-device-secret", secret);
  r.body = body;
  r.contentType = "application/json";
  auto answer = run(client.send(std::move(r)));
  return answer ? answer->status : -1;
}

// The first call creates the record (201) and ties it to its secret. The same secret again updates
// it (200), while another secret is refused (403).
TEST(DevserverDevices, RegistersUnderTheFirstSecretAndRefusesAnother) {
  Devserver ds;
  HvApi api(ds.addresses().api);
  EXPECT_EQ(run(api.registerAnonymousDevice("dev-1", "s3cret", "push-a", {{"alerts", true}})), 201);
  EXPECT_EQ(run(api.registerAnonymousDevice("dev-1", "s3cret", "push-b", nlohmann::json::object())), 200);
  EXPECT_EQ(run(api.registerAnonymousDevice("dev-1", "other", "push-c", nlohmann::json::object())), 403);
  const AnonymousDevice* d = ds.anonymousDevices().device("dev-1");
  ASSERT_NE(d, nullptr);
  // These are the values of the second call: push-c from the refused one must not show, and the
  // refusal is not counted among the registrations.
  EXPECT_EQ(d->pushToken, "push-b");
  EXPECT_EQ(d->prefs, nlohmann::json::object());
  EXPECT_EQ(d->registrations, 2);
  // Positions under the same prefix still reach the places backend.
  EXPECT_TRUE(run(api.reportAnonymousPosition("dev-1", "s3cret", std::nullopt, 5, 41.5, -88.25)));
  ASSERT_EQ(ds.placesApi().positions().size(), 1u);
  EXPECT_EQ(ds.placesApi().positions()[0].deviceId, "dev-1");
}

TEST(DevserverDevices, RefusesBadIdsSecretsAndBodiesBeforeRecording) {
  Devserver ds;
  const std::string base = ds.addresses().api + "/notifications/anonymous/devices/";
  // Valid in each field, so a case that sends it can only be refused for its path, its method or
  // its missing secret.
  const std::string good = R"({"fcm_token":"t","platform":"android","enabled":true,"prefs":{}})";
  struct Case {
    std::string path, secret, body;
    tk::HttpMethod method;
    int status;
  } cases[] = {
      {"dev_1", "s", good, tk::HttpMethod::Put, 404},
      {"..", "s", good, tk::HttpMethod::Put, 404},
      {"a%2Fb", "s", good, tk::HttpMethod::Put, 404},
      {"a/b", "s", good, tk::HttpMethod::Put, 404},
      {std::string(65, 'a'), "s", good, tk::HttpMethod::Put, 404},
      {"", "s", good, tk::HttpMethod::Put, 404},
      {"dev-2", "s", good, tk::HttpMethod::Get, 405},
      {"dev-2", "", good, tk::HttpMethod::Put, 403},
      {"dev-2", "s", "not json", tk::HttpMethod::Put, 422},
      {"dev-2", "s", R"({"fcm_token":"","platform":"android","enabled":true,"prefs":{}})", tk::HttpMethod::Put, 422},
      {"dev-2", "s", R"({"fcm_token":"t","platform":"ios","enabled":true,"prefs":{}})", tk::HttpMethod::Put, 422},
      {"dev-2", "s", R"({"fcm_token":"t","platform":"android","enabled":false,"prefs":{}})", tk::HttpMethod::Put, 422},
      {"dev-2", "s", R"({"fcm_token":"t","platform":"android","enabled":true})", tk::HttpMethod::Put, 422},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(put(base + c.path, c.secret, c.body, c.method), c.status) << c.path << " " << c.body;
  }
  // A refusal must leave no record behind. The id "a" is looked up too, since a path such as a/b,
  // cut at its slash, would have been registered under its first part.
  EXPECT_EQ(ds.anonymousDevices().device("dev-2"), nullptr);
  EXPECT_EQ(ds.anonymousDevices().device("a"), nullptr);
  // The accepted side of the length limit: 64 characters register, where the 65 in the table got
  // 404.
  EXPECT_EQ(put(base + std::string(64, 'a'), "s", good), 201);
}

// The beacon's identity taken elsewhere: refused, a new identity minted and registered, and the
// position reported under it.
TEST(DevserverDevices, TheBeaconStartsOverWhenItsIdentityIsTaken) {
  tk::ManualClock clock(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
  Devserver ds({.clock = &clock});
  // Ties the id to a secret that the beacon does not hold. A claim is not a registration, so the
  // count for this id is still 0 at the end.
  ds.anonymousDevices().claim("stale-device", "someone-else");
  tk::MemoryPreferenceStore prefs;
  tk::MemorySecureStore secrets;
  testing::FakeLocation location;
  testing::seedSharingDevice(prefs, clock, location);
  HvReach::markSessionLost(prefs, clock.now());
  HvBeaconContext ctx{prefs, secrets, clock, location, ds.addresses().api, [](HvReachReminder) { return true; }};

  EXPECT_TRUE(run(HvBeaconTask::run(ctx)));
  // The beacon keeps its new id under the same preference key, so the test learns it from there.
  const std::string minted = *prefs.getString(HvBeaconTask::kDeviceIdKey);
  ASSERT_NE(minted, "stale-device");
  const AnonymousDevice* d = ds.anonymousDevices().device(minted);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->pushToken, "push-token");
  EXPECT_EQ(d->prefs, nlohmann::json::parse(R"({"types":[]})"));
  EXPECT_EQ(ds.anonymousDevices().device("stale-device")->registrations, 0);
  // The first check is for the lookup itself, the second for a value found by it. The secret kept
  // on the device must be the one the devserver recorded, or later reports under the new id would
  // be refused.
  const auto secret = run(secrets.lookup(HvBeaconTask::kDeviceSecretKey));
  ASSERT_TRUE(secret && *secret);
  EXPECT_EQ(d->secret, (*secret)->reveal());
  // Exactly one position, under the new id: the refused attempt must not have left another under
  // the old one.
  ASSERT_EQ(ds.placesApi().positions().size(), 1u);
  EXPECT_EQ(ds.placesApi().positions()[0].deviceId, minted);
  EXPECT_TRUE(ds.placesApi().positions()[0].anonymous);
}

}  // namespace
}  // namespace hv::devserver
