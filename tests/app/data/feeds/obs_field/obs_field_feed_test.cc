/*
 * Drives the observation map feed against a local devserver and checks its state, texts and
 * notices. A load or refresh asks for the manifest first, and a good manifest then decides whether
 * the wind file and the reader's units are requested as well. Faults set on the server make a
 * reply fail, arrive late or carry a chosen body. Server and feed share one manual clock, so a
 * test moves time itself and then lets the main loop bring in the replies.
 */
#include "app/data/feeds/obs_field/obs_field_feed.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/data/settings/settings.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using testing::pumpUntil;
using testing::run;

constexpr const char* kManifest = "/obsfield/manifest.json";
constexpr const char* kWind = "/obsfield/wind.json";

// The devserver on a manual clock that starts on a cycle boundary; the client's own time limits
// run on real time, so advancing the clock never times a request out.
struct ObsFieldFeedTest : ::testing::Test {
  // Rounds down to ten minutes by taking off the minutes past the boundary: 12:37:45 is floored to
  // 12:37, and 7 minutes less gives 12:30.
  tk::ManualClock clock{std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now()) -
                        std::chrono::floor<std::chrono::minutes>(std::chrono::system_clock::now()).time_since_epoch() %
                            std::chrono::minutes(10)};
  // The order of these members matters: the server needs the clock, the client needs the server's
  // address, and the feed needs client and clock. They are destroyed in reverse, so the
  // subscription ends before the feed does.
  devserver::Devserver ds{{.clock = &clock}};
  HvApi api{ds.addresses().api};
  ObsFieldFeed feed{api, clock};
  int notices = 0;
  tk::Subscription sub = feed.changes().listen([this] { ++notices; });
  // The unit setting is shared by the whole process, so it is saved here and put back by the
  // destructor.
  HvUnitSystem savedUnits = HvSettings::displayUnits;

  ~ObsFieldFeedTest() override { HvSettings::displayUnits = savedUnits; }

  // Compares the path without the query. A request whose reply is still held back counts too, and
  // the tests use that to know that it is in flight.
  int count(const std::string& path) const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == path;
    return n;
  }
  // A fault is used up by one request: the tests below get a good reply afterwards without
  // clearing it.
  void fault(const std::string& path, devserver::Fault f) { ds.faults().set(path, std::move(f)); }
  // Lets replies already on their way arrive.
  void settle() {
    for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  }
};

TEST(ObsFieldTexts, GroupedCount) {
  // INT64_MIN is the edge case, as its positive counterpart does not fit in 64 bits and simply
  // negating it would overflow.
  for (auto [n, text] : std::vector<std::pair<std::int64_t, const char*>>{
           {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
           {INT64_MIN, "-9,223,372,036,854,775,808"}}) {
    EXPECT_EQ(groupedCount(n), text) << n;
  }
}

TEST_F(ObsFieldFeedTest, ProbeLoadsOnceAndNotesFollowTheManifest) {
  EXPECT_EQ(feed.noteOf("rainfall"), "Loading the rainfall map.");
  // Before a manifest has arrived, a field counts as published, so nothing is reported missing
  // merely because the answer is not known yet.
  EXPECT_TRUE(feed.published("gust"));
  run(feed.probe());
  EXPECT_EQ(count(kManifest), 1);
  run(feed.probe());
  EXPECT_EQ(count(kManifest), 1);
  ASSERT_TRUE(feed.loaded());
  EXPECT_FALSE(feed.failed());
  EXPECT_FALSE(feed.fetchedAt() == std::nullopt);

  // The station count is read from the manifest just loaded, so the expected texts do not depend
  // on the devserver's numbers.
  const auto stations = groupedCount(feed.manifest().field("temperature")->stations);
  EXPECT_EQ(feed.noteOf("temperature"), "Interpolated from " + stations +
                                            " reporting stations, just now. Smoothed, and it knows nothing about "
                                            "terrain, so mountains read warm.");
  // A key the feed does not know gets the temperature note.
  EXPECT_EQ(feed.noteOf("anything"), feed.noteOf("temperature"));
  feed.setRainWindow("rain_24h");
  EXPECT_EQ(feed.entryOf("rainfall")->name, "rain_24h");
  EXPECT_NE(feed.noteOf("rainfall").find("Gauge totals for the past 24 hours, from " + stations), std::string::npos);
  // Changing the window is silent: neither of the two calls below may send a notice.
  const int before = notices;
  feed.setRainWindow("rain_6h");
  feed.setRainWindow("rain_24h");
  EXPECT_EQ(notices, before);
  EXPECT_EQ(feed.rainWindow(), "rain_24h");

  // The note is worded from the setting at the time of the call, so no new fetch is needed. The
  // same threshold reads 16 km/h or 10 mph.
  HvSettings::displayUnits = HvUnitSystem::metric;
  EXPECT_NE(feed.noteOf("gust").find("Anything under 16 km/h is left unpainted."), std::string::npos);
  HvSettings::displayUnits = HvUnitSystem::uk;
  EXPECT_NE(feed.noteOf("gust").find("under 10 mph"), std::string::npos);

  // Generated on the cycle boundary, which is now.
  for (auto [after, text] : std::vector<std::pair<int, const char*>>{
           {89, "just now"}, {1, "2 min ago"}, {59, "2 min ago"}, {1, "3 min ago"}}) {
    // The steps add up to 89, 90, 149 and 150 seconds. The age is rounded to the nearest minute,
    // so 89 s is still "just now", 90 s is 2 min, 149 s stays at 2 and 150 s becomes 3.
    clock.advance(std::chrono::seconds(after));
    EXPECT_EQ(feed.ageText(), text);
  }
}

TEST_F(ObsFieldFeedTest, ANewCycleFetchesTheWindOnceOffTheUiThread) {
  std::vector<std::thread::id> parsedOn;
  // Notes the thread of each wind parse. The observer is global and refers to a local vector, so
  // it is removed before the test ends.
  HvApi::observeWindParse([&] { parsedOn.push_back(std::this_thread::get_id()); });
  feed.setWindEnabled(true);
  run(feed.load());
  ASSERT_TRUE(feed.windGrid());
  EXPECT_EQ(feed.windCycle(), feed.manifest().cycle);
  EXPECT_FALSE(feed.windDown());
  EXPECT_NE(feed.windNote().find("Sustained wind from "), std::string::npos);

  // The same cycle again: no second wind request.
  clock.advance(ObsFieldFeed::kRefreshAfter);
  run(feed.refresh());
  EXPECT_EQ(count(kManifest), 2);
  EXPECT_EQ(count(kWind), 1);

  // A new cycle: one wind request, and the old grid stays until the new one is in.
  const auto old = feed.windGrid();
  // One cycle lasts ten minutes, so this step lands in the next one and the manifest names a new
  // cycle.
  clock.advance(std::chrono::minutes(10));
  run(feed.refresh());
  EXPECT_EQ(count(kWind), 2);
  EXPECT_NE(feed.windGrid(), old);
  EXPECT_EQ(feed.windCycle(), ds.obsFields().cycle());
  HvApi::observeWindParse(nullptr);
  // Two parses for two wind requests, and neither may run on this thread, which also runs the main
  // loop.
  ASSERT_EQ(parsedOn.size(), 2u);
  for (auto id : parsedOn) EXPECT_NE(id, std::this_thread::get_id());
  // The cycle went into "t" encoded.
  for (const auto& r : ds.requests()) {
    if (r.path == kWind) { EXPECT_NE(r.query.find("t=") , std::string::npos); }
    if (r.path == kWind) { EXPECT_EQ(r.query.find(':'), std::string::npos) << r.query; }
  }
}

TEST_F(ObsFieldFeedTest, WindTurnedOffInFlightDropsTheLateAnswer) {
  HvSettings::displayUnits = HvUnitSystem::us;  // no unit request to notify afterwards
  feed.setWindEnabled(true);
  fault(kWind, {.delayMs = 5000});
  auto loading = feed.load();
  // Starts the load without waiting for it, so the test can act while the wind reply is held back.
  loading.start();
  ASSERT_TRUE(pumpUntil([&] { return count(kWind) == 1; }));
  feed.setWindEnabled(false);
  // Taken after the switch, because turning the wind off may send a notice of its own.
  const int before = notices;
  // The delay runs on the server's manual clock, so 6 s releases the reply held for 5 s.
  clock.advance(std::chrono::seconds(6));
  ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
  EXPECT_FALSE(feed.windGrid());
  // A dropped answer is not a failure: nothing is stored, marked or announced.
  EXPECT_FALSE(feed.windFailed());
  EXPECT_EQ(notices, before);
}

TEST_F(ObsFieldFeedTest, FailuresKeepTheLastManifestAndAreTriedAgain) {
  fault(kManifest, {.status = 503});
  feed.setOn("rainfall", true);
  feed.setWindEnabled(true);
  run(feed.load());
  EXPECT_TRUE(feed.failed());
  // The wind is fetched for a manifest's cycle, so a failed first manifest brings the wind down
  // with it.
  EXPECT_TRUE(feed.windFailed());
  EXPECT_TRUE(feed.published("gust"));
  EXPECT_TRUE(feed.downOf("rainfall"));
  EXPECT_EQ(feed.noteOf("rainfall"), "Rainfall map unavailable. Retrying shortly.");
  EXPECT_EQ(feed.windNote(), "Wind map unavailable. Retrying shortly.");
  EXPECT_TRUE(feed.windDown());

  // A reply the strict reader refuses is no reply: the next tick fetches again.
  fault(kManifest, {.body = R"({"cycle":"c","fields":{"gust":{"stops":[["5",[1,2,3]]]}}})"});
  // The refused body has the stop value "5" as text where a number belongs.
  clock.advance(std::chrono::seconds(30));  // the console's next refresh
  run(feed.refresh());
  EXPECT_EQ(count(kManifest), 2);
  EXPECT_TRUE(feed.failed());
  clock.advance(std::chrono::seconds(30));  // the console's next refresh
  run(feed.refresh());
  EXPECT_EQ(count(kManifest), 3);
  EXPECT_FALSE(feed.failed());
  // The first good manifest also brings the wind that could not be fetched before.
  ASSERT_TRUE(feed.windGrid());
  const std::string cycle = feed.manifest().cycle;

  // A later failure keeps the manifest and the grid.
  fault(kManifest, {.status = 500});
  // After a success the test waits the full kRefreshAfter, whereas after a failure 30 s was
  // enough.
  clock.advance(ObsFieldFeed::kRefreshAfter);
  run(feed.refresh());
  EXPECT_TRUE(feed.failed());
  EXPECT_EQ(feed.manifest().cycle, cycle);
  // The failure is reported, but the wind is not down because the earlier grid can still be shown.
  EXPECT_FALSE(feed.windDown());

  // A wind file that does not read: wind down, tried again with the next good manifest.
  clock.advance(std::chrono::minutes(10));
  fault(kWind, {.body = "[{\"header\":"});
  run(feed.refresh());
  EXPECT_TRUE(feed.windFailed());
  // The wind's cycle stays behind the manifest's, which shows that the new cycle's wind is still
  // owed. The next refresh fetches it and the two agree again.
  EXPECT_NE(feed.windCycle(), feed.manifest().cycle);
  clock.advance(ObsFieldFeed::kRefreshAfter);
  run(feed.refresh());
  EXPECT_FALSE(feed.windFailed());
  EXPECT_EQ(feed.windCycle(), feed.manifest().cycle);
}

TEST_F(ObsFieldFeedTest, PublishedAndDownFollowTheManifestsFields) {
  fault(kManifest, {.body = R"({"cycle":"c","fields":{"temperature":{"stops":[[0,[1,2,3]]],"unit":"C"}}})"});
  run(feed.probe());
  EXPECT_FALSE(feed.published("gust"));
  EXPECT_FALSE(feed.published("pressure"));
  EXPECT_FALSE(feed.published("wind"));
  // Rainfall differs from the other absent fields: it stays on offer and is reported as down
  // instead of unpublished.
  EXPECT_TRUE(feed.published("rainfall"));
  EXPECT_TRUE(feed.downOf("rainfall"));
  EXPECT_EQ(feed.noteOf("rainfall"), "Rainfall map unavailable. Retrying shortly.");
  EXPECT_FALSE(feed.downOf("temperature"));
  // The field is listed but comes without a station count, so the note says that its first map is
  // awaited.
  EXPECT_EQ(feed.noteOf("temperature"), "Waiting for the first temperature map to be published.");
  EXPECT_EQ(feed.windNote(), "Wind flow is not being published right now.");
  feed.setWindEnabled(true);
  EXPECT_TRUE(feed.windDown());
}

TEST_F(ObsFieldFeedTest, AFailedAutoUnitsRequestIsNeverAskedAgain) {
  HvSettings::displayUnits = HvUnitSystem::auto_;
  feed.setOn("temperature", true);
  fault("/stations", {.status = 500});
  run(feed.load());
  EXPECT_EQ(count("/stations"), 1);
  // Two more good manifests, either of which would set off a second request if the failure were
  // not remembered.
  for (int i = 0; i < 2; ++i) {
    clock.advance(ObsFieldFeed::kRefreshAfter);
    run(feed.refresh());
  }
  EXPECT_GE(count(kManifest), 3) << "the manifests were good";
  EXPECT_EQ(count("/stations"), 1);
  EXPECT_FALSE(feed.readerUnit());
  // With no answer about the reader's units the legend stays in Celsius.
  EXPECT_EQ(feed.legendEntryOf("temperature")->unit, "C");
}

TEST_F(ObsFieldFeedTest, AutoUnitsAreAskedOnceAtAGoodManifest) {
  HvSettings::displayUnits = HvUnitSystem::us;
  feed.setOn("temperature", true);
  run(feed.load());
  EXPECT_EQ(feed.legendEntryOf("temperature")->unit, "F");
  EXPECT_EQ(feed.legendEntryOf("pressure")->unit, "inHg");
  // A fixed unit system is converted locally and needs no request.
  EXPECT_EQ(count("/stations"), 0);

  HvSettings::displayUnits = HvUnitSystem::auto_;
  // Switching to auto asks nothing by itself. The legend shows Celsius until the next good
  // manifest sets off the request.
  EXPECT_EQ(feed.legendEntryOf("temperature")->unit, "C");
  fault("/stations", {.body = R"({"stations":[],"units":{"fields":{"temperature":{"unit":"F","label":"°F"},)"
                              R"("wind_speed":{"unit":"kt"},"pressure_altimeter":{"unit":"inHg"}}}})"});
  clock.advance(ObsFieldFeed::kRefreshAfter);
  run(feed.refresh());
  EXPECT_EQ(count("/stations"), 1);
  // The units request is the last one made, so it followed the manifest. It asks for a single
  // station with minimal detail, as only the units part of the reply is of use.
  const auto& asked = ds.requests().back();
  EXPECT_EQ(asked.path, "/stations");
  EXPECT_EQ(asked.query, "bbox=-98.0000%2C38.0000%2C-97.0000%2C39.0000&units=auto&limit=1&detail=minimal");
  EXPECT_EQ(feed.readerUnit(), "F");
  EXPECT_EQ(feed.readerSpeedUnit(), "kt");
  // The gust legend follows the unit given for wind_speed.
  EXPECT_EQ(feed.legendEntryOf("gust")->unit, "kt");
  EXPECT_EQ(feed.legendEntryOf("rainfall")->unit, "in");

  // Once resolved, never asked again.
  clock.advance(ObsFieldFeed::kRefreshAfter);
  run(feed.refresh());
  EXPECT_EQ(count("/stations"), 1);
}

TEST_F(ObsFieldFeedTest, DisposeDropsTheAnswerInFlight) {
  feed.setOn("temperature", true);
  fault(kManifest, {.delayMs = 1000});
  auto loading = feed.load();
  loading.start();
  ASSERT_TRUE(pumpUntil([&] { return count(kManifest) == 1; }));
  // The manifest request has reached the server but is unanswered. The load must still run to its
  // end afterwards, so that its caller is not left waiting, but it may neither store the manifest
  // nor send a notice.
  feed.dispose();
  const int before = notices;
  clock.advance(std::chrono::seconds(2));
  ASSERT_TRUE(pumpUntil([&] { return loading.done(); }));
  EXPECT_FALSE(feed.loaded());
  EXPECT_EQ(notices, before);
}

}  // namespace
}  // namespace hv
