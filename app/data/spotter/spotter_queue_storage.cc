/*
 * Moves the spotter outbox between the preference store and memory. Loading copies the stored
 * texts on the calling thread, decodes them on a pool thread into plain values, then land()
 * installs those values as the queue's state and wakes whoever waits in load(). Later changes
 * gather as dirty rows by key, and persist() merges them into the stored lists and waits for the
 * disk. The last two functions read the store afresh, because other running instances can write to
 * the same outbox.
 */
#include "app/data/spotter/spotter_queue.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "app/data/spotter/spotter_queue_internals.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv {

using namespace outbox_detail;

// Keeps one pending change a key, the latest. A row means write it, nullopt means remove it:
// marking "a" with a row and then with nullopt leaves a single entry that removes "a".
void HvSpotterQueue::Changes::mark(const std::string& key, std::optional<J> row) {
  std::erase_if(rows, [&key](const auto& c) { return c.first == key; });
  rows.emplace_back(key, std::move(row));
}

// What the stored keys hold, decoded on a pool thread: plain values only, handed back whole.
struct HvSpotterQueue::Stored {
  std::vector<HvSpotterDraft> waiting, expired;
  std::vector<HvOutboxRefusal> refusals;
  std::map<std::string, HvOutboxDelivery> deliveries;
  std::vector<std::shared_ptr<PhotoJob>> photoJobs;
  // Raw text that would not decode, either a whole stored document or one dumped row. persist()
  // appends it under its own key, so it is set aside and not lost when the lists are rewritten.
  std::vector<std::string> unreadable, agedRefusals, orphanDeliveries;
  // Keys whose every stored row reads.
  std::set<std::string> readOutbox, readRefused;
  std::vector<std::string> notes;  // debug lines, written once it lands
  bool changed = false;
  // The account was deleted before the outbox could be cleared: nothing is read, all of it goes.
  bool forget = false;
};

// Works only on what it is given, so it can run away from the UI thread. The texts go by position:
// refusals, delivery, outbox, photos, the order in which startLoad() reads them. Changing one
// order means changing the other.
HvSpotterQueue::Stored HvSpotterQueue::decode(std::vector<std::optional<std::string>> texts, tk::TimePoint t,
                                              std::filesystem::path filingLocks, std::filesystem::path forgetMark) {
  Stored out;
  std::error_code ec;
  if (std::filesystem::exists(forgetMark, ec)) {
    out.forget = true;
    return out;
  }
  auto readList = [&out](const std::optional<std::string>& text, const char* what) -> J {
    if (!text) return J::array();
    // With exceptions turned off, bad JSON comes back as a discarded value, so one broken text
    // costs only its own list and the others still load.
    J doc = J::parse(*text, nullptr, false);
    if (doc.is_discarded()) {
      out.notes.push_back(fmt::format("spotter outbox{} unreadable, discarding: not JSON", what));
      out.unreadable.push_back(*text);
      out.changed = true;
      return J::array();
    }
    return doc;
  };

  // Keys with at least one unreadable row. They are taken out of the read sets after the loop,
  // since a key can have a good row and a bad one in either order.
  std::set<std::string> badOutbox, badRefused;
  J refused = readList(texts[0], " refusals");
  if (refused.is_array()) {
    for (const auto& row : refused) {
      if (!row.is_object()) continue;
      auto r = HvOutboxRefusal::fromStored(row);
      if (!r) {
        badRefused.insert(rowKey(row, "refused"));
        out.unreadable.push_back(row.dump());
        out.changed = true;
        continue;
      }
      out.readRefused.insert(r->draft.submissionKey);
      // Unseen refusals stay until the spotter has seen them; seen ones for a day.
      if (!r->seen || t - r->refusedAt <= kLifetime) {
        out.refusals.push_back(std::move(*r));
      } else {
        out.agedRefusals.push_back(r->draft.submissionKey);
        out.changed = true;
      }
    }
  }
  J delivery = readList(texts[1], " delivery");
  if (delivery.is_object()) {
    for (const auto& [key, value] : delivery.items()) {
      if (value.is_object()) out.deliveries[key] = HvOutboxDelivery::fromStored(nlohmann::json::parse(value.dump()));
    }
  }
  J outbox = readList(texts[2], "");
  if (outbox.is_array()) {
    for (const auto& row : outbox) {
      if (!row.is_object()) continue;
      auto d = HvSpotterDraft::fromStored(row);
      if (!d) {
        badOutbox.insert(rowKey(row, "outbox"));
        out.notes.push_back("spotter outbox: dropped an unreadable row");
        out.unreadable.push_back(row.dump());
        out.changed = true;
        continue;
      }
      // Recorded before the in-flight test below, so a row that another instance is filing still
      // counts as read although it is not shown here.
      out.readOutbox.insert(d->submissionKey);
      // Being filed by a running instance: its own to show. Nobody filing it: the filing
      // crashed, and it is an ordinary waiting report.
      if (row.contains(kInFlight) && FilingLock::heldElsewhere(filingLocks, d->submissionKey)) continue;
      // The last row of a key wins. If "a" is stored twice and the second row has expired, the
      // first is dropped here too and "a" ends up only among the expired.
      std::erase_if(out.waiting, [&d](const HvSpotterDraft& w) { return w.submissionKey == d->submissionKey; });
      if (d->expired(t)) {
        out.expired.push_back(std::move(*d));
        out.changed = true;
        continue;
      }
      out.waiting.push_back(std::move(*d));
    }
  }
  for (const auto& key : badOutbox) out.readOutbox.erase(key);
  for (const auto& key : badRefused) out.readRefused.erase(key);
  J photos = readList(texts[3], " photos");
  if (photos.is_array()) {
    for (const auto& row : photos) {
      if (auto job = PhotoJob::fromStored(row)) out.photoJobs.push_back(std::move(job));
    }
  }
  // Has to follow the outbox loop, because a delivery record is kept only for a report that ended
  // up in waiting. erase() returns the next iterator, so only the other branch advances.
  for (auto it = out.deliveries.begin(); it != out.deliveries.end();) {
    const bool held = std::any_of(out.waiting.begin(), out.waiting.end(),
                                  [&it](const HvSpotterDraft& d) { return d.submissionKey == it->first; });
    if (!held) {
      out.orphanDeliveries.push_back(it->first);
      it = out.deliveries.erase(it);
      out.changed = true;
    } else {
      ++it;
    }
  }
  return out;
}

// Does nothing once a load is running or done, so it may be called freely. loading_ is set before
// the task starts, which gives load() something to wait on.
void HvSpotterQueue::startLoad() {
  if (loaded_ || loading_) return;
  loading_.emplace();
  // Copying the texts is cheap; decoding them is what the UI thread must not pay for.
  std::vector<std::optional<std::string>> texts;
  for (const char* key : {outboxkeys::kRefused, outboxkeys::kDelivery, outboxkeys::kOutbox, outboxkeys::kPhotos}) {
    texts.push_back(prefs_.getString(key));
  }
  // Every text that can name a photo, unreadable rows included: a file named anywhere stays.
  for (const auto& text : {texts[0], texts[2], texts[3], prefs_.getString(outboxkeys::kUnreadable)}) {
    sweepTexts_ += text.value_or("");
  }
  // The lambda captures nothing and takes its state as parameters. A coroutine copies its
  // parameters into its own frame, while captures would stay in the temporary closure, which is
  // gone by the time the decoding resumes it.
  run([](HvSpotterQueue* q, std::vector<std::optional<std::string>> texts, tk::TimePoint t) -> tk::Task<void> {
    Stored stored;
    try {
      // Both paths are worked out here, before the hop, so the pool thread never touches the
      // queue.
      auto decoding = tk::ThreadPool::shared().run(
          [texts = std::move(texts), t, locks = q->filingLocks(), mark = q->forgetMark()] {
            return decode(texts, t, locks, mark);
          });
      stored = co_await decoding;
    } catch (const std::exception& e) {
      // What it could not decode stays in storage untouched; the outbox must still open.
      tk::log::warning("spotter outbox not read: {}", e.what());
    }
    // Runs after a failure as well, with an empty Stored. Without it loaded_ would stay false and
    // everyone waiting in load() would hang.
    q->land(std::move(stored));
  }(this, std::move(texts), now()));
}

tk::Task<void> HvSpotterQueue::load() {
  startLoad();
  if (loaded_) co_return;
  auto landing = loading_->wait();
  co_await landing;
}

// Installs the decoded state, then sets loaded_, and finishes loading_ only near the end, so a
// waiter that wakes finds the lists in place.
void HvSpotterQueue::land(Stored stored) {
  for (const auto& note : stored.notes) tk::log::debug("{}", note);
  waiting_ = std::move(stored.waiting);
  refusals_ = std::move(stored.refusals);
  deliveries_ = std::move(stored.deliveries);
  photoJobs_ = std::move(stored.photoJobs);
  unreadable_ = std::move(stored.unreadable);
  readOutbox_ = std::move(stored.readOutbox);
  readRefused_ = std::move(stored.readRefused);
  // These rows are already absent from memory. Marking them as removals is what makes the next
  // persist() take them out of the store.
  for (const auto& key : stored.agedRefusals) dirtyRefused_.mark(key, std::nullopt);
  for (const auto& key : stored.orphanDeliveries) dirtyDelivery_.mark(key, std::nullopt);
  for (const auto& d : stored.expired) expire(d);
  loaded_ = true;
  if (stored.forget) {
    tk::log::debug("spotter outbox: finishing the forgetting of a deleted account");
    sweepTexts_.clear();
    // The order matters: stored rows go first, then the photo copies, and forgotten() is called
    // last and only if the erasing reached the disk.
    run([](HvSpotterQueue* q) -> tk::Task<void> {
      auto erasing = q->eraseStored();
      const bool stored = co_await std::move(erasing);
      auto deleting = tk::ThreadPool::shared().run([dir = q->api_.photoDir()] { removePhotoCopies(dir); });
      co_await std::move(deleting);
      if (stored) q->forgotten();
    }(this));
  } else if (stored.changed) {
    run([](HvSpotterQueue* q) -> tk::Task<void> {
      auto p = q->persist();
      co_await std::move(p);
    }(this));
  }
  schedule();
  loading_->finish();
  notify();
}

// True means there was nothing to write or the write is on disk. The dirty rows are moved out
// before the wait, so changes marked while it is writing collect for the next call.
tk::Task<bool> HvSpotterQueue::persist() {
  if (dirtyOutbox_.empty() && dirtyDelivery_.empty() && dirtyRefused_.empty() && dirtyPhotos_.empty() &&
      unreadable_.empty()) {
    co_return true;
  }
  tk::PreferenceStore::Updates updates;
  if (!unreadable_.empty()) updates.emplace_back(outboxkeys::kUnreadable, appendTexts(std::exchange(unreadable_, {})));
  // The keys this write settles: once it is on disk, their rows are the ones written here.
  auto settled = [](const Changes& c) {
    std::vector<std::pair<std::string, bool>> keys;
    for (const auto& [key, row] : c.rows) keys.emplace_back(key, row.has_value());
    return keys;
  };
  // Has to be taken before the exchanges below empty the same rows.
  const auto settledRefused = settled(dirtyRefused_), settledOutbox = settled(dirtyOutbox_);
  if (!dirtyRefused_.empty()) {
    updates.emplace_back(outboxkeys::kRefused,
                         mergeList(std::exchange(dirtyRefused_.rows, {}), "refused", readRefused_, refusedRows_));
  }
  if (!dirtyDelivery_.empty()) updates.emplace_back(outboxkeys::kDelivery, mergeObject(std::exchange(dirtyDelivery_.rows, {})));
  if (!dirtyOutbox_.empty()) {
    updates.emplace_back(outboxkeys::kOutbox,
                         mergeList(std::exchange(dirtyOutbox_.rows, {}), "outbox", readOutbox_, outboxRows_));
  }
  if (!dirtyPhotos_.empty()) {
    updates.emplace_back(outboxkeys::kPhotos, mergeList(std::exchange(dirtyPhotos_.rows, {}), "photos", {}, photoRows_));
  }
  // All changed keys go to the store in one call. Accepting the update and getting it to disk are
  // separate steps, and both have to succeed.
  const bool queued = prefs_.updateAll(updates);
  auto writing = prefs_.persisted();
  const bool stored = co_await std::move(writing);
  if (!queued || !stored) {
    tk::log::warning("spotter outbox: could not be stored on this computer");
    co_return false;
  }
  // The store writes what it was given in order: a forgetting it held is on disk too.
  if (left_ && forgetQueued_) forgotten();
  // Brings the read sets in line with the disk: after writing "a" and removing "b", readOutbox_
  // gains "a" and loses "b". Deliveries and photos have no such set.
  for (const auto& [settledKeys, known] : {std::pair{&settledRefused, &readRefused_}, std::pair{&settledOutbox, &readOutbox_}}) {
    for (const auto& [key, written] : *settledKeys) {
      if (written) {
        known->insert(key);
      } else {
        known->erase(key);
      }
    }
  }
  co_return true;
}

// Reloads first, so the answer reflects what other instances have written. A missing text, bad
// JSON or anything but a list counts as not stored.
bool HvSpotterQueue::stillStored(const std::string& key) {
  prefs_.reload();
  auto text = prefs_.getString(outboxkeys::kOutbox);
  if (!text) return false;
  J doc = J::parse(*text, nullptr, false);
  if (!doc.is_array()) return false;
  return std::any_of(doc.begin(), doc.end(), [&key](const J& row) { return rowKey(row, "outbox") == key; });
}

// Takes in stored reports this instance does not have yet. Nothing is marked dirty, as the rows
// are in the store already.
void HvSpotterQueue::adoptStored() {
  prefs_.reload();
  auto text = prefs_.getString(outboxkeys::kOutbox);
  if (!text) return;
  J doc = J::parse(*text, nullptr, false);
  if (!doc.is_array()) return;
  // A missing text becomes an empty object and a broken one a discarded value; either way the
  // reports are still adopted, just without delivery records.
  J delivery = J::parse(prefs_.getString(outboxkeys::kDelivery).value_or("{}"), nullptr, false);
  bool any = false;
  for (const auto& row : doc) {
    auto d = HvSpotterDraft::fromStored(row);
    if (!d) continue;
    const std::string key = d->submissionKey;
    auto known = [&key](const std::vector<HvSpotterDraft>& list) {
      return std::any_of(list.begin(), list.end(), [&key](const HvSpotterDraft& x) { return x.submissionKey == key; });
    };
    // The copy in memory wins over the stored one. Since adopted rows join waiting_ at once, a key
    // stored twice is adopted only the first time.
    if (known(waiting_) || known(held_)) continue;
    if (row.contains(kInFlight) && FilingLock::heldElsewhere(filingLocks(), key)) continue;
    if (delivery.is_object() && delivery.contains(key) && delivery[key].is_object()) {
      deliveries_[key] = HvOutboxDelivery::fromStored(nlohmann::json::parse(delivery[key].dump()));
    }
    waiting_.push_back(std::move(*d));
    any = true;
  }
  if (any) notify();
}

}  // namespace hv
