// The spotter web client's reads and writes against the devserver's spotter service: own reports
// and their conversations, the profile, the searches, what joins the public map, and answers the
// service stored but lost.
#include <gtest/gtest.h>

#include <map>

#include "app/data/api/api.h"
#include "app/data/spotter/spotter_api.h"
#include "tests/app/data/spotter/spotter_fixture.h"
#include "tools/devserver/devserver.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

using testing::pumpUntil;
using testing::run;
using json = nlohmann::json;
using namespace std::chrono_literals;

// Runs the spotter client against an in-process devserver and compares what the client reports
// with what the server stored or logged. Each test makes its own bundle, so reports, planted
// faults and the request log start fresh. One manual clock serves both sides, which lets a test
// move timeouts and report ages by hand. The order of the members matters: the server takes the
// clock's address, the client takes the server's address, and the token is minted by the running
// server. Most tests plant a fault or a server state, run one client call to its end, then read
// the result and the server's counters.
struct Service {
  // Starts at the present time cut down to a whole second, so report times derived from it carry
  // no fraction. After that it stands still until a test advances it.
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};
  testing::PhotoDir photos;
  HvSpotterApi api{{.base = ds.addresses().api, .photos = photos.dir, .clock = &clock}};
  std::string token = mint(4242);

  // A token for an account other than 4242 comes from here too; the tests use it for 4343 and
  // 4444, whose standing differs. The get call throws if the answer has no string under that name.
  std::string mint(int account) { return ds.signIn().mint(account)["access_token"].get<std::string>(); }
  // The key is what tells one filing from another, as the rest of the content is fixed. A larger
  // `ago` makes an older report. A failed filing is recorded against the test but does not stop
  // it: the caller gets an empty reference and goes on.
  std::string file(const std::string& key, std::chrono::minutes ago = 5min) {
    HvSpotterDraft d;
    d.eventType = HvEventType::hail;
    d.occurredAt = clock.now() - ago;
    d.submissionKey = key;
    d.magnitudeValue = 1.25;
    d.eventPoint = HvLatLng{41.6, -93.6};
    d.spotterPoint = HvLatLng{41.59, -93.62};
    auto filed = run(api.file(d, token));
    EXPECT_TRUE(filed.value) << key;
    return filed.value ? filed.value->ref : "";
  }
  // How many requests of that path were logged, and whether any carried a token.
  int requests(const std::string& path, bool* authorised = nullptr) const {
    int n = 0;
    for (const auto& l : ds.requests()) {
      if (l.path != path) continue;
      ++n;
      // The flag is raised here and not lowered anywhere, so the caller must start it at false.
      // That lets one flag gather the finding over several calls with different paths.
      if (authorised && l.authorization) *authorised = true;
    }
    return n;
  }
};

// One real report is read back first, which shows that the path and token are good. Every failure
// in the table below then comes from its planted fault and not from a missing report.
TEST(SpotterClient, ReadsTakeEveryAnswerBelow500AsTheServicesOwn) {
  Service s;
  const std::string ref = s.file("k-1");
  const std::string path = "/spotter/reports/" + ref;
  auto mine = run(s.api.ownReport(ref, s.token));
  ASSERT_TRUE(mine.value);
  EXPECT_EQ(mine.value->eventType(), HvEventType::hail);
  EXPECT_EQ(mine.value->magnitudeValue, 1.25);
  EXPECT_EQ(mine.value->status, "published");

  struct Case {
    const char* what;
    devserver::Fault fault;
    std::optional<std::string> message;  // none: offline
  };
  // The dropped row closes the connection twice because the client tries again after one drop; a
  // single close would be hidden by a good second answer. The rows without a sentence are the ones
  // the client must treat as having had no answer from the service, even though some carried a
  // status.
  const Case cases[] = {
      {"signed out", {.status = 401, .body = R"({"detail":"expired"})"}, std::nullopt},
      {"redirect", {.status = 302, .body = "{}", .location = "/spotter/me"}, "That report could not be read."},
      {"throttled", {.status = 429, .body = R"({"detail":"slow down"})"}, "slow down"},
      {"portal page", {.status = 403, .body = "<html>sign in to the wifi</html>"}, "That report could not be read."},
      {"bad gateway", {.status = 502, .body = "{}"}, std::nullopt},
      {"dropped", {.close = true, .count = 2}, std::nullopt},
      {"served, answer lost", {.lose = devserver::Fault::Loss::serverError}, std::nullopt},
      {"the service's refusal", {.status = 400, .body = R"({"detail":"That ref is malformed."})"}, "That ref is malformed."},
      {"not found", {.status = 404, .body = "{}"}, "That report could not be found. It may have been withdrawn."},
      {"a list, not a report", {.status = 200, .body = "[]"}, "That report could not be read."},
  };
  for (const auto& c : cases) {
    // Faults are planted by path, so what is left of the former row must go before the next is
    // set.
    s.ds.faults().clear();
    s.ds.faults().set(path, c.fault);
    auto r = run(s.api.ownReport(ref, s.token));
    EXPECT_FALSE(r.value) << c.what;
    // A result without a value is either a failure or a refusal. A row with a sentence must not be
    // marked failed, and a row without one must be, with an empty message as well, since the next
    // check compares the two optionals whole.
    EXPECT_EQ(r.failed, !c.message) << c.what;
    EXPECT_EQ(r.message, c.message) << c.what;
    if (r.failed) {
      EXPECT_EQ(r.failure, HvSendFailure::offline) << c.what;
    }
  }
  EXPECT_EQ(s.requests("/spotter/me"), 0);  // the redirect was not followed
  // This reference has a path of its own, so the last planted fault does not touch it and the
  // service itself answers. Such a missing report carries no reason code.
  EXPECT_FALSE(run(s.api.ownReport("R999", s.token)).reason);

  // A reference that cannot stand in a path never leaves.
  const auto before = s.ds.requests().size();
  // An empty name would leave the path ending at the collection, and dot segments are resolved
  // away in a URL, so the request would reach another resource. The unchanged size of the request
  // log shows that neither call sent anything.
  for (const char* bad : {"", ".", ".."}) {
    EXPECT_EQ(run(s.api.ownReport(bad, s.token)).message, "That report could not be found. It may have been withdrawn.");
    EXPECT_EQ(run(s.api.thread(bad, s.token)).reason, "no_thread");
  }
  EXPECT_EQ(s.ds.requests().size(), before);
}

// What a result says, for the table below: "ok", the failure's name, or the refusal's sentence.
template <class T>
std::string said(const HvSpotterResult<T>& r) {
  // The order of the tests matters: a value wins, then a failure, and what remains is a refusal. A
  // failure without a kind reads as offline. A result with no value, not failed and with the
  // message "Not now." gives "refused: Not now.".
  if (r.value) return "ok";
  if (r.failed) return std::string(sendFailureName(r.failure.value_or(HvSendFailure::offline)));
  return "refused: " + r.message.value_or("");
}

// Every answer below 500 is read by the call that asked, as its row says; filing and the photo
// uploads alone never take an answer that is not the service's own (a redirect, a throttle, a
// page without JSON) as a refusal, so a report or a photo is never dropped for it.
TEST(SpotterClient, EachCallReadsItsAnswersByItsRow) {
  Service s;
  // The report must exist before the table is built, because its reference is part of the photo
  // path.
  const std::string ref = s.file("k-1");
  HvSpotterDraft withPhoto;
  withPhoto.submissionKey = "k-1";
  withPhoto.photoPath = s.photos.jpeg("a.jpg");
  HvSpotterDraft report;
  report.eventType = HvEventType::hail;
  report.occurredAt = s.clock.now();
  report.submissionKey = "k-2";
  struct Call {
    std::string path;
    std::function<std::string()> run;
  };
  // Each entry ties a call to the path it requests, so a row's fault lands on the very request
  // under test. The lambdas hold references to the locals above and do not run until their row has
  // planted its fault.
  const std::map<std::string, Call> calls = {
      {"inbox", {"/spotter/inbox", [&] { return said(run(s.api.inbox(s.token))); }}},
      {"profile", {"/spotter/profile", [&] { return said(run(s.api.profile(s.token))); }}},
      {"directory", {"/spotter/directory", [&] { return said(run(s.api.directory("", s.token))); }}},
      {"roster", {"/spotter/orgs/7/roster", [&] { return said(run(s.api.roster(7, "", s.token))); }}},
      {"record", {"/spotter/me/record", [&] { return said(run(s.api.record(s.token))); }}},
      {"file", {"/spotter/reports", [&] { return said(run(s.api.file(report, s.token))); }}},
      {"photo", {"/spotter/reports/" + ref + "/photos", [&] { return said(run(s.api.attachPhoto(withPhoto, ref, s.token))); }}},
  };
  const std::string detail = R"({"detail":"Not now."})", page = "<html>sign in to the wifi</html>";
  struct Case {
    const char* call;
    int status;
    std::string body;
    std::string want;
  };
  // The same answer can mean different things by call. A 403 with a page refuses the inbox with
  // its fallback sentence but is offline for file and photo. A 401 is offline for the reads and
  // signedOut for the two uploads. A 200 of the wrong shape refuses the directory but is
  // serverError for file. A JSON detail, where the row lets it through, replaces the fallback
  // sentence.
  const Case cases[] = {
      {"inbox", 302, "{}", "refused: Your reports could not be read."},
      {"inbox", 408, page, "refused: Your reports could not be read."},
      {"inbox", 425, "{}", "refused: Your reports could not be read."},
      {"inbox", 429, detail, "refused: Not now."},
      {"inbox", 403, page, "refused: Your reports could not be read."},
      {"inbox", 404, "{}", "refused: This is not available yet."},
      {"inbox", 401, detail, "offline"},
      {"inbox", 502, detail, "offline"},
      {"profile", 403, page, "refused: This account cannot have a spotter profile yet."},
      {"profile", 403, "{}", "refused: This account cannot have a spotter profile yet."},
      {"profile", 403, detail, "refused: Not now."},
      {"profile", 302, "{}", "offline"},  // its row: any answer but 403 is offline
      {"profile", 429, detail, "offline"},
      {"directory", 302, "{}", "refused: The spotter directory could not be searched."},
      {"directory", 429, detail, "refused: Not now."},
      {"directory", 418, page, "refused: The spotter directory could not be searched."},
      {"directory", 200, "{}", "refused: The spotter directory could not be searched."},
      {"directory", 401, "{}", "offline"},
      {"roster", 307, "{}", "refused: That roster could not be read."},
      {"roster", 408, page, "refused: That roster could not be read."},
      {"roster", 401, "{}", "offline"},
      {"record", 429, "{}", "refused: Your record could not be read."},
      {"record", 404, page, "refused: This is not available yet."},
      {"file", 302, "{}", "serverError"},
      {"file", 429, detail, "serverError"},
      {"file", 200, "[]", "serverError"},
      {"file", 403, page, "offline"},
      {"file", 401, detail, "signedOut"},
      {"file", 422, detail, "refused: Not now."},
      {"photo", 429, detail, "serverError"},
      {"photo", 403, page, "offline"},
      {"photo", 409, detail, "refused: Not now."},
      {"photo", 401, "{}", "signedOut"},
  };
  for (const auto& c : cases) {
    // A row that names a call missing from the map throws here instead of being skipped.
    const Call& call = calls.at(c.call);
    s.ds.faults().clear();
    // The location goes along with every status, though it means something for the redirects
    // alone. It points at a path that none of these calls uses, so one logged request there would
    // betray a followed redirect.
    s.ds.faults().set(call.path, {.status = c.status, .body = c.body, .location = "/spotter/me"});
    EXPECT_EQ(call.run(), c.want) << c.call << " " << c.status << " " << c.body;
  }
  EXPECT_EQ(s.requests("/spotter/me"), 0);  // no redirect was followed
}

// The steps build on one another: the question must be asked before it can be answered, the answer
// closes it, and the retraction comes last because it closes the whole conversation.
TEST(SpotterClient, AConversationOnAReportIsReadAnsweredMutedAndFlagged) {
  Service s;
  const std::string ref = s.file("k-1");
  auto none = run(s.api.thread(ref, s.token));
  EXPECT_EQ(none.message, "There is no conversation on this report.");
  EXPECT_EQ(none.reason, "no_thread");

  // The server plays the other side and hands back the message's id, or nothing. That id is what
  // the reply, the mute and the flag below all refer to.
  const auto question = s.ds.spotter().askOnReport(ref, "Was the hail still falling?");
  ASSERT_TRUE(question);
  auto open = run(s.api.thread(ref, s.token));
  ASSERT_TRUE(open.value);
  ASSERT_EQ(open.value->answerable().size(), 1u);
  EXPECT_EQ(open.value->answerable()[0].id, *question);

  auto answered = run(s.api.reply("Yes, for ten minutes.", std::nullopt, *question, ref, s.token));
  ASSERT_TRUE(answered.value);
  EXPECT_TRUE(answered.value->answerable().empty());
  EXPECT_EQ(answered.value->messages.back().inReplyToId, *question);
  // The question was used up by the first reply, so this one is refused with the reason
  // not_answerable. It is a refusal and not a failure, as sending it again would not help.
  auto again = run(s.api.reply("Also...", std::nullopt, *question, ref, s.token));
  EXPECT_TRUE(again.isRefusal());
  EXPECT_EQ(again.message, "That question is closed.");
  EXPECT_EQ(again.reason, "not_answerable");

  auto muted = run(s.api.setMuted(*question, true, ref, s.token));
  ASSERT_TRUE(muted.value);
  // Muting is asked for by message id but applies to that message's author, so the check looks up
  // the message and then asks about its author. The next line reuses the message from this earlier
  // answer to ask the newer one.
  EXPECT_TRUE(muted.value->mutedAuthorOf(*muted.value->byId(*question)));
  EXPECT_FALSE(run(s.api.setMuted(*question, false, ref, s.token)).value->mutedAuthorOf(*muted.value->byId(*question)));
  EXPECT_TRUE(run(s.api.markThreadRead(ref, s.token)));

  // A note of blanks alone does not spoil the flag. The count is read before the unknown id is
  // tried, so it stands for this flag alone.
  EXPECT_EQ(run(s.api.flagMessage(*question, "spam", std::string("   "), s.token)).value, true);
  EXPECT_EQ(s.ds.spotter().flags(), 1);
  EXPECT_EQ(run(s.api.flagMessage(9999, "spam", std::nullopt, s.token)).reason, "not_available");

  // Retracted: the conversation closes and nothing more can be answered.
  auto retracted = run(s.api.retractReport(ref, s.token));
  ASSERT_TRUE(retracted.value);
  EXPECT_EQ(retracted.value->status, "retracted");
  EXPECT_EQ(run(s.api.thread(ref, s.token)).value->state, "closed");
}

TEST(SpotterClient, TheInboxComesInPagesNewestFirst) {
  Service s;
  // Filed out of order on purpose: 50, 5 and 20 minutes ago. If the pages followed the order of
  // filing, the newest would not come first. With two to a page, the first holds the reports of 5
  // and 20 minutes, the second the one of 50.
  s.file("k-old", 50min);
  const std::string newest = s.file("k-new", 5min);
  s.file("k-mid", 20min);
  auto first = run(s.api.inbox(s.token, std::nullopt, 2));
  ASSERT_TRUE(first.value);
  ASSERT_EQ(first.value->items.size(), 2u);
  EXPECT_EQ(first.value->items[0].ref, newest);
  // This is the cursor for the next page, handed back unchanged in the next call. Its absence on
  // the second page marks the end of the list.
  ASSERT_TRUE(first.value->nextBefore);
  auto rest = run(s.api.inbox(s.token, first.value->nextBefore, 2));
  ASSERT_TRUE(rest.value);
  ASSERT_EQ(rest.value->items.size(), 1u);
  EXPECT_FALSE(rest.value->nextBefore);
  EXPECT_LT(rest.value->items[0].occurredAt, first.value->items[1].occurredAt);

  // Switched off on the control port: not available.
  s.ds.spotter().setInboxAvailable(false);
  EXPECT_EQ(run(s.api.inbox(s.token)).reason, "not_available");
}

TEST(SpotterClient, TheProfileItsPictureAndTheCallsign) {
  Service s;
  auto p = run(s.api.profile(s.token));
  ASSERT_TRUE(p.value);
  EXPECT_EQ(p.value->handle, "test_spotter");
  EXPECT_TRUE(p.value->shareLocation);

  // The edit is made on a copy of the whole profile as read, so the fields not touched here go
  // back with the values the service gave.
  auto edited = *p.value;
  edited.fullName = "Test Spotter";
  edited.publicProfile = true;
  edited.primaryCounties = {*HvCounty::fromJson("IAC169")};
  auto saved = run(s.api.saveProfile(edited, s.token));
  ASSERT_TRUE(saved.value);
  EXPECT_EQ(saved.value->fullName, "Test Spotter");
  ASSERT_EQ(saved.value->primaryCounties.size(), 1u);
  EXPECT_EQ(saved.value->primaryCounties[0].label(), "Story, IA");
  EXPECT_FALSE(run(s.api.setShareLocation(false, s.token)).value->shareLocation);

  // The blanks around the callsign and its lower case are made good on the way: the verified one
  // comes back as KD0ABC. An impossible one is refused with a reason.
  auto verified = run(s.api.verifyCallsign("  kd0abc ", s.token));
  ASSERT_TRUE(verified.value);
  EXPECT_EQ((*verified.value)["callsign"], "KD0ABC");
  auto bad = run(s.api.verifyCallsign("k?", s.token));
  EXPECT_EQ(bad.reason, "callsign_invalid");

  // The capital extension must still be taken as a PNG, which the served content type shows
  // further down. The file lies outside the photo directory given to the client, so the upload has
  // to work from the full path.
  const auto png = s.photos.dir.parent_path() / "me.PNG";
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before the upload reads it.
  std::ofstream(png, std::ios::binary) << "\x89PNG not really";
  auto pictured = run(s.api.uploadProfilePhoto(png, s.token));
  ASSERT_TRUE(pictured.value);
  EXPECT_EQ(pictured.value->photoState, "pending");
  // The picture comes back from the photo origin, the one place photos are trusted from, as sent.
  const auto url = hvTrustedPhotoUrl(pictured.value->photoUrl, s.ds.addresses().photo);
  ASSERT_TRUE(url) << pictured.value->photoUrl.value_or("no address");
  // The same address measured against the API's origin yields nothing: what makes a photo address
  // acceptable is its origin, not its form.
  EXPECT_FALSE(hvTrustedPhotoUrl(pictured.value->photoUrl, s.ds.addresses().api));
  tk::HttpClient photos;
  auto served = run(photos.send(tk::HttpRequest::get(*url)));
  ASSERT_TRUE(served);
  EXPECT_EQ(served->status, 200);
  EXPECT_EQ(served->body, "\x89PNG not really");
  EXPECT_EQ(served->header("content-type"), "image/png");
  EXPECT_EQ(run(s.api.profile(s.token)).value->photoUrl, pictured.value->photoUrl);
  // A replaced picture is no longer served; the new one is.
  const auto jpeg = s.photos.dir.parent_path() / "me.jpeg";
  std::ofstream(jpeg, std::ios::binary) << "\xFF\xD8\xFF another";
  auto replaced = run(s.api.uploadProfilePhoto(jpeg, s.token));
  ASSERT_TRUE(replaced.value);
  const auto next = hvTrustedPhotoUrl(replaced.value->photoUrl, s.ds.addresses().photo);
  ASSERT_TRUE(next);
  // A new picture gets a new address, so the two can be told apart when they are fetched below:
  // the old one must give 404 and the new one its own bytes.
  EXPECT_NE(*next, *url);
  EXPECT_EQ(run(photos.send(tk::HttpRequest::get(*url)))->status, 404);
  EXPECT_EQ(run(photos.send(tk::HttpRequest::get(*next)))->body, "\xFF\xD8\xFF another");
  s.ds.spotter().blockPhotos(1);
  auto blocked = run(s.api.uploadProfilePhoto(png, s.token));
  EXPECT_EQ(blocked.message, "That picture could not be used.");
  EXPECT_TRUE(blocked.photoBlocked());
  // No file of this name was made, so the sentence about the device is the client's own answer to
  // a missing file.
  EXPECT_EQ(run(s.api.uploadProfilePhoto(s.photos.dir / "gone.png", s.token)).message,
            "That picture is no longer on this device.");
  auto removed = run(s.api.deleteProfilePhoto(s.token));
  EXPECT_FALSE(removed.value->photoState);
  EXPECT_FALSE(removed.value->photoUrl);
  EXPECT_EQ(run(photos.send(tk::HttpRequest::get(*next)))->status, 404);

  // An account that is not a spotter's has no profile.
  s.ds.spotter().spotter(4343).accountType["type"] = "personal";
  auto refused = run(s.api.profile(s.mint(4343)));
  EXPECT_EQ(refused.message, "This account cannot have a spotter profile yet.");
  EXPECT_EQ(refused.reason, "spotter_required");
}

TEST(SpotterClient, AProfileSaveWhoseConnectionDropsIsSavedWholeOrFails) {
  // A dropped kept-alive connection makes the client send the save again; that second try
  // carries the whole patch, and a save that never got an answer is a failure, never "saved".
  Service s;
  struct Case {
    const char* what;
    devserver::Fault fault;
    bool saved;
  };
  // The client has two tries. One close uses up the first, and the second is answered, so the save
  // counts. Two closes use up both. Whether the server stored the patch before dropping makes no
  // difference to what the client may report.
  const Case cases[] = {
      {"dropped once", {.close = true}, true},
      {"stored, then dropped once", {.lose = devserver::Fault::Loss::close}, true},
      {"dropped on both tries", {.close = true, .count = 2}, false},
      {"stored, then dropped on both tries", {.lose = devserver::Fault::Loss::close, .count = 2}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = run(s.api.profile(s.token));  // the connection the save then finds closed
    ASSERT_TRUE(before.value);
    auto edited = *before.value;
    edited.fullName = "Spotter " + std::to_string(++n);
    // Flipping the value just read makes it a real change in every round, next to the numbered
    // name. A second try that carried part of the patch would show up in one of the two.
    edited.discoverable = !before.value->discoverable;
    s.ds.faults().set("/spotter/profile", c.fault);
    auto saved = run(s.api.saveProfile(edited, s.token));
    // Must come before the profile is read again, or a close not yet used up could hit that read
    // instead of the save.
    s.ds.faults().clear();
    auto stored = run(s.api.profile(s.token));
    ASSERT_TRUE(stored.value);
    if (c.saved) {
      ASSERT_TRUE(saved.value);
      EXPECT_EQ(saved.value->fullName, edited.fullName);
      EXPECT_EQ(stored.value->fullName, edited.fullName);
      EXPECT_EQ(stored.value->discoverable, edited.discoverable);
    } else {
      // What the server holds is left unchecked here, because it differs between the two rows: one
      // was stored before the drop, the other was not. The rule is that the client reports offline
      // without a sentence.
      EXPECT_FALSE(saved.value);
      EXPECT_TRUE(saved.failed);
      EXPECT_EQ(saved.failure, HvSendFailure::offline);
      EXPECT_FALSE(saved.message);
    }
  }
}

TEST(SpotterClient, SearchesSendATokenOnlyWhereOneIsDue) {
  Service s;
  // A search of blanks is answered with an empty list by the client itself; the request count on
  // the next line stays at zero.
  EXPECT_TRUE(run(s.api.counties("   ")).value->empty());
  EXPECT_EQ(s.requests("/spotters/counties"), 0);
  auto counties = run(s.api.counties(" sto "));
  ASSERT_TRUE(counties.value);
  ASSERT_EQ(counties.value->size(), 1u);
  EXPECT_EQ((*counties.value)[0].label(), "Story, IA");
  ASSERT_TRUE(run(s.api.eventTypePopularity()));
  // One flag covers both public searches, so a token on either of them would raise it.
  bool authorised = false;
  EXPECT_EQ(s.requests("/spotters/counties", &authorised), 1);
  EXPECT_EQ(s.requests("/spotter/event-types/popularity", &authorised), 1);
  EXPECT_FALSE(authorised);

  // Unlike the county search, a blank directory search does go out, without a query, and brings
  // back all four entries. The search for HAIL then finds its one entry by callsign.
  EXPECT_EQ(run(s.api.directory("  ", s.token)).value->size(), 4u);
  EXPECT_EQ(s.ds.requests().back().query, "");
  auto hunter = run(s.api.directory("HAIL", s.token));
  ASSERT_EQ(hunter.value->size(), 1u);
  EXPECT_EQ((*hunter.value)[0].callsign, "N0HAIL");
  auto roster = run(s.api.roster(7, "", s.token));
  ASSERT_EQ(roster.value->size(), 4u);
  EXPECT_EQ((*roster.value)[1].fullName, "Ben Ortiz");
  EXPECT_EQ((*roster.value)[3].userId, 17);
  // A member with neither a name nor a handle stays in the list, known by the user id alone.
  EXPECT_FALSE((*roster.value)[3].fullName || (*roster.value)[3].handle);
  EXPECT_EQ(run(s.api.roster(99, "", s.token)).message, "You are not on that organization's roster.");
  // One mistyped id makes the whole answer unreadable.
  s.ds.faults().set("/spotter/orgs/7/roster", {.status = 200, .body = R"([{"user_id":1},{"user_id":"2"}])"});
  EXPECT_EQ(run(s.api.roster(7, "", s.token)).message, "That roster could not be read.");
  // A token the service does not know reads as offline, like the 401 rows in the table of calls,
  // so the user sees no refusal.
  EXPECT_EQ(run(s.api.directory("x", "not-a-token")).failure, HvSendFailure::offline);
}

TEST(SpotterClient, FiledReportsAndLivePositionsJoinThePublicMap) {
  Service s;
  // The public map is read through a separate client that is given no token. It shares the clock,
  // so both sides agree on how old a report is.
  HvApi map(s.ds.addresses().api, &s.clock);
  // West, south, east, north. The filed report at 41.6, -93.6 and the position sent below at 41.7,
  // -93.5 both lie inside.
  const GeoBounds iowa{-94.5, 41, -93, 42.5};
  const std::string ref = s.file("k-1");
  auto reports = run(map.spotterReports(iowa));
  // There are two levels to check: whether an answer came, and whether it holds a list. The lines
  // below dereference both.
  ASSERT_TRUE(reports && *reports);
  auto found = std::find_if((*reports)->begin(), (*reports)->end(), [&](const auto& r) { return r.ref == ref; });
  ASSERT_NE(found, (*reports)->end());
  EXPECT_EQ(found->observerHandle, "test_spotter");
  EXPECT_EQ(found->magnitudeValue, 1.25);
  EXPECT_NEAR(found->spotterPoint.latitude, 41.59, 1e-9);

  EXPECT_EQ(run(s.api.sendPosition(s.token, 41.7, -93.5)).kind, HvPositionKind::sent);
  auto positions = run(map.spotterPositions(iowa));
  ASSERT_TRUE(positions);
  // Asks the service afresh on each call, so the same check can be made before and after sharing
  // is turned off.
  auto mine = [&] {
    auto p = run(map.spotterPositions(iowa));
    return p && std::any_of(p->begin(), p->end(), [](const auto& x) { return x.handle == "test_spotter"; });
  };
  EXPECT_TRUE(mine());
  // Sharing off takes the position off at once; a retracted report leaves the map.
  run(s.api.setShareLocation(false, s.token));
  EXPECT_FALSE(mine());
  run(s.api.retractReport(ref, s.token));
  auto after = run(map.spotterReports(iowa));
  EXPECT_TRUE(std::none_of((*after)->begin(), (*after)->end(), [&](const auto& r) { return r.ref == ref; }));
  // Older than the map's two hours: not shown.
  const std::string old = s.file("k-old", 3h);
  auto later = run(map.spotterReports(iowa));
  EXPECT_TRUE(std::none_of((*later)->begin(), (*later)->end(), [&](const auto& r) { return r.ref == old; }));
}

// Per filing the service can answer restricted with a label, with content flags, or with words
// taken out by the wording review; the own report and the public map say the same. A plain
// refusal is a fault body on the path: its sentence and reason reach the client, nothing is kept.
TEST(SpotterClient, FilingVariantsAndPlainRefusals) {
  Service s;
  tk::HttpClient control;
  // A request that got no answer gives -1, which equals no HTTP status, so the comparisons below
  // fail instead of dereferencing nothing.
  auto post = [&](const std::string& pathAndQuery) {
    auto r = run(control.send(tk::HttpRequest::post(s.ds.addresses().control + pathAndQuery, json::object())));
    return r ? r->status : -1;
  };
  // The JSON holds quotes, braces and blanks that cannot stand in a query as they are. GLib hands
  // over an allocated string, so it is copied before being freed with g_free.
  auto escaped = [](const std::string& v) {
    char* e = g_uri_escape_string(v.c_str(), nullptr, FALSE);
    std::string out = e;
    g_free(e);
    return out;
  };
  // Answers wait in line and each filing takes one. The restricted answer, set directly, goes to
  // the first filing; the trimmed one, set over the control port, goes to the second.
  ASSERT_TRUE(s.ds.spotter().answerNextFiling(
      {{"visibility", "restricted"}, {"visibility_reason", "storm_mode"}, {"visibility_reason_label", "Storm mode review"}}));
  EXPECT_EQ(post("/spotter/next-filing?value=" +
                 escaped(R"({"content_flags":["profanity","phone"],"remarks_review":"trim",)"
                         R"("remarks_public":"Hail on Main St.","remarks_removed":"call 555 0100"})")),
            204);
  // A variant may not choose the report's reference, and an array is no variant at all. Neither
  // joins the line, which is why the third filing below comes out plain.
  EXPECT_EQ(post("/spotter/next-filing?value=" + escaped(R"({"ref":"R999"})")), 400);
  EXPECT_FALSE(s.ds.spotter().answerNextFiling(json::array()));

  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = s.clock.now() - 5min;
  d.eventPoint = HvLatLng{41.6, -93.6};
  d.remarks = "Hail on Main St. call 555 0100";
  d.submissionKey = "k-restricted";
  auto restricted = run(s.api.file(d, s.token));
  ASSERT_TRUE(restricted.value);
  EXPECT_TRUE(restricted.value->restricted());
  EXPECT_EQ(restricted.value->visibilityReasonLabel, "Storm mode review");
  EXPECT_TRUE(restricted.value->contentFlags.empty());

  // Every filing here needs a new key, as one repeated key stands for the same record and would
  // not bring a second report.
  d.submissionKey = "k-trimmed";
  auto trimmed = run(s.api.file(d, s.token));
  ASSERT_TRUE(trimmed.value);
  EXPECT_FALSE(trimmed.value->restricted());
  EXPECT_EQ(trimmed.value->contentFlags, (std::vector<std::string>{"profanity", "phone"}));
  EXPECT_EQ(trimmed.value->remarksRemoved, "call 555 0100");
  EXPECT_TRUE(trimmed.value->remarksTrimmed());
  auto own = run(s.api.ownReport(trimmed.value->ref, s.token));
  ASSERT_TRUE(own.value);
  EXPECT_EQ(own.value->remarksReview, "trim");
  EXPECT_EQ(own.value->remarksPublic, "Hail on Main St.");
  EXPECT_EQ(own.value->remarks, "Hail on Main St. call 555 0100");
  EXPECT_EQ(run(s.api.ownReport(restricted.value->ref, s.token)).value->visibilityReasonLabel, "Storm mode review");

  // The next filing is plain again; only the trimmed one is on the public map, with its public notes.
  d.submissionKey = "k-plain";
  auto plain = run(s.api.file(d, s.token));
  ASSERT_TRUE(plain.value);
  EXPECT_FALSE(plain.value->restricted());
  EXPECT_TRUE(plain.value->contentFlags.empty());
  HvApi map(s.ds.addresses().api, &s.clock);
  auto reports = run(map.spotterReports({-94.5, 41, -93, 42.5}));
  ASSERT_TRUE(reports && *reports);
  // Returns a place in the one list fetched above, so it may be compared with that list's end. It
  // makes no new request: all three reports must be filed before the list is read.
  auto onMap = [&](const std::string& ref) {
    return std::find_if((*reports)->begin(), (*reports)->end(), [&](const auto& r) { return r.ref == ref; });
  };
  EXPECT_EQ(onMap(restricted.value->ref), (*reports)->end());
  ASSERT_NE(onMap(trimmed.value->ref), (*reports)->end());
  EXPECT_EQ(onMap(trimmed.value->ref)->remarks, "Hail on Main St.");

  // A plain refusal through the control port's faults: the service's own sentence and reason.
  EXPECT_EQ(post("/faults?path=/spotter/reports&status=409&body=" +
                 escaped(R"({"detail":{"reason":"duplicate_event","message":"A report like this was just filed."}})")),
            204);
  d.submissionKey = "k-refused";
  auto refused = run(s.api.file(d, s.token));
  EXPECT_FALSE(refused.value);
  // The 409 carries the service's own JSON, so it is a refusal with a reason and not a failed
  // sending.
  EXPECT_FALSE(refused.failed);
  EXPECT_EQ(refused.reason, "duplicate_event");
  EXPECT_EQ(refused.message, "A report like this was just filed.");
  EXPECT_EQ(s.ds.spotter().filings("k-refused"), 0);

  // A certified spotter whose profile is not complete yet.
  auto standing = run(s.api.standing(s.mint(4444)));
  ASSERT_TRUE(standing);
  EXPECT_TRUE(standing->certified);
  EXPECT_TRUE(standing->canSubmit);
  EXPECT_FALSE(standing->profileComplete);
}

// The local service refuses as links what the application's notes check marks as links, and no
// more: a station's name or two sentences run together are notes it takes.
TEST(SpotterClient, TheServiceRefusesOnlyWhatTheNotesCheckCallsALink) {
  Service s;
  const struct {
    const char* notes;
    const char* link;  // the refused span, or none
  } cases[] = {
      {"Saw it on kfor.com", nullptr},
      {"Trees down.Co Rd 5 closed", nullptr},
      {"Hail stopped.Me and family ok", nullptr},
      {"Photos at https://example.com/a?b=1.", "https://example.com/a?b=1"},
      {"see www.x.example now", "www.x.example"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.notes);
    HvSpotterDraft d;
    d.eventType = HvEventType::hail;
    d.occurredAt = s.clock.now() - 5min;
    d.eventPoint = HvLatLng{41.6, -93.6};
    d.remarks = c.notes;
    // A key for each row keeps every note a filing of its own; a shared one would be taken as the
    // first report sent again.
    d.submissionKey = "k-notes-" + std::to_string(n++);
    auto r = run(s.api.file(d, s.token));
    if (!c.link) {
      EXPECT_TRUE(r.value);
      continue;
    }
    EXPECT_FALSE(r.value);
    EXPECT_EQ(r.reason, "remarks_rejected");
    ASSERT_EQ(r.problems.size(), 1u);
    const std::string notes = c.notes;
    // The problem gives a half-open span into the notes. In the fourth row the link starts at 10
    // and ends at 35, so 25 characters are compared and the full stop at 35 stays outside the
    // link.
    EXPECT_EQ(notes.substr(r.problems[0].start, r.problems[0].end - r.problems[0].start), c.link);
  }
}

TEST(SpotterClient, ControlSwitchesThrottleAndLoseAnswersAfterTheyAreStored) {
  Service s;
  // 429 with a retry-after far past any sense: an hour at most.
  s.ds.spotter().throttlePositions(1000000000000LL);
  EXPECT_EQ(run(s.api.sendPosition(s.token, 41.7, -93.5)).wait, tk::Duration(3600s));

  // Over the control port, as a script would: a throttle, then a lost answer to a stored save.
  tk::HttpClient control;
  auto post = [&](const std::string& pathAndQuery) {
    auto r = run(control.send(tk::HttpRequest::post(s.ds.addresses().control + pathAndQuery, json::object())));
    return r ? r->status : -1;
  };
  EXPECT_EQ(post("/spotter/throttle?value=120"), 204);
  // The answer is 120 seconds and not the hour from before: the new throttle replaces the old one,
  // and the client still sends while an earlier wait has not passed.
  EXPECT_EQ(run(s.api.sendPosition(s.token, 41.7, -93.5)).wait, tk::Duration(120s));
  auto edited = run(s.api.profile(s.token));
  ASSERT_TRUE(edited.value);
  edited.value->fullName = "Saved Anyway";
  // The save is stored and its answer is then replaced by a server error. The client can only say
  // offline, while the profile read afterwards shows the new name.
  EXPECT_EQ(post("/faults?path=/spotter/profile&lose=5xx"), 204);
  EXPECT_EQ(run(s.api.saveProfile(*edited.value, s.token)).failure, HvSendFailure::offline);
  s.ds.faults().clear();
  auto reread = run(s.api.profile(s.token));
  ASSERT_TRUE(reread.value);
  EXPECT_EQ(reread.value->fullName, "Saved Anyway");
  EXPECT_EQ(post("/faults?path=/spotter/profile&lose=sometimes"), 400);

  // A script waits on the control port until a request has been answered; every stage counted.
  auto waiting = control.send(tk::HttpRequest::post(
      s.ds.addresses().control + "/stages/wait?path=/spotter/me&stage=answered&count=1", json::object()));
  // Started without waiting for its end, because the answer comes only after the request made
  // further down. The short pump proves that it is really held until then.
  waiting.start();
  pumpUntil([&] { return waiting.done(); }, 100ms);
  EXPECT_FALSE(waiting.done());
  EXPECT_TRUE(run(s.api.standing(s.token)));
  ASSERT_TRUE(pumpUntil([&] { return waiting.done(); }));
  EXPECT_EQ(run(std::move(waiting))->status, 204);
  // The standing call is the one request to this path in the test, so it must have passed through
  // each stage exactly once.
  for (auto stage : {devserver::Stage::requestIn, devserver::Stage::bodyIn, devserver::Stage::stored,
                     devserver::Stage::answered}) {
    EXPECT_EQ(s.ds.stages().count("/spotter/me", stage), 1);
  }

  // A filing held after it was stored: the client gives up at its receive limit; the same key
  // filed again is the same record, filed once.
  const std::string path = "/spotter/reports";
  s.ds.faults().set(path, {.lose = devserver::Fault::Loss::hang});
  HvSpotterDraft d;
  d.eventType = HvEventType::hail;
  d.occurredAt = s.clock.now() - 5min;
  d.submissionKey = "k-held";
  auto filing = s.api.file(d, s.token);
  // Running it to the end here would block: the answer is held, and the client's limit passes only
  // when this test moves the clock.
  filing.start();
  bool stored = false;
  // The callback fires once one filing on this path is stored. Waiting for it makes sure the
  // client gives up on a report the server already has.
  s.ds.stages().await(path, devserver::Stage::stored, 1, [&] { stored = true; });
  ASSERT_TRUE(pumpUntil([&] { return stored; }));
  EXPECT_EQ(s.ds.spotter().filings("k-held"), 1);
  EXPECT_EQ(s.ds.stages().count(path, devserver::Stage::answered), 0);
  // The client arms its receive limit once its request is out, a moment after the server has it.
  for (int i = 0; i < 20 && !filing.done(); ++i) {
    s.clock.advance(5s);
    pumpUntil([&] { return filing.done(); }, 50ms);
  }
  ASSERT_TRUE(filing.done());
  EXPECT_EQ(run(std::move(filing)).failure, HvSendFailure::offline);
  auto again = run(s.api.file(d, s.token));
  ASSERT_TRUE(again.value);
  // One record but two filings: the second try with the same key was received and counted, yet led
  // back to the report already kept.
  EXPECT_EQ(s.ds.spotter().reports().size(), 1u);
  EXPECT_EQ(s.ds.spotter().filings("k-held"), 2);
}

TEST(SpotterClient, APhotoSentAgainAfterItsAnswerWasLostIsKeptOnce) {
  Service s;
  const std::string ref = s.file("k-1");
  const std::string path = "/spotter/reports/" + ref + "/photos";
  HvSpotterDraft d;
  d.photoPath = s.photos.jpeg("main.jpg", 5000);
  d.photoLiveCapture = true;
  d.photoCapturedAt = s.clock.now() - 3min;
  // Stored, then the connection drops: no answer, so the upload waits to go again.
  s.ds.faults().set(path, {.lose = devserver::Fault::Loss::close});
  auto lost = run(s.api.attachPhoto(d, ref, s.token));
  EXPECT_EQ(lost.failure, HvSendFailure::offline);
  // The client was told nothing, but the photo is there. The second upload must therefore be
  // recognised as the same one.
  ASSERT_EQ(s.ds.spotter().photos().size(), 1u);
  auto again = run(s.api.attachPhoto(d, ref, s.token));
  EXPECT_EQ(again.value, "live");
  EXPECT_EQ(s.ds.spotter().photos().size(), 1u);
  // Two calls make two uploads, so the client did not repeat the lost one by itself, as it does
  // with a profile save after the same loss.
  EXPECT_EQ(s.ds.spotter().photoUploads(), 2);

  // The same bytes with other details, or to another report, are another photo.
  auto fromLibrary = run(s.api.attachPhoto(d, ref, s.token, HvDraftPhoto{.liveCapture = false}));
  EXPECT_EQ(fromLibrary.value, "library");
  const std::string other = s.file("k-2");
  EXPECT_TRUE(run(s.api.attachPhoto(d, other, s.token)).value);
  EXPECT_EQ(s.ds.spotter().photos().size(), 3u);
}

TEST(SpotterClient, AStalledBodyReadEndsAnUploadAtTheSendLimit) {
  Service s;
  const std::string ref = s.file("k-1");
  const std::string path = "/spotter/reports/" + ref + "/photos";
  s.ds.faults().set(path, {.stall = true});
  HvSpotterDraft d;
  // 16 MiB, more than the connection's buffers are expected to take in while the server reads
  // nothing, so the client stays in the middle of sending.
  d.photoPath = s.photos.jpeg("big.jpg", 16u << 20);
  auto upload = s.api.attachPhoto(d, ref, s.token);
  upload.start();
  // The headers are in: the client has its connection and its send limit running.
  ASSERT_TRUE(pumpUntil([&] { return s.ds.stages().count(path, devserver::Stage::requestIn) == 1; }));
  s.clock.advance(31s);
  // Nothing should happen here: the pump gives a limit that wrongly fired at 31 s some real time
  // to show itself.
  pumpUntil([&] { return upload.done(); }, 200ms);
  EXPECT_FALSE(upload.done());  // past the receive limit, still sending
  // That makes 46 s since the headers arrived. The send limit therefore lies above 31 s and no
  // higher than 46 s, well apart from the shorter receive limit.
  s.clock.advance(15s);
  ASSERT_TRUE(pumpUntil([&] { return upload.done(); }));
  EXPECT_EQ(run(std::move(upload)).failure, HvSendFailure::offline);
  // The body did not arrive whole, so there was nothing to store, unlike the lost answers in the
  // test above.
  EXPECT_EQ(s.ds.stages().count(path, devserver::Stage::bodyIn), 0);
  EXPECT_TRUE(s.ds.spotter().photos().empty());
}

}  // namespace
}  // namespace hv
