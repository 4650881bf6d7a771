/*
 * Ties the signed-in user to the web client, the outbox and the beacon. Sign-in changes lead to
 * refresh(), which reads the standing and then starts the outbox flush, inbox count, account and
 * type order as separate tasks. Requests first ask for a token and answer with a sign-in sentence
 * when there is none. Changes here or in the outbox go through one notifier, which also makes the
 * beacon reconsider itself. A second constructor makes a session with fixed rights and neither
 * account, client nor outbox, so those pointers are null there.
 */
#include "app/data/spotter/spotter_session.h"

#include "app/data/account/auth.h"
#include "app/data/gps/device_location.h"
#include "app/data/spotter/spotter_photos.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

namespace {
using namespace std::chrono_literals;
// How long a failed or empty popularity answer holds off the next request, ten minutes.
constexpr auto kTypeOrderRetry = 600s;
constexpr const char* kNotSaved =
    "Your report could not be saved on this computer, so it was not sent. Free some disk space and send it again.";
constexpr const char* kSignedOut = "You are not signed in. Your report is saved and will go as soon as you sign in.";

// The switch has no default, so a compiler can point out a new failure kind that lacks a sentence.
// The last return covers values outside the enum.
std::string failureSentence(HvSendFailure f) {
  switch (f) {
    case HvSendFailure::signedOut: return kSignedOut;
    case HvSendFailure::serverError:
      return "The server could not take it just now. Your report is saved and will be sent again in a minute.";
    case HvSendFailure::offline: return "No signal. Your report is saved and will send itself when you are back online.";
  }
  return kSignedOut;
}

// For a report that reached neither the server nor the outbox. With no report and queued left
// false, refused() is true for it, and the failure still tells why sending did not work.
HvFileOutcome notSaved(std::optional<HvSendFailure> failure) {
  HvFileOutcome o;
  o.reason = "not_saved";
  o.message = kNotSaved;
  o.failure = failure;
  return o;
}
}  // namespace

// The order of construction counts: the clock goes into both option sets before they are used, the
// queue takes a reference to the client, and the beacon gets a pointer to it.
HvSpotterSession::HvSpotterSession(HvAuth& auth, HvDeviceLocation& device, bool pausesWithApp,
                                   tk::PreferenceStore& prefs, Options options)
    : auth_(&auth), device_(&device), options_(std::move(options)) {
  clock_ = options_.clock ? options_.clock : &tk::Clock::system();
  options_.api.clock = clock_;
  options_.queue.clock = clock_;
  api_ = std::make_unique<HvSpotterApi>(options_.api);
  queue_ = std::make_unique<HvSpotterQueue>(*api_, auth, prefs, options_.queue);
  queueSub_ = queue_->listen([this] { notify(); });
  // Decoded on the pool from now on, so the outbox and its notices are there by the time they
  // are looked at, without the UI thread reading them.
  queue_->startLoad();
  startTask(queue_->removeUnreferencedPhotos());
  authSub_ = auth.listen([this] { onAuth(); });
  HvSpotterBeacon::Deps deps;
  deps.auth = &auth;
  deps.device = &device;
  deps.api = api_.get();
  // The pointer leads into standing_ and holds only until that is reset or replaced. The serial
  // beside it lets the beacon tell that the standing was read again.
  deps.standing = [this]() -> std::pair<const HvSpotterStanding*, std::uint64_t> {
    return {standing_ ? &*standing_ : nullptr, standingSerial_};
  };
  deps.refresh = [this] { startTask(refresh()); };
  deps.pauseWithApp = pausesWithApp;
  deps.clock = clock_;
  beacon_ = std::make_unique<HvSpotterBeacon>(std::move(deps));
  // Subscribed once beacon_ exists, since the callback dereferences it. Outbox changes arrive here
  // too, because queueSub_ passes them on through notify().
  beaconSub_ = notifier_.listen([this] { beacon_->reconcile(); });
}

// No auth, client, outbox or device here. offer() answers from fixedOffer_ before it would reach
// for any of them.
HvSpotterSession::HvSpotterSession(HvSpotterOffer offer)
    : beacon_(std::make_unique<HvSpotterBeacon>(false)), fixedOffer_(offer) {}

HvSpotterSession::~HvSpotterSession() { dispose(); }

// The subscriptions go first, so that nothing the queue does while it is disposed of calls back
// into this session. The destructor runs this as well, so it can run twice.
void HvSpotterSession::dispose() {
  authSub_.reset();
  queueSub_.reset();
  beaconSub_.reset();
  if (queue_) queue_->dispose();
}

// tasks_ owns the coroutines nobody awaits. Finished ones are swept out when the next task starts,
// which keeps the list from growing over a long session.
void HvSpotterSession::startTask(tk::Task<void> task) {
  std::erase_if(tasks_, [](const tk::Task<void>& t) { return t.done(); });
  tasks_.push_back(std::move(task));
  tasks_.back().start();
}

// None stands for signed out throughout this class, including the session that has no auth at all.
tk::Task<std::optional<std::string>> HvSpotterSession::token() {
  if (!auth_) co_return std::nullopt;
  auto asking = auth_->accessToken();
  co_return co_await std::move(asking);
}

// On sign-out the standing is dropped and the serial raised, so a reader comparing serials notices
// the loss just as it would a new reading.
void HvSpotterSession::onAuth() {
  if (!auth_->signedIn()) {
    standing_.reset();
    ++standingSerial_;
    account_.reset();
    unreadCount_.reset();
    inboxAvailable_ = false;
    notify();
    return;
  }
  startTask(refresh());
}

// One reading at a time: a call made while another is under way returns at once without waiting
// for it. If the standing cannot be read, the old one and its serial stay, and the follow-up tasks
// start all the same. Each path past the guard has to clear refreshing_, or no later refresh would
// run.
tk::Task<void> HvSpotterSession::refresh() {
  if (!auth_ || !auth_->signedIn()) {
    standing_.reset();
    ++standingSerial_;
    notify();
    co_return;
  }
  if (refreshing_) co_return;
  refreshing_ = true;
  notify();
  auto t = co_await token();
  if (!t) {
    refreshing_ = false;
    notify();
    co_return;
  }
  auto reading = api_->standing(*t);
  auto s = co_await std::move(reading);
  if (s) {
    standing_ = std::move(s);
    ++standingSerial_;
  }
  refreshing_ = false;
  notify();
  startTask([](HvSpotterQueue& q) -> tk::Task<void> {
    auto f = q.flush();
    co_await std::move(f);
  }(*queue_));
  startTask(refreshInbox());
  startTask(loadAccount());
  startTask(loadTypeOrder());
}

// The two answers are independent, and one that brings no value leaves what was known before in
// place.
tk::Task<void> HvSpotterSession::loadAccount() {
  auto typeTask = accountType();
  auto certTask = certificate();
  auto type = co_await std::move(typeTask);
  auto cert = co_await std::move(certTask);
  if (type.value) account_ = std::move(type.value);
  if (cert.value) credential_ = std::move(cert.value);
  // Still correct after the moves above: a moved-from std::optional keeps saying it has a value.
  if (type.value || cert.value) notify();
}

tk::Task<HvSpotterResult<HvAccountType>> HvSpotterSession::accountType() {
  auto t = co_await token();
  if (!t) co_return HvSpotterResult<HvAccountType>::refused("Sign in to see your reports.");
  auto reading = api_->accountType(*t);
  co_return co_await std::move(reading);
}

tk::Task<HvSpotterResult<HvCertificate>> HvSpotterSession::certificate() {
  auto t = co_await token();
  if (!t) co_return HvSpotterResult<HvCertificate>::refused("Sign in to see your reports.");
  auto reading = api_->certificate(*t);
  co_return co_await std::move(reading);
}

// A good answer is kept for the life of the session. After a failed or empty one at 12:00, a call
// at 12:05 returns at once and one at 12:10 asks again, as 600 s is no longer less than the limit.
// Calls made during a request wait for that request.
tk::Task<void> HvSpotterSession::loadTypeOrder() {
  if (typeOrder_) co_return;
  if (typeOrderTriedAt_ && clock_->now() - *typeOrderTriedAt_ < kTypeOrderRetry) co_return;
  if (typeOrderLoad_) {
    // Waits on a copy, because the loading call resets typeOrderLoad_ before it finishes the
    // completion.
    tk::Completion c = *typeOrderLoad_;
    auto w = c.wait();
    co_await w;
    co_return;
  }
  typeOrderLoad_.emplace();
  auto asking = api_->eventTypePopularity();
  auto order = co_await std::move(asking);
  if (order && !order->empty()) {
    typeOrder_ = eventTypesOrderedBy(*order);
    notify();
  } else {
    typeOrderTriedAt_ = clock_->now();
  }
  // The member is cleared before the waiters are woken, so one that calls in again does not find a
  // load that is already over.
  tk::Completion c = *typeOrderLoad_;
  typeOrderLoad_.reset();
  c.finish();
}

tk::Task<void> HvSpotterSession::refreshInbox() {
  auto t = co_await token();
  if (!t) co_return;
  auto reading = api_->inbox(*t, std::nullopt, 1);
  auto r = co_await std::move(reading);
  takeInboxCount(r);
}

// Three cases: a page sets the count, "not_available" withdraws the inbox, and any other failure
// keeps the last count so a passing network error does not blank it. A repeated "not_available"
// changes nothing and notifies nobody.
void HvSpotterSession::takeInboxCount(const HvSpotterResult<HvInboxPage>& r) {
  if (r.value) {
    inboxAvailable_ = true;
    unreadCount_ = r.value->totalUnread;
    notify();
  } else if (r.reason == "not_available" && inboxAvailable_) {
    inboxAvailable_ = false;
    unreadCount_.reset();
    notify();
  }
}

tk::Task<HvSpotterResult<HvInboxPage>> HvSpotterSession::inbox(std::optional<tk::TimePoint> before) {
  auto t = co_await token();
  if (!t) co_return HvSpotterResult<HvInboxPage>::refused("Sign in to see your reports.");
  auto reading = api_->inbox(*t, before);
  auto r = co_await std::move(reading);
  // The first page carries the count the shell shows.
  if (!before) takeInboxCount(r);
  co_return r;
}

// Ends in one of four ways: filed, queued for later, refused by the server, or not saved. queued
// is set only after add() has reported success, so the user is not told a report is kept when it
// is not.
tk::Task<HvFileOutcome> HvSpotterSession::file(HvSpotterDraft draft) {
  auto t = co_await token();
  if (!t) {
    auto adding = queue_->add(draft);
    if (!co_await std::move(adding)) co_return notSaved(HvSendFailure::signedOut);
    co_return HvFileOutcome{.message = kSignedOut, .queued = true, .failure = HvSendFailure::signedOut};
  }
  // Kept before the first request, so a crash or a lost answer cannot lose it.
  auto holding = queue_->hold(draft);
  // A failed hold does not stop the filing. The request still goes out, and if that fails too,
  // add() makes another attempt at storing the report.
  const bool held = co_await std::move(holding);
  auto filing = api_->file(draft, *t);
  auto result = co_await std::move(filing);
  if (result.failed) {
    // A failure that names no kind is treated as being offline.
    const HvSendFailure f = result.failure.value_or(HvSendFailure::offline);
    auto adding = queue_->add(draft, f);
    if (!co_await std::move(adding)) co_return notSaved(f);
    co_return HvFileOutcome{.message = failureSentence(f), .queued = true, .failure = f};
  }
  // The server answered and said no, so sending the same report again is pointless. A refusal over
  // certification or standing means what is known here may be out of date, so that part is read
  // again.
  if (!result.value) {
    if (result.certificationRefused()) startTask(refresh());
    if (result.standingRefused()) startTask(loadAccount());
    // The explanation that knows the user's credential comes first, then the server's own message,
    // then a general sentence.
    std::string message = hvStandingExplanation(result.reason, credential_)
                              .value_or(result.message.value_or("The server would not take that report."));
    // Rejected remarks are not listed as a refusal: the outcome carries their problems back to the
    // caller. Other refusals are recorded before settle() is called for the key.
    if (result.reason != "remarks_rejected") {
      auto keeping = queue_->keepRefused(draft, message, result.reason);
      co_await std::move(keeping);
    }
    auto settling = queue_->settle(draft.submissionKey);
    co_await std::move(settling);
    co_return HvFileOutcome{.reason = result.reason, .problems = result.problems, .message = message};
  }
  (void)held;
  // Photos come after the report because they are attached to the reference the server has just
  // given it.
  auto attaching = queue_->attachPhotos(draft, result.value->ref, *t);
  const HvPhotoOutcome photos = co_await std::move(attaching);
  startTask([](HvSpotterQueue& q) -> tk::Task<void> {
    auto f = q.flush();
    co_await std::move(f);
  }(*queue_));
  co_return HvFileOutcome{.report = std::move(result.value), .photos = photos};
}

// Both fields are empty when there is no device or it has no position, so an accuracy is never
// given without a point.
HvSpotterFix HvSpotterSession::fix() const {
  if (!device_) return {};
  auto point = device_->current();
  if (!point) return {};
  return {point, device_->accuracyM()};
}

// None covers a missing picker, a cancelled choice and an image that could not be prepared; only
// the last is logged.
tk::Task<std::optional<HvSpotterPhoto>> HvSpotterSession::pickSent() {
  if (!options_.pickImage) co_return std::nullopt;
  auto picking = options_.pickImage();
  auto picked = co_await std::move(picking);
  if (!picked) co_return std::nullopt;
  const std::string source = *picked;
  const std::filesystem::path dir = api_->photoDir();
  tk::CancelToken cancel;
  // Source and folder are captured by value, so the pool thread works on its own copies.
  auto preparing = tk::ThreadPool::shared().run([source, dir] { return hvPrepareSpotterPhoto(source, dir); }, cancel);
  auto prepared = co_await std::move(preparing);
  if (!prepared) {
    tk::log::debug("spotter gallery pick failed: {}", prepared.error().message);
    co_return std::nullopt;
  }
  // An image without a capture time gets the current time of the session's clock.
  co_return HvSpotterPhoto{.path = prepared->path, .capturedAt = prepared->capturedAt.value_or(clock_->now())};
}

tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterSession::setShareLocation(bool on) {
  auto t = co_await token();
  if (!t) co_return HvSpotterResult<HvSpotterProfile>::refused("Sign in to appear on the spotter map.");
  auto saving = api_->setShareLocation(on, *t);
  auto r = co_await std::move(saving);
  // Tests failed and not value, so the standing is also read again after the server answered with
  // a refusal.
  if (!r.failed) {
    auto refreshing = refresh();
    co_await std::move(refreshing);
  }
  co_return r;
}

template <class T, class Call>
tk::Task<HvSpotterResult<T>> HvSpotterSession::withToken(const char* refusal, Call call) {
  auto t = co_await token();
  if (!t) co_return HvSpotterResult<T>::refused(refusal);
  auto calling = call(*api_, std::move(*t));
  co_return co_await std::move(calling);
}

namespace {
constexpr const char* kSeeReports = "Sign in to see your reports.";
}  // namespace

tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterSession::profile() {
  return withToken<HvSpotterProfile>("Sign in to see your spotter profile.",
                                     [](HvSpotterApi& api, std::string t) { return api.profile(std::move(t)); });
}

// A coroutine of its own, unlike profile(), because there is work after the answer: the standing
// is read again, but only when the save returned a profile.
tk::Task<HvSpotterResult<HvSpotterProfile>> HvSpotterSession::saveProfile(HvSpotterProfile profile) {
  auto saving = withToken<HvSpotterProfile>(
      "Sign in to save your spotter profile.",
      [profile = std::move(profile)](HvSpotterApi& api, std::string t) { return api.saveProfile(profile, std::move(t)); });
  auto r = co_await std::move(saving);
  if (r.value) {
    auto refreshing = refresh();
    co_await std::move(refreshing);
  }
  co_return r;
}

tk::Task<HvSpotterResult<HvOwnReport>> HvSpotterSession::ownReport(std::string ref) {
  return withToken<HvOwnReport>("Sign in to see your report.", [ref = std::move(ref)](HvSpotterApi& api, std::string t) {
    return api.ownReport(ref, std::move(t));
  });
}

tk::Task<HvSpotterResult<HvOwnReport>> HvSpotterSession::retractReport(std::string ref) {
  auto retracting = withToken<HvOwnReport>(kSeeReports, [ref = std::move(ref)](HvSpotterApi& api, std::string t) {
    return api.retractReport(ref, std::move(t));
  });
  auto r = co_await std::move(retracting);
  // The inbox's count changes with the report's state.
  if (r.value) startTask(refreshInbox());
  co_return r;
}

tk::Task<HvSpotterResult<HvThreadView>> HvSpotterSession::thread(std::string ref) {
  return withToken<HvThreadView>(kSeeReports, [ref = std::move(ref)](HvSpotterApi& api, std::string t) {
    return api.thread(ref, std::move(t));
  });
}

// The count is read again only if the server accepted the mark, and the caller's wait includes
// that reading.
tk::Task<void> HvSpotterSession::markThreadRead(std::string ref) {
  auto t = co_await token();
  if (!t) co_return;
  auto marking = api_->markThreadRead(std::move(ref), std::move(*t));
  if (!co_await std::move(marking)) co_return;
  auto counting = refreshInbox();
  co_await std::move(counting);
}

tk::Task<HvSpotterResult<HvThreadView>> HvSpotterSession::replyToQuestion(std::string ref, std::string text,
                                                                          std::optional<std::string> photoRef,
                                                                          std::int64_t questionId) {
  // Copies every argument. This function is not a coroutine, so its parameters are gone once it
  // returns the task, before the request has finished.
  return withToken<HvThreadView>(kSeeReports, [=](HvSpotterApi& api, std::string t) {
    return api.reply(text, photoRef, questionId, ref, std::move(t));
  });
}

tk::Task<HvSpotterResult<std::string>> HvSpotterSession::uploadReplyPhoto(std::string ref, HvSpotterPhoto photo,
                                                                          std::optional<double> headingDeg,
                                                                          std::optional<HvHailMeasurement> measurement) {
  // Gathers the photo's own facts and the heading and measurement given beside it into one value,
  // which the lambda then owns.
  HvSpotterApi::ReplyPhoto reply{.path = photo.path,
                                 .capturedAt = photo.capturedAt,
                                 .point = photo.point,
                                 .accuracyM = photo.accuracyM,
                                 .liveCapture = photo.liveCapture,
                                 .headingDeg = headingDeg,
                                 .measurement = std::move(measurement)};
  return withToken<std::string>(kSeeReports, [ref = std::move(ref), reply = std::move(reply)](HvSpotterApi& api,
                                                                                               std::string t) {
    return api.uploadReplyPhoto(reply, ref, std::move(t));
  });
}

tk::Task<HvSpotterResult<HvThreadView>> HvSpotterSession::setMuted(std::string ref, std::int64_t messageId, bool muted) {
  return withToken<HvThreadView>(kSeeReports, [=](HvSpotterApi& api, std::string t) {
    return api.setMuted(messageId, muted, ref, std::move(t));
  });
}

tk::Task<HvSpotterResult<bool>> HvSpotterSession::flagMessage(std::int64_t messageId, std::optional<std::string> note,
                                                              std::string reason) {
  return withToken<bool>(kSeeReports, [=](HvSpotterApi& api, std::string t) {
    // The client takes the reason before the note, the reverse of this method's parameters.
    return api.flagMessage(messageId, reason, note, std::move(t));
  });
}

tk::Task<HvSpotterResult<std::vector<HvDirectoryEntry>>> HvSpotterSession::directory(std::string query) {
  return withToken<std::vector<HvDirectoryEntry>>(
      "Sign in to search the directory.",
      [query = std::move(query)](HvSpotterApi& api, std::string t) { return api.directory(query, std::move(t)); });
}

tk::Task<HvSpotterResult<std::vector<HvRosterEntry>>> HvSpotterSession::roster(std::int64_t orgId, std::string query) {
  return withToken<std::vector<HvRosterEntry>>(
      "Sign in to search the roster.",
      [orgId, query = std::move(query)](HvSpotterApi& api, std::string t) { return api.roster(orgId, query, std::move(t)); });
}

// Drops the pending request and the count at once, whatever becomes of the outbox. The standing
// and account type are cleared by onAuth() when the sign-out arrives. Without an outbox there is
// nothing to erase, which counts as success.
tk::Task<bool> HvSpotterSession::forgetAccount() {
  reportRequest_.reset();
  reportRequestOpensThread_ = false;
  unreadCount_.reset();
  inboxAvailable_ = false;
  notify();
  if (!queue_) co_return true;
  auto forgetting = queue_->forgetAll();
  co_return co_await std::move(forgetting);
}

// Holds a single request: a newer one replaces one that was not taken yet. The listeners are told
// so that a view can pick it up.
void HvSpotterSession::requestReport(std::string ref, bool openThread) {
  reportRequest_ = std::move(ref);
  reportRequestOpensThread_ = openThread;
  if (api_) startTask(refreshInbox());
  notify();
}

// Hands the request out once; a second call gets none. The thread flag is reset too, so read it
// before calling this.
std::optional<std::string> HvSpotterSession::takeReportRequest() {
  auto r = std::exchange(reportRequest_, std::nullopt);
  reportRequestOpensThread_ = false;
  return r;
}

// Once the account type is known it decides alone. canFile = false with spotterCurrent = true
// gives false, while an absent canFile falls back to spotterCurrent and gives true. The standing
// is asked only while there is no account type.
bool HvSpotterSession::mayFileOwn() const {
  if (account_) return account_->canFile.value_or(account_->spotterCurrent);
  if (standing_ && standing_->canSubmit) return standing_->certified;
  return false;
}

// Unlike mayFileOwn(), a known account type that says nothing of relaying still falls through to
// the standing.
bool HvSpotterSession::mayRelay() const {
  if (account_ && account_->canRelay) return *account_->canRelay;
  return standing_ && standing_->mayRelay();
}

bool HvSpotterSession::signedIn() const { return auth_ && auth_->signedIn(); }

// Waiting or refused reports keep the entry offered to a user who may no longer file, so those
// reports can still be reached. Using queue_ is fine past the first test, as the constructor that
// sets auth_ also makes the queue.
bool HvSpotterSession::mayOffer() const {
  if (!auth_ || !auth_->signedIn()) return false;
  if ((standing_ && standing_->canSubmit) || mayFileOwn() || mayRelay()) return true;
  return !queue_->waiting().empty() || !queue_->refusals().empty();
}

// A snapshot, not a live view. An unknown unread count is given as 0, and inboxAnswered is what
// tells it from an inbox with nothing unread.
HvSpotterOffer HvSpotterSession::offer() const {
  if (fixedOffer_) return *fixedOffer_;
  HvSpotterOffer o;
  o.mayOffer = mayOffer();
  o.mayFileOwn = mayFileOwn();
  o.mayRelay = mayRelay();
  if (standing_) o.profileComplete = standing_->profileComplete;
  o.waiting = static_cast<int>(queue_->waiting().size());
  o.stuck = static_cast<int>(queue_->stuck().size());
  o.inboxAnswered = inboxAvailable_;
  o.inboxUnread = static_cast<int>(unreadCount_.value_or(0));
  return o;
}

}  // namespace hv
