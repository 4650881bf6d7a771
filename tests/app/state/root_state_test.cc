// The root state over the real settings, sign-in state, saved places, device location and receiver
// (scripted ports), memory stores, the manual clock and the devserver's account; the services whose
// work has not landed are their stand-ins. What the root state does is read from its debug lines
// and the services' state.
#include "app/state/root/root_state.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/data/account/reach.h"
#include "app/data/account/refused_token.h"
#include "app/data/api/api.h"
#include "app/data/beacon/beacon.h"
#include "app/models/alerts/list_clock.h"
#include "app/state/storms/storm_center_data.h"
#include "tests/app/data/gps/serial_gps_fake.h"
#include "tools/devserver/devserver.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using tk::desktop::AppLifecycleState;

constexpr int kAccount = 4242;

// Sign-in without a browser: the devserver's account hands out each token, so the places sync
// with it for real.
struct ScriptedFlow : HvAuthFlow {
  tk::Clock& clock;
  devserver::Devserver& ds;
  std::string lastAccess;
  // Set: refreshes go to the devserver's provider as the application's own do.
  std::unique_ptr<HvLoopbackFlow> provider;
  ScriptedFlow(tk::Clock& c, devserver::Devserver& d) : clock(c), ds(d) {}
  HvTokenSet mint() {
    auto tokens = ds.signIn().mint(kAccount);
    lastAccess = tokens["access_token"].get<std::string>();
    return {lastAccess, tokens["refresh_token"].get<std::string>(), clock.now() + 1h, std::nullopt};
  }
  void refreshWithProvider() {
    LoopbackFlowOptions o;
    o.config.discoveryAddress = ds.addresses().oidcDiscovery;
    o.config.clientId = ds.addresses().clientId;
    o.clock = &clock;
    provider = std::make_unique<HvLoopbackFlow>(std::move(o));
  }
  tk::Task<HvTokenSet> authorize(bool, tk::CancelToken) override { co_return mint(); }
  tk::Task<HvTokenSet> refresh(std::string token) override {
    if (!provider) co_return mint();
    auto refreshing = provider->refresh(std::move(token));
    co_return co_await std::move(refreshing);
  }
};

SavedLocation place(std::int64_t id, std::string name, std::optional<std::int64_t> remoteId = std::nullopt) {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = name;
  p.point = {35.2, -97.4};
  p.remoteId = remoteId;
  return p;
}

// What the start did, in the order it did it: its step lines ("step N") and each stored value it
// read ("read <key>"), while a test records them.
std::vector<std::string>* gTimeline = nullptr;

struct FakeDesktop : DesktopSide {
  int attached = 0, detached = 0;
  std::function<void(const ScopedAlert&)> openAlert;
  void attach(AlertsConsole&, ConditionsConsole&, SavedLocations&, std::function<void(const ScopedAlert&)> open,
              std::function<void()>, HvSettings&) override {
    if (gTimeline) gTimeline->push_back("attach the desktop");
    ++attached;
    openAlert = std::move(open);
  }
  void detach() override { ++detached; }
  tk::Notifier* updateChanges() override { return &updates; }
  tk::Notifier updates;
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

void stepToTimeline(tk::log::Level, std::string_view line) {
  constexpr std::string_view kStep = "Start step ";
  if (gTimeline && line.substr(0, kStep.size()) == kStep) {
    const auto number = line.substr(kStep.size());
    gTimeline->push_back("step " + std::string(number.substr(0, number.find(':'))));
  }
}

// A memory store that puts each read on the timeline.
struct RecordingStore : tk::PreferenceStore {
  tk::MemoryPreferenceStore inner;
  std::optional<tk::PrefValue> get(const std::string& key) const override {
    if (gTimeline) gTimeline->push_back("read " + key);
    return inner.get(key);
  }
  bool set(const std::string& key, tk::PrefValue value) override { return inner.set(key, std::move(value)); }
  bool remove(const std::string& key) override { return inner.remove(key); }
  std::vector<std::string> keys() const override { return inner.keys(); }
};

class RootStateTest : public testing::Test {
 protected:
  // `givenBase`: the backend's address comes only through the root's services, the built-in
  // default pointing nowhere.
  explicit RootStateTest(bool withDesktop = true, bool givenBase = false) {
    g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);  // no tile downloads from tests
    g_setenv("HV_API_BASE", givenBase ? "http://127.0.0.1:9" : ds.addresses().api.c_str(), TRUE);
    auto layer = std::make_unique<test::FakePorts>();
    ports = layer.get();
    serial = std::make_unique<HvSerialGps>(std::move(layer), clock);
    HvAuth::Options options;
    auto scripted = std::make_unique<ScriptedFlow>(clock, ds);
    flow = scripted.get();
    options.flow = std::move(scripted);
    state = std::make_unique<HalvaneAppState>(HalvaneAppServices{
        withDesktop ? &desktop : nullptr, *serial, diagnostics, secrets, prefs, clock, &lifecycle,
        nullptr, std::move(options), nullptr, ds.addresses().api});
  }
  // Lets the account start run to its end.
  void settle() {
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  // Runs the loop until done() holds, for work that waits on the devserver; at most 5 s.
  bool settleUntil(const std::function<bool()>& done) {
    const auto end = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(tick);
    return done();
  }
  // What a user saved on this device before the run.
  void savePlaces(const std::vector<SavedLocation>& list) { prefs.setString(SavedLocations::kListKey, writePlaceList(list)); }

  tk::log::Capture log;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  ScriptedFlow* flow = nullptr;
  tk::MemorySecureStore secrets;
  RecordingStore prefs;
  test::FakePorts* ports = nullptr;
  std::unique_ptr<HvSerialGps> serial;
  HvDiagnostics diagnostics;
  FakeDesktop desktop;
  tk::desktop::AppLifecycle lifecycle;
  std::unique_ptr<HalvaneAppState> state;
};

// The steps run in order, each doing its own work: what each reads from the store (and the
// desktop's attach) falls between its line and the next one.
TEST_F(RootStateTest, StartsInOrderEachStepDoingItsOwnWork) {
  std::vector<std::string> timeline;
  gTimeline = &timeline;
  tk::log::setObserver(stepToTimeline);
  state->start();
  tk::log::setObserver(nullptr);
  gTimeline = nullptr;
  // The step during which each event happened.
  std::vector<std::pair<int, std::string>> during;
  int step = 0;
  for (const auto& t : timeline) {
    if (t.rfind("step ", 0) == 0) {
      EXPECT_EQ(std::stoi(t.substr(5)), step + 1) << "steps in order";
      step = std::stoi(t.substr(5));
    } else {
      during.emplace_back(step, t);
    }
  }
  auto stepOf = [&](const std::string& event) {
    for (const auto& [n, e] : during) {
      if (e == event) return n;
    }
    return 0;
  };
  EXPECT_EQ(stepOf("read " + std::string(MapMemory::kLayers)), 3) << "the radar console opens on the remembered map";
  EXPECT_EQ(stepOf("read " + std::string(SavedLocations::kListKey)), 5) << "the saved places load";
  EXPECT_EQ(stepOf("read " + std::string(HvSettings::kStoreKey)), 9) << "the settings load";
  EXPECT_EQ(stepOf("read hv.chase.v1"), 9) << "chase mode loads with them";
  EXPECT_EQ(stepOf("read hv.map_menu.v2"), 11) << "the map menu loads";
  EXPECT_EQ(stepOf("read hv.spotter.outbox"), 15) << "the account start opens the spotter outbox";
  EXPECT_EQ(stepOf("attach the desktop"), 16);
  EXPECT_EQ(step, 18);
  const auto steps = linesFrom(log.text(), "Start step ");
  ASSERT_EQ(steps.size(), 18u);
  EXPECT_EQ(steps[5], "6: locate my position");
  EXPECT_EQ(desktop.attached, 1);
  EXPECT_TRUE(state->conditions().running());
  EXPECT_TRUE(state->conditions().keepRunning);
  EXPECT_FALSE(state->spotter().beacon().pausesWithApp());
  EXPECT_TRUE(state->locations().loaded());
  EXPECT_EQ(hvCurrentToken(), std::nullopt);
}

// The settings console follows the desktop's update checker: it has the update row and speaks
// whenever the checker changes.
TEST_F(RootStateTest, TheSettingsConsoleFollowsTheDesktopsUpdateChecker) {
  state->start();
  auto& settings = state->preferences();
  EXPECT_TRUE(settings.hasUpdates());
  int heard = 0;
  auto sub = settings.listen([&] { ++heard; });
  desktop.updates.notify();
  EXPECT_EQ(heard, 1);
}

class RootStateWithoutDesktop : public RootStateTest {
 protected:
  RootStateWithoutDesktop() : RootStateTest(false) {}
};

TEST_F(RootStateWithoutDesktop, LeavesConditionsStoppedAndPausesTheBeaconWithTheApplication) {
  state->start();
  EXPECT_FALSE(state->conditions().running());
  EXPECT_FALSE(state->preferences().hasUpdates());
  EXPECT_TRUE(state->spotter().beacon().pausesWithApp());
  lifecycle.report(AppLifecycleState::hidden);
  EXPECT_TRUE(state->spotter().beacon().paused());
}

class RootStateOnItsOwnBase : public RootStateTest {
 protected:
  RootStateOnItsOwnBase() : RootStateTest(true, true) {}
  ~RootStateOnItsOwnBase() override { g_setenv("HV_API_BASE", ds.addresses().api.c_str(), TRUE); }
};

// The conditions the tray and the places screens show come from the root's backend, timed by its
// clock, and the places console hands out the same reading.
TEST_F(RootStateOnItsOwnBase, ServicesReadTheRootsBackendAndClock) {
  SavedLocation omaha;
  omaha.id = 5;
  omaha.name = "Omaha";
  omaha.point = {41.2565, -95.9345};
  omaha.primary = true;
  savePlaces({omaha});
  state->start();
  ASSERT_TRUE(settleUntil([&] { return state->conditions().conditionsFor(5).has_value(); }));
  const auto reading = state->conditions().conditionsFor(5);
  const auto viaPlaces = state->places().conditionsFor(5);
  ASSERT_TRUE(viaPlaces);
  EXPECT_EQ(viaPlaces->temperature, reading->temperature);
  EXPECT_EQ(state->conditions().now(), clock.now());
  EXPECT_EQ(state->here().now(), clock.now());
  EXPECT_FALSE(state->places().conditionsFor(6));
}

TEST_F(RootStateTest, StartingSignedOutInstallsTheHooksAndKeepsLocalPlaces) {
  secrets.unavailable = true;  // no secret service at all: the start still goes on
  savePlaces({place(1, "Home", 42)});
  state->start();
  settle();
  EXPECT_TRUE(log.contains("Account start: signed out"));
  EXPECT_FALSE(state->radar().level2SignedIn);
  ASSERT_TRUE(level2TokenSource());
  ASSERT_TRUE(level2LoginSource());
  EXPECT_EQ(tk::runUntilDone(level2LoginSource()->login()), std::nullopt);
  // Alert ages in lists follow the application's clock, not the wall's, until the state goes.
  clock.advance(std::chrono::hours(30));
  EXPECT_EQ(listClock(), clock.now());
  ASSERT_EQ(state->locations().items().size(), 1u);
  EXPECT_TRUE(state->locations().remotePlaces().empty());
  // The feeds that start with the map and the desktop make public reads (which ones, and when,
  // depends on timing); none of them may carry a bearer or reach the account's rows.
  std::string asked;
  for (const auto& r : ds.requests()) {
    const bool account = r.path.starts_with("/account") || r.path.starts_with("/auth") || r.path.starts_with("/v1") ||
                         (r.path.starts_with("/notifications/") && !r.path.starts_with("/notifications/anonymous/"));
    if (r.authorization || account) asked += r.method + " " + r.path + "\n";
  }
  EXPECT_TRUE(asked.empty()) << "signed out: nothing asked of the account:\n" << asked;
}

TEST_F(RootStateTest, SignInRunsBothListenersAndATokenRefreshOnlyTheSecond) {
  savePlaces({place(1, "Home")});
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
  // The Level II feeds read the account's token and broker login through the process-wide sources.
  ASSERT_TRUE(level2TokenSource());
  EXPECT_EQ(tk::runUntilDone(level2TokenSource()()), std::optional<std::string>(flow->lastAccess));
  const auto login = tk::runUntilDone(level2LoginSource()->login());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->userId, kAccount);
  ASSERT_TRUE(settleUntil([&] { return !state->locations().remotePlaces().empty(); }))
      << "the sign-in syncs the places with the account";
  const auto onAccount = ds.placesApi().places(kAccount);
  EXPECT_TRUE(std::any_of(onAccount.begin(), onAccount.end(), [](const auto& p) { return p["label"] == "Home"; }))
      << "the place saved here reaches the account";

  clock.advance(2h);  // past the token's expiry: the next read refreshes
  const std::string first = flow->lastAccess;
  const auto refreshed = tk::runUntilDone(state->auth().accessToken());
  EXPECT_EQ(refreshed, flow->lastAccess);
  EXPECT_NE(refreshed, first);
  settle();
  auto [changedAfter, noticesAfter] = before();
  EXPECT_EQ(changedAfter, 1u) << "a token refresh is no change of login";
  EXPECT_GT(noticesAfter, notices);

  ASSERT_TRUE(settleUntil([&] { return !state->locations().remotePlaces().empty(); }));
  const auto here = state->locations().items().size();
  ASSERT_TRUE(tk::runUntilDone(state->auth().signOut()).ok());
  settle();
  EXPECT_EQ(before().first, 2u);
  EXPECT_FALSE(state->radar().level2SignedIn);
  ASSERT_EQ(state->locations().items().size(), here) << "sign-out keeps the places on this device";
  EXPECT_TRUE(state->locations().remotePlaces().empty()) << "sign-out drops the account copies";
}

HvSpotterDraft hailReport(const std::string& key, tk::TimePoint at) {
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = at - 5min;
  d.submissionKey = key;
  d.magnitudeValue = 1.25;
  d.eventPoint = HvLatLng{41.6, -93.6};
  d.spotterPoint = HvLatLng{41.59, -93.62};
  return d;
}

// The backend restarts under a signed-in session and forgets its access tokens: the token it
// refuses is refreshed once, for the spotter client and the backend client alike, and the report
// goes. When the provider has forgotten the session too, the whole application is signed out and
// says so, and the report waiting in the outbox goes by itself once the user signs in again.
TEST_F(RootStateTest, ATokenTheRestartedBackendRefusesIsRefreshedOnceOrTheApplicationSignsOut) {
  flow->refreshWithProvider();
  state->start();
  settle();
  ASSERT_TRUE(tk::runUntilDone(state->auth().signIn()));
  auto& spotter = state->spotter();
  ASSERT_TRUE(settleUntil([&] { return spotter.standing() && !spotter.refreshing(); }));
  const auto tokenRequests = [&] {
    return std::count_if(ds.requests().begin(), ds.requests().end(),
                         [](const devserver::LoggedRequest& r) { return r.method == "POST" && r.path.ends_with("/token/"); });
  };
  const auto filingsOf = [&](bool valid) {
    return std::count_if(ds.requests().begin(), ds.requests().end(), [valid](const devserver::LoggedRequest& r) {
      return r.method == "POST" && r.path == "/spotter/reports" && r.validToken == valid;
    });
  };
  const std::string before = *state->auth().currentAccessToken();

  ds.stop();
  ds.accounts().expireAccessTokens();
  ds.restart();
  const auto filed = tk::runUntilDone(spotter.file(hailReport("after-restart", clock.now())));
  EXPECT_TRUE(filed.report) << filed.message.value_or("");
  EXPECT_EQ(tokenRequests(), 1);
  EXPECT_NE(state->auth().currentAccessToken(), std::optional<std::string>(before));
  EXPECT_EQ(filingsOf(true), 1);
  // The backend client renews the same way: the old token gets the account, through the new one.
  HvApi api{ds.addresses().api, &clock};
  EXPECT_EQ(tk::runUntilDone(api.accountId(before)), std::optional<std::int64_t>(kAccount));
  EXPECT_EQ(tokenRequests(), 1);

  ds.stop();
  ds.accounts().expireAccessTokens();
  ds.signIn().setTokenFault(devserver::TokenFault::invalidGrant);
  ds.restart();
  const auto queued = tk::runUntilDone(spotter.file(hailReport("while-lost", clock.now())));
  EXPECT_TRUE(queued.queued);
  EXPECT_EQ(queued.failure, HvSendFailure::signedOut);
  EXPECT_FALSE(state->auth().signedIn());
  EXPECT_TRUE(HvReach::sessionLost(prefs));
  EXPECT_EQ(hvCurrentToken(), std::nullopt);
  EXPECT_FALSE(spotter.standing());
  EXPECT_FALSE(state->radar().level2SignedIn);
  EXPECT_EQ(spotter.queue().waiting().size(), 1u);

  ds.signIn().setTokenFault(devserver::TokenFault::none);
  ASSERT_TRUE(tk::runUntilDone(state->auth().signIn()));
  ASSERT_TRUE(settleUntil([&] { return spotter.queue().waiting().empty() && filingsOf(true) == 2; }));
  EXPECT_FALSE(HvReach::sessionLost(prefs));
}

// The backend goes away under a signed-in spotter and comes back while the window stays open:
// nothing signs in again and nothing resumes, yet the report that found no connection goes by
// itself within a minute of its last try.
TEST_F(RootStateTest, AReportThatFoundNoConnectionGoesOnItsOwnOnceTheBackendAnswers) {
  state->start();
  settle();
  ASSERT_TRUE(tk::runUntilDone(state->auth().signIn()));
  auto& spotter = state->spotter();
  ASSERT_TRUE(settleUntil([&] { return spotter.standing() && !spotter.refreshing(); }));
  const auto filings = [&] {
    return std::count_if(ds.requests().begin(), ds.requests().end(),
                         [](const devserver::LoggedRequest& r) { return r.method == "POST" && r.path == "/spotter/reports"; });
  };
  ds.stop();
  const auto queued = tk::runUntilDone(spotter.file(hailReport("no-signal", clock.now())));
  ASSERT_TRUE(queued.queued);
  EXPECT_EQ(queued.failure, HvSendFailure::offline);
  ds.restart();
  const auto before = filings();
  clock.advance(50s);
  settle();
  EXPECT_EQ(filings(), before) << "tried again before the minute was up";
  clock.advance(10s);
  ASSERT_TRUE(settleUntil([&] { return spotter.queue().waiting().empty(); }));
  EXPECT_EQ(filings(), before + 1);
}

// The storm centre's and the winter map's signed-in reads carry the account's token like every
// other client: one the restarted backend refuses is renewed once, and both reads are answered.
TEST_F(RootStateTest, StormCentreAndWinterMapReadsRenewARefusedTokenOnce) {
  flow->refreshWithProvider();
  state->start();
  settle();
  ASSERT_TRUE(tk::runUntilDone(state->auth().signIn()));
  const auto tokenRequests = [&] {
    return std::count_if(ds.requests().begin(), ds.requests().end(),
                         [](const devserver::LoggedRequest& r) { return r.method == "POST" && r.path.ends_with("/token/"); });
  };
  const auto before = tokenRequests();
  ds.stop();
  ds.accounts().expireAccessTokens();
  ds.restart();
  HvApi api{ds.addresses().api, &clock};
  StormCenterData data(api, {}, std::nullopt, HvUnitSystem::us, clock);
  tk::runUntilDone(data.load());
  EXPECT_TRUE(data.tropicalStorms.has_value()) << "the storm centre's read failed";
  auto& winter = state->radar().winter();
  tk::runUntilDone(winter.show(WinterMapQuery::wssi(1)));
  EXPECT_FALSE(winter.failed());
  EXPECT_EQ(tokenRequests(), before + 1);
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
  EXPECT_FALSE(radar.forecastPending);
  EXPECT_EQ(state->places().selectedId(), std::nullopt);

  savePlaces({place(7, "Home")});
  state->locations().load();
  radar.forecastPending = radar.receiverSettingsPending = true;
  radar.openAccount();  // one notice with all three pending
  EXPECT_EQ(state->places().selectedId(), 7);
  EXPECT_TRUE(radar.receiverSettingsPending);
  EXPECT_TRUE(radar.accountPending);
  radar.go(HvDestination::settings);
  EXPECT_EQ(state->preferences().section(), HvSettingsSection::delivery);
  EXPECT_TRUE(radar.accountPending);
  radar.go(HvDestination::settings);
  EXPECT_EQ(state->preferences().section(), HvSettingsSection::account);
  EXPECT_FALSE(radar.accountPending);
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
  // The outbox flush resuming started waits for the stored reports, decoded on a pool thread:
  // let them land, or the flush stays suspended and its coroutines are never freed.
  ASSERT_TRUE(settleUntil([&] { return state->spotter().queue().loaded(); }));
  settle();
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
  clock.advance(std::chrono::hours(30));
  EXPECT_LT(listClock(), clock.now()) << "a disposed state's clock no longer ages the lists";
  lifecycle.report(AppLifecycleState::hidden);
  EXPECT_TRUE(linesFrom(log.text(), "Lifecycle: ").empty()) << "no lifecycle after disposal";
}

// The token and login hooks are process-wide and read the state's account: once it is disposed
// a request still running must find no hook, never the account about to be freed.
TEST_F(RootStateTest, DisposingTakesItsAccountOutOfTheProcessWideHooks) {
  state->start();
  settle();
  ASSERT_TRUE(tk::runUntilDone(state->auth().signIn()));
  settle();
  ASSERT_EQ(hvCurrentToken(), std::optional<std::string>(flow->lastAccess));
  ASSERT_TRUE(level2TokenSource());
  ASSERT_TRUE(level2LoginSource());
  state->dispose();
  EXPECT_EQ(hvCurrentToken(), std::nullopt);
  EXPECT_EQ(tk::runUntilDone(hvRenewRefusedToken(flow->lastAccess)), std::nullopt);
  EXPECT_FALSE(level2TokenSource());
  EXPECT_FALSE(level2LoginSource());
}

TEST_F(RootStateTest, ChaseModeWidensTheDevicePlaceAndSaysTheWakeLockIsMissing) {
  state->start();
  auto& chase = state->chase();
  for (auto f : {HvChaseFeature::awake, HvChaseFeature::distance, HvChaseFeature::locate}) {
    tk::runUntilDone(chase.setWanted(f, true));
  }
  const int before = state->locations().deviceRadiusMi();
  tk::runUntilDone(chase.setActive(true));
  EXPECT_EQ(state->locations().deviceRadiusMi(), HvChaseMode::kChaseMiles);
  EXPECT_TRUE(state->device().fastFixes());
  EXPECT_TRUE(log.contains("wakelock not taken: Keeping the display awake is not available")) << log.text();
  tk::runUntilDone(chase.setActive(false));
  EXPECT_EQ(state->locations().deviceRadiusMi(), before);
  EXPECT_FALSE(state->device().fastFixes());
}

TEST_F(RootStateTest, ReportsAreScrubbedOfTheHeldTokensAndTheStoredDeviceSecret) {
  const std::string device(64, 'd');
  ASSERT_TRUE(tk::runUntilDone(secrets.store(HvBeaconTask::kDeviceSecretKey, tk::Secret(device))));
  state->start();
  settle();
  auto revealed = [&] {
    std::vector<std::string> out;
    for (const auto& s : state->secretsToScrub()) out.push_back(s.reveal());
    return out;
  };
  EXPECT_EQ(revealed(), std::vector<std::string>{device}) << "signed out: only the device secret";
  ASSERT_TRUE(tk::runUntilDone(state->auth().signIn()));
  settle();
  const auto held = revealed();
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0], flow->lastAccess);
  EXPECT_FALSE(held[1].empty());
  EXPECT_NE(held[1], held[0]) << "the refresh token";
  EXPECT_EQ(held[2], device);
}

TEST_F(RootStateTest, OpeningAScopedAlertScopesTheAlertsToItsPlace) {
  state->start();
  HvAlert a;
  a.id = 99;
  a.significance = "W";
  ASSERT_TRUE(desktop.openAlert);
  desktop.openAlert({a, place(7, "Home"), std::nullopt});
  EXPECT_EQ(state->alerts().scope(), 7);
  EXPECT_EQ(state->alerts().selectedId(), 99);
  EXPECT_TRUE(state->alerts().readIds().contains(99));
  EXPECT_EQ(state->radar().destination(), HvDestination::alerts);
  state->openFromNotification(100);
  EXPECT_EQ(state->alerts().scope(), std::nullopt);
  EXPECT_EQ(state->alerts().selectedId(), 100);
}

// "Show on map" moves the camera to the place the alert was fetched for, saved or not: the
// device's own place and a place deleted since carry their points too. Without a place the map
// only shows.
TEST_F(RootStateTest, ShowingAnAlertOnTheMapMovesToItsPlaceSavedOrNot) {
  state->start();
  HvAlert a;
  a.id = 41;
  a.significance = "W";
  SavedLocation gone = place(9, "Cabin");
  gone.point = {44.9, -93.2};
  ASSERT_FALSE(std::ranges::any_of(state->locations().items(), [](const SavedLocation& p) { return p.id == 9; }));
  for (const SavedLocation& at : {SavedLocation::device({41.26, -95.93}), gone}) {
    SCOPED_TRACE(at.name);
    state->radar().go(HvDestination::alerts);
    state->showOnMap({a, at, std::nullopt});
    EXPECT_EQ(state->radar().destination(), HvDestination::radarMap);
    ASSERT_TRUE(state->radar().pendingMove());
    EXPECT_EQ(state->radar().pendingMove()->center.latitude, at.point.latitude);
    EXPECT_EQ(state->radar().pendingMove()->center.longitude, at.point.longitude);
    EXPECT_EQ(state->radar().pendingMove()->zoom, 9);
    state->radar().consumePendingMove();
  }
  state->radar().go(HvDestination::alerts);
  state->showOnMap({a, std::nullopt, std::nullopt});
  EXPECT_EQ(state->radar().destination(), HvDestination::radarMap);
  EXPECT_FALSE(state->radar().pendingMove());
}

}  // namespace
}  // namespace hv
