// The satellite frames reader, and the feed against the devserver's satellite service.
#include "app/state/radar/satellite_feed.h"

#include <gtest/gtest.h>

#include "app/models/radar/replay.h"
#include "tests/app/state/storms/devserver_fixture.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Dereferences the parsed time unchecked, so pass only strings that parse, such as
// 2026-05-01T12:00:00Z.
tk::TimePoint at(const char* iso) { return *satelliteFrameTime(iso); }

TEST(SatelliteFrames, ParseFallsBackPerField) {
  // A reply that is not a JSON object is refused as a whole; within an object, each bad field
  // falls back to its default instead.
  EXPECT_FALSE(SatelliteFrames::parse(json::array()));
  EXPECT_FALSE(SatelliteFrames::parse("text"));

  auto empty = SatelliteFrames::parse(json::object());
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->latest);
  EXPECT_EQ(empty->satellite, "GOES-19");
  EXPECT_EQ(std::tie(empty->maxZoom, empty->detailMinZoom, empty->detailMaxZoom, empty->lightsMaxZoom),
            std::make_tuple(7, 8, 9, 9));
  EXPECT_FALSE(empty->lights);

  struct Case {
    json reply;
    int maxZoom, detailMin, detailMax, lightsMax;
    bool lights;
  };
  // Each row gives a reply, then the expected max zoom, detail min, detail max, lights max and
  // lights. Bad values take the default and are not clamped: a max_zoom of 13 gives 7, not 12. The
  // detail limits are judged as a pair, so 10 over 9 gives 8 and 9, while equal limits of 9 and 9
  // are accepted.
  const Case cases[] = {
      {{{"detail_min_zoom", 10}, {"detail_max_zoom", 9}}, 7, 8, 9, 9, false},  // upside down
      {{{"max_zoom", 13}, {"lights_max_zoom", 0}}, 7, 8, 9, 9, false},         // out of range
      {{{"max_zoom", 6.5}, {"detail_min_zoom", "9"}, {"lights", "true"}}, 7, 8, 9, 9, false},
      {{{"max_zoom", 12}, {"detail_min_zoom", 5}, {"detail_max_zoom", 6}, {"lights_max_zoom", 1}, {"lights", true}},
       12, 5, 6, 1, true},
      {{{"detail_min_zoom", 9}, {"detail_max_zoom", 9}}, 7, 9, 9, 9, false},
  };
  for (const auto& c : cases) {
    auto f = SatelliteFrames::parse(c.reply);
    ASSERT_TRUE(f);
    EXPECT_EQ(std::tie(f->maxZoom, f->detailMinZoom, f->detailMaxZoom, f->lightsMaxZoom),
              std::tie(c.maxZoom, c.detailMin, c.detailMax, c.lightsMax))
        << c.reply.dump();
    EXPECT_EQ(f->lights, c.lights) << c.reply.dump();
  }

  // Entries that are not strings are dropped from both lists, but the text itself is not checked
  // here: "x" stays although it is no time.
  auto f = SatelliteFrames::parse({{"latest", ""},
                                   {"frames", {"2026-05-01T12:00:00Z", 5, nullptr, "x"}},
                                   {"own_frames", {"x", true}},
                                   {"satellite", ""}});
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->latest) << "an empty latest is no latest";
  EXPECT_EQ(f->frames, (std::vector<std::string>{"2026-05-01T12:00:00Z", "x"}));
  EXPECT_EQ(f->detailFrames, (std::set<std::string>{"x"}));
  EXPECT_EQ(f->satellite, "GOES-19");
}

TEST(SatelliteFrames, FrameAtReplayTimeAndNote) {
  // The list is out of order and holds an unreadable name, so the choice must rest on parsed
  // times, not on position.
  const std::vector<std::string> frames = {"2026-05-01T12:10:00Z", "junk", "2026-05-01T12:00:00Z",
                                           "2026-05-01T12:20:00Z"};
  // The latest frame not after the asked time wins: 12:15 falls between 12:10 and 12:20 and gives
  // 12:10. An exact match counts, as the next check shows.
  EXPECT_EQ(frameAt(frames, at("2026-05-01T12:15:00Z")), "2026-05-01T12:10:00Z");
  EXPECT_EQ(frameAt(frames, at("2026-05-01T12:20:00Z")), "2026-05-01T12:20:00Z");
  EXPECT_EQ(frameAt(frames, at("2026-05-01T11:00:00Z")), "2026-05-01T12:00:00Z") << "all later: earliest";
  EXPECT_EQ(frameAt({"junk", "also"}, at("2026-05-01T11:00:00Z")), std::nullopt);

  const auto now = at("2026-05-01T12:47:30Z");
  EXPECT_EQ(satelliteNote(std::nullopt, "GOES-19", false, now), "Loading the newest frame.");
  EXPECT_EQ(satelliteNote(std::nullopt, "GOES-19", true, now),
            "Satellite imagery unreachable. Retrying in a few minutes.");
  // From 12:05:00 to 12:47:30 is 42.5 minutes, shown as the whole minutes passed, 42. A frame
  // ahead of the clock shows 0, never a negative age.
  EXPECT_EQ(satelliteNote("2026-05-01T12:05:00Z", "GOES-18", false, now), "GOES-18 frame 12:05Z, 42 min ago.");
  EXPECT_EQ(satelliteNote("2026-05-01T13:05:00Z", "GOES-19", false, now), "GOES-19 frame 13:05Z, 0 min ago.")
      << "a frame in the future";
  // A name that does not parse is shown as it stands, without an age.
  EXPECT_EQ(satelliteNote("frame-a", "GOES-19", true, now),
            "GOES-19 frame frame-a. The feed is not answering, so this frame is being kept.");
}

struct SatelliteFeedLive : testing::DevserverFixture {
  SatelliteFeed feed{ds.addresses().satellite, clock};
  int notes = 0;
  // Declared after the feed and the counter, so it is destroyed before both and the listener
  // cannot outlive what it uses.
  tk::Subscription sub = feed.changes().listen([this] { ++notes; });
  void load() {
    auto t = feed.load();
    tk::runUntilDone(std::move(t));
  }
};

TEST_F(SatelliteFeedLive, LoadsTheNewestFrameAndIsDueAgainAfter300Seconds) {
  EXPECT_TRUE(feed.due());
  EXPECT_FALSE(feed.frame());
  EXPECT_EQ(feed.urlOptions(), (std::map<std::string, std::string>{{"t", ""}}));
  load();
  ASSERT_TRUE(feed.latest());
  EXPECT_EQ(notes, 1);
  EXPECT_FALSE(feed.failed());
  EXPECT_EQ(feed.frame(), feed.latest());
  EXPECT_EQ(feed.frames().back(), *feed.latest());
  EXPECT_TRUE(feed.hasDetail()) << "the devserver's newest frames carry detail";
  EXPECT_TRUE(feed.lights());
  EXPECT_EQ(lastQuery("/satellite/frames.json"), "");
  EXPECT_FALSE(feed.due());

  clock.advance(299s);
  EXPECT_FALSE(feed.due());
  // Unlike load, refresh asks only when the feed is due, so at 299 s the request count stays at 1.
  // One second more reaches the 300 s limit and the next refresh sends the second request.
  auto quiet = feed.refresh();
  tk::runUntilDone(std::move(quiet));
  EXPECT_EQ(requestsFor("/satellite/frames.json"), 1u);
  clock.advance(1s);
  EXPECT_TRUE(feed.due());
  auto again = feed.refresh();
  tk::runUntilDone(std::move(again));
  EXPECT_EQ(requestsFor("/satellite/frames.json"), 2u);

  // Switched off: the load time is forgotten, so switching on loads at once.
  feed.setEnabled(false);
  EXPECT_FALSE(feed.due());
  feed.setEnabled(true);
  EXPECT_TRUE(feed.due());
}

TEST_F(SatelliteFeedLive, AnAnswerWithoutLatestOrAFailureKeepsTheFrameShown) {
  load();
  const auto shown = feed.frame();
  const auto frames = feed.frames();
  ASSERT_TRUE(shown);
  // Three ways to fail: valid JSON without a usable latest, an error status, and a body that is no
  // JSON. The first also carries a 2030 frame and a max_zoom of 3; neither may leak into the feed,
  // because such an answer is dropped whole.
  for (devserver::Fault fault : {devserver::Fault{.body = R"({"latest":"","frames":["2030-01-01T00:00:00Z"],"max_zoom":3})"},
                                 devserver::Fault{.status = 500}, devserver::Fault{.body = "not json"}}) {
    ds.faults().set("/satellite/frames.json", fault);
    const int before = notes;
    load();
    EXPECT_TRUE(feed.failed());
    // A failed load still notifies once, so listeners can show the changed note.
    EXPECT_EQ(notes, before + 1);
    EXPECT_EQ(feed.frame(), shown);
    EXPECT_EQ(feed.frames(), frames);
    EXPECT_EQ(feed.maxZoom(), 7);
    EXPECT_TRUE(feed.note().ends_with(" The feed is not answering, so this frame is being kept.")) << feed.note();
  }
  load();
  EXPECT_FALSE(feed.failed());
}

TEST_F(SatelliteFeedLive, TheReplayTimePicksTheFrameAndNotifiesOnlyWhenItChanges) {
  load();
  // With at least three frames, the one at index 1 is not the newest, so moving to it and back
  // changes the frame each time.
  ASSERT_GE(feed.frames().size(), 3u);
  const auto& frames = feed.frames();
  const std::string second = frames[1];
  const int before = notes;
  feed.setReplayAt(at(second.c_str()) + 30s);
  EXPECT_EQ(feed.frame(), second);
  EXPECT_EQ(notes, before + 1);
  feed.setReplayAt(at(second.c_str()) + 40s);
  EXPECT_EQ(notes, before + 1) << "the same frame: no notification";
  EXPECT_EQ(feed.urlOptions().at("t"), second);
  // Clearing the replay time returns to the newest frame, which counts as the second change.
  feed.setReplayAt(std::nullopt);
  EXPECT_EQ(feed.frame(), feed.latest());
  EXPECT_EQ(notes, before + 2);
}

TEST_F(SatelliteFeedLive, AnAnswerAfterSwitchingOffOrDisposingIsDropped) {
  ds.faults().set("/satellite/frames.json", {.delayMs = 1000});
  auto pending = feed.load();
  // Lets the request get under way before the feed is switched off, so the answer is still pending
  // at that point.
  pumpFor(20);
  feed.setEnabled(false);
  // Counted after the switch-off, so only a notification from the late answer could raise it.
  const int before = notes;
  clock.advance(2s);
  tk::runUntilDone(std::move(pending));
  EXPECT_FALSE(feed.latest());
  EXPECT_EQ(notes, before);
  // A dropped answer does not count as a load either, so no load time is kept.
  EXPECT_FALSE(feed.loadedAt());

  feed.setEnabled(true);
  ds.faults().set("/satellite/frames.json", {.delayMs = 1000});
  auto late = feed.load();
  pumpFor(20);
  feed.dispose();
  clock.advance(2s);
  tk::runUntilDone(std::move(late));
  EXPECT_FALSE(feed.latest());
}

}  // namespace
}  // namespace hv
