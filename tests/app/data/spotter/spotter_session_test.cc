// The spotter session and the position beacon against the devserver's spotter service, with a
// scripted GPS receiver and the manual clock.
#include "app/data/spotter/spotter_session.h"

#include <gtest/gtest.h>

#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/data/spotter/spotter_world.h"

namespace hv {
namespace {

using testing::pumpUntil;
using testing::run;
using namespace std::chrono_literals;

HvSpotterDraft draft(const std::string& key, const char* remarks = "Quarter size hail") {
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = std::chrono::system_clock::now() - 5min;
  d.submissionKey = key;
  d.remarks = remarks;
  d.eventPoint = HvLatLng{41.6, -93.6};
  return d;
}

using World = testing::SessionWorld;

TEST(SpotterSession, RightsFollowTheAccountAndAFilingIsIdempotent) {
  World w;
  EXPECT_FALSE(w.session->mayOffer());
  w.signIn(4242);
  EXPECT_TRUE(w.session->mayFileOwn());
  EXPECT_TRUE(w.session->mayRelay());
  EXPECT_TRUE(w.session->offer().mayOffer);
  EXPECT_EQ(w.session->offer().profileComplete, true);

  auto withPhoto = draft("k-1");
  withPhoto.photoPath = w.photos.jpeg("p.jpg", 5000);
  auto first = run(w.session->file(withPhoto));
  ASSERT_TRUE(first.report) << first.message.value_or("");
  EXPECT_FALSE(first.queued);
  EXPECT_EQ(first.photos, HvPhotoOutcome::attached);
  ASSERT_EQ(w.ds.spotter().photos().size(), 1u);
  EXPECT_EQ(w.ds.spotter().photos()[0].size, 5004u);
  EXPECT_EQ(w.ds.spotter().photos()[0].sha256.size(), 64u);
  EXPECT_EQ(w.ds.spotter().photos()[0].parts.back(), "file");
  EXPECT_TRUE(w.session->queue().waiting().empty());
  auto again = run(w.session->file(draft("k-1")));
  ASSERT_TRUE(again.report);
  EXPECT_EQ(again.report->ref, first.report->ref);
  EXPECT_EQ(w.ds.spotter().filings("k-1"), 2);
  EXPECT_EQ(w.ds.spotter().reports().size(), 1u);

  // A bare web address in the notes: refused for them, and the outbox is left alone.
  auto link = run(w.session->file(draft("k-2", "See www.example.com for video")));
  EXPECT_TRUE(link.remarksRejected());
  ASSERT_EQ(link.problems.size(), 1u);
  EXPECT_EQ(link.problems[0].start, 4);
  EXPECT_TRUE(w.session->queue().refusals().empty());
  EXPECT_TRUE(w.session->queue().waiting().empty());
}

TEST(SpotterSession, ALapsedSpotterIsNotOfferedTheButtonAndIsToldWhy) {
  World w;
  w.signIn(4343);
  EXPECT_FALSE(w.session->mayFileOwn());
  EXPECT_FALSE(w.session->offer().mayOffer);
  ASSERT_TRUE(w.session->credential());
  auto r = run(w.session->file(draft("k-3")));
  EXPECT_TRUE(r.standingRefused());
  EXPECT_EQ(r.message, hvStandingExplanation("spotter_required", w.session->credential()));
  ASSERT_EQ(w.session->queue().refusals().size(), 1u);
  EXPECT_TRUE(w.session->queue().refusals()[0].seen);
  // One refusal in the outbox is enough to offer the button.
  EXPECT_TRUE(w.session->offer().mayOffer);
}

TEST(SpotterSession, ReportsThatCannotGoNowWaitAndGoOnce) {
  World w;
  auto signedOut = run(w.session->file(draft("k-4")));
  EXPECT_TRUE(signedOut.queued);
  EXPECT_EQ(signedOut.failure, HvSendFailure::signedOut);
  EXPECT_EQ(signedOut.message, "You are not signed in. Your report is saved and will go as soon as you sign in.");
  w.signIn(4242);  // the refresh flushes it
  ASSERT_TRUE(pumpUntil([&] { return w.session->queue().waiting().empty() && !w.session->queue().sending(); }));
  EXPECT_EQ(w.ds.spotter().filings("k-4"), 1);

  // Stored by the server, answer lost as a 502: saved, retried a minute later, recorded once.
  w.ds.spotter().loseFilingAnswers(devserver::SpotterService::Loss::serverError);
  auto lost = run(w.session->file(draft("k-5")));
  EXPECT_TRUE(lost.queued);
  EXPECT_EQ(lost.failure, HvSendFailure::serverError);
  EXPECT_EQ(lost.message, "The server could not take it just now. Your report is saved and will be sent again in a minute.");
  EXPECT_EQ(w.session->queue().deliveryOf("k-5").nextTryAt, w.clock.now() + 60s);
  w.clock.advance(60s);
  ASSERT_TRUE(pumpUntil([&] { return w.session->queue().waiting().empty() && !w.session->queue().sending(); }));
  EXPECT_EQ(w.ds.spotter().filings("k-5"), 2);
  EXPECT_EQ(w.ds.spotter().reports().count("k-5"), 1u);

  // Neither filed nor kept: the wizard is told so and keeps the report.
  tk::MemoryPreferenceStore broken;
  broken.failWrites = true;
  HvSpotterSession failing(w.auth, w.device, false, broken,
                           {.api = {.base = "http://127.0.0.1:9"}, .queue = {.sendLock = w.photos.dir / "l"}, .clock = &w.clock});
  auto notSaved = run(failing.file(draft("k-6")));
  EXPECT_FALSE(notSaved.queued);
  EXPECT_EQ(notSaved.reason, "not_saved");
  EXPECT_EQ(notSaved.message,
            "Your report could not be saved on this computer, so it was not sent. Free some disk space and send it again.");
}

TEST(SpotterSession, ThePopularityOrderIsLoadedOnceAtATime) {
  World w;
  auto a = w.session->loadTypeOrder();
  auto b = w.session->loadTypeOrder();
  a.start();
  b.start();
  run(std::move(a));
  run(std::move(b));
  ASSERT_TRUE(w.session->typeOrder());
  EXPECT_EQ((*w.session->typeOrder())[1], HvEventType::hail);
  int asked = 0;
  for (const auto& r : w.ds.requests()) asked += r.path == "/spotter/event-types/popularity";
  EXPECT_EQ(asked, 1);
  run(w.session->loadTypeOrder());
  for (const auto& r : w.ds.requests()) asked -= r.path == "/spotter/event-types/popularity";
  EXPECT_EQ(asked, 0);
}

TEST(SpotterBeacon, PublishesOnMovesOrAgeAndTakesThePositionOffWhenSharingStops) {
  World w;
  bool opened = false;
  w.device.useSerialPort("/dev/ttyUSB0", 4800, [&] { opened = true; });
  ASSERT_TRUE(opened);
  w.fixAt("4136.0000");
  w.signIn(4242);
  auto& beacon = w.session->beacon();
  beacon.start();
  auto& spotter = w.ds.spotter();
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 1 && beacon.published(); }));

  // 100 m away a minute later: published; 99 m from there for nine minutes: nothing; at ten
  // minutes the publication is stale and goes again.
  w.minuteAt("4136.0540");
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 2; }));
  for (int i = 0; i < 9; ++i) w.minuteAt("4136.1074");
  EXPECT_EQ(spotter.positionPosts(), 2);
  w.minuteAt("4136.1074");
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 3; }));

  // Throttled: nothing for the server's wait.
  spotter.throttlePositions(120);
  w.minuteAt("4137.0000");
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 4; }));
  w.minuteAt("4137.0000");
  EXPECT_EQ(spotter.positionPosts(), 4);
  w.minuteAt("4137.0000");
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 5; }));

  // Sharing off: one DELETE, and nothing more.
  auto off = run(w.session->setShareLocation(false));
  EXPECT_FALSE(off.failed);
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionDeletes() == 1 && !beacon.withdrawing(); }));
  EXPECT_FALSE(beacon.published());
  EXPECT_TRUE(spotter.positions().empty());
  for (int i = 0; i < 10; ++i) w.minuteAt("4137.0000");
  EXPECT_EQ(spotter.positionPosts(), 5);
  EXPECT_EQ(spotter.positionDeletes(), 1);
  run(beacon.leaveMap());  // nothing published: nothing sent
  EXPECT_EQ(spotter.positionDeletes(), 1);
}

TEST(SpotterBeacon, LeavingTheMapWaitsForAPublicationInFlight) {
  World w;
  bool opened = false;
  w.device.useSerialPort("/dev/ttyUSB0", 4800, [&] { opened = true; });
  w.fixAt("4136.0000");
  w.signIn(4242);
  w.ds.faults().set("/spotter/position", {.delayMs = 5000});
  w.session->beacon().start();
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& r : w.ds.requests()) {
      if (r.path == "/spotter/position") return true;
    }
    return false;
  }));
  auto leaving = w.session->leaveMap();
  leaving.start();
  pumpUntil([] { return false; }, 50ms);
  EXPECT_FALSE(leaving.done());
  w.clock.advance(5s);  // the post lands, then the withdrawal goes
  ASSERT_TRUE(pumpUntil([&] { return leaving.done(); }));
  EXPECT_EQ(w.ds.spotter().positionDeletes(), 1);
  EXPECT_TRUE(w.ds.spotter().positions().empty());
  EXPECT_FALSE(w.session->beacon().published());
}

}  // namespace
}  // namespace hv
