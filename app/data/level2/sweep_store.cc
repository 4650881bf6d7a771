/*
 * Turns decoded radar chunks into stored sweeps, one store per site, and works out which cuts a
 * volume has flown, missed or still awaits. RadarStores checks the site, passes the chunk to that
 * site's SweepStore and then tells its tracker. Inside the store, ingest() first settles which
 * volume and pattern apply, then writes the radials, then stamps use numbers and evicts, so each
 * step relies on the one before. The cut table is not stored: availableCuts() rebuilds it from the
 * pattern, seen_ and previousSeen_, and siblingCut() searches the result.
 */
#include "app/data/level2/sweep_store.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/data/level2/volume_status.h"

namespace hv {

namespace {

// How far a radial's elevation may stray from its pattern cut before the pattern is distrusted.
constexpr double kPatternAgreement = 0.5;
constexpr double kSiblingAngle = 0.1;

// The cast to unsigned char matters: std::toupper is undefined for a negative char value.
std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::set<std::string> momentsOf(const std::set<SweepKey>& keys) {
  std::set<std::string> out;
  for (const auto& k : keys) out.insert(k.moment);
  return out;
}

bool shareAny(const std::set<std::string>& a, const std::set<std::string>& b) {
  for (const auto& x : a) {
    if (b.count(x)) return true;
  }
  return false;
}

}  // namespace

// The store keeps ownership. The pointer dies once ingest(), want(), setBudget() or clear() drops
// the sweep, so look it up again after any of them.
const RadarSweep* SweepStore::sweep(const SweepKey& key) const {
  auto it = sweeps_.find(key);
  return it == sweeps_.end() ? nullptr : it->second.get();
}

// Carries the cut at which an ended volume stopped over to the next pattern, as long as the shape
// is the same. If a volume stopped at cut 8 of 12, availableCuts() then leaves out cuts 9 to 12 of
// the next one until they are met. No pattern, or one of another shape, clears that memory.
void SweepStore::adopt(const std::optional<VolumeCoveragePattern>& p) {
  pattern_ = p;
  if (p && (!endedPattern_ || p->sameShape(*endedPattern_))) {
    if (endedAtCut_) endedPattern_ = p;
  } else {
    endedAtCut_.reset();
    endedPattern_.reset();
  }
}

std::set<SweepKey> SweepStore::ingest(const DecodedChunk& chunk, bool merge,
                                      const std::optional<VolumeCoveragePattern>& given) {
  const std::optional<VolumeCoveragePattern> pattern = given ? given : chunk.vcp;
  std::set<SweepKey> touched;

  if (chunk.header && (!volumeId_ || chunk.header->volume != *volumeId_)) {
    const std::optional<VolumeCoveragePattern> previous = pattern_;
    // Chunks may come out of order, so only a later start time moves the store on to another
    // volume. An older header can at most supply a pattern when none is held.
    if (!volumeTime_ || chunk.header->time > *volumeTime_) {
      volumeId_ = chunk.header->volume;
      volumeTime_ = chunk.header->time;
      adopt(pattern);
    } else if (!pattern_ && pattern) {
      adopt(pattern);
    }
    if (!merge && pattern_ && !previous) {
      // The ended volume's pattern is unknown, so its cuts cannot be matched to this one's. Only
      // cuts whose radials came after this start (chunks read ahead of it) stay.
      std::erase_if(seen_, [&](const auto& e) { return e.second.latest < *volumeTime_ - kStartSlack; });
      // Relies on the line above: a sweep survives only if its cut is still in the pruned seen_.
      std::erase_if(sweeps_, [&](const auto& e) { return !seen_.count(e.first.cut); });
      previousSeen_.clear();
      previousKept_ = false;
    } else if (!merge) {
      // previous is set whenever it is read here: a pattern without a previous one took the branch
      // above, and without a pattern the left side decides alone.
      previousKept_ = !pattern_ || pattern_->sameShape(*previous);
      if (previousKept_) {
        // Sweeps of cuts the ended volume flew stay until new radials overwrite them.
        std::erase_if(sweeps_, [&](const auto& e) { return !seen_.count(e.first.cut); });
        previousSeen_ = seen_;
      } else {
        sweeps_.clear();
        previousSeen_.clear();
      }
      seen_.clear();
    }
  } else if (pattern) {
    adopt(pattern);
  }

  SweepKey key;
  for (const Radial& radial : chunk.radials) {
    const int n = radial.elevationNumber;
    // A late radial of the ended volume counts for it only while its cuts are kept.
    const bool late = !merge && volumeTime_ && radial.time < *volumeTime_ - kStartSlack;
    if (late && !previousKept_) continue;
    const VcpCut* cut = pattern_ ? pattern_->cut(n) : nullptr;
    const bool agrees = cut && std::abs(cut->angle - radial.elevation) <= kPatternAgreement;
    // Only a live radial of the current volume may disprove the pattern. A cut listed at 0.5
    // degrees and flown at 1.2 is 0.7 off, more than 0.5, so the pattern goes and the chunk's
    // remaining radials are stored without folding.
    if (!merge && !late && cut && !agrees) {
      pattern_.reset();
      cut = nullptr;
    }
    const int base = (cut && agrees && cut->supplementalOf) ? *cut->supplementalOf : n;

    // Counted under the radial's own cut number, before folding and whether or not its moments are
    // wanted, so the cut table also knows cuts that have no sweep.
    SeenCut& seen = late ? previousSeen_[n] : seen_[n];
    for (const auto& m : radial.moments) seen.moments.insert(m.name);
    seen.elevationSum += radial.elevation;
    ++seen.radials;
    seen.latest = std::max(seen.latest, radial.time);

    for (const MomentBlock& block : radial.moments) {
      key.moment = block.name;
      // The key is tried with the radial's own cut first. If cut 5 supplements cut 1 and only cut
      // 1 is wanted for this moment, the block goes to cut 1; if cut 5 is wanted, it goes to cut 5
      // alone.
      key.cut = n;
      const bool fold = base != n && !wanted_.count(key);
      key.cut = fold ? base : n;
      if (!wanted_.count(key)) continue;
      auto it = sweeps_.find(key);
      if (it != sweeps_.end() && !it->second->sameGeometry(block)) {
        // A fill takes chunks of two volumes in any order: a radial of the current volume
        // replaces a sweep of another shape, one of an older volume never does.
        const bool current = volumeTime_ && radial.time >= *volumeTime_ - kStartSlack;
        // A folded block never replaces its base cut's sweep. Without a known volume time no
        // radial counts as current, so a fill then leaves the existing shape alone.
        if (fold || (merge && !current)) continue;
        sweeps_.erase(it);
        it = sweeps_.end();
      }
      if (it == sweeps_.end()) {
        it = sweeps_.emplace(key, std::make_unique<RadarSweep>(site_, key.moment, key.cut, block)).first;
      }
      if (it->second->write(radial, block)) touched.insert(key);
    }
  }
  // Stamped before evict(), so that the sweeps just written rank as the most recently used. The
  // returned set can still name a sweep that a tight budget has dropped again.
  for (const auto& k : touched) lastUse_[k] = ++uses_;
  evict();

  if (chunk.ended && !chunk.elevationNumbers.empty()) {
    // Remembered for the next volume's cut table. If the pattern was dropped above, endedPattern_
    // is empty and adopt() fills it with the next pattern it gets.
    endedAtCut_ = *chunk.elevationNumbers.rbegin();
    endedPattern_ = pattern_;
  }
  return touched;
}

void SweepStore::want(std::set<SweepKey> keys) {
  wanted_ = std::move(keys);
  std::erase_if(sweeps_, [&](const auto& e) { return !wanted_.count(e.first); });
}

void SweepStore::setBudget(std::size_t bytes) {
  budget_ = bytes;
  evict();
}

// A key without a sweep is ignored, so the earlier shown sweep keeps its protection. Passing false
// for shown does not lift that protection either.
void SweepStore::use(const SweepKey& key, bool shown) {
  if (!sweeps_.count(key)) return;
  lastUse_[key] = ++uses_;
  if (shown) shown_ = key;
}

void SweepStore::evict() {
  // Sweeps are also erased in want(), ingest() and clear(), which leave their use numbers behind;
  // they are swept up here.
  std::erase_if(lastUse_, [&](const auto& e) { return !sweeps_.count(e.first); });
  std::size_t held = retainedBytes();
  // Each round drops the sweep with the lowest use number, and one never stamped counts as 0. With
  // a budget of 100, a shown sweep of 60 (use 3) and another of 50 (use 5), the total of 110 costs
  // the second its place although it is newer, leaving 60.
  while (held > budget_) {
    auto oldest = sweeps_.end();
    std::uint64_t oldestUse = 0;
    for (auto it = sweeps_.begin(); it != sweeps_.end(); ++it) {
      if (shown_ && it->first == *shown_) continue;
      const auto use = lastUse_.find(it->first);
      const std::uint64_t at = use == lastUse_.end() ? 0 : use->second;
      if (oldest == sweeps_.end() || at < oldestUse) {
        oldest = it;
        oldestUse = at;
      }
    }
    if (oldest == sweeps_.end()) return;  // only the shown sweep is left
    held -= oldest->second->codes().size();
    lastUse_.erase(oldest->first);
    sweeps_.erase(oldest);
  }
}

void SweepStore::expire(std::chrono::milliseconds maxAge, UtcInstant now) {
  for (auto& [key, sweep] : sweeps_) sweep->expire(maxAge, now);
}

// The wanted keys, the budget and the shown key stay, so the store can take chunks again without
// being set up anew.
void SweepStore::clear() {
  sweeps_.clear();
  seen_.clear();
  previousSeen_.clear();
  pattern_.reset();
  volumeId_.reset();
  volumeTime_.reset();
  endedAtCut_.reset();
  endedPattern_.reset();
  previousKept_ = false;
}

std::vector<SweepKey> SweepStore::keys() const {
  std::vector<SweepKey> out;
  for (const auto& e : sweeps_) out.push_back(e.first);
  return out;
}

std::vector<int> SweepStore::tilts() const {
  std::set<int> cuts;
  for (const auto& e : sweeps_) cuts.insert(e.first.cut);
  return {cuts.begin(), cuts.end()};
}

std::set<std::string> SweepStore::moments() const { return momentsOf(wanted_); }

std::size_t SweepStore::retainedBytes() const {
  std::size_t total = 0;
  for (const auto& e : sweeps_) total += e.second->codes().size();
  return total;
}

// Merges what the pattern promises with what the radials showed. Counts of the current volume
// replace those of the ended one for the same cut.
std::vector<RadarCut> SweepStore::availableCuts() const {
  const std::set<std::string> wantedMoments = momentsOf(wanted_);
  std::map<int, SeenCut> met = previousSeen_;
  for (const auto& [n, s] : seen_) met[n] = s;
  const int highest = seen_.empty() ? 0 : seen_.rbegin()->first;
  auto meanOf = [](const SeenCut& s) { return s.radials == 0 ? 0.0 : s.elevationSum / s.radials; };

  std::vector<RadarCut> table;
  if (pattern_) {
    for (const VcpCut& c : pattern_->cuts) {
      auto m = met.find(c.cut);
      if (m == met.end() && endedAtCut_ && c.cut > *endedAtCut_) continue;
      RadarCut row;
      row.cut = c.cut;
      row.elevation = c.angle;
      row.expectedMoments = momentsExpectedFrom(c);
      row.supplementalOf = c.supplementalOf;
      if (m != met.end()) {
        row.meanElevation = meanOf(m->second);
        row.seenMoments = m->second.moments;
      }
      const bool irrelevant = !wantedMoments.empty() && !shareAny(row.expectedMoments, wantedMoments);
      // Only seen_ confirms a pattern cut; one known from previousSeen_ still gets its mean
      // elevation and moments. With cuts 1, 2 and 4 seen, cut 3 is missed and cut 5 is awaited,
      // unless it carries no wanted moment, which also makes it missed.
      row.state = seen_.count(c.cut)               ? CutState::confirmed
                  : (irrelevant || c.cut < highest) ? CutState::missed
                                                     : CutState::awaited;
      table.push_back(std::move(row));
    }
  }
  // Cuts the pattern does not list, or all met cuts when there is no pattern, have no planned
  // angle or expected moments, only what was measured.
  for (const auto& [n, s] : met) {
    if (pattern_ && pattern_->cut(n)) continue;
    RadarCut row;
    row.cut = n;
    row.meanElevation = meanOf(s);
    row.seenMoments = s.moments;
    row.state = CutState::confirmed;
    table.push_back(std::move(row));
  }
  std::stable_sort(table.begin(), table.end(), [](const RadarCut& a, const RadarCut& b) {
    if (a.shownAngle() != b.shownAngle()) return a.shownAngle() < b.shownAngle();
    return a.cut < b.cut;
  });
  return table;
}

std::optional<int> siblingCut(const SweepStore& store, int cut, const std::string& moment) {
  const auto table = store.availableCuts();
  auto self = std::find_if(table.begin(), table.end(), [&](const RadarCut& c) { return c.cut == cut; });
  if (self == table.end()) return std::nullopt;
  std::optional<int> best;
  double bestDiff = kSiblingAngle;
  for (const auto& c : table) {
    if (c.cut == cut || !c.seenMoments.count(moment)) continue;
    const double diff = std::abs(c.shownAngle() - self->shownAngle());
    // The limit tightens to the best difference so far. For a cut at 0.5 degrees, others at 0.5
    // and 0.55 give the one at 0.5. On a tie the later row of the sorted table wins.
    if (diff <= bestDiff) {
      best = c.cut;
      bestDiff = diff;
    }
  }
  return best;
}

// The base class is built before the members, so the message reads both strings before they are
// moved from.
SiteMismatch::SiteMismatch(std::string store, std::string chunk)
    : std::runtime_error("chunk is for " + chunk + " and this store is for " + store),
      storeSite(std::move(store)),
      chunkSite(std::move(chunk)) {}

// Defined here because the header only declares VolumeTracker, and destroying the map of
// unique_ptr needs the complete type.
RadarStores::RadarStores() = default;
RadarStores::~RadarStores() = default;

// The map key is the text as given: spellings that differ only in case get separate stores,
// although ingest() ignores case when it checks a header.
SweepStore& RadarStores::forSite(const std::string& site) {
  auto& slot = stores_[site];
  if (!slot) {
    slot = std::make_unique<SweepStore>(site);
    slot->setBudget(storeBudget_);
  }
  return *slot;
}

void RadarStores::setStoreBudget(std::size_t bytes) {
  storeBudget_ = bytes;
  for (auto& [site, store] : stores_) store->setBudget(bytes);
}

VolumeTracker& RadarStores::trackerFor(const std::string& site) {
  auto& slot = trackers_[site];
  if (!slot) slot = std::make_unique<VolumeTracker>();
  return *slot;
}

SweepStore* RadarStores::find(const std::string& site) {
  auto it = stores_.find(site);
  return it == stores_.end() ? nullptr : it->second.get();
}

const SweepStore* RadarStores::find(const std::string& site) const {
  auto it = stores_.find(site);
  return it == stores_.end() ? nullptr : it->second.get();
}

const VolumeTracker* RadarStores::findTracker(const std::string& site) const {
  auto it = trackers_.find(site);
  return it == trackers_.end() ? nullptr : it->second.get();
}

std::set<SweepKey> RadarStores::ingest(const std::string& site, const DecodedChunk& chunk, bool merge,
                                       const std::optional<VolumeCoveragePattern>& pattern,
                                       std::optional<int> sequence) {
  // Checked before forSite(), so a rejected chunk neither creates a store nor changes one. A chunk
  // without a header passes unchecked.
  if (chunk.header && upper(chunk.header->site) != upper(site)) throw SiteMismatch(site, chunk.header->site);
  SweepStore& store = forSite(site);
  auto touched = store.ingest(chunk, merge, pattern);
  // Must follow the store's ingest, which may have moved volumeId() on; the tracker resets itself
  // when that id changes.
  if (sequence) trackerFor(site).note(chunk.ended, *sequence, store.volumeId());
  return touched;
}

// Destroys the store and tracker, so references from forSite() and trackerFor() become invalid.
// The result speaks for the store only. clearSite() empties both objects but keeps them in place.
bool RadarStores::forget(const std::string& site) {
  trackers_.erase(site);
  return stores_.erase(site) > 0;
}

void RadarStores::clearSite(const std::string& site) {
  if (auto it = stores_.find(site); it != stores_.end()) it->second->clear();
  if (auto it = trackers_.find(site); it != trackers_.end()) it->second->reset();
}

}  // namespace hv
