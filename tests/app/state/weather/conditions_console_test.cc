// The conditions services against the devserver's "/weather", on a manual clock.
#include "app/state/weather/conditions_console.h"

#include <gtest/gtest.h>

#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "app/state/places/my_location.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// Checks the two services that fetch current conditions: one for the saved places and one for the
// device's own position. Places are written to an in-memory store and loaded from there, and the
// fetches go either to the devserver or to a loopback server whose body the test controls.
// Refreshes hang on timers of the manual clock, so a test advances the clock, pumps the main loop
// and then counts the requests to tell a refresh from a skipped one.
SavedLocation place(std::int64_t id, HvLatLng point) {
  SavedLocation p;
  p.id = id;
  p.name = p.displayName = "Place " + std::to_string(id);
  p.point = point;
  return p;
}

struct ConditionsTest : ::testing::Test {
  // Declared before the server, which keeps a pointer to it; the store likewise comes before the
  // places that use it.
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemoryPreferenceStore prefs;
  SavedLocations places{nullptr, &prefs};

  // Goes through the store and load(), so a console listening to the places sees the new list as a
  // change.
  void savePlaces(const std::vector<SavedLocation>& list) {
    prefs.setString(SavedLocations::kListKey, writePlaceList(list));
    places.load();
  }
  std::size_t weatherAsks() {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path == "/weather";
    return n;
  }
  // Used before checks that nothing happened. The iterations do not block, so this returns even
  // when no event is pending, where waiting for a condition would have nothing to wait for.
  void settle() {
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }
};

TEST_F(ConditionsTest, TheConsoleRefreshesEveryFiveMinutesAndDropsDeletedPlacesAtOnce) {
  savePlaces({place(1, {41.59, -93.62}), place(2, {35.22, -97.44})});
  ConditionsConsole console(places, clock, ds.addresses().api);
  int notices = 0;
  auto sub = console.listen([&] { ++notices; });
  testing::run(console.start());
  EXPECT_TRUE(console.running());
  EXPECT_EQ(weatherAsks(), 2u);
  const std::string asked = "lat=35.22&lon=-97.44&hours=1&days=1&units=" + std::string(queryValue(HvSettings::displayUnits));
  // Searched in the whole list because the requests for the two places may arrive in either order.
  EXPECT_TRUE(std::any_of(ds.requests().begin(), ds.requests().end(), [&](const auto& r) { return r.query == asked; }))
      << asked;
  ASSERT_TRUE(console.conditionsFor(1));
  ASSERT_TRUE(console.conditionsFor(2));
  EXPECT_TRUE(console.conditionsFor(1)->temperatureShort());
  // One notice covers the whole refresh, not one for each place.
  EXPECT_EQ(notices, 1);

  // Started again within a minute: the timer runs, nothing is fetched.
  clock.advance(59s);
  testing::run(console.start());
  EXPECT_EQ(weatherAsks(), 2u);

  // Every 300 s while running.
  clock.advance(241s);
  ASSERT_TRUE(testing::pumpUntil([&] { return weatherAsks() == 4u && notices == 2; }));

  // Stopping ends the timer unless kept running.
  console.keepRunning = true;
  // With keepRunning set, stop() leaves the timer alone; the flag has to be cleared before a
  // second stop() takes effect.
  console.stop();
  EXPECT_TRUE(console.running());
  console.keepRunning = false;
  console.stop();
  EXPECT_FALSE(console.running());
  // Long enough for two more refreshes if the timer were still alive.
  clock.advance(600s);
  settle();
  EXPECT_EQ(weatherAsks(), 4u);

  // A deleted place's entry goes at once, without a refresh (the console is stopped).
  notices = 0;
  savePlaces({place(2, {35.22, -97.44})});
  EXPECT_FALSE(console.conditionsFor(1));
  EXPECT_GE(notices, 1);
  EXPECT_EQ(weatherAsks(), 4u);

  // A failed refresh keeps each place's entry; entries older than two hours are hidden.
  ds.faults().set("/weather", {.status = 500});
  testing::run(console.refresh());
  EXPECT_TRUE(console.conditionsFor(2));
  clock.advance(2h + 1min);
  EXPECT_FALSE(console.conditionsFor(2));
}

TEST_F(ConditionsTest, ARejectedReplyChangesNothingAndAReadingWithoutValuesRemovesTheEntry) {
  testing::LoopbackServer server;
  // The handler reads this string by reference, so assigning to it changes the next reply.
  std::string body = R"({"current": {"temperature": 30, "wind_speed": 10},
                         "units": {"fields": {"temperature": {"label": "°F"}, "wind_speed": {"label": "mph"}}}})";
  server.on("/weather", [&](SoupServerMessage* msg) { testing::reply(msg, 200, body); });
  savePlaces({place(1, {41.59, -93.62})});
  ConditionsConsole console(places, clock, server.base());
  int notices = 0;
  auto sub = console.listen([&] { ++notices; });
  testing::run(console.refresh());
  ASSERT_TRUE(console.conditionsFor(1));
  // The reply holds no feels-like value, so it is worked out from 30 °F and 10 mph: the wind chill
  // formula gives about 21.2, shown as 21.
  EXPECT_EQ(console.conditionsFor(1)->feelsLikeShort(), "Feels 21°");
  const auto stamped = console.lastRefresh();

  // Moves the clock so that a new refresh stamp would differ from the saved one.
  clock.advance(10s);
  body = R"({"current": {"temperature": "cold"}})";
  testing::run(console.refresh());
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(console.lastRefresh(), stamped);
  EXPECT_TRUE(console.conditionsFor(1));

  // A readable reply without any values, unlike the rejected one above: the old entry is removed
  // and listeners are told.
  body = R"({"current": {"sky": "Fog"}})";
  testing::run(console.refresh());
  EXPECT_EQ(notices, 2);
  EXPECT_FALSE(console.conditionsFor(1));
}

TEST_F(ConditionsTest, HereConditionsFetchAtMostEveryFiveMinutesWhileVisiting) {
  prefs.setString("hv.settings.v1", R"({"location_sharing":true})");
  HvSettings settings(&prefs);
  settings.load();
  tk::Notifier moved;
  std::optional<HvLatLng> point;
  int locates = 0;
  // The device reads the test's point on demand and reports moves through the notifier. The last
  // callback stands for a request to locate, which is only counted here.
  HvDevicePosition device{[&] { return point; }, [&](std::function<void()> fn) { return moved.listen(std::move(fn)); },
                          [&] { ++locates; }};
  MyLocation mine(device, places, settings);
  HereConditions here(mine, clock, ds.addresses().api);

  here.visit();
  EXPECT_EQ(locates, 1);
  settle();
  EXPECT_EQ(weatherAsks(), 0u) << "no place yet";

  // The first fix after opening fetches.
  point = HvLatLng{41.6, -93.6};
  moved.notify();
  ASSERT_TRUE(testing::pumpUntil([&] { return here.lastFetch().has_value(); }));
  EXPECT_EQ(weatherAsks(), 1u);
  EXPECT_FALSE(here.loading());
  EXPECT_TRUE(here.conditions());

  // Leaving and coming back within 300 s does not fetch; the rest of the 300 s does.
  here.leave();
  clock.advance(100s);
  here.visit();
  settle();
  EXPECT_EQ(weatherAsks(), 1u);
  // 100 s away and 199 s back make 299 s since the fetch; the next second completes the 300, so
  // the time spent away counts too.
  clock.advance(199s);
  settle();
  EXPECT_EQ(weatherAsks(), 1u);
  clock.advance(1s);
  ASSERT_TRUE(testing::pumpUntil([&] { return weatherAsks() == 2u && !here.loading(); }));

  // A failed fetch keeps the last conditions and marks the failure.
  ds.faults().set("/weather", {.status = 503});
  clock.advance(300s);
  // Waiting for loading to end as well as for the request makes sure the failure has been taken in
  // before it is checked.
  ASSERT_TRUE(testing::pumpUntil([&] { return weatherAsks() == 3u && !here.loading(); }));
  EXPECT_TRUE(here.failed());
  EXPECT_TRUE(here.conditions());

  here.leave();
  // Three full intervals pass after leaving without a request.
  clock.advance(900s);
  settle();
  EXPECT_EQ(weatherAsks(), 3u);
}

TEST_F(ConditionsTest, HereConditionsTreatARejectedReplyAsNoReplyAndTryAgain) {
  testing::LoopbackServer server;
  int asks = 0;
  server.on("/weather", [&](SoupServerMessage* msg) {
    ++asks;
    testing::reply(msg, 200, R"({"current": {"temperature": [1]}})");
  });
  prefs.setString("hv.settings.v1", R"({"location_sharing":true})");
  HvSettings settings(&prefs);
  settings.load();
  tk::Notifier moved;
  // The position is known from the start, so the visit can fetch without a move being reported.
  // There is no locate callback in this setup.
  HvDevicePosition device{[&] { return std::optional<HvLatLng>(HvLatLng{41.6, -93.6}); },
                          [&](std::function<void()> fn) { return moved.listen(std::move(fn)); }, nullptr};
  MyLocation mine(device, places, settings);
  HereConditions here(mine, clock, server.base());
  here.visit();
  // The fetch time is recorded for a rejected reply too, so the next try waits out the usual 300
  // s.
  ASSERT_TRUE(testing::pumpUntil([&] { return asks == 1 && here.lastFetch().has_value(); }));
  EXPECT_FALSE(here.loading());
  // Here a rejected reply marks a failure, while the console for saved places passes over it
  // silently.
  EXPECT_TRUE(here.failed());
  clock.advance(300s);
  ASSERT_TRUE(testing::pumpUntil([&] { return asks == 2; }));
  // The wait above ends once the request is counted, so the second fetch may still be in progress
  // here.
  here.dispose();
}

}  // namespace
}  // namespace hv
