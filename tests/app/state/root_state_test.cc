// The root state over the real settings, sign-in state, device location and receiver (scripted
// ports), memory stores and the manual clock; the services whose work has not landed are their
// stand-ins. What the root state does is read from its debug lines and the services' state.
#include "app/state/root/root_state.h"

#include <gtest/gtest.h>

#include "app/data/api/api.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using tk::desktop::AppLifecycleState;

// Sign-in without a browser: each authorize hands out the next session, each refresh a new
// access token.
struct ScriptedFlow : HvAuthFlow {
  tk::Clock& clock;
  int refreshes = 0;
  explicit ScriptedFlow(tk::Clock& c) : clock(c) {}
  tk::Task<HvTokenSet> authorize(bool, tk::CancelToken) override {
    co_return HvTokenSet{"A1", std::string("R1"), clock.now() + 1h, std::nullopt};
  }
  tk::Task<HvTokenSet> refresh(std::string) override {
    ++refreshes;
    co_return HvTokenSet{"A" + std::to_string(refreshes + 1), std::string("R1"), clock.now() + 1h, std::nullopt};
  }
};

struct FakeDesktop : DesktopSide {
  int attached = 0, detached = 0;
  std::function<void(const ScopedAlert&)> openAlert;
  void attach(AlertsConsole&, ConditionsConsole&, SavedLocations&, std::function<void(const ScopedAlert&)> open,
              std::function<void()>, HvSettings&) override {
    ++attached;
    openAlert = std::move(open);
  }
  void detach() override { ++detached; }
  bool hasUpdateChecker() const override { return false; }
};

// The debug lines that start with prefix, in order, without it.
std::vector<std::string> linesFrom(const std::string& log, const std::string& prefix) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = log.find(prefix, at)) != std::string::npos) {
    const auto end = log.find('\n', at);
    out.push_back(log.substr(at + prefix.size(), end - at - prefix.size()));
    at = end;
  }
  return out;
}

class RootStateTest : public testing::Test {
 protected:
  explicit RootStateTest(bool withDesktop = true) {
    g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);  // no tile downloads from tests
    auto layer = std::make_unique<test::FakePorts>();
    ports = layer.get();
    serial = std::make_unique<HvSerialGps>(std::move(layer), clock);
    HvAuth::Options options;
    options.flow = std::make_unique<ScriptedFlow>(clock);
    state = std::make_unique<HalvaneAppState>(HalvaneAppServices{
        withDesktop ? &desktop : nullptr, *serial, diagnostics, secrets, prefs, clock, &lifecycle,
        nullptr, std::move(options)});
  }
  // Lets the account start run to its end.
  void settle() {
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }

  tk::log::Capture log;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  test::FakePorts* ports = nullptr;
  std::unique_ptr<HvSerialGps> serial;
  HvDiagnostics diagnostics;
  FakeDesktop desktop;
  tk::desktop::AppLifecycle lifecycle;
  std::unique_ptr<HalvaneAppState> state;
};

TEST_F(RootStateTest, StartsInOrderCreatingDevicePushAndMyLocationAtStepSix) {
  state->start();
  const auto steps = linesFrom(log.text(), "Start step ");
  ASSERT_EQ(steps.size(), 18u);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(steps[i].substr(0, steps[i].find(':')), std::to_string(i + 1));
  EXPECT_EQ(steps[5], "6: locate my position");
  EXPECT_EQ(desktop.attached, 1);
  EXPECT_TRUE(state->conditions().running());
  EXPECT_TRUE(state->conditions().keepRunning);
  EXPECT_FALSE(state->spotter().beacon().pausesWithApp());
  EXPECT_TRUE(state->locations().loaded());
  EXPECT_EQ(hvCurrentToken(), std::nullopt);
}

class RootStateWithoutDesktop : public RootStateTest {
 protected:
  RootStateWithoutDesktop() : RootStateTest(false) {}
};

TEST_F(RootStateWithoutDesktop, LeavesConditionsStoppedAndPausesTheBeaconWithTheApplication) {
  state->start();
  EXPECT_FALSE(state->conditions().running());
  EXPECT_FALSE(state->preferences().hasUpdates);
  EXPECT_TRUE(state->spotter().beacon().pausesWithApp());
  lifecycle.report(AppLifecycleState::hidden);
  EXPECT_TRUE(state->spotter().beacon().paused());
}

TEST_F(RootStateTest, StartingSignedOutInstallsTheHooksAndKeepsLocalPlaces) {
  secrets.unavailable = true;  // no secret service at all: the start still goes on
  state->locations().replace({{1, "Home", {35.2, -97.4}, 8, 42}});
  state->start();
  settle();
  EXPECT_TRUE(log.contains("Account start: signed out"));
  EXPECT_FALSE(state->radar().level2SignedIn);
  ASSERT_TRUE(level2TokenSource());
  ASSERT_TRUE(level2LoginSource());
  EXPECT_EQ(tk::runUntilDone(level2LoginSource()()), std::nullopt);
  ASSERT_EQ(state->locations().all().size(), 1u);
  EXPECT_EQ(state->locations().all()[0].remoteId, std::nullopt);
}

TEST_F(RootStateTest, SignInRunsBothListenersAndATokenRefreshOnlyTheSecond) {
  state->start();
  settle();
  ASSERT_TRUE(level2LoginSource());
  const auto before = [&] {
    return std::make_pair(linesFrom(log.text(), "Sign-in changed: ").size(),
                          linesFrom(log.text(), "Sign-in notice: ").size());
  };
  ASSERT_TRUE(tk::runUntilDone(state->auth().signIn()));
  settle();
  auto [changed, notices] = before();
  EXPECT_EQ(changed, 1u);
  EXPECT_GE(notices, 1u);
  EXPECT_TRUE(state->radar().level2SignedIn);

  clock.advance(2h);  // past the token's expiry: the next read refreshes
  EXPECT_EQ(tk::runUntilDone(state->auth().accessToken()), "A2");
  settle();
  auto [changedAfter, noticesAfter] = before();
  EXPECT_EQ(changedAfter, 1u) << "a token refresh is no change of login";
  EXPECT_GT(noticesAfter, notices);

  state->locations().replace({{1, "Home", {35.2, -97.4}, 8, 42}});
  ASSERT_TRUE(tk::runUntilDone(state->auth().signOut()).ok());
  settle();
  EXPECT_EQ(before().first, 2u);
  EXPECT_FALSE(state->radar().level2SignedIn);
  ASSERT_EQ(state->locations().all().size(), 1u) << "sign-out keeps the places on this device";
  EXPECT_EQ(state->locations().all()[0].remoteId, std::nullopt);
}

TEST_F(RootStateTest, TwoDeviceMovesWithin900SecondsGiveOnePushBeacon) {
  state->settings().setLocationSharing();
  state->settings().setSerialGps(4800, "/dev/ttyUSB0");
  state->settings().setSerialGpsEnabled(true);
  state->start();
  const auto fix = [&](const char* lat) {
    test::feed(ports, test::sentence(std::string("GPGGA,1,") + lat + ",N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
  };
  ASSERT_NE(ports->last, nullptr) << "the saved receiver is reopened once the settings are loaded";
  fix("4807.038");
  clock.advance(600s);
  fix("4808.038");
  EXPECT_EQ(linesFrom(log.text(), "Device moved: push position beacon").size(), 1u);
  clock.advance(300s);  // 900 s after the first
  fix("4809.038");
  EXPECT_EQ(linesFrom(log.text(), "Device moved: push position beacon").size(), 2u);
}

TEST_F(RootStateTest, AUnitChangeRefreshesOnlyRunningConditions) {
  state->start();
  state->settings().setThemeChoice(HvThemeChoice::dark);  // not units: nothing refreshed
  EXPECT_FALSE(log.contains("Units changed"));
  const auto other = HvSettings::displayUnits == HvUnitSystem::metric ? HvUnitSystem::us : HvUnitSystem::metric;
  state->settings().setUnits(other);
  EXPECT_EQ(linesFrom(log.text(), "Units changed: refreshing the conditions console").size(), 1u);
  EXPECT_FALSE(log.contains("Units changed: fetching the conditions here")) << "never fetched yet";
}

TEST_F(RootStateTest, OpenRequestsAreServedOnePerNoticeForecastFirst) {
  state->start();
  auto& radar = state->radar();
  // Forecast with no saved place: the request is cleared, nothing opens.
  radar.openForecast();
  EXPECT_FALSE(radar.forecastRequested);
  EXPECT_EQ(state->places().opened, std::nullopt);

  state->locations().replace({{7, "Home", {35.2, -97.4}, 8, std::nullopt}});
  radar.forecastRequested = radar.receiverRequested = true;
  radar.openAccount();  // one notice with all three pending
  EXPECT_EQ(state->places().opened, 7);
  EXPECT_TRUE(radar.receiverRequested);
  EXPECT_TRUE(radar.accountRequested);
  radar.go(HvDestination::settings);
  EXPECT_EQ(state->preferences().section(), HvSettingsSection::delivery);
  EXPECT_TRUE(radar.accountRequested);
  radar.go(HvDestination::settings);
  EXPECT_EQ(state->preferences().section(), HvSettingsSection::account);
  EXPECT_FALSE(radar.accountRequested);
}

TEST_F(RootStateTest, HidingPausesOnceShowingResumesAndInactiveDoesNothing) {
  state->start();
  lifecycle.report(AppLifecycleState::hidden);
  lifecycle.report(AppLifecycleState::hidden);  // no change: not told again
  EXPECT_EQ(linesFrom(log.text(), "Lifecycle: pausing").size(), 1u);
  EXPECT_TRUE(state->radar().paused());
  EXPECT_TRUE(state->lightning().paused());
  EXPECT_FALSE(state->spotter().beacon().paused()) << "the desktop's beacon runs on while hidden";

  lifecycle.report(AppLifecycleState::inactive);
  EXPECT_EQ(linesFrom(log.text(), "Lifecycle: ").size(), 1u);
  lifecycle.report(AppLifecycleState::resumed);
  const auto resumed = linesFrom(log.text(), "Lifecycle: resuming");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_NE(resumed[0].find("refreshing alerts and conditions"), std::string::npos) << resumed[0];
  EXPECT_FALSE(state->radar().paused());
  EXPECT_FALSE(state->lightning().paused());
}

TEST_F(RootStateTest, DisposesInOrderRadarConsoleLastReceiverBeforePlaces) {
  state->start();
  state->dispose();
  const auto steps = linesFrom(log.text(), "Dispose: ");
  const std::vector<std::string> expected = {
      "spotter beacon",   "chase mode",        "desktop shell",    "basemap prefetch",
      "settings console", "locations console", "conditions console", "here-conditions",
      "lightning console", "my-location",      "settings",         "map menu",
      "arrivals",         "alerts console",    "map follow",       "live map places",
      "device location",  "serial GPS receiver", "saved places",   "radar console"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(desktop.detached, 1);
  EXPECT_TRUE(serial->disposed());
  lifecycle.report(AppLifecycleState::hidden);
  EXPECT_TRUE(linesFrom(log.text(), "Lifecycle: ").empty()) << "no lifecycle after disposal";
}

TEST_F(RootStateTest, OpeningAScopedAlertScopesTheAlertsToItsPlace) {
  state->start();
  HvAlert a;
  a.id = 99;
  a.significance = "W";
  ASSERT_TRUE(desktop.openAlert);
  desktop.openAlert({a, 7, "Home"});
  EXPECT_EQ(state->alerts().scope(), 7);
  EXPECT_EQ(state->alerts().selected(), 99);
  EXPECT_EQ(state->arrivals().opened, std::vector<std::int64_t>{99});
  EXPECT_EQ(state->radar().destination(), HvDestination::alerts);
  state->openFromNotification(100);
  EXPECT_EQ(state->alerts().scope(), std::nullopt);
  EXPECT_EQ(state->alerts().selected(), 100);
}

}  // namespace
}  // namespace hv
