#pragma once
// The one owner of the user's saved places: the ordered list in the preference store, kept paired
// with the places on the account (matched by label in lower case), the queue of account deletions
// still owed, and the per-place notification settings that live on the account copies.
//
// Every operation replaces the list rather than changing it, so a reader's copy stays valid, and
// an operation that continues after a wait works on the list as it stands then. Writes apply the
// operation to the list as the store holds it now, so two instances over one file keep each
// other's changes.
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/data/places/places_backend.h"
#include "app/models/places/saved_location.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

// `failed`: the account's answer could not be read, and nothing was added.
enum class HvAddOutcome { added, addedPendingSync, atLimit, duplicate, failed };

struct HvAddResult {
  HvAddOutcome outcome = HvAddOutcome::added;
  std::optional<std::string> detail;
};

class SavedLocations {
 public:
  static constexpr std::size_t maxPlaces = 12;
  static constexpr const char* kListKey = "hv.saved_locations.v1";
  // The stored text as it was when it could not be read, kept before anything overwrites it.
  static constexpr const char* kUnreadableKey = "hv.saved_locations.v1.unreadable";
  static constexpr const char* kTombstonesKey = "hv.saved_locations.tombstones.v1";

  explicit SavedLocations(HvPlacesBackend* backend = nullptr, tk::PreferenceStore* prefs = nullptr);
  ~SavedLocations();
  SavedLocations(const SavedLocations&) = delete;
  SavedLocations& operator=(const SavedLocations&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  // Reads the stored state again (every call).
  void load();
  bool loaded() const { return loaded_; }
  const std::vector<SavedLocation>& items() const { return items_; }
  std::optional<SavedLocation> primary() const;
  bool isFull() const { return items_.size() >= maxPlaces; }
  int deviceRadiusMi() const { return deviceRadiusMi_; }
  const std::vector<std::int64_t>& tombstones() const { return tombstones_; }

  tk::Task<HvAddResult> add(SavedLocation place);
  tk::Task<void> remove(std::int64_t id);
  void reorder(std::int64_t id, int toIndex);
  void setPrimary(std::int64_t id);
  void setRadius(std::int64_t id, int miles);

  // Account side. A call while a sync runs joins it and asks for one more run after it.
  tk::Task<void> syncNow();
  tk::Task<void> flushTombstones();
  void forgetAccount();
  void dropAccountCopies();

  // Per-place notification settings, on the account copy of each place.
  std::map<std::int64_t, std::set<std::string>> remoteMutes() const { return remoteMutes_; }
  const std::map<std::int64_t, HvRemotePlace>& remotePlaces() const { return remotePlaces_; }
  // Throws std::invalid_argument when no place of the list carries that account id.
  tk::Task<bool> pushMutes(std::int64_t remoteId, std::set<std::string> mutes);
  std::optional<HvSkyPrefs> skyFor(std::int64_t id) const;
  tk::Task<bool> setSky(SavedLocation place, HvSkyPrefs prefs);
  tk::Task<std::optional<HvSkyPreview>> skyPreview(SavedLocation place);
  std::optional<HvOutlookPrefs> outlookFor(std::int64_t id) const;
  tk::Task<bool> setOutlook(SavedLocation place, HvOutlookPrefs prefs);
  tk::Task<std::optional<HvOutlookPlaceNow>> outlookAtPlace(SavedLocation place);
  // The range in km (none: off), and whether the account offers a range for the place.
  std::pair<std::optional<int>, bool> lightningRangeFor(std::int64_t id) const;
  tk::Task<bool> setLightningRange(SavedLocation place, std::optional<int> km);
  std::pair<std::optional<std::string>, std::optional<std::string>> stormCenterFor(std::int64_t id) const;
  tk::Task<bool> setStormCenter(SavedLocation place, std::optional<std::string> tropical,
                                std::optional<std::string> winterImpacts);

  static int lightningMilesForKm(int km);
  static int lightningKmForMiles(int miles);

  // Pure operations on a list: applied to the list in memory and again to the stored one.
  using ListOp = std::function<std::vector<SavedLocation>(std::vector<SavedLocation>)>;
  static std::vector<SavedLocation> reordered(std::vector<SavedLocation> list, std::int64_t id, int toIndex);
  static std::vector<SavedLocation> without(std::vector<SavedLocation> list, std::int64_t id);

 private:
  using QueueOp = std::function<std::vector<std::int64_t>(std::vector<std::int64_t>)>;
  struct SyncRun;
  // What the user did while a sync waited on the account, so its result keeps it.
  struct Journal {
    std::set<std::int64_t> added, removed;
  };

  tk::PreferenceStore& prefs();
  void apply(ListOp op);
  void applyQueue(QueueOp op);
  void persistList(ListOp op);
  void persistQueue(QueueOp op);
  void queueDeletion(std::int64_t remoteId);
  tk::Task<void> syncOnce();
  bool accountReady() const { return backend_ && backend_->available(); }
  HvRemotePlace outgoing(const SavedLocation& place, std::int64_t remoteId) const;
  using FieldSame = std::function<bool(const HvRemotePlace&, const HvRemotePlace&)>;
  using FieldCopy = std::function<void(HvRemotePlace& to, const HvRemotePlace& from)>;
  using Send = std::function<tk::Task<bool>(HvRemotePlace record)>;
  tk::Task<bool> change(SavedLocation place, HvRemotePlace wanted, FieldSame same, FieldCopy copy, Send send);

  tk::PreferenceStore* prefs_;
  HvPlacesBackend* backend_;
  std::vector<SavedLocation> items_;
  bool loaded_ = false;
  std::vector<std::int64_t> tombstones_;
  std::uint64_t generation_ = 0;
  int deviceRadiusMi_ = SavedLocation::kDefaultRadiusMi;
  std::map<std::int64_t, std::set<std::string>> remoteMutes_;
  std::map<std::int64_t, HvRemotePlace> remotePlaces_;
  // Adds waiting on the account, by id and by lower-cased label: a second click joins nothing.
  std::set<std::int64_t> addingIds_;
  std::set<std::string> addingLabels_;
  std::shared_ptr<SyncRun> sync_;
  std::optional<Journal> journal_;
  tk::Notifier notifier_;
};

}  // namespace hv
