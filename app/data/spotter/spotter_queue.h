#pragma once
// The outbox: every report that could not be filed at once, filed again when that can succeed,
// and the refusals kept for the spotter to read. It lives in four preference keys and survives
// restarts, crashes and other running instances:
// - every change is written with its three (four with photo uploads) keys in one replacement of
//   the preference file, merged by submission key with what other instances stored;
// - before each attempt the sender takes the send lock and reads storage again, so two
//   instances never file the same report at once and a report another instance filed or
//   discarded is not sent again; an instance that finds the lock held waits for the other on a
//   timer (2 s, doubling to 16 s) instead of trying again at once;
// - besides the server errors' back-off, a report that found no connection is tried again a
//   minute after the last such try, so it goes once the backend answers, with nobody signing in
//   again or bringing the window back;
// - a report leaves storage as it is filed, before its photos; photo uploads that got no answer
//   wait under their own key, tried again on the reports' back-off, and a photo that will not
//   go stays as a line for the spotter until it is dismissed;
// - a report the wizard is filing is stored before its first request, with a lock held on its
//   key: while the lock is held other instances leave the report alone, and once nobody holds
//   it (the filing crashed) the report is an ordinary waiting one, shown at the next start;
// - a stored row that cannot be read drops only itself, and text that does not decode is kept
//   under "hv.spotter.outbox.unreadable" rather than thrown away.
// The stored reports are decoded on the thread pool. Until they land the outbox answers empty
// lists and not `loaded`; every operation waits for them, so a report added or a flush asked
// for meanwhile is neither lost nor run over an empty outbox.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/spotter/outbox_records.h"
#include "app/data/spotter/spotter_api.h"
#include "app/models/spotter/spotter_draft.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvAuth;

class HvSpotterQueue {
 public:
  struct Options {
    tk::Clock* clock = nullptr;
    // The lock file that one sender across instances holds; <data>/spotter/send.lock when empty.
    std::filesystem::path sendLock;
  };
  HvSpotterQueue(HvSpotterApi& api, HvAuth& auth, tk::PreferenceStore& prefs, Options options);
  HvSpotterQueue(HvSpotterApi& api, HvAuth& auth, tk::PreferenceStore& prefs)
      : HvSpotterQueue(api, auth, prefs, Options{}) {}
  ~HvSpotterQueue();
  HvSpotterQueue(const HvSpotterQueue&) = delete;
  HvSpotterQueue& operator=(const HvSpotterQueue&) = delete;

  // Starts reading the stored content on the thread pool, once per run.
  void startLoad();
  // Starts the reading when not yet started and resumes once the content has landed.
  tk::Task<void> load();
  // False when it could not be stored on this computer (the report is then not kept).
  tk::Task<bool> add(HvSpotterDraft draft, std::optional<HvSendFailure> failure = std::nullopt);
  tk::Task<int> flush();
  tk::Task<HvOutboxSend> sendNow(std::string key);
  tk::Task<void> discard(std::string key);
  tk::Task<void> keepRefused(HvSpotterDraft draft, std::string message, std::optional<std::string> reason);
  tk::Task<void> dismissRefusal(std::string key);
  // A refused report sent again with edited notes: queued under its key and the refusal of
  // `refusedAt` removed, in one write; a newer refusal of that key stays. False when it could not
  // be stored (nothing changes then).
  tk::Task<bool> requeueRefused(HvSpotterDraft draft, tk::TimePoint refusedAt);
  tk::Task<void> markRefusalSeen(std::string key);
  tk::Task<void> markStuckNoticed(std::string key);
  // Empties the outbox, every instance's rows included, and deletes the application's photo
  // copies. True once that is stored for good; false when the write failed: nothing of it is
  // shown or sent here meanwhile, the write is tried again every minute and at the outbox's next
  // write, and a start that finds it unfinished finishes it before reading anything.
  tk::Task<bool> forgetAll();
  // What a failed forgetting left stored; none once the forgetting is stored.
  const std::optional<HvOutboxLeft>& leftAfterForget() const { return left_; }
  // Takes away the line of photos that were not attached.
  tk::Task<void> dismissPhotos(std::string key);
  void dispose();
  // At start, once the stored reports have landed: deletes the photo folder's files that no
  // stored report, refusal or upload names (the copies of reports that were never stored), judged
  // on the texts read at load and with the folder work on the thread pool. Files changed within a
  // day are kept, as a report being written in another running instance may hold them, and so are
  // the photos of every report this instance takes in from the call on.
  tk::Task<void> removeUnreferencedPhotos();

  // The wizard's road: the draft is stored before its first request, hidden from `waiting`, so
  // a crash during the filing still keeps it; it joins the waiting reports when the filing
  // fails (`add`), and leaves storage when it is filed or refused (`settle`).
  tk::Task<bool> hold(const HvSpotterDraft& draft);
  tk::Task<bool> settle(const std::string& key);
  // After a filing: records the photo uploads and runs them; unanswered ones wait for a flush.
  tk::Task<HvPhotoOutcome> attachPhotos(HvSpotterDraft draft, std::string ref, std::string token);

  std::vector<HvSpotterDraft> waiting() const { return waiting_; }
  std::vector<HvSpotterDraft> stuck() const;
  std::vector<HvSpotterDraft> unnoticedStuck() const;
  std::vector<HvOutboxRefusal> refusals() const { return refusals_; }
  std::vector<HvOutboxRefusal> unseenRefusals() const;
  HvOutboxDelivery deliveryOf(const std::string& key) const;
  bool sending() const { return sending_; }
  bool loaded() const { return loaded_; }
  // The clock its retry times are read on.
  tk::Clock& clock() const { return *clock_; }
  // The filed reports whose photos are waiting to be sent, and those with photos that will not go.
  std::vector<HvOutboxPhotos> photosWaiting() const;
  std::vector<HvOutboxPhotos> photosDropped() const;
  // How many photos are waiting, across the reports.
  std::size_t photosLeft() const;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  // A stored list's rows as last merged (held by the merges this outbox hands to the store).
  struct ListRows;

 private:
  struct PhotoJob;
  struct FilingLock;
  struct Stored;
  static Stored decode(std::vector<std::optional<std::string>> texts, tk::TimePoint now,
                       std::filesystem::path filingLocks, std::filesystem::path forgetMark);
  void land(Stored stored);
  tk::TimePoint now() const { return clock_->now(); }
  tk::Task<HvOutboxSend> sendOne(HvSpotterDraft draft, std::string token);
  tk::Task<std::optional<HvSendFailure>> uploadJob(std::string key, std::string token);
  // Sends the job's photos still left, one after another, until one gets no answer; every
  // result in order.
  tk::Task<std::vector<HvSpotterResult<std::string>>> uploadLeft(std::shared_ptr<PhotoJob> job, std::string token);
  void dropPhotos(PhotoJob& job, const std::string& why);
  std::filesystem::path filingLocks() const { return sendLock_.parent_path() / "filing"; }
  // Kept while a forgetting is not stored: the next start forgets before it reads.
  std::filesystem::path forgetMark() const { return sendLock_.parent_path() / "forget-outbox"; }
  // Removes every key of the outbox from storage; true once that is stored for good.
  tk::Task<bool> eraseStored();
  // The forgetting stored at last: nothing is left, and the mark goes.
  void forgotten();
  void retryForgetting();
  // Lets go of the wizard's lock on a report once storage says what became of it.
  void releaseFiling(const std::string& key);
  tk::Task<void> exclusive(std::function<tk::Task<void>()> op);
  tk::Task<bool> persist();
  void expire(const HvSpotterDraft& draft);
  void removeWaiting(const std::string& key);
  void putRefusal(HvOutboxRefusal r);
  void setDelivery(const std::string& key, std::optional<HvOutboxDelivery> d);
  void schedule();
  // The send lock was found held by another instance, or taken by this one.
  void otherInstanceSends();
  void sendLockTaken();
  void notify() { notifier_.notify(); }
  void run(tk::Task<void> task);
  bool stillStored(const std::string& key);
  // Takes in the reports other instances stored since this one loaded.
  void adoptStored();
  // Deletes the draft's photos that are the application's own copies, unless another report
  // still names them.
  void deleteOwnedPhotos(const HvSpotterDraft& d) const;
  // Keeps the draft's photos out of a sweep of the photo folder that is under way.
  void spare(const HvSpotterDraft& d);

  HvSpotterApi& api_;
  HvAuth& auth_;
  tk::PreferenceStore& prefs_;
  tk::Clock* clock_;
  std::filesystem::path sendLock_;

  std::vector<HvSpotterDraft> waiting_;
  std::vector<HvSpotterDraft> held_;  // the wizard's, while it files
  std::vector<HvOutboxRefusal> refusals_;
  std::map<std::string, HvOutboxDelivery> deliveries_;
  std::vector<std::shared_ptr<PhotoJob>> photoJobs_;
  std::map<std::string, std::unique_ptr<FilingLock>> filing_;  // the wizard's, by submission key
  // What this instance changed since its last write, by submission key (none: removed), the
  // latest change of a key last.
  struct Changes {
    std::vector<std::pair<std::string, std::optional<nlohmann::ordered_json>>> rows;
    void mark(const std::string& key, std::optional<nlohmann::ordered_json> row);
    bool empty() const { return rows.empty(); }
  };
  Changes dirtyOutbox_, dirtyDelivery_, dirtyRefused_, dirtyPhotos_;
  std::vector<std::string> unreadable_;
  // Submission keys whose stored row is known to read (read at load or written here), so the
  // merge of a write reads only the rows other instances stored.
  std::set<std::string> readOutbox_, readRefused_;
  // Each list key's text as this instance last merged it, with its rows, shared with the store's
  // writer: a merge over that same text neither parses it nor writes its untouched rows anew.
  std::shared_ptr<ListRows> outboxRows_, refusedRows_, photoRows_;

  // The stored texts as read at load, for the photo sweep; the names the sweep must leave.
  std::string sweepTexts_;
  struct Sweep;
  std::shared_ptr<Sweep> sweep_;

  bool loaded_ = false;
  std::optional<tk::Completion> loading_;  // set when the reading starts, finished when it lands
  bool sending_ = false;
  bool disposed_ = false;
  std::optional<tk::Completion> running_;
  tk::Timer retry_;
  // Until when another instance is taken to be sending, and how often that was found in a row.
  std::optional<tk::TimePoint> otherSenderUntil_;
  int otherSenderWaits_ = 0;
  // A forgetting whose write failed: what it left, whether the store took the removal (it then
  // keeps it until a write lands), and the timer that tries again.
  std::optional<HvOutboxLeft> left_;
  bool forgetQueued_ = false;
  tk::Timer forgetRetry_;
  tk::Notifier notifier_;
  std::vector<tk::Task<void>> tasks_;  // started here; stopped with the outbox
};

}  // namespace hv
