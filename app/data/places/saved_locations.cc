/*
 * Keeps the list of places in memory and in the preference store, and reconciles it with the
 * account. An edit is a function that runs on items_ and again on the stored list. Deletions owed
 * to the account wait in a stored queue, which a sync flushes before it asks for the listing. The
 * sync builds a new list from that page and a snapshot of the local one, then merges in what a
 * journal recorded meanwhile. Forgetting the account raises generation_, which running work
 * compares after its waits to drop answers that came too late.
 */
#include "app/data/places/saved_locations.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "app/data/places/device_radius.h"
#include "app/data/settings/shared_preferences.h"
#include "app/models/settings/mode_snapshot.h"
#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

// Gives a non-empty list a primary: with no flag set, the first place gets it. The arguments of
// copyWith are name, primary, radius and account id, in that order, and none keeps the field.
std::vector<SavedLocation> withPrimaryFirstIfNone(std::vector<SavedLocation> list) {
  if (list.empty() || std::any_of(list.begin(), list.end(), [](const SavedLocation& p) { return p.primary; })) {
    return list;
  }
  for (std::size_t i = 0; i < list.size(); ++i) list[i] = list[i].copyWith(std::nullopt, i == 0);
  return list;
}

// The pointer refers into the list, so it must not be used after the list is edited or across a
// wait that may edit it.
const SavedLocation* byId(const std::vector<SavedLocation>& list, std::int64_t id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const SavedLocation& p) { return p.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// Only the list's names are folded here: the caller must pass text already in lower case.
const SavedLocation* byLowerName(const std::vector<SavedLocation>& list, const std::string& lower) {
  auto it = std::find_if(list.begin(), list.end(), [&](const SavedLocation& p) { return lowerCase(p.name) == lower; });
  return it == list.end() ? nullptr : &*it;
}

// A stored value of another type reads as an empty queue, and an entry that is no id is skipped
// without losing the rest.
std::vector<std::int64_t> readQueue(const std::optional<tk::PrefValue>& stored) {
  std::vector<std::int64_t> out;
  if (!stored) return out;
  const auto* texts = std::get_if<std::vector<std::string>>(&*stored);
  if (!texts) return out;
  for (const auto& t : *texts) {
    if (auto id = parsePlaceId(t)) out.push_back(*id);
  }
  return out;
}

}  // namespace

// One sync at a time: callers that arrive meanwhile wait for it (and the one re-run they asked
// for).
struct SavedLocations::SyncRun {
  bool rerun = false;
  tk::Completion done;
};

SavedLocations::SavedLocations(HvPlacesBackend* backend, tk::PreferenceStore* prefs)
    : prefs_(prefs), backend_(backend) {}

SavedLocations::~SavedLocations() = default;

// Without a store from the constructor, the shared one is fetched at first use and kept.
tk::PreferenceStore& SavedLocations::prefs() {
  if (!prefs_) prefs_ = &hvSharedPreferences();
  return *prefs_;
}

// --- local store ---------------------------------------------------------------------------

void SavedLocations::load() {
  auto& store = prefs();
  if (auto text = store.getString(kListKey)) {
    auto decoded = nlohmann::json::parse(*text, nullptr, false);
    if (decoded.is_discarded()) {
      // Kept once, so a later persist never destroys the only copy of what the user had.
      if (!store.contains(kUnreadableKey)) store.setString(kUnreadableKey, *text);
      tk::log::warning("Saved places unreadable; kept under {}", kUnreadableKey);
      items_.clear();
    } else if (decoded.is_array()) {
      int dropped = 0;
      items_ = readPlaceList(decoded, &dropped);
      if (dropped > 0) tk::log::warning("Saved places: {} unreadable entries left out", dropped);
    }
  }
  tombstones_ = readQueue(store.get(kTombstonesKey));
  if (auto radius = HvDeviceRadius::read(store)) deviceRadiusMi_ = *radius;
  loaded_ = true;
  notifier_.notify();
}

std::optional<SavedLocation> SavedLocations::primary() const {
  for (const auto& p : items_) {
    if (p.primary) return p;
  }
  if (!items_.empty()) return items_.front();
  return std::nullopt;
}

// Replays the edit on the stored list instead of writing items_ over it, so entries found only in
// the store survive. The fallback serves when nothing readable is stored. It was taken after apply
// had already run the edit, so the edit runs on it twice and has to give the same result again: an
// append checks for the id, and a move to index 2 ends at 2 once more.
void SavedLocations::persistList(ListOp op) {
  auto fallback = items_;
  prefs().update(kListKey, [op = std::move(op), fallback = std::move(fallback)](std::optional<tk::PrefValue> stored)
                               -> std::optional<tk::PrefValue> {
    std::vector<SavedLocation> list = fallback;
    if (stored) {
      if (const auto* text = std::get_if<std::string>(&*stored)) {
        auto decoded = nlohmann::json::parse(*text, nullptr, false);
        if (decoded.is_array()) list = readPlaceList(decoded);
      }
    }
    return tk::PrefValue(writePlaceList(op(std::move(list))));
  });
}

// Works like persistList but has no fallback: with nothing readable in the store, the edit starts
// from an empty queue.
void SavedLocations::persistQueue(QueueOp op) {
  prefs().update(kTombstonesKey, [op = std::move(op)](std::optional<tk::PrefValue> stored) -> std::optional<tk::PrefValue> {
    std::vector<std::string> out;
    for (auto id : op(readQueue(stored))) out.push_back(std::to_string(id));
    return tk::PrefValue(std::move(out));
  });
}

// Memory changes before the listeners are told, so they read the new list. The edit is used again
// for the store afterwards, so it must capture values and no pointers into items_.
void SavedLocations::apply(ListOp op) {
  items_ = op(items_);
  notifier_.notify();
  persistList(std::move(op));
}

void SavedLocations::applyQueue(QueueOp op) {
  tombstones_ = op(tombstones_);
  notifier_.notify();
  persistQueue(std::move(op));
}

// An id is queued once: adding 7 to a queue of 7 and 9 leaves it unchanged.
void SavedLocations::queueDeletion(std::int64_t remoteId) {
  applyQueue([remoteId](std::vector<std::int64_t> q) {
    if (std::find(q.begin(), q.end(), remoteId) == q.end()) q.push_back(remoteId);
    return q;
  });
}

tk::Task<HvAddResult> SavedLocations::add(SavedLocation place) {
  const std::string alreadyListed = place.displayName + " is already on your list.";
  // addingIds_ holds the places whose request is still out. They are not in items_ yet, so without
  // it a second add of the same place would create it twice.
  if (byId(items_, place.id) || addingIds_.count(place.id)) {
    co_return HvAddResult{HvAddOutcome::duplicate, alreadyListed};
  }
  auto label = labelFor(place, items_);
  if (!label) co_return HvAddResult{HvAddOutcome::duplicate, duplicateReason(place, items_)};
  if (*label != place.name) place = place.copyWith(*label);
  // Compared in lower case because the sync pairs places that way: two names that differ only in
  // case would be taken for one place.
  const std::string lower = lowerCase(place.name);
  if (addingLabels_.count(lower)) co_return HvAddResult{HvAddOutcome::duplicate, alreadyListed};
  const std::string atLimit = "You are watching the maximum of " + std::to_string(maxPlaces) +
                              " places. Remove one to add another.";
  if (items_.size() >= maxPlaces) co_return HvAddResult{HvAddOutcome::atLimit, atLimit};

  auto append = [this](SavedLocation p) {
    // The journal exists only while a sync is merging. It tells that sync that this place is
    // missing from its snapshot because it is new, not because it was dropped.
    if (journal_) journal_->added.insert(p.id);
    apply([p](std::vector<SavedLocation> list) {
      if (!byId(list, p.id)) list.push_back(p);
      return list;
    });
  };
  // Without a ready account the place stays local and has no account id, which is what makes a
  // later sync create it there.
  if (!accountReady()) {
    append(place);
    co_return HvAddResult{HvAddOutcome::added, std::nullopt};
  }

  addingIds_.insert(place.id);
  addingLabels_.insert(lower);
  HvPlaceWrite write;
  try {
    auto create = backend_->create(place);
    write = co_await create;
  } catch (...) {
    // Both guards have to go on the failing path too, or this place and label would be refused as
    // duplicates from then on.
    addingIds_.erase(place.id);
    addingLabels_.erase(lower);
    throw;
  }
  addingIds_.erase(place.id);
  addingLabels_.erase(lower);

  if (write.kind == HvPlaceWriteKind::refused) co_return HvAddResult{HvAddOutcome::duplicate, write.detail};
  // Whatever the account made of it is unknown: the next sync pairs its copy by the label.
  if (write.kind == HvPlaceWriteKind::unreadable) co_return HvAddResult{HvAddOutcome::failed, std::nullopt};
  // The list may have changed while the account answered (a sync, another add).
  const SavedLocation* twin = byId(items_, place.id);
  // A sync may have brought in the copy just created under another local id: account id 12 is
  // listed as -12, so only the name finds it.
  if (!twin) twin = byLowerName(items_, lower);
  const bool full = items_.size() >= maxPlaces;
  if (twin || full) {
    // The account made a copy that the list will not take, so it is queued for deletion; otherwise
    // the next sync would bring it in. If the twin already is that copy, deleting it would remove
    // the place the user sees, and the add counts as done.
    if (write.place && !(twin && twin->remoteId == write.place->id)) queueDeletion(write.place->id);
    if (twin && write.place && twin->remoteId == write.place->id) co_return HvAddResult{HvAddOutcome::added, std::nullopt};
    if (twin) co_return HvAddResult{HvAddOutcome::duplicate, alreadyListed};
    co_return HvAddResult{HvAddOutcome::atLimit, atLimit};
  }
  if (write.kind == HvPlaceWriteKind::saved && write.place) {
    // Stored before append notifies, so a listener that sees the new place also finds its account
    // settings.
    auto copies = remotePlaces_;
    copies[place.id] = *write.place;
    remotePlaces_ = std::move(copies);
    append(place.copyWith(std::nullopt, std::nullopt, std::nullopt, write.place->id));
    co_return HvAddResult{HvAddOutcome::added, std::nullopt};
  }
  // The account did not confirm a copy. The place is kept without an account id and the next sync
  // tries to create it.
  append(place);
  co_return HvAddResult{HvAddOutcome::addedPendingSync, std::nullopt};
}

// Removing the primary passes the flag on: from A (primary), B and C, removing A makes B primary.
// An unknown id leaves the list as it is.
std::vector<SavedLocation> SavedLocations::without(std::vector<SavedLocation> list, std::int64_t id) {
  auto it = std::find_if(list.begin(), list.end(), [&](const SavedLocation& p) { return p.id == id; });
  if (it == list.end()) return list;
  const bool wasPrimary = it->primary;
  list.erase(it);
  if (wasPrimary) list = withPrimaryFirstIfNone(std::move(list));
  return list;
}

tk::Task<void> SavedLocations::remove(std::int64_t id) {
  const SavedLocation* place = byId(items_, id);
  if (!place) co_return;
  // Copied out now, because the apply below replaces items_ and leaves the place pointer dangling.
  const auto remoteId = place->remoteId;
  if (journal_) journal_->removed.insert(id);
  apply([id](std::vector<SavedLocation> list) { return without(std::move(list), id); });
  if (!remoteId) co_return;
  // Queued in the store before the request goes out, so a deletion that fails or is cut short is
  // tried again at a later flush.
  queueDeletion(*remoteId);
  auto flush = flushTombstones();
  co_await flush;
}

std::vector<SavedLocation> SavedLocations::reordered(std::vector<SavedLocation> list, std::int64_t id, int toIndex) {
  auto it = std::find_if(list.begin(), list.end(), [&](const SavedLocation& p) { return p.id == id; });
  if (it == list.end()) return list;
  const int from = static_cast<int>(it - list.begin());
  // The index is the position in the finished list, and values outside it go to the nearest end.
  // Moving A to 2 in A, B, C, D first leaves B, C, D and then gives B, C, A, D.
  const int to = std::clamp(toIndex, 0, static_cast<int>(list.size()) - 1);
  if (from == to) return list;
  SavedLocation moved = *it;
  list.erase(it);
  list.insert(list.begin() + to, std::move(moved));
  return list;
}

void SavedLocations::reorder(std::int64_t id, int toIndex) {
  auto next = reordered(items_, id, toIndex);
  // A move that changes nothing causes no notification and no write.
  if (next == items_) return;
  apply([id, toIndex](std::vector<SavedLocation> list) { return reordered(std::move(list), id, toIndex); });
}

void SavedLocations::setPrimary(std::int64_t id) {
  if (!byId(items_, id)) return;
  apply([id](std::vector<SavedLocation> list) {
    // The stored list can differ from items_. Without this check, a list that lacks the id would
    // lose its primary flag altogether.
    if (!byId(list, id)) return list;
    for (auto& p : list) p = p.copyWith(std::nullopt, p.id == id);
    return list;
  });
}

void SavedLocations::setRadius(std::int64_t id, int miles) {
  // The device's own place has its radius in a separate field and key, so this branch touches
  // neither the list nor its stored copy.
  if (id == SavedLocation::deviceId) {
    if (miles == deviceRadiusMi_) return;
    deviceRadiusMi_ = miles;
    notifier_.notify();
    HvDeviceRadius::write(prefs(), miles);
    return;
  }
  const SavedLocation* place = byId(items_, id);
  if (!place || place->alertRadiusMi == miles) return;
  apply([id, miles](std::vector<SavedLocation> list) {
    for (auto& p : list) {
      if (p.id == id) p = p.copyWith(std::nullopt, std::nullopt, miles);
    }
    return list;
  });
}

// --- account sync --------------------------------------------------------------------------

tk::Task<void> SavedLocations::syncNow() {
  if (!accountReady()) co_return;
  if (sync_) {
    // The pass under way may have read the list before this caller's change, so waiting alone is
    // not enough: another pass is asked for.
    sync_->rerun = true;
    auto wait = sync_->done.wait();
    co_await wait;
    co_return;
  }
  auto run = std::make_shared<SyncRun>();
  sync_ = run;
  std::exception_ptr error;
  try {
    do {
      // Cleared at the start of each pass, so several requests during one pass lead to a single
      // further pass, while a request during that one leads to yet another.
      run->rerun = false;
      auto once = syncOnce();
      co_await once;
    } while (run->rerun && accountReady());
  } catch (...) {
    error = std::current_exception();
  }
  // The run is taken down before its waiters resume, so one that calls syncNow again starts a new
  // run instead of waiting on a finished one.
  if (sync_ == run) sync_.reset();
  // Needed for the passes that end early, by return or exception, with their journal still open.
  journal_.reset();
  run->done.finish();
  // Rethrown only after finish(), or the waiters would never resume. The error reaches the caller
  // that started the run; the others just continue.
  if (error) std::rethrow_exception(error);
}

tk::Task<void> SavedLocations::syncOnce() {
  const auto generation = generation_;
  auto flush = flushTombstones();
  co_await flush;
  if (generation != generation_ || !accountReady()) co_return;
  auto fetch = backend_->list();
  auto page = co_await fetch;
  // No page is a failed request and not an empty account: treated as empty, it would drop the
  // places that carry an account id.
  if (!page || generation != generation_) co_return;

  const std::vector<SavedLocation> local = items_;
  // Opened right after the snapshot with no wait between them, so an edit is either in the
  // snapshot or in the journal.
  journal_.emplace();
  std::map<std::string, std::size_t> localByName;  // the later of two equal names wins
  for (std::size_t i = 0; i < local.size(); ++i) localByName[lowerCase(local[i].name)] = i;

  std::vector<SavedLocation> next;
  std::map<std::int64_t, HvRemotePlace> copies;
  std::map<std::int64_t, std::set<std::string>> mutes;
  std::set<std::string> accountLabels;
  std::set<std::size_t> paired;
  std::set<std::int64_t> fromAccount;  // account places no local name pairs: built from the account
  for (const auto& remote : page->places) {
    // A deletion still owed: the account lists it until the flush gets through.
    if (std::find(tombstones_.begin(), tombstones_.end(), remote.id) != tombstones_.end()) continue;
    const std::string lower = lowerCase(remote.label);
    accountLabels.insert(lower);
    SavedLocation place;
    auto found = localByName.find(lower);
    // Labels equal in lower case pair the local place once; a second one is its own entry.
    if (found != localByName.end() && paired.insert(found->second).second) {
      place = local[found->second].copyWith(std::nullopt, std::nullopt, std::nullopt, remote.id);
    } else {
      // The local id is derived from the account's, so the same account place gets the same id at
      // every sync: 12 is always -12. The merge below relies on this to find it again.
      place.id = -remote.id;
      place.name = remote.label;
      place.displayName = remote.displayName.value_or(remote.label);
      place.point = remote.point;
      place.remoteId = remote.id;
      fromAccount.insert(place.id);
    }
    copies[place.id] = remote;
    mutes[place.id] = std::set<std::string>(remote.mutedPhenomena.begin(), remote.mutedPhenomena.end());
    next.push_back(std::move(place));
  }
  std::vector<std::int64_t> createdWhileRemoved;
  for (const auto& place : local) {
    // What passes here is a local place whose name the account does not list. Without an account
    // id it is new and gets created.
    if (accountLabels.count(lowerCase(place.name))) continue;
    if (place.remoteId) continue;  // deleted on the account, elsewhere
    // Over the limit the place is kept locally and not sent, so it is not lost.
    if (next.size() >= maxPlaces) {
      next.push_back(place);
      continue;
    }
    auto create = backend_->create(place);
    auto write = co_await create;
    // The account was forgotten while the request was out, so the answer must not reach the
    // cleared list.
    if (generation != generation_) co_return;
    switch (write.kind) {
      case HvPlaceWriteKind::saved:
        if (!write.place) break;
        copies[place.id] = *write.place;
        // The user removed the place while this create ran. It had no account id then, so remove()
        // had nothing to queue; the new copy's id is noted for deletion instead.
        if (journal_->removed.count(place.id)) createdWhileRemoved.push_back(write.place->id);
        next.push_back(place.copyWith(std::nullopt, std::nullopt, std::nullopt, write.place->id));
        break;
      case HvPlaceWriteKind::offline:
        next.push_back(place);
        break;
      case HvPlaceWriteKind::refused:
        break;
      case HvPlaceWriteKind::unreadable:
        // An answer that cannot be read ends the sync with the list as it was; the next one
        // pairs what the account made by its label.
        co_return;
    }
  }
  if (generation != generation_) co_return;

  // What the user did meanwhile wins: removed stays removed, added stays added, and the local
  // fields (radius, primary) are the ones the list holds now.
  const Journal journal = *journal_;
  // Closed here because nothing waits from this point to the end: no edit can come between the
  // merge and its result.
  journal_.reset();
  std::vector<SavedLocation> merged;
  for (auto& place : next) {
    if (journal.removed.count(place.id)) continue;
    // Covers ids queued after the page was read, when the loop above had already let the place
    // through.
    if (place.remoteId &&
        std::find(tombstones_.begin(), tombstones_.end(), *place.remoteId) != tombstones_.end()) {
      continue;
    }
    if (const SavedLocation* now = byId(items_, place.id)) {
      const auto remoteId = place.remoteId;
      SavedLocation kept = *now;
      // Example: account id 12, known here as -12, is renamed elsewhere. No local name pairs it,
      // but the id finds the old entry, which takes the new name and point and keeps its radius.
      if (fromAccount.count(place.id)) {
        // Renamed or moved on the account (another device): what it is called and where it lies
        // come from there, while the radius and the primary flag stay the user's own here.
        kept.name = place.name;
        kept.displayName = place.displayName;
        kept.point = place.point;
      }
      place = std::move(kept);
      // The entry in items_ may predate the pairing or creation in this pass, so the account id
      // comes from the new list.
      if (remoteId) place.remoteId = remoteId;
    }
    merged.push_back(std::move(place));
  }
  for (const auto& place : items_) {
    // A place added during the sync is missing from the snapshot. It is appended unless the page
    // already brought it in under its id or its name.
    if (!journal.added.count(place.id) || byId(merged, place.id) || byLowerName(merged, lowerCase(place.name))) continue;
    merged.push_back(place);
  }
  // The former primary may be among the places that were dropped.
  merged = withPrimaryFirstIfNone(std::move(merged));
  for (auto it = copies.begin(); it != copies.end();) {
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
    it = byId(merged, it->first) ? std::next(it) : copies.erase(it);
  }
  for (const auto& [id, copy] : remotePlaces_) {
    // add() put these copies into remotePlaces_ during the sync; they would be lost when the map
    // is replaced below.
    if (journal.added.count(id) && byId(merged, id)) copies[id] = copy;
  }
  for (auto it = mutes.begin(); it != mutes.end();) {
    it = byId(merged, it->first) ? std::next(it) : mutes.erase(it);
  }
  remoteMutes_ = std::move(mutes);
  // Both maps are replaced before apply notifies, so listeners never see the new list with the old
  // settings.
  remotePlaces_ = std::move(copies);
  // Unlike the other edits of a sync or the user, this one ignores what is stored and replaces it
  // with the merged result.
  apply([merged](std::vector<SavedLocation>) { return merged; });
  for (auto id : createdWhileRemoved) queueDeletion(id);
}

tk::Task<void> SavedLocations::flushTombstones() {
  if (!accountReady() || tombstones_.empty()) co_return;
  const auto generation = generation_;
  // A copy, because tombstones_ can change during the waits below.
  const auto ids = tombstones_;
  std::set<std::int64_t> confirmed;
  for (auto id : ids) {
    auto forget = backend_->forget(id);
    if (co_await forget) confirmed.insert(id);
  }
  // After a change of generation the queue has been cleared for another account, so these answers
  // no longer concern it.
  if (generation != generation_ || confirmed.empty()) co_return;
  // The queue as it is now, not as it was: an id queued meanwhile must stay.
  applyQueue([confirmed](std::vector<std::int64_t> q) {
    // With 7 confirmed and 12 queued meanwhile, a queue of 7, 9, 12 becomes 9, 12; the 9 is tried
    // again at the next flush.
    std::erase_if(q, [&](std::int64_t id) { return confirmed.count(id) > 0; });
    return q;
  });
}

void SavedLocations::forgetAccount() {
  // Raised first, so syncs and flushes still waiting discard their results. Deletions not yet sent
  // are given up with the queue, while the device's radius stays.
  ++generation_;
  remoteMutes_.clear();
  remotePlaces_.clear();
  tombstones_.clear();
  // Written without applyQueue, since the apply below notifies once for both the queue and the
  // list.
  persistQueue([](std::vector<std::int64_t>) { return std::vector<std::int64_t>{}; });
  apply([](std::vector<SavedLocation>) { return std::vector<SavedLocation>{}; });
}

void SavedLocations::dropAccountCopies() {
  // The list, the queue and the generation stay. Until copies arrive again, the getters below have
  // no values to give and change() answers false.
  remotePlaces_.clear();
  notifier_.notify();
}

// --- per-place settings --------------------------------------------------------------------

HvRemotePlace SavedLocations::outgoing(const SavedLocation& place, std::int64_t remoteId) const {
  HvRemotePlace r;
  r.id = remoteId;
  r.label = place.name;
  r.point = place.point;
  r.displayName = place.displayName;
  // The SMS choices exist only in the account's copy; without this the request would carry the
  // defaults of a new record. The setting being changed is passed beside the record by the caller.
  if (auto it = remotePlaces_.find(place.id); it != remotePlaces_.end()) {
    r.smsEnabled = it->second.smsEnabled;
    r.smsSignificances = it->second.smsSignificances;
  }
  return r;
}

// Changes one setting at once in the local copy and takes it back if the account does not accept
// it. same and copy define which field is meant, so the other settings are untouched; send makes
// the request. Without an account id or a copy there is nothing to compare with or restore, and
// the answer is false.
tk::Task<bool> SavedLocations::change(SavedLocation place, HvRemotePlace wanted, FieldSame same, FieldCopy copy,
                                      Send send) {
  if (!accountReady() || !place.remoteId) co_return false;
  auto it = remotePlaces_.find(place.id);
  if (it == remotePlaces_.end()) co_return false;
  const HvRemotePlace old = it->second;
  HvRemotePlace updated = old;
  copy(updated, wanted);
  // Compared with the updated copy, not with wanted, where a value left out would look like a
  // change. If nothing changes, the answer is true without a request.
  if (same(old, updated)) co_return true;
  auto copies = remotePlaces_;
  copies[place.id] = updated;
  remotePlaces_ = std::move(copies);
  notifier_.notify();
  auto sending = send(outgoing(place, *place.remoteId));
  const bool ok = co_await sending;
  if (!ok) {
    // Only this field, and only while it still holds what this change set: a newer change of
    // it, or a change of another field meanwhile, stays.
    auto now = remotePlaces_.find(place.id);
    // Example: A becomes B, then C while B is being sent. If B fails, the copy holds C, which is
    // not B, so C stays.
    if (now != remotePlaces_.end() && same(now->second, updated)) {
      auto back = remotePlaces_;
      copy(back[place.id], old);
      remotePlaces_ = std::move(back);
      notifier_.notify();
    }
  }
  co_return ok;
}

tk::Task<bool> SavedLocations::pushMutes(std::int64_t remoteId, std::set<std::string> mutes) {
  if (!accountReady()) co_return false;
  auto it = std::find_if(items_.begin(), items_.end(), [&](const SavedLocation& p) { return p.remoteId == remoteId; });
  // The callers pass the id of a place they hold: any other is a fault of theirs.
  if (it == items_.end()) throw std::invalid_argument("No local place with remote id " + std::to_string(remoteId));
  // Copied because items_ can be replaced while the request is out.
  const SavedLocation place = *it;
  auto send = backend_->setMutes(outgoing(place, remoteId), mutes);
  const bool ok = co_await send;
  // Unlike change(), this waits for the account's consent before it touches remoteMutes_, so a
  // failure needs no undoing.
  if (ok) {
    auto next = remoteMutes_;
    next[place.id] = std::move(mutes);
    remoteMutes_ = std::move(next);
  }
  co_return ok;
}

// None also when there is no copy from the account yet, so it does not prove that the setting is
// off.
std::optional<HvSkyPrefs> SavedLocations::skyFor(std::int64_t id) const {
  auto it = remotePlaces_.find(id);
  if (it == remotePlaces_.end()) return std::nullopt;
  return it->second.sky;
}

tk::Task<bool> SavedLocations::setSky(SavedLocation place, HvSkyPrefs prefs) {
  // Only the sky field of this record is read: both callbacks below look at nothing else.
  HvRemotePlace wanted;
  wanted.sky = prefs;
  auto t = change(
      std::move(place), std::move(wanted), [](const HvRemotePlace& a, const HvRemotePlace& b) { return a.sky == b.sky; },
      [](HvRemotePlace& to, const HvRemotePlace& from) { to.sky = from.sky; },
      [this, prefs](HvRemotePlace record) { return backend_->setSky(std::move(record), prefs); });
  co_return co_await t;
}

std::optional<HvOutlookPrefs> SavedLocations::outlookFor(std::int64_t id) const {
  auto it = remotePlaces_.find(id);
  if (it == remotePlaces_.end()) return std::nullopt;
  return it->second.outlook;
}

tk::Task<bool> SavedLocations::setOutlook(SavedLocation place, HvOutlookPrefs prefs) {
  HvRemotePlace wanted;
  wanted.outlook = prefs;
  auto t = change(
      std::move(place), std::move(wanted),
      [](const HvRemotePlace& a, const HvRemotePlace& b) { return a.outlook == b.outlook; },
      [](HvRemotePlace& to, const HvRemotePlace& from) { to.outlook = from.outlook; },
      [this, prefs](HvRemotePlace record) { return backend_->setOutlook(std::move(record), prefs); });
  co_return co_await t;
}

// The flag tells an unknown range from one with no value: none with true is the account's own
// answer, none with false means it has not reported the setting.
std::pair<std::optional<int>, bool> SavedLocations::lightningRangeFor(std::int64_t id) const {
  auto it = remotePlaces_.find(id);
  if (it == remotePlaces_.end() || !it->second.hasLightningRadius) return {std::nullopt, false};
  return {it->second.lightningRadiusKm, true};
}

tk::Task<bool> SavedLocations::setLightningRange(SavedLocation place, std::optional<int> km) {
  // None is let through as a value of its own. The upper end matches the conversion below, where
  // 200 miles give 322 km.
  if (km && (*km < 1 || *km > 322)) co_return false;
  auto it = remotePlaces_.find(place.id);
  if (it == remotePlaces_.end() || !it->second.hasLightningRadius) co_return false;
  HvRemotePlace wanted;
  wanted.lightningRadiusKm = km;
  auto t = change(
      std::move(place), std::move(wanted),
      [](const HvRemotePlace& a, const HvRemotePlace& b) { return a.lightningRadiusKm == b.lightningRadiusKm; },
      [](HvRemotePlace& to, const HvRemotePlace& from) { to.lightningRadiusKm = from.lightningRadiusKm; },
      [this, km](HvRemotePlace record) { return backend_->setLightningRange(std::move(record), km); });
  co_return co_await t;
}

std::pair<std::optional<std::string>, std::optional<std::string>> SavedLocations::stormCenterFor(std::int64_t id) const {
  auto it = remotePlaces_.find(id);
  if (it == remotePlaces_.end()) return {std::nullopt, std::nullopt};
  return {it->second.tropical, it->second.winterImpacts};
}

tk::Task<bool> SavedLocations::setStormCenter(SavedLocation place, std::optional<std::string> tropical,
                                              std::optional<std::string> winterImpacts) {
  HvRemotePlace wanted;
  wanted.tropical = tropical;
  wanted.winterImpacts = winterImpacts;
  // A mode left out keeps what the copy holds.
  auto t = change(
      std::move(place), std::move(wanted),
      [](const HvRemotePlace& a, const HvRemotePlace& b) {
        return a.tropical == b.tropical && a.winterImpacts == b.winterImpacts;
      },
      [tropical, winterImpacts](HvRemotePlace& to, const HvRemotePlace& from) {
        // The same rule serves the undo: a mode that was not sent is not put back either.
        if (tropical) to.tropical = from.tropical;
        if (winterImpacts) to.winterImpacts = from.winterImpacts;
      },
      [this, tropical, winterImpacts](HvRemotePlace record) {
        return backend_->setStormCenter(std::move(record), tropical, winterImpacts);
      });
  co_return co_await t;
}

tk::Task<std::optional<HvSkyPreview>> SavedLocations::skyPreview(SavedLocation place) {
  if (!accountReady() || !place.remoteId) co_return std::nullopt;
  auto t = backend_->skyPreview(*place.remoteId);
  co_return co_await t;
}

tk::Task<std::optional<HvOutlookPlaceNow>> SavedLocations::outlookAtPlace(SavedLocation place) {
  if (!accountReady() || !place.remoteId) co_return std::nullopt;
  auto t = backend_->outlookAtPlace(*place.remoteId);
  co_return co_await t;
}

// Rounds to whole miles and keeps the result in 1 to 200: 50 km are 31.07 and give 31, while 1 km
// would round to 1 and 0 is raised to 1.
int SavedLocations::lightningMilesForKm(int km) {
  return std::clamp(static_cast<int>(std::lround(km / 1.609344)), 1, 200);
}

// Not an exact inverse, as both directions round: 49 km give 30 miles, and 30 miles give 48 km. 50
// km come back as 50 by way of 31 miles.
int SavedLocations::lightningKmForMiles(int miles) {
  return std::clamp(static_cast<int>(std::lround(miles * 1.609344)), 1, 322);
}

}  // namespace hv
