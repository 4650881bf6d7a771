// The outbox against a local server and real preference files: no report is lost to a failure,
// a crash, a bad stored row or a second instance, and retries follow their schedule.
#include "app/data/spotter/spotter_queue.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <fstream>

#include "tests/app/data/spotter/spotter_fixture.h"
#include "toolkit/platform/file_preference_store.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::run;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Lets whatever is due run: nothing waited for comes on its own in this time.
void settle() { testing::pumpUntil([] { return false; }, 50ms); }

HvSpotterDraft queuedDraft(const std::string& key) {
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = *parseSpotterTime("2026-05-04T21:30:00Z");
  d.submissionKey = key;
  d.remarks = "Hail the size of golf balls";
  return d;
}

std::vector<std::string> keysOf(const std::vector<HvSpotterDraft>& list) {
  std::vector<std::string> out;
  for (const auto& d : list) out.push_back(d.submissionKey);
  return out;
}

struct Outbox {
  testing::SpotterBackend backend;
  testing::PhotoDir photos;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore authPrefs;
  HvAuth auth{secrets, authPrefs, clock};
  HvSpotterApi api{{.base = backend.server.base(), .photos = photos.dir, .clock = &clock}};
  std::unique_ptr<tk::FilePreferenceStore> prefs = tk::FilePreferenceStore::inFile(photos.dir.parent_path() / "prefs.json");
  std::unique_ptr<HvSpotterQueue> queue = make(*prefs);

  Outbox() { testing::signIn(secrets, auth, clock); }
  std::unique_ptr<HvSpotterQueue> make(tk::PreferenceStore& p) {
    return std::make_unique<HvSpotterQueue>(api, auth, p, HvSpotterQueue::Options{.clock = &clock});
  }
  // What another run of the application reads from the file.
  json stored(const char* key) {
    auto fresh = tk::FilePreferenceStore::inFile(prefs->file());
    auto text = fresh->getString(key);
    return text ? json::parse(*text, nullptr, false) : json();
  }
  int filingsOf(const std::string& key) const {
    int n = 0;
    for (const auto& b : backend.filed) n += b.value("submission_key", "") == key;
    return n;
  }
};

TEST(SpotterQueue, ServerErrorsBackOffOnTheirScheduleUntilStuck) {
  Outbox o;
  for (int i = 0; i < 7; ++i) o.backend.filings.push_back({503, "<html/>", "text/html"});
  ASSERT_TRUE(run(o.queue->add(queuedDraft("a"))));
  EXPECT_EQ(run(o.queue->flush()), 0);
  const int waits[] = {60, 300, 900, 1800, 3600};
  for (int i = 0; i < 5; ++i) {
    auto d = o.queue->deliveryOf("a");
    EXPECT_EQ(d.serverErrors, i + 1);
    ASSERT_TRUE(d.nextTryAt);
    EXPECT_EQ(*d.nextTryAt - *d.lastTriedAt, std::chrono::seconds(waits[i]));
    // Not due a second early; the retry timer files it when it is.
    o.clock.advance(std::chrono::seconds(waits[i]) - 1s);
    testing::pumpUntil([] { return false; }, 20ms);
    EXPECT_EQ(o.queue->deliveryOf("a").serverErrors, i + 1);
    o.clock.advance(1s);
    ASSERT_TRUE(testing::pumpUntil([&] { return o.queue->deliveryOf("a").serverErrors == i + 2 && !o.queue->sending(); }))
        << i;
  }
  EXPECT_EQ(o.queue->stuck().size(), 1u);
  EXPECT_FALSE(o.queue->deliveryOf("a").nextTryAt);
  EXPECT_EQ(o.queue->unnoticedStuck().size(), 1u);
  run(o.queue->markStuckNoticed("a"));
  EXPECT_TRUE(o.queue->unnoticedStuck().empty());
  EXPECT_EQ(run(o.queue->flush()), 0);  // stuck: not sent by itself
  EXPECT_EQ(o.filingsOf("a"), 6);
  // Sent by hand it fails again and stays stuck; offline it keeps its count.
  EXPECT_EQ(run(o.queue->sendNow("a")), HvOutboxSend::serverError);
  o.backend.filings = {{403, "<html/>", "text/html"}};
  EXPECT_EQ(run(o.queue->sendNow("a")), HvOutboxSend::offline);
  EXPECT_EQ(o.queue->deliveryOf("a").serverErrors, 7);
  EXPECT_EQ(run(o.queue->sendNow("a")), HvOutboxSend::sent);
  EXPECT_TRUE(o.queue->waiting().empty());
  EXPECT_EQ(run(o.queue->sendNow("a")), HvOutboxSend::gone);
  EXPECT_TRUE(o.stored(outboxkeys::kOutbox).is_null());
  EXPECT_TRUE(o.stored(outboxkeys::kDelivery).is_null());
}

TEST(SpotterQueue, OfflineOnTheFirstEndsThePassAndARefusalWaitsToBeSeen) {
  Outbox o;
  run(o.queue->add(queuedDraft("a")));
  run(o.queue->add(queuedDraft("b")));
  o.backend.filings = {{403, "<html>portal</html>", "text/html"}, {403, "<html>portal</html>", "text/html"}};
  EXPECT_EQ(run(o.queue->flush()), 0);
  EXPECT_EQ(o.filingsOf("b"), 0);
  EXPECT_EQ(o.queue->deliveryOf("a").lastFailure, HvSendFailure::offline);
  // No back-off for a missing connection: one more try a minute on, then none until it answers.
  o.clock.advance(59s);
  settle();
  EXPECT_EQ(o.filingsOf("a"), 1);
  o.clock.advance(1s);
  ASSERT_TRUE(testing::pumpUntil([&] { return o.filingsOf("a") == 2 && !o.queue->sending(); }));
  EXPECT_EQ(o.filingsOf("b"), 0);

  o.backend.filings = {{403, R"({"detail":{"reason":"spotter_required"}})"}};
  EXPECT_EQ(run(o.queue->flush()), 1);
  EXPECT_TRUE(o.queue->waiting().empty());
  ASSERT_EQ(o.queue->unseenRefusals().size(), 1u);
  EXPECT_EQ(o.queue->unseenRefusals()[0].message.rfind("Only certified Halvane Spotters", 0), 0u);
  // A day and a half later, a new run still shows the unseen refusal; once seen it ages out.
  o.clock.advance(36h);
  auto later = o.make(*o.prefs);
  run(later->load());
  ASSERT_EQ(later->unseenRefusals().size(), 1u);
  run(later->markRefusalSeen("a"));
  auto after = o.make(*o.prefs);
  run(after->load());
  EXPECT_TRUE(after->refusals().empty());
}

TEST(SpotterQueue, StoredContentIsReadRowByRowAndNothingUnreadableIsThrownAway) {
  Outbox o;
  const auto now = o.clock.now();
  auto old = queuedDraft("old").copyWith(now - 25h);
  auto fresh = queuedDraft("fresh").copyWith(now - 1h);
  json rows = json::array({json::parse(old.toStored().dump()), json{{"event_type", "hail"}, {"remarks", 5}}, 7,
                           json::parse(fresh.toStored().dump())});
  o.prefs->setString(outboxkeys::kOutbox, rows.dump());
  o.prefs->setString(outboxkeys::kDelivery, "{not json");
  json oldRefusal = {{"draft", json::parse(queuedDraft("r").toStored().dump())}, {"message", "m"},
                     {"refused_at", formatSpotterTime(now - 25h)}, {"seen", true}};
  o.prefs->setString(outboxkeys::kRefused, json::array({oldRefusal}).dump());
  ASSERT_TRUE(o.prefs->flush());

  run(o.queue->load());
  EXPECT_EQ(keysOf(o.queue->waiting()), std::vector<std::string>{"fresh"});
  ASSERT_EQ(o.queue->refusals().size(), 1u);
  EXPECT_TRUE(o.queue->refusals()[0].expired());
  EXPECT_EQ(o.queue->refusals()[0].message,
            "It could not be sent within a day, so it was dropped. A report that old would not be taken.");
  ASSERT_TRUE(testing::pumpUntil([&] { return !o.stored(outboxkeys::kUnreadable).is_null(); }));
  ASSERT_TRUE(o.prefs->flush());
  const json unreadable = o.stored(outboxkeys::kUnreadable);
  EXPECT_EQ(unreadable.size(), 2u);  // the delivery text and the bad row
  EXPECT_EQ(unreadable[0], "{not json");
  const json outbox = o.stored(outboxkeys::kOutbox);
  ASSERT_EQ(outbox.size(), 1u);
  EXPECT_EQ(outbox[0]["submission_key"], "fresh");
  EXPECT_EQ(o.stored(outboxkeys::kRefused).size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(o.prefs->file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A write reads again only the rows it did not read or write itself, yet no bad row survives
// it: neither one beside a good row of its key nor one another instance stored since the load.
TEST(SpotterQueue, AWriteKeepsOtherInstancesRowsAndNoBadRow) {
  Outbox o;
  const json bad = {{"submission_key", "a"}, {"event_type", "hail"}, {"remarks", 5}};
  o.prefs->setString(outboxkeys::kOutbox, json::array({json::parse(queuedDraft("a").toStored().dump()), bad}).dump());
  ASSERT_TRUE(o.prefs->flush());
  run(o.queue->load());
  EXPECT_EQ(keysOf(o.queue->waiting()), std::vector<std::string>{"a"});

  auto other = tk::FilePreferenceStore::inFile(o.prefs->file());
  json rows = json::parse(*other->getString(outboxkeys::kOutbox));
  rows.push_back(json::parse(queuedDraft("b").toStored().dump()));
  rows.push_back({{"submission_key", "c"}, {"event_type", "hail"}, {"remarks", 5}});
  other->setString(outboxkeys::kOutbox, rows.dump());
  ASSERT_TRUE(other->flush());

  ASSERT_TRUE(run(o.queue->add(queuedDraft("d"), HvSendFailure::offline)));
  auto storedKeys = [&o] {
    std::vector<std::string> keys;
    for (const auto& row : o.stored(outboxkeys::kOutbox)) {
      EXPECT_TRUE(HvSpotterDraft::fromStored(row)) << row.dump();
      keys.push_back(row["submission_key"]);
    }
    return keys;
  };
  EXPECT_EQ(storedKeys(), (std::vector<std::string>{"a", "b", "d"}));

  // Between two writes of this instance (the second merges over the text the first wrote)
  // another one stores a report: both writes' rows and its row stay.
  other->reload();
  rows = json::parse(*other->getString(outboxkeys::kOutbox));
  rows.push_back(json::parse(queuedDraft("e").toStored().dump()));
  other->setString(outboxkeys::kOutbox, rows.dump());
  ASSERT_TRUE(other->flush());
  ASSERT_TRUE(run(o.queue->add(queuedDraft("f"), HvSendFailure::offline)));
  // Then over its own text again: a report replaced in place, one added.
  auto newer = queuedDraft("d");
  newer.remarks = "Now larger";
  ASSERT_TRUE(run(o.queue->add(newer, HvSendFailure::offline)));
  ASSERT_TRUE(run(o.queue->add(queuedDraft("g"), HvSendFailure::offline)));
  EXPECT_EQ(storedKeys(), (std::vector<std::string>{"a", "b", "d", "e", "f", "g"}));
  EXPECT_EQ(o.stored(outboxkeys::kOutbox)[2]["remarks"], "Now larger");
}

// The stored reports are decoded on the pool: until they land the outbox answers empty, and
// whatever is asked of it meanwhile waits for them instead of running over an empty outbox.
TEST(SpotterQueue, WhatIsAskedBeforeTheStoredReportsLandWaitsForThem) {
  Outbox o;
  ASSERT_TRUE(run(o.queue->add(queuedDraft("stored"), HvSendFailure::offline)));
  ASSERT_TRUE(run(o.queue->add(queuedDraft("dropped"), HvSendFailure::offline)));
  ASSERT_TRUE(o.prefs->flush());

  auto fresh = tk::FilePreferenceStore::inFile(o.prefs->file());
  auto q = o.make(*fresh);
  q->startLoad();
  // Nothing lands before the loop turns, so these all start over an outbox not yet read.
  EXPECT_FALSE(q->loaded());
  EXPECT_TRUE(q->waiting().empty());
  EXPECT_EQ(q->deliveryOf("stored").attempts, 0);
  auto adding = q->add(queuedDraft("new"));
  adding.start();
  auto discarding = q->discard("dropped");
  discarding.start();
  auto flushing = q->flush();
  flushing.start();
  EXPECT_TRUE(q->waiting().empty());

  EXPECT_TRUE(run(std::move(adding)));
  run(std::move(discarding));
  EXPECT_EQ(run(std::move(flushing)), 2);
  EXPECT_TRUE(q->loaded());
  EXPECT_EQ(o.filingsOf("stored"), 1);
  EXPECT_EQ(o.filingsOf("new"), 1);
  EXPECT_EQ(o.filingsOf("dropped"), 0);
  EXPECT_TRUE(q->waiting().empty());
  ASSERT_TRUE(fresh->flush());
  EXPECT_TRUE(o.stored(outboxkeys::kOutbox).is_null());
}

TEST(SpotterQueue, AnAnswerLostAfterTheServerStoredTheReportFilesItOnce) {
  Outbox o;
  auto d = queuedDraft("a");
  d.photoPath = o.photos.jpeg("a.jpg");
  run(o.queue->add(d));
  o.backend.filings = {{201, "", "application/json", /*hang=*/true}};
  auto flushing = o.queue->flush();
  flushing.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return o.backend.held.size() == 1; }));
  EXPECT_TRUE(o.queue->sending());
  o.clock.advance(46s);  // past the send and receive limits: the answer never comes
  ASSERT_TRUE(testing::pumpUntil([&] { return flushing.done(); }));
  EXPECT_EQ(run(std::move(flushing)), 0);
  EXPECT_EQ(o.queue->deliveryOf("a").lastFailure, HvSendFailure::offline);
  EXPECT_EQ(keysOf(o.queue->waiting()), std::vector<std::string>{"a"});
  o.backend.release();

  EXPECT_EQ(run(o.queue->flush()), 1);
  EXPECT_EQ(o.filingsOf("a"), 2);
  EXPECT_EQ(o.backend.recorded.size(), 1u);
  EXPECT_EQ(o.backend.uploads.size(), 1u);
  EXPECT_FALSE(o.queue->sending());
}

bool startsAndEnds(const std::string& s, const std::string& head, const std::string& tail) {
  return s.starts_with(head) && s.ends_with(tail);
}

TEST(SpotterQueue, PhotosWithoutAnAnswerGoOnTheBackOffAndAreShownUntilTheyGoOrAreDismissed) {
  Outbox o;
  auto d = queuedDraft("a");
  d.photoPath = o.photos.jpeg("a.jpg");
  d.extraPhotos.push_back({o.photos.jpeg("b.jpg")});
  d.extraPhotos.push_back({"/etc/hostname"});
  run(o.queue->add(d));
  o.backend.photos = {{201}, {503, "<html/>", "text/html"}};
  EXPECT_EQ(run(o.queue->flush()), 1);
  EXPECT_EQ(o.backend.uploads.size(), 2u);
  EXPECT_TRUE(o.queue->waiting().empty());
  auto waiting = o.queue->photosWaiting();
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0].waiting, 2);
  EXPECT_TRUE(startsAndEnds(waiting[0].waitingLine(), "2 photos of your hail report from ", " are waiting to be sent."))
      << waiting[0].waitingLine();
  EXPECT_EQ(waiting[0].delivery.nextTryAt, o.clock.now() + 60s);
  ASSERT_TRUE(o.prefs->flush());
  EXPECT_EQ(o.stored(outboxkeys::kPhotos)[0]["left"], json::array({1, 2}));
  EXPECT_EQ(o.stored(outboxkeys::kPhotos)[0]["delivery"]["server_errors"], 1);
  EXPECT_TRUE(o.stored(outboxkeys::kOutbox).is_null());  // the report left before its photos

  // The retry timer sends what is left a minute later, with no flush asked for: the second
  // photo once; the one from elsewhere is never sent, and says so.
  o.clock.advance(59s);
  settle();
  EXPECT_EQ(o.backend.uploads.size(), 2u);
  o.clock.advance(1s);
  ASSERT_TRUE(testing::pumpUntil([&] { return o.queue->photosWaiting().empty(); }));
  EXPECT_EQ(o.backend.uploads.size(), 3u);
  EXPECT_EQ(o.filingsOf("a"), 1);
  const auto dropped = o.queue->photosDropped();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_TRUE(startsAndEnds(dropped[0].droppedLine(), "A photo of your hail report from ",
                            " was not attached. That photo is no longer on this device."))
      << dropped[0].droppedLine();
  // The line outlives a restart until the spotter dismisses it.
  ASSERT_TRUE(o.prefs->flush());
  auto next = o.make(*o.prefs);
  run(next->load());
  ASSERT_EQ(next->photosDropped().size(), 1u);
  run(next->dismissPhotos("a"));
  EXPECT_TRUE(next->photosDropped().empty());
  ASSERT_TRUE(o.prefs->flush());
  EXPECT_TRUE(o.stored(outboxkeys::kPhotos).is_null());
}

TEST(SpotterQueue, UnansweredPhotosWaitForTheNextFlushAndAfterADayGoWithALine) {
  Outbox o;
  auto d = queuedDraft("a");
  d.photoPath = o.photos.jpeg("a.jpg");
  run(o.queue->add(d));
  // A portal page: it never got through, so no back-off and no refusal, only the try a minute on.
  o.backend.photos = {{403, "<html/>", "text/html"}, {403, "<html/>", "text/html"}, {403, "<html/>", "text/html"}};
  EXPECT_EQ(run(o.queue->flush()), 1);
  ASSERT_EQ(o.queue->photosWaiting().size(), 1u);
  EXPECT_EQ(o.queue->photosWaiting()[0].delivery.lastFailure, HvSendFailure::offline);
  o.clock.advance(59s);
  settle();
  EXPECT_EQ(o.backend.uploads.size(), 1u);
  o.clock.advance(1s);
  ASSERT_TRUE(testing::pumpUntil([&] { return o.backend.uploads.size() == 2u && !o.queue->sending(); }));
  EXPECT_EQ(run(o.queue->flush()), 0);
  EXPECT_EQ(o.backend.uploads.size(), 3u);
  ASSERT_EQ(o.queue->photosWaiting().size(), 1u);

  o.clock.advance(24h);
  // The try due a minute on started as the day went by (a flush asked meanwhile answers at once);
  // a pass after it finds the day gone.
  for (int pass = 0; pass < 3 && !o.queue->photosWaiting().empty(); ++pass) {
    ASSERT_TRUE(testing::pumpUntil([&] { return !o.queue->sending(); }));
    run(o.queue->flush());
  }
  EXPECT_TRUE(o.queue->photosWaiting().empty());
  EXPECT_EQ(o.backend.uploads.size(), 3u);
  const auto dropped = o.queue->photosDropped();
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_TRUE(startsAndEnds(dropped[0].droppedLine(), "A photo of your hail report from ",
                            " was not attached. It could not be sent within a day."));
}

TEST(SpotterQueue, TwoInstancesKeepEachOthersReportsAndFileEachOnce) {
  Outbox o;
  auto otherPrefs = tk::FilePreferenceStore::inFile(o.prefs->file());
  auto other = o.make(*otherPrefs);
  run(other->load());
  run(o.queue->add(queuedDraft("a")));
  run(other->add(queuedDraft("b")));
  ASSERT_TRUE(o.prefs->flush());
  ASSERT_TRUE(otherPrefs->flush());
  json outbox = o.stored(outboxkeys::kOutbox);
  ASSERT_EQ(outbox.size(), 2u);

  // The first files both (it picks up the other's report); the second then finds nothing left.
  EXPECT_EQ(run(o.queue->flush()), 2);
  EXPECT_EQ(run(other->flush()), 0);
  EXPECT_EQ(o.filingsOf("a"), 1);
  EXPECT_EQ(o.filingsOf("b"), 1);
  EXPECT_TRUE(other->waiting().empty());

  // A report the wizard is filing is the filing instance's own while it files.
  run(o.queue->hold(queuedDraft("c")));
  EXPECT_TRUE(o.queue->waiting().empty());
  auto thirdPrefs = tk::FilePreferenceStore::inFile(o.prefs->file());
  auto third = o.make(*thirdPrefs);
  run(third->load());
  EXPECT_TRUE(third->waiting().empty());
  run(o.queue->settle("c"));
}

TEST(SpotterQueue, AddReplacesTheSameKeyAndAFailedWriteKeepsNothing) {
  Outbox o;
  run(o.queue->add(queuedDraft("a"), HvSendFailure::serverError));
  EXPECT_EQ(o.queue->deliveryOf("a").nextTryAt, o.clock.now() + 60s);
  auto again = queuedDraft("a");
  again.remarks = "Now larger";
  run(o.queue->add(again, HvSendFailure::offline));
  ASSERT_EQ(o.queue->waiting().size(), 1u);
  EXPECT_EQ(o.queue->waiting()[0].remarks, "Now larger");

  tk::MemoryPreferenceStore broken;
  broken.failWrites = true;
  auto q = o.make(broken);
  EXPECT_FALSE(run(q->add(queuedDraft("x"))));
  EXPECT_TRUE(q->waiting().empty());
}

TEST(SpotterQueue, ForgettingEmptiesEveryKeyAndDeletesThePhotoCopies) {
  Outbox o;
  namespace fs = std::filesystem;
  auto relayed = queuedDraft("relayed");
  relayed.observerPhone = "405-555-0100";
  relayed.observerEmail = "ann@example.test";
  relayed.photoPath = o.photos.jpeg("relayed.jpg");
  run(o.queue->add(relayed, HvSendFailure::offline));
  auto refused = queuedDraft("refused");
  refused.photoPath = o.photos.jpeg("refused.jpg");
  run(o.queue->keepRefused(refused, "No.", "bad"));
  auto filed = queuedDraft("filed");
  filed.photoPath = o.photos.jpeg("filed.jpg");
  o.backend.photos = {{503}};
  run(o.queue->attachPhotos(filed, "r-filed", "token-1"));
  ASSERT_EQ(o.queue->photosWaiting().size(), 1u);
  o.photos.jpeg("sent-long-ago.jpg");
  // Another instance's report and a row kept aside unread go too.
  auto otherPrefs = tk::FilePreferenceStore::inFile(o.prefs->file());
  run(o.make(*otherPrefs)->add(queuedDraft("other")));
  otherPrefs->setString(outboxkeys::kUnreadable, R"(["{\"observer_phone\":\"405\"}"])");
  ASSERT_TRUE(otherPrefs->flush());

  EXPECT_TRUE(run(o.queue->forgetAll()));
  EXPECT_TRUE(o.queue->waiting().empty());
  EXPECT_TRUE(o.queue->refusals().empty());
  EXPECT_TRUE(o.queue->photosWaiting().empty());
  for (const char* key : {outboxkeys::kOutbox, outboxkeys::kDelivery, outboxkeys::kRefused, outboxkeys::kPhotos,
                          outboxkeys::kUnreadable}) {
    EXPECT_TRUE(o.stored(key).is_null()) << key;
  }
  EXPECT_TRUE(fs::is_empty(o.photos.dir));
  // A next run finds nothing to file.
  auto nextPrefs = tk::FilePreferenceStore::inFile(o.prefs->file());
  auto next = o.make(*nextPrefs);
  EXPECT_EQ(run(next->flush()), 0);
  EXPECT_EQ(o.filingsOf("relayed") + o.filingsOf("other"), 0);

  // A store that cannot write: the outbox says it could not be cleared.
  tk::MemoryPreferenceStore broken;
  auto q = o.make(broken);
  run(q->add(queuedDraft("x")));
  broken.failWrites = true;
  EXPECT_FALSE(run(q->forgetAll()));
}

// Forgetting while the preference file cannot be written: the outbox says so and what it left
// (a relayed observer's phone number among it), shows and sends none of it, and finishes at the
// next chance: its own try a minute later once the file can be written, or, when the application
// was stopped first, the next start before it reads anything.
TEST(SpotterQueue, AForgettingThatCouldNotBeWrittenSaysWhatItLeftAndFinishesLater) {
  namespace fs = std::filesystem;
  for (const bool stoppedFirst : {false, true}) {
    SCOPED_TRACE(stoppedFirst ? "stopped first" : "left running");
    Outbox o;
    auto relayed = queuedDraft("relayed");
    relayed.observerPhone = "405-555-0100";
    run(o.queue->add(relayed, HvSendFailure::offline));
    run(o.queue->keepRefused(queuedDraft("refused"), "No.", std::string("bad")));
    const fs::path lock = o.prefs->file().string() + ".lock", mark = o.photos.dir.parent_path() / "forget-outbox";
    fs::remove(lock);
    fs::create_directory(lock);  // the store cannot lock its file, so it cannot write it

    EXPECT_FALSE(run(o.queue->forgetAll()));
    const auto left = o.queue->leftAfterForget();
    ASSERT_TRUE(left);
    EXPECT_EQ(left->reports, 2);
    EXPECT_TRUE(left->observerContacts);
    EXPECT_TRUE(left->clearedAtNextStart);
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_TRUE(o.queue->waiting().empty());
    EXPECT_TRUE(o.queue->refusals().empty());
    EXPECT_EQ(run(o.queue->flush()), 0);
    EXPECT_EQ(o.filingsOf("relayed"), 0);
    EXPECT_FALSE(o.stored(outboxkeys::kOutbox).is_null()) << "still in the file";

    if (!stoppedFirst) {
      fs::remove(lock);
      o.clock.advance(59s);
      settle();
      EXPECT_TRUE(o.queue->leftAfterForget());
      o.clock.advance(1s);
      ASSERT_TRUE(testing::pumpUntil([&] { return !o.queue->leftAfterForget() && !fs::exists(mark); }));
    } else {
      // The store's last write at the end fails too: what it held is lost with the process.
      o.queue.reset();
      o.prefs.reset();
      fs::remove(lock);
      auto nextPrefs = tk::FilePreferenceStore::inFile(o.photos.dir.parent_path() / "prefs.json");
      auto next = o.make(*nextPrefs);
      next->startLoad();
      ASSERT_TRUE(testing::pumpUntil([&] { return next->loaded() && !fs::exists(mark); }));
      EXPECT_TRUE(next->waiting().empty());
      EXPECT_TRUE(next->refusals().empty());
      EXPECT_EQ(run(next->flush()), 0);
      ASSERT_TRUE(nextPrefs->flush());
      o.prefs = std::move(nextPrefs);
    }
    for (const char* key : {outboxkeys::kOutbox, outboxkeys::kDelivery, outboxkeys::kRefused}) {
      EXPECT_TRUE(o.stored(key).is_null()) << key;
    }
    EXPECT_EQ(o.filingsOf("relayed"), 0);
  }
}

TEST(SpotterQueue, DiscardingDeletesTheApplicationsCopiesOnly) {
  Outbox o;
  namespace fs = std::filesystem;
  const auto picked = o.photos.dir.parent_path() / "picked.jpg";
  std::ofstream(picked) << "\xFF\xD8\xFF";
  auto d = queuedDraft("a");
  d.photoPath = o.photos.jpeg("a.jpg");  // a copy the picker made, not a live capture
  d.extraPhotos.push_back({picked.string()});
  d.extraPhotos.push_back({o.photos.jpeg("shared.jpg")});
  run(o.queue->add(d));
  auto b = queuedDraft("b");
  b.photoPath = (o.photos.dir / "shared.jpg").string();
  run(o.queue->keepRefused(b, "No.", std::nullopt));
  run(o.queue->discard("a"));
  EXPECT_FALSE(fs::exists(o.photos.dir / "a.jpg"));
  EXPECT_TRUE(fs::exists(picked)) << "a photo the user picked stays where it was";
  EXPECT_TRUE(fs::exists(o.photos.dir / "shared.jpg")) << "still named by the refusal";
}

TEST(SpotterQueue, AReportHeldByAFilingThatCrashedIsWaitingAtTheNextStart) {
  Outbox o;
  run(o.queue->hold(queuedDraft("h")));
  // Another running instance leaves it alone while the filing runs.
  auto otherPrefs = tk::FilePreferenceStore::inFile(o.prefs->file());
  auto other = o.make(*otherPrefs);
  run(other->load());
  EXPECT_TRUE(other->waiting().empty());
  EXPECT_EQ(run(other->flush()), 0);
  EXPECT_EQ(o.filingsOf("h"), 0);

  o.queue.reset();  // the filing instance ends without settling it
  auto fresh = tk::FilePreferenceStore::inFile(o.prefs->file());
  auto next = o.make(*fresh);
  run(next->load());
  EXPECT_EQ(keysOf(next->waiting()), std::vector<std::string>{"h"});
  EXPECT_EQ(run(next->flush()), 1);
  EXPECT_EQ(o.filingsOf("h"), 1);
}

TEST(SpotterQueue, SendingNowWhileAnotherInstanceSendsSaysItIsBeingSent) {
  Outbox o;
  run(o.queue->add(queuedDraft("a"), HvSendFailure::offline));
  // What another instance holds while it sends.
  const int fd = ::open((o.photos.dir.parent_path() / "send.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(run(o.queue->sendNow("a")), HvOutboxSend::beingSent);
  EXPECT_EQ(keysOf(o.queue->waiting()), std::vector<std::string>{"a"});
  ::close(fd);
  EXPECT_EQ(run(o.queue->sendNow("a")), HvOutboxSend::sent);
}

// Another instance's view of the preference file, counting how often it reads the file again.
struct CountedReads final : tk::PreferenceStore {
  explicit CountedReads(tk::PreferenceStore& s) : inner(s) {}
  tk::PreferenceStore& inner;
  int reloads = 0;
  std::optional<tk::PrefValue> get(const std::string& key) const override { return inner.get(key); }
  bool set(const std::string& key, tk::PrefValue value) override { return inner.set(key, std::move(value)); }
  bool remove(const std::string& key) override { return inner.remove(key); }
  std::vector<std::string> keys() const override { return inner.keys(); }
  bool update(const std::string& key, const Update& fn) override { return inner.update(key, fn); }
  bool updateAll(const Updates& changes) override { return inner.updateAll(changes); }
  void reload() override {
    ++reloads;
    inner.reload();
  }
  tk::Task<bool> persisted() override { return inner.persisted(); }
};

// Two running instances due to send the same report: the one that finds the send lock held
// waits for the other on a timer, rather than reading the stored outbox again on every turn of
// the loop for as long as the other's request runs; once the other has filed it, nothing is left
// to send.
TEST(SpotterQueue, TheInstanceWithoutTheSendLockWaitsForTheOneSending) {
  Outbox o;
  ASSERT_TRUE(run(o.queue->add(queuedDraft("a"), HvSendFailure::serverError)));
  // Its retry comes due; the request is slow to be answered.
  o.backend.filings = {{201, "", "application/json", /*hang=*/true}};
  o.clock.advance(60s);
  ASSERT_TRUE(testing::pumpUntil([&] { return o.backend.held.size() == 1; }));

  // The other instance starts meanwhile: the report is due for it too, at once.
  auto otherFile = tk::FilePreferenceStore::inFile(o.prefs->file());
  CountedReads otherView(*otherFile);
  auto other = o.make(otherView);
  other->startLoad();
  ASSERT_TRUE(testing::pumpUntil([&] { return other->loaded(); }));
  o.clock.advance(0s);  // its retry timer, due at once
  ASSERT_TRUE(testing::pumpUntil([&] { return otherView.reloads > 0 && !other->sending(); }));
  ASSERT_EQ(keysOf(other->waiting()), std::vector<std::string>{"a"});
  const int reads = otherView.reloads;
  settle();
  settle();
  EXPECT_EQ(otherView.reloads, reads) << "read the outbox again while the other was still sending";
  o.clock.advance(1s);
  settle();
  EXPECT_EQ(otherView.reloads, reads);

  o.backend.release();
  ASSERT_TRUE(testing::pumpUntil([&] { return o.queue->waiting().empty() && !o.queue->sending(); }));
  o.clock.advance(15s);  // the longest wait between looks
  ASSERT_TRUE(testing::pumpUntil([&] { return other->waiting().empty() && !other->sending(); }));
  EXPECT_EQ(o.filingsOf("a"), 1) << "filed by the first instance alone";
}

TEST(SpotterQueue, AtStartOnlyOldUnnamedPhotoFilesInTheFolderAreDeleted) {
  namespace fs = std::filesystem;
  Outbox o;
  const auto old = fs::file_time_type::clock::now() - 48h;
  auto aged = [&](const std::string& path) {
    fs::last_write_time(path, old);
    return path;
  };
  auto waiting = queuedDraft("w");
  waiting.photoPath = aged(o.photos.jpeg("waiting.jpg"));
  waiting.extraPhotos.push_back(HvDraftPhoto{.path = aged(o.photos.jpeg("waiting-extra.jpg"))});
  run(o.queue->add(waiting, HvSendFailure::offline));
  auto refused = queuedDraft("r");
  refused.photoPath = aged(o.photos.jpeg("refused.jpg"));
  run(o.queue->keepRefused(refused, "No.", std::string("spotter_required")));
  // A stored row that no longer reads still names its photo.
  o.prefs->setString(outboxkeys::kUnreadable, json::array({R"({"photo_path":"/x/unreadable.jpg")"}).dump());
  ASSERT_TRUE(o.prefs->flush());

  const std::string orphan = aged(o.photos.jpeg("orphan.jpg"));
  o.photos.jpeg("fresh.jpg");  // another instance's wizard may hold it
  aged(o.photos.jpeg("unreadable.jpg"));
  // Outside the folder, reached through a link and a folder inside it: never touched.
  const fs::path outside = o.photos.dir.parent_path() / "outside.jpg";
  std::ofstream(outside) << "\xFF\xD8\xFF";
  aged(outside.string());
  fs::create_symlink(outside, o.photos.dir / "link.jpg");
  fs::create_directory(o.photos.dir / "sub");
  const fs::path nested = o.photos.dir / "sub" / "nested.jpg";
  std::ofstream(nested) << "x";
  aged(nested.string());

  // Another run of the application starts over the same file.
  auto prefs = tk::FilePreferenceStore::inFile(o.prefs->file());
  auto queue = o.make(*prefs);
  queue->startLoad();
  // Photos of reports taken in while the sweep waits for the stored ones, which the texts it
  // judges by cannot name: a report added, a refusal kept, the wizard's held queuedDraft.
  const std::string added = aged(o.photos.jpeg("added.jpg"));
  const std::string addedExtra = aged(o.photos.jpeg("added-extra.jpg"));
  const std::string refusedLate = aged(o.photos.jpeg("refused-late.jpg"));
  const std::string heldLate = aged(o.photos.jpeg("held-late.jpg"));
  auto sweep = queue->removeUnreferencedPhotos();
  sweep.start();
  auto late = queuedDraft("late");
  late.photoPath = added;
  late.extraPhotos.push_back(HvDraftPhoto{.path = addedExtra});
  auto lateRefused = queuedDraft("late-r");
  lateRefused.photoPath = refusedLate;
  auto lateHeld = queuedDraft("late-h");
  lateHeld.photoPath = heldLate;
  auto adding = queue->add(late, HvSendFailure::offline);
  auto refusing = queue->keepRefused(lateRefused, "No.", std::string("spotter_required"));
  auto holding = queue->hold(lateHeld);
  adding.start();
  refusing.start();
  holding.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return sweep.done() && adding.done() && refusing.done() && holding.done(); }));
  EXPECT_FALSE(fs::exists(orphan));
  for (const char* kept : {"waiting.jpg", "waiting-extra.jpg", "refused.jpg", "unreadable.jpg", "fresh.jpg", "added.jpg",
                           "added-extra.jpg", "refused-late.jpg", "held-late.jpg"}) {
    EXPECT_TRUE(fs::exists(o.photos.dir / kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(o.photos.dir / "link.jpg"));
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(fs::exists(nested));
}

TEST(SpotterQueue, RefusalExplanationQuotesTheRefusedWords) {
  HvOutboxRefusal r{queuedDraft("a"), "No.", "remarks_rejected", {}, {}, false};
  r.draft.remarks = "  see http://x.y now ";
  r.problems = {{"too_long", 0, 300, ""}, {"link", 4, 14, ""}, {"phone", 10, 400, ""}};
  EXPECT_EQ(r.explanation(), "No. The words it refused: \"http://x.y\".");
  r.problems.pop_back();
  r.problems.erase(r.problems.begin() + 1);
  EXPECT_EQ(r.explanation(), "No.");
}

}  // namespace
}  // namespace hv
