// The spotter session and the position beacon against the devserver's spotter service, with a
// scripted GPS receiver and the manual clock.
#include "app/data/spotter/spotter_session.h"

#include <gtest/gtest.h>

#include "tests/app/data/gps/serial_gps_fake.h"
#include "tests/app/data/spotter/spotter_world.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::pumpUntil;
using testing::run;
using namespace std::chrono_literals;

// The key is the caller's, so two drafts built with the same key count as the same submission to
// the server and different keys as separate reports.
HvSpotterDraft sessionDraft(const std::string& key, const char* remarks = "Quarter size hail") {
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  // Taken from the real system clock, not the world's manual one, so advancing the manual clock in
  // a test does not move the event time of a draft built later.
  d.occurredAt = std::chrono::system_clock::now() - 5min;
  d.submissionKey = key;
  d.remarks = remarks;
  // 41.6 degrees north is 41 degrees 36 minutes, the same latitude as the "4136.0000" fix the
  // beacon tests feed in.
  d.eventPoint = HvLatLng{41.6, -93.6};
  return d;
}

using SessionTestWorld = testing::SessionWorld;

TEST(SpotterSession, RightsFollowTheAccountAndAFilingIsIdempotent) {
  SessionTestWorld w;
  // Before sign-in there is no account to take rights from, so nothing is offered; the same
  // session object must change its answer once signIn has finished.
  EXPECT_FALSE(w.session->mayOffer());
  w.signIn(4242);
  EXPECT_TRUE(w.session->mayFileOwn());
  EXPECT_TRUE(w.session->mayRelay());
  EXPECT_TRUE(w.session->offer().mayOffer);
  EXPECT_EQ(w.session->offer().profileComplete, true);

  auto withPhoto = sessionDraft("k-1");
  withPhoto.photoPath = w.photos.jpeg("p.jpg", 5000);
  auto first = run(w.session->file(withPhoto));
  ASSERT_TRUE(first.report) << first.message.value_or("");
  EXPECT_FALSE(first.queued);
  EXPECT_EQ(first.photos, HvPhotoOutcome::attached);
  ASSERT_EQ(w.ds.spotter().photos().size(), 1u);
  // The 5000 asked of the photo helper arrives as 5004 bytes; the 64 characters below are a
  // SHA-256 digest written in hex, two for each of its 32 bytes.
  EXPECT_EQ(w.ds.spotter().photos()[0].size, 5004u);
  EXPECT_EQ(w.ds.spotter().photos()[0].sha256.size(), 64u);
  // The file has to be the last part of the multipart body, after the fields that describe it.
  EXPECT_EQ(w.ds.spotter().photos()[0].parts.back(), "file");
  EXPECT_TRUE(w.session->queue().waiting().empty());
  // The same key again, this time without the photo. The second filing does reach the server,
  // which counts two filings, but it answers with the first report's ref and still holds one
  // report.
  auto again = run(w.session->file(sessionDraft("k-1")));
  ASSERT_TRUE(again.report);
  EXPECT_EQ(again.report->ref, first.report->ref);
  EXPECT_EQ(w.ds.spotter().filings("k-1"), 2);
  EXPECT_EQ(w.ds.spotter().reports().size(), 1u);

  // A bare web address in the notes: refused for them, and the outbox is left alone.
  auto link = run(w.session->file(sessionDraft("k-2", "See www.example.com for video")));
  EXPECT_TRUE(link.remarksRejected());
  ASSERT_EQ(link.problems.size(), 1u);
  // Offsets into the remarks, with the end exclusive: "See " takes positions 0 to 3, so the
  // address starts at 4, and its 15 characters end at 19.
  EXPECT_EQ(link.problems[0].start, 4);
  EXPECT_EQ(link.problems[0].end, 19);
  EXPECT_TRUE(w.session->queue().refusals().empty());
  EXPECT_TRUE(w.session->queue().waiting().empty());
}

TEST(SpotterSession, ALapsedSpotterIsNotOfferedTheButtonAndIsToldWhy) {
  SessionTestWorld w;
  w.signIn(4343);
  EXPECT_FALSE(w.session->mayFileOwn());
  EXPECT_FALSE(w.session->offer().mayOffer);
  // Asserted rather than expected because the explanation below is built from this credential: the
  // account has one, yet it gives no right to file.
  ASSERT_TRUE(w.session->credential());
  auto r = run(w.session->file(sessionDraft("k-3")));
  EXPECT_TRUE(r.standingRefused());
  EXPECT_EQ(r.message, hvStandingExplanation("spotter_required", w.session->credential()));
  ASSERT_EQ(w.session->queue().refusals().size(), 1u);
  // The caller has just been given the refusal as the answer to its own call, so the outbox entry
  // starts out as seen.
  EXPECT_TRUE(w.session->queue().refusals()[0].seen);
  // One refusal in the outbox is enough to offer the button.
  EXPECT_TRUE(w.session->offer().mayOffer);
}

TEST(SpotterSession, ReportsThatCannotGoNowWaitAndGoOnce) {
  SessionTestWorld w;
  auto signedOut = run(w.session->file(sessionDraft("k-4")));
  EXPECT_TRUE(signedOut.queued);
  EXPECT_EQ(signedOut.failure, HvSendFailure::signedOut);
  EXPECT_EQ(signedOut.message, "You are not signed in. Your report is saved and will go as soon as you sign in.");
  w.signIn(4242);  // the refresh flushes it
  // Both conditions matter: the flush runs on the event loop after signIn, and the test may go on
  // only when nothing is waiting and no send is still under way.
  ASSERT_TRUE(pumpUntil([&] { return w.session->queue().waiting().empty() && !w.session->queue().sending(); }));
  // One filing in total, so the signed-out attempt above was kept in the queue without a request
  // reaching the server.
  EXPECT_EQ(w.ds.spotter().filings("k-4"), 1);

  // Stored by the server, answer lost as a 502: saved, retried a minute later, recorded once.
  w.ds.spotter().loseFilingAnswers(devserver::SpotterService::Loss::serverError);
  auto lost = run(w.session->file(sessionDraft("k-5")));
  EXPECT_TRUE(lost.queued);
  EXPECT_EQ(lost.failure, HvSendFailure::serverError);
  EXPECT_EQ(lost.message, "The server could not take it just now. Your report is saved and will be sent again in a minute.");
  // Exact equality works because the manual clock moves only when the test advances it, so no time
  // passes between the failure and this check.
  EXPECT_EQ(w.session->queue().deliveryOf("k-5").nextTryAt, w.clock.now() + 60s);
  w.clock.advance(60s);
  ASSERT_TRUE(pumpUntil([&] { return w.session->queue().waiting().empty() && !w.session->queue().sending(); }));
  // The first attempt was stored although its answer was lost, and the retry carries the same key:
  // two filings, one report.
  EXPECT_EQ(w.ds.spotter().filings("k-5"), 2);
  EXPECT_EQ(w.ds.spotter().reports().count("k-5"), 1u);

  // Neither filed nor kept: the wizard is told so and keeps the report.
  tk::MemoryPreferenceStore broken;
  // With every write failing the queue cannot keep the report. It is then not sent either, so the
  // result carries a reason of its own instead of being queued.
  broken.failWrites = true;
  HvSpotterSession failing(w.auth, w.device, false, broken,
                           {.api = {.base = "http://127.0.0.1:9"}, .queue = {.sendLock = w.photos.dir / "l"}, .clock = &w.clock});
  auto notSaved = run(failing.file(sessionDraft("k-6")));
  EXPECT_FALSE(notSaved.queued);
  EXPECT_EQ(notSaved.reason, "not_saved");
  EXPECT_EQ(notSaved.message,
            "Your report could not be saved on this computer, so it was not sent. Free some disk space and send it again.");
}

TEST(SpotterSession, ThePopularityOrderIsLoadedOnceAtATime) {
  SessionTestWorld w;
  // Creating the two tasks does not run them. Both are started before either is awaited, so the
  // second call meets the first one's request still in flight and has to share it.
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
  // Subtracts a fresh count from the earlier one: 1 - 1 = 0 means the third load was answered from
  // the order already held, while another request would give 1 - 2 = -1.
  for (const auto& r : w.ds.requests()) asked -= r.path == "/spotter/event-types/popularity";
  EXPECT_EQ(asked, 0);
}

TEST(SpotterSession, SignedOutCallsAnswerTheirSentenceWithoutARequest) {
  SessionTestWorld w;
  const HvSpotterPhoto photo{.path = w.photos.jpeg("reply.jpg")};
  struct Case {
    const char* what;
    std::function<std::optional<std::string>()> message;
    const char* expected;
  };
  auto& s = *w.session;
  // Each call sits in a lambda so that it runs inside the loop below, where a mismatch is reported
  // with the name of its case.
  const Case cases[] = {
      {"own report", [&] { return run(s.ownReport("r-1")).message; }, "Sign in to see your report."},
      {"retract", [&] { return run(s.retractReport("r-1")).message; }, "Sign in to see your reports."},
      {"thread", [&] { return run(s.thread("r-1")).message; }, "Sign in to see your reports."},
      {"reply", [&] { return run(s.replyToQuestion("r-1", "Yes", std::nullopt, 1)).message; }, "Sign in to see your reports."},
      {"reply photo", [&] { return run(s.uploadReplyPhoto("r-1", photo)).message; }, "Sign in to see your reports."},
      {"mute", [&] { return run(s.setMuted("r-1", 1, true)).message; }, "Sign in to see your reports."},
      {"flag", [&] { return run(s.flagMessage(1, std::nullopt, "spam")).message; }, "Sign in to see your reports."},
      {"sharing", [&] { return run(s.setShareLocation(true)).message; }, "Sign in to appear on the spotter map."},
      {"profile", [&] { return run(s.profile()).message; }, "Sign in to see your spotter profile."},
      {"profile save", [&] { return run(s.saveProfile({})).message; }, "Sign in to save your spotter profile."},
      {"directory", [&] { return run(s.directory("hail")).message; }, "Sign in to search the directory."},
      {"roster", [&] { return run(s.roster(7, "")).message; }, "Sign in to search the roster."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.message(), c.expected) << c.what;
  // This call gives no message to compare, so the check that no request was recorded is what
  // covers it.
  run(s.markThreadRead("r-1"));
  EXPECT_TRUE(w.ds.requests().empty());
  // Signed out, the count is absent, which differs from zero: an optional holding 0 would test
  // true here and fail.
  EXPECT_FALSE(s.unreadCount());
}

TEST(SpotterSession, AConversationIsReadAnsweredAndTheUnreadCountFollows) {
  SessionTestWorld w;
  w.signIn(4242);
  auto& s = *w.session;
  auto filed = run(s.file(sessionDraft("k-7")));
  ASSERT_TRUE(filed.report);
  const std::string ref = filed.report->ref;
  // Nothing here awaits the first count, so the test pumps until it is in. An absent count does
  // not equal 0, so this waits for a real answer.
  ASSERT_TRUE(pumpUntil([&] { return s.unreadCount() == 0; }));
  const auto question = w.ds.spotter().askOnReport(ref, "Was the hail still falling?");
  ASSERT_TRUE(question);
  // The count covers every report, not only the newest one the count's page holds.
  auto newer = sessionDraft("k-8");
  // Drafts are dated five minutes back, so this one becomes one minute old: later than the report
  // with the question, but still in the past.
  newer.occurredAt += 4min;
  ASSERT_TRUE(run(s.file(newer)).report);
  run(s.refreshInbox());
  EXPECT_EQ(s.unreadCount(), 1);

  auto open = run(s.thread(ref));
  ASSERT_TRUE(open.value);
  ASSERT_EQ(open.value->answerable().size(), 1u);
  // A library photo keeps its heading to itself; its capture time goes with it.
  const HvSpotterPhoto photo{.path = w.photos.jpeg("reply.jpg"), .capturedAt = w.clock.now() - 3min};
  // The heading of 270 is passed in on purpose, to show that it is dropped for a photo that is not
  // a live capture.
  auto uploaded = run(s.uploadReplyPhoto(ref, photo, 270.0));
  ASSERT_TRUE(uploaded.value) << uploaded.message.value_or("");
  const auto& sent = w.ds.spotter().photos().back();
  EXPECT_EQ(sent.fields.at("live_capture"), "false");
  EXPECT_TRUE(sent.fields.count("captured_at"));
  EXPECT_FALSE(sent.fields.count("capture_heading_deg"));
  // The value of the upload answer ties the photo to this reply, so the upload has to finish
  // first. The question's id is what takes it off the answerable list.
  auto answered = run(s.replyToQuestion(ref, "Yes, for ten minutes.", *uploaded.value, *question));
  ASSERT_TRUE(answered.value);
  EXPECT_TRUE(answered.value->answerable().empty());
  EXPECT_EQ(answered.value->messages.back().inReplyToId, *question);
  auto muted = run(s.setMuted(ref, *question, true));
  ASSERT_TRUE(muted.value);
  // Muting is asked for by message id but applies to that message's author, so the check looks the
  // message up in the returned thread.
  EXPECT_TRUE(muted.value->mutedAuthorOf(*muted.value->byId(*question)));
  EXPECT_EQ(run(s.flagMessage(*question, std::string("rude"), "harassment")).value, true);
  EXPECT_EQ(w.ds.spotter().flags(), 1);

  // Marked read: the count is read again before the call ends.
  run(s.markThreadRead(ref));
  EXPECT_EQ(s.unreadCount(), 0);

  // Retracted: the inbox is read again without the caller waiting for it.
  auto inboxReads = [&] {
    int n = 0;
    for (const auto& r : w.ds.requests()) n += r.path == "/spotter/inbox";
    return n;
  };
  // Counted just before the retraction, so that exactly one more inbox read can be put down to it
  // and not to the reads made earlier in this test.
  const int before = inboxReads();
  auto retracted = run(s.retractReport(ref));
  ASSERT_TRUE(retracted.value);
  EXPECT_EQ(retracted.value->status, "retracted");
  ASSERT_TRUE(pumpUntil([&] { return inboxReads() == before + 1; }));
  EXPECT_EQ(run(s.ownReport(ref)).value->status, "retracted");
  EXPECT_EQ(run(s.thread(ref)).value->state, "closed");
}

TEST(SpotterSession, AProfileSaveReadsTheStandingAgainAndSearchesCarryTheToken) {
  SessionTestWorld w;
  w.signIn(4242);
  auto& s = *w.session;
  auto standingReads = [&] {
    int n = 0;
    for (const auto& r : w.ds.requests()) n += r.path == "/spotter/me";
    return n;
  };
  auto p = run(s.profile());
  ASSERT_TRUE(p.value);
  auto edited = *p.value;
  edited.handle = "storm_spotter";
  edited.shareLocation = false;
  int reads = standingReads();
  auto saved = run(s.saveProfile(edited));
  ASSERT_TRUE(saved.value);
  // Checked without pumping: the standing must have been read again before saveProfile returns, so
  // a caller can use the new handle at once.
  EXPECT_EQ(standingReads(), reads + 1);
  ASSERT_TRUE(s.standing());
  EXPECT_EQ(s.standing()->handle, "storm_spotter");
  EXPECT_FALSE(s.standing()->shareLocation);

  // A save that did not get through, or was refused, leaves the standing as it was read.
  reads = standingReads();
  w.ds.faults().set("/spotter/profile", {.status = 502, .body = "{}"});
  EXPECT_TRUE(run(s.saveProfile(edited)).failed);
  // Replaces the 502 set above. That one counts as a failure to get through, while a 422 is an
  // answer whose detail text is passed on to the user.
  w.ds.faults().set("/spotter/profile", {.status = 422, .body = R"({"detail":"That handle is taken."})"});
  EXPECT_EQ(run(s.saveProfile(edited)).message, "That handle is taken.");
  EXPECT_EQ(standingReads(), reads);

  // The spaces around the word must not spoil the match.
  auto found = run(s.directory("  hail "));
  ASSERT_TRUE(found.value);
  ASSERT_EQ(found.value->size(), 1u);
  EXPECT_EQ((*found.value)[0].handle, "hail_hunter");
  auto roster = run(s.roster(7, "ann"));
  ASSERT_TRUE(roster.value);
  ASSERT_EQ(roster.value->size(), 1u);
  EXPECT_EQ((*roster.value)[0].fullName, "Ann Lee");
  EXPECT_TRUE(run(s.roster(8, "")).isRefusal());
  for (const auto& r : w.ds.requests()) {
    // Searching with rfind from position 0 is a prefix test, so it covers the roster requests
    // whatever organisation number follows.
    if (r.path == "/spotter/directory" || r.path.rfind("/spotter/orgs/", 0) == 0) { EXPECT_TRUE(r.authorization) << r.path; }
  }
}

TEST(SpotterBeacon, PublishesOnMovesOrAgeAndTakesThePositionOffWhenSharingStops) {
  SessionTestWorld w;
  bool opened = false;
  w.device.useSerialPort("/dev/ttyUSB0", 4800, [&] { opened = true; });
  ASSERT_TRUE(opened);
  // Fixes are written as degrees and decimal minutes. A minute of latitude is about 1852 m, so the
  // step to .0540 is 100 m and the one from .0540 to .1074 about 99 m, either side of the distance
  // that triggers a publication.
  w.fixAt("4136.0000");
  w.signIn(4242);
  auto& beacon = w.session->beacon();
  beacon.start();
  auto& spotter = w.ds.spotter();
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 1 && beacon.published(); }));

  // 100 m away a minute later: published; 99 m from there for nine minutes: nothing; at ten
  // minutes the publication is stale and goes again. Each answer is let in before the clock
  // moves on: the request's limits run on the same clock, and one still in flight would time out.
  w.minuteAt("4136.0540");
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 2 && !beacon.publishing(); }));
  for (int i = 0; i < 9; ++i) w.minuteAt("4136.1074");
  EXPECT_EQ(spotter.positionPosts(), 2);
  w.minuteAt("4136.1074");
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 3 && !beacon.publishing(); }));

  // Throttled: nothing for the server's wait.
  spotter.throttlePositions(120);
  // About 1.6 km from the last fix, so distance alone makes a publication due. The throttled
  // attempt still counts as a post, the fourth.
  w.minuteAt("4137.0000");
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 4 && !beacon.publishing(); }));
  // One minute into the 120 second wait the beacon stays quiet; the next call brings the second
  // minute and the position goes out.
  w.minuteAt("4137.0000");
  EXPECT_EQ(spotter.positionPosts(), 4);
  w.minuteAt("4137.0000");
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionPosts() == 5 && !beacon.publishing(); }));

  // Sharing off: one DELETE, and nothing more.
  auto off = run(w.session->setShareLocation(false));
  EXPECT_FALSE(off.failed);
  ASSERT_TRUE(pumpUntil([&] { return spotter.positionDeletes() == 1 && !beacon.withdrawing(); }));
  EXPECT_FALSE(beacon.published());
  EXPECT_TRUE(spotter.positions().empty());
  // Ten minutes is the age at which a published position would be sent again, so this also shows
  // that the age rule has stopped.
  for (int i = 0; i < 10; ++i) w.minuteAt("4137.0000");
  EXPECT_EQ(spotter.positionPosts(), 5);
  EXPECT_EQ(spotter.positionDeletes(), 1);
  run(beacon.leaveMap());  // nothing published: nothing sent
  EXPECT_EQ(spotter.positionDeletes(), 1);
}

// Signed in with a fix, the beacon started and its first publication held at the server.
void startPublishingHeld(SessionTestWorld& w) {
  w.device.useSerialPort("/dev/ttyUSB0", 4800, [] {});
  w.fixAt("4136.0000");
  w.signIn(4242);
  w.ds.faults().set("/spotter/position", {.delayMs = 5000});
  w.session->beacon().start();
}

TEST(SpotterBeacon, LeavingTheMapWaitsForAPublicationInFlight) {
  SessionTestWorld w;
  startPublishingHeld(w);
  // Until the request is seen at the server there may be nothing in flight, and leaving the map
  // would not have to wait.
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& r : w.ds.requests()) {
      if (r.path == "/spotter/position") return true;
    }
    return false;
  }));
  auto leaving = w.session->leaveMap();
  leaving.start();
  // The condition is never met, so this just runs the event loop for 50 ms of real time, giving
  // the task a chance to finish too early.
  pumpUntil([] { return false; }, 50ms);
  EXPECT_FALSE(leaving.done());
  w.clock.advance(5s);  // the post lands, then the withdrawal goes
  ASSERT_TRUE(pumpUntil([&] { return leaving.done(); }));
  EXPECT_EQ(w.ds.spotter().positionDeletes(), 1);
  EXPECT_TRUE(w.ds.spotter().positions().empty());
  EXPECT_FALSE(w.session->beacon().published());
}

TEST(SpotterBeacon, SigningOutWhileAPublicationIsInFlightEndsWithADelete) {
  // Signed out without leaving the map first (the session ended elsewhere): the publication
  // that lands afterwards is withdrawn with the token it went with, as nothing could later.
  SessionTestWorld w;
  startPublishingHeld(w);
  // Waits until the body has arrived, so the post already carries its token and is held at the
  // server when the sign-out happens.
  ASSERT_TRUE(pumpUntil([&] { return w.ds.stages().count("/spotter/position", devserver::Stage::bodyIn) == 1; }));
  ASSERT_TRUE(run(w.auth.signOut()).ok());
  EXPECT_FALSE(w.auth.signedIn());
  w.clock.advance(5s);  // the post lands
  ASSERT_TRUE(pumpUntil([&] { return w.ds.spotter().positionDeletes() == 1 && !w.session->beacon().withdrawing(); }));
  EXPECT_EQ(w.ds.spotter().positionPosts(), 1);
  EXPECT_TRUE(w.ds.spotter().positions().empty());
  EXPECT_EQ(w.ds.requests().back().method, "DELETE");
  EXPECT_FALSE(w.session->beacon().published());
  // This position is 100 m from the published one and would be due for a signed-in user; signed
  // out, the count stays at one.
  for (int i = 0; i < 3; ++i) w.minuteAt("4136.0540");
  EXPECT_EQ(w.ds.spotter().positionPosts(), 1);
}

}  // namespace
}  // namespace hv
