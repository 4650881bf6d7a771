/*
 * Holds the reports waiting to be sent, the refusals and the delivery records in memory, and
 * carries changes to them into the preference store. The operations share one path: wait for
 * load(), change the lists, mark the changed submission keys as dirty, await persist(), then tell
 * the listeners if what they see has changed. A filing goes through hold() first and ends in add()
 * or settle(), which let go of its lock once the write is over. forgetAll() takes a road of its
 * own: it empties everything, and if the removal cannot be stored it leaves a mark file and keeps
 * trying on a timer.
 */
#include "app/data/spotter/spotter_queue.h"

#include <algorithm>
#include <fstream>

#include "app/data/account/auth.h"
#include "app/data/spotter/spotter_queue_internals.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

using namespace outbox_detail;

// The folder of filing locks and the forget mark are derived from sendLock_'s parent, so another
// Options::sendLock moves those as well.
HvSpotterQueue::HvSpotterQueue(HvSpotterApi& api, HvAuth& auth, tk::PreferenceStore& prefs, Options options)
    : api_(api),
      auth_(auth),
      prefs_(prefs),
      clock_(options.clock ? options.clock : &tk::Clock::system()),
      sendLock_(options.sendLock.empty() ? api.photoDir().parent_path() / "send.lock" : options.sendLock),
      outboxRows_(std::make_shared<ListRows>()),
      refusedRows_(std::make_shared<ListRows>()),
      photoRows_(std::make_shared<ListRows>()) {}

HvSpotterQueue::~HvSpotterQueue() { dispose(); }

void HvSpotterQueue::dispose() {
  disposed_ = true;
  retry_.cancel();
}

// Finished tasks are dropped at the next call, not when they end, so none is destroyed from within
// its own body. The vector owns a task before it starts; tasks_ is the last member, so running
// tasks are destroyed while the others still exist.
void HvSpotterQueue::run(tk::Task<void> task) {
  std::erase_if(tasks_, [](const tk::Task<void>& t) { return t.done(); });
  tasks_.push_back(std::move(task));
  tasks_.back().start();
}

// Also marks the key when neither list holds it, so a row that is only in storage goes at the next
// persist(). Nothing is written here.
void HvSpotterQueue::removeWaiting(const std::string& key) {
  std::erase_if(waiting_, [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  std::erase_if(held_, [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  dirtyOutbox_.mark(key, std::nullopt);
}

void HvSpotterQueue::setDelivery(const std::string& key, std::optional<HvOutboxDelivery> d) {
  if (d) {
    deliveries_[key] = *d;
    dirtyDelivery_.mark(key, d->toStored());
  } else {
    deliveries_.erase(key);
    dirtyDelivery_.mark(key, std::nullopt);
  }
}

// Keeps one refusal per submission key, the latest. The key and the stored row are taken before r
// is moved from.
void HvSpotterQueue::putRefusal(HvOutboxRefusal r) {
  const std::string key = r.draft.submissionKey;
  std::erase_if(refusals_, [&key](const HvOutboxRefusal& x) { return x.draft.submissionKey == key; });
  dirtyRefused_.mark(key, r.toStored());
  refusals_.push_back(std::move(r));
}

// The draft must not be the element of waiting_ or held_ itself: removeWaiting erases that one
// before draft is read again. The caller has to persist the three changes.
void HvSpotterQueue::expire(const HvSpotterDraft& draft) {
  removeWaiting(draft.submissionKey);
  setDelivery(draft.submissionKey, std::nullopt);
  putRefusal({draft, "It could not be sent within a day, so it was dropped. A report that old would not be taken.",
              "outbox_expired", {}, now(), false});
  tk::log::debug("spotter outbox: dropped an expired report");
}

tk::Task<bool> HvSpotterQueue::add(HvSpotterDraft draft, std::optional<HvSendFailure> failure) {
  // Comes before the first wait, so that a photo sweep running meanwhile already leaves this
  // report's files alone.
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  // A queue time that is already there is kept, so a report that comes back does not count as
  // younger than it is.
  if (!draft.queuedAt) draft = draft.copyWith(now());
  const std::string key = draft.submissionKey;
  // A report with the same key is the same report: the newer one replaces it.
  std::erase_if(held_, [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  auto same = std::find_if(waiting_.begin(), waiting_.end(), [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  if (same != waiting_.end()) {
    *same = draft;
  } else {
    waiting_.push_back(draft);
  }
  dirtyOutbox_.mark(key, draft.toStored());
  // Counts from a fresh record, so failures noted earlier under this key do not add to this one.
  if (failure) setDelivery(key, HvOutboxDelivery{}.afterFailure(*failure, now()));
  auto writing = persist();
  const bool ok = co_await std::move(writing);
  // The caller is told the report is not kept, so it leaves memory too, and marking it as removed
  // stops a later write from storing it after all.
  if (!ok) {
    removeWaiting(key);
    setDelivery(key, std::nullopt);
  }
  // Only now does the stored row lack kInFlight, so another instance that finds the lock free
  // meets an ordinary waiting report.
  releaseFiling(key);
  schedule();
  notify();
  co_return ok;
}

// The draft is a reference used after several waits, so the caller must keep it alive until the
// task is done.
tk::Task<bool> HvSpotterQueue::hold(const HvSpotterDraft& draft) {
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  // Taken before the report is stored, so no other instance takes the report as its own.
  filing_[draft.submissionKey] = std::make_unique<FilingLock>(filingLocks(), draft.submissionKey);
  J row = draft.copyWith(draft.queuedAt.value_or(now())).toStored();
  // Tells a report that is being filed from a waiting one in storage; the copy in held_ does not
  // carry it, and waiting() does not show it.
  row[kInFlight] = formatSpotterTime(now());
  held_.push_back(draft);
  dirtyOutbox_.mark(draft.submissionKey, std::move(row));
  auto writing = persist();
  const bool ok = co_await std::move(writing);
  if (!ok) {
    std::erase_if(held_, [&draft](const HvSpotterDraft& d) { return d.submissionKey == draft.submissionKey; });
    releaseFiling(draft.submissionKey);
  }
  co_return ok;
}

void HvSpotterQueue::releaseFiling(const std::string& key) { filing_.erase(key); }

// The lock goes last, whatever the write gave. Released earlier, another instance could find the
// row still stored with nobody holding it and take a settled report for a crashed filing.
tk::Task<bool> HvSpotterQueue::settle(const std::string& key) {
  auto loading = load();
  co_await std::move(loading);
  removeWaiting(key);
  auto writing = persist();
  const bool ok = co_await std::move(writing);
  releaseFiling(key);
  co_return ok;
}

tk::Task<void> HvSpotterQueue::discard(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  // Copied before the removal, since the photos are deleted at the very end. By then the report is
  // out of the lists and no longer counts as naming them, and a stop in between leaves stray
  // files, not a stored report without its photos.
  std::vector<HvSpotterDraft> gone;
  for (const auto& d : waiting_) {
    if (d.submissionKey == key) gone.push_back(d);
  }
  removeWaiting(key);
  setDelivery(key, std::nullopt);
  auto writing = persist();
  co_await std::move(writing);
  schedule();
  notify();
  for (const auto& d : gone) deleteOwnedPhotos(d);
}

// Adds the refusal only: a row the report has in the outbox stays until settle() or discard()
// takes it away.
tk::Task<void> HvSpotterQueue::keepRefused(HvSpotterDraft draft, std::string message, std::optional<std::string> reason) {
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  putRefusal({std::move(draft), std::move(message), std::move(reason), {}, now(), true});
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

tk::Task<void> HvSpotterQueue::dismissRefusal(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  const auto before = refusals_.size();
  std::erase_if(refusals_, [&key](const HvOutboxRefusal& r) { return r.draft.submissionKey == key; });
  // Nothing was removed, so there is nothing to write or to announce.
  if (refusals_.size() == before) co_return;
  dirtyRefused_.mark(key, std::nullopt);
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

tk::Task<bool> HvSpotterQueue::requeueRefused(HvSpotterDraft draft, tk::TimePoint refusedAt) {
  spare(draft);
  auto loading = load();
  co_await std::move(loading);
  if (!draft.queuedAt) draft = draft.copyWith(now());
  const std::string key = draft.submissionKey;
  // Copies of both lists, to go back to if the write fails.
  const auto before = refusals_;
  const auto waitingBefore = waiting_;
  // The time must match as well as the key: if the report was refused again since the caller read
  // it, that newer refusal stays.
  std::erase_if(refusals_, [&](const HvOutboxRefusal& r) { return r.draft.submissionKey == key && r.refusedAt == refusedAt; });
  const bool refusalGone = refusals_.size() != before.size();
  auto same = std::find_if(waiting_.begin(), waiting_.end(), [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
  if (same != waiting_.end()) *same = draft;
  else waiting_.push_back(draft);
  dirtyOutbox_.mark(key, draft.toStored());
  if (refusalGone) dirtyRefused_.mark(key, std::nullopt);
  auto writing = persist();
  const bool ok = co_await std::move(writing);
  if (!ok) {
    // The undo depends on whether the report was waiting before. If not, it is removed; if so, its
    // earlier version returns and is marked again, because the last mark for the key still carries
    // the edited text.
    auto was = std::find_if(waitingBefore.begin(), waitingBefore.end(),
                            [&key](const HvSpotterDraft& d) { return d.submissionKey == key; });
    if (was == waitingBefore.end()) {
      removeWaiting(key);
    } else {
      waiting_ = waitingBefore;
      dirtyOutbox_.mark(key, was->toStored());
    }
    // The refusal was marked as removed, so putting it back in the list is not enough: its row is
    // marked anew for the next write.
    if (refusalGone) {
      refusals_ = before;
      for (const auto& r : refusals_)
        if (r.draft.submissionKey == key) dirtyRefused_.mark(key, r.toStored());
    }
  }
  schedule();
  notify();
  co_return ok;
}

tk::Task<void> HvSpotterQueue::markRefusalSeen(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  bool changed = false;
  for (auto& r : refusals_) {
    if (r.draft.submissionKey == key && !r.seen) {
      r.seen = true;
      dirtyRefused_.mark(key, r.toStored());
      changed = true;
    }
  }
  // A refusal already seen, or an unknown key, costs no write and wakes no listener.
  if (!changed) co_return;
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

tk::Task<void> HvSpotterQueue::markStuckNoticed(std::string key) {
  auto loading = load();
  co_await std::move(loading);
  auto it = deliveries_.find(key);
  // A report without a delivery record has nothing to be noticed, and a second notice would change
  // nothing.
  if (it == deliveries_.end() || it->second.noticed) co_return;
  HvOutboxDelivery d = it->second;
  d.noticed = true;
  setDelivery(key, d);
  auto writing = persist();
  co_await std::move(writing);
  notify();
}

namespace {
using namespace std::chrono_literals;
constexpr tk::Duration kForgetRetry = 60s;

// A field that is present but empty does not count as a contact.
bool holdsContacts(const HvSpotterDraft& d) {
  const auto given = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  return given(d.observerPhone) || given(d.observerEmail);
}
}  // namespace

tk::Task<bool> HvSpotterQueue::eraseStored() {
  // Another instance's rows go too, and the rows kept aside unread: the account is gone.
  tk::PreferenceStore::Updates all;
  for (const char* k : {outboxkeys::kRefused, outboxkeys::kDelivery, outboxkeys::kOutbox, outboxkeys::kPhotos,
                        outboxkeys::kUnreadable}) {
    all.emplace_back(k, [](std::optional<tk::PrefValue>) -> std::optional<tk::PrefValue> { return std::nullopt; });
  }
  // A store that took the removal keeps it until a write lands: asking again only asks for that
  // write, and removes nothing stored since.
  if (!forgetQueued_) forgetQueued_ = prefs_.updateAll(all);
  auto writing = prefs_.persisted();
  const bool stored = co_await std::move(writing);
  // Both are needed: a finished write says nothing about the removal if the store did not take it.
  // In that case forgetQueued_ is still false and the next try asks for the removal again.
  co_return stored && forgetQueued_;
}

void HvSpotterQueue::forgotten() {
  forgetRetry_.cancel();
  forgetQueued_ = false;
  // left_ is set only after a failed try, so listeners hear from here when a retry succeeds; on a
  // first success forgetAll() notifies them itself.
  const bool told = left_.has_value();
  left_.reset();
  tk::ThreadPool::shared().submit(
      [mark = forgetMark()] {
        std::error_code ec;
        std::filesystem::remove(mark, ec);
      },
      [] {});
  if (told) notify();
}

void HvSpotterQueue::retryForgetting() {
  if (disposed_) return;
  // The timer fires once and is set again after each failure, so the minute counts from the end of
  // one try to the start of the next.
  forgetRetry_ = clock_->after(kForgetRetry, [this] {
    // The queue is passed as an argument, not captured, because the lambda is gone while its
    // coroutine may still be waiting.
    run([](HvSpotterQueue* q) -> tk::Task<void> {
      auto erasing = q->eraseStored();
      if (co_await std::move(erasing)) {
        q->forgotten();
      } else {
        q->retryForgetting();
      }
    }(this));
  });
}

tk::Task<bool> HvSpotterQueue::forgetAll() {
  auto loading = load();
  co_await std::move(loading);
  bool stored = false;
  HvOutboxLeft left;
  // Refers to locals of this coroutine; they stay valid because op and its task are awaited before
  // the function goes on.
  auto op = [this, &stored, &left]() -> tk::Task<void> {
    // Counted before the lists are cleared, as left is what the user is told about if the removal
    // cannot be stored.
    for (const auto& d : waiting_) left.observerContacts |= holdsContacts(d);
    for (const auto& r : refusals_) left.observerContacts |= holdsContacts(r.draft);
    for (const auto& j : photoJobs_) left.observerContacts |= holdsContacts(j->draft);
    left.reports = static_cast<int>(waiting_.size() + refusals_.size() + photoJobs_.size());
    waiting_.clear();
    refusals_.clear();
    deliveries_.clear();
    photoJobs_.clear();
    unreadable_.clear();
    readOutbox_.clear();
    readRefused_.clear();
    // Changes still waiting for a write are dropped too, or the next persist() would store rows of
    // the account just cleared.
    dirtyOutbox_ = {};
    dirtyDelivery_ = {};
    dirtyRefused_ = {};
    dirtyPhotos_ = {};
    // A removal the store took earlier does not cover rows written since, so this forgetting asks
    // for its own.
    forgetQueued_ = false;
    auto erasing = eraseStored();
    stored = co_await std::move(erasing);
  };
  auto running = exclusive(op);
  co_await std::move(running);
  // Every copy the application made of the account's photos, sent or not.
  auto deleting = tk::ThreadPool::shared().run([dir = api_.photoDir()] { removePhotoCopies(dir); });
  co_await std::move(deleting);
  if (stored) {
    forgotten();
  } else {
    tk::log::warning("spotter outbox: could not be cleared on this computer");
    auto marking = tk::ThreadPool::shared().run([mark = forgetMark()] {
      if (!tk::Directories::ensure(mark.parent_path())) return false;
      std::ofstream out(mark, std::ios::trunc);
      out << "The outbox of a deleted account: cleared before it is read.\n";
      out.flush();
      // Flushed and tested so that a full disk counts as failure: clearedAtNextStart is true only
      // if the mark was written.
      return bool(out);
    });
    left.clearedAtNextStart = co_await std::move(marking);
    left_ = left;
    retryForgetting();
  }
  notify();
  co_return stored;
}

// Derived anew at each call from the delivery records. Reaching kSpotterServerRetryLimit is
// enough, and the report stays in waiting_ as well.
std::vector<HvSpotterDraft> HvSpotterQueue::stuck() const {
  std::vector<HvSpotterDraft> out;
  for (const auto& d : waiting_) {
    if (deliveryOf(d.submissionKey).serverErrors >= kSpotterServerRetryLimit) out.push_back(d);
  }
  return out;
}

std::vector<HvSpotterDraft> HvSpotterQueue::unnoticedStuck() const {
  std::vector<HvSpotterDraft> out;
  for (const auto& d : stuck()) {
    if (!deliveryOf(d.submissionKey).noticed) out.push_back(d);
  }
  return out;
}

std::vector<HvOutboxRefusal> HvSpotterQueue::unseenRefusals() const {
  std::vector<HvOutboxRefusal> out;
  for (const auto& r : refusals_) {
    if (!r.seen) out.push_back(r);
  }
  return out;
}

// Looks up without inserting, so asking about a key that has no record leaves deliveries_
// unchanged and gives a default one.
HvOutboxDelivery HvSpotterQueue::deliveryOf(const std::string& key) const {
  auto it = deliveries_.find(key);
  return it == deliveries_.end() ? HvOutboxDelivery{} : it->second;
}

}  // namespace hv
