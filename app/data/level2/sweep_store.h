#pragma once
// The sweeps of one radar site (SweepStore) and of all sites of one decode worker (RadarStores).
// A store takes the site's decoded chunks one after the other and keeps, for each wanted
// (cut, moment), the latest sweep; it follows volumes by the header's volume number, adopts the
// coverage pattern while the radials agree with it, and folds supplemental cuts into their base
// cuts unless the supplemental cut itself is wanted.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/data/level2/coverage_pattern.h"
#include "app/data/level2/radar_cut.h"
#include "app/data/level2/radar_sweep.h"
#include "app/data/level2/radial.h"

namespace hv {

class VolumeTracker;

// What a store knows of one cut met in a volume.
struct SeenCut {
  std::set<std::string> moments;
  double elevationSum = 0;
  int radials = 0;
  UtcInstant latest{};  // collection time of the newest radial
};

// Lookup of a site's sweeps, as render, probe and the rotation search use it.
class RadarStore {
 public:
  virtual ~RadarStore() = default;
  virtual const RadarSweep* sweep(const SweepKey& key) const = 0;
};

class SweepStore final : public RadarStore {
 public:
  // How much earlier than its volume's start a radial of that volume may be stamped (recorded
  // volumes show up to about 0.7 s); an earlier one belongs to an ended volume.
  static constexpr std::chrono::milliseconds kStartSlack{2000};

  // The bytes of sweep codes one site of a decode worker may hold: a wanted set of one tilt and
  // its masks needs a fraction of it; past it the least recently used sweep goes, never the one
  // on screen. A store made on its own (a whole volume read at once) has no limit.
  static constexpr std::size_t kWorkerBudget = std::size_t(48) << 20;

  explicit SweepStore(std::string site) : site_(std::move(site)) {}

  const std::string& site() const { return site_; }
  const RadarSweep* sweep(const SweepKey& key) const override;
  const std::map<SweepKey, std::unique_ptr<RadarSweep>>& sweeps() const { return sweeps_; }

  // Takes one decoded chunk; `merge` is true for backfill (chunks of the past). `pattern` stands
  // in for the chunk's own when given. Returns the keys whose sweeps were written.
  std::set<SweepKey> ingest(const DecodedChunk& chunk, bool merge,
                            const std::optional<VolumeCoveragePattern>& pattern);
  // Only these keys are kept from now on; other sweeps are dropped at once.
  void want(std::set<SweepKey> keys);
  void expire(std::chrono::milliseconds maxAge, UtcInstant now);
  // Forgets everything but the wanted keys.
  void clear();

  const std::set<SweepKey>& wanted() const { return wanted_; }
  std::vector<SweepKey> keys() const;
  std::vector<int> tilts() const;               // distinct cuts of the sweeps, ascending
  std::set<std::string> moments() const;        // distinct moments of the wanted keys
  std::size_t retainedBytes() const;            // sum of the sweeps' code buffers

  // The byte budget of the sweeps; a lower one evicts at once.
  void setBudget(std::size_t bytes);
  std::size_t budget() const { return budget_; }
  // A render read this sweep; `shown` marks it as the one on screen, which is never evicted.
  void use(const SweepKey& key, bool shown);
  const std::optional<SweepKey>& shown() const { return shown_; }

  const std::optional<std::string>& volumeId() const { return volumeId_; }
  const std::optional<UtcInstant>& volumeTime() const { return volumeTime_; }
  const std::optional<VolumeCoveragePattern>& pattern() const { return pattern_; }
  const std::map<int, SeenCut>& seen() const { return seen_; }
  const std::map<int, SeenCut>& previousSeen() const { return previousSeen_; }
  std::optional<int> endedAtCut() const { return endedAtCut_; }

  // The cut table of the current volume, sorted by shown angle, then cut number.
  std::vector<RadarCut> availableCuts() const;

 private:
  void adopt(const std::optional<VolumeCoveragePattern>& p);
  // Drops the least recently used sweeps, never the shown one, until the budget holds them.
  void evict();

  std::string site_;
  std::set<SweepKey> wanted_;
  std::map<SweepKey, std::unique_ptr<RadarSweep>> sweeps_;
  std::optional<std::string> volumeId_;
  std::optional<UtcInstant> volumeTime_;
  std::map<int, SeenCut> seen_;
  std::map<int, SeenCut> previousSeen_;
  bool previousKept_ = false;  // the ended volume's cuts stay under this one's pattern
  std::optional<VolumeCoveragePattern> pattern_;
  std::optional<int> endedAtCut_;
  std::optional<VolumeCoveragePattern> endedPattern_;
  std::size_t budget_ = SIZE_MAX;
  std::map<SweepKey, std::uint64_t> lastUse_;  // by a write or a render; larger is later
  std::uint64_t uses_ = 0;
  std::optional<SweepKey> shown_;
};

// The closest other cut within 0.1 degrees that has really carried the moment, or none.
std::optional<int> siblingCut(const SweepStore& store, int cut, const std::string& moment);

// Thrown by RadarStores::ingest for a chunk whose header names another site.
class SiteMismatch : public std::runtime_error {
 public:
  SiteMismatch(std::string storeSite, std::string chunkSite);
  const std::string storeSite, chunkSite;
};

// The stores and volume trackers of every site one worker serves.
class RadarStores {
 public:
  RadarStores();
  ~RadarStores();

  SweepStore& forSite(const std::string& site);
  VolumeTracker& trackerFor(const std::string& site);
  SweepStore* find(const std::string& site);  // without creating
  const SweepStore* find(const std::string& site) const;
  const VolumeTracker* findTracker(const std::string& site) const;
  // Site check, store ingest, then the tracker notes the chunk when a sequence number is given.
  std::set<SweepKey> ingest(const std::string& site, const DecodedChunk& chunk, bool merge,
                            const std::optional<VolumeCoveragePattern>& pattern,
                            std::optional<int> sequence);
  bool forget(const std::string& site);
  void clearSite(const std::string& site);
  // The budget of every store, those made later included.
  void setStoreBudget(std::size_t bytes);
  std::size_t length() const { return stores_.size(); }

 private:
  std::map<std::string, std::unique_ptr<SweepStore>> stores_;
  std::map<std::string, std::unique_ptr<VolumeTracker>> trackers_;
  std::size_t storeBudget_ = SIZE_MAX;
};

}  // namespace hv
