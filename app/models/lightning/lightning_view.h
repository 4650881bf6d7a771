#pragma once
// One snapshot of the lightning around a watched place: the flashes of the time window placed by
// distance and bearing, ring counts, rate and energy histograms, the storm cells found by grouping
// the flashes, and the alarm with its 30-minute all-clear rule. Pure: no GTK, no timers.
//
// Only the memory of cell identities carries over from one snapshot to the next (so a storm keeps
// its letter while it moves); a per-flash cache of distance and bearing from the home saves the
// geodesics of flashes that were placed before and changes no result.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/models/geo.h"
#include "app/models/lightning/flash.h"
#include "app/models/places/saved_location.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// Ages at the clock's own precision: the all-clear countdown truncates whole seconds.
using FlashAge = tk::TimePoint::duration;

struct FlashFix {
  HvFlash flash;
  double miles = 0;    // from the watched place
  double bearing = 0;  // from the watched place, degrees
};

enum class CellTrend { up, flat, down };

// A group centre's longitude after its n-th member joins: the running mean taken the short way
// round, within [−180, 180), so a storm over the date line keeps its centre there.
double runningMeanLongitude(double centre, double longitude, double n);

struct StormCell {
  int id = 0;
  std::string label;  // "Cell A" for id 0, 26, ...
  HvLatLng center;
  double miles = 0;
  double bearing = 0;
  double spreadMi = 0;
  int count = 0;
  int rate = 0;   // flashes a minute over the window, at least 1
  int share = 0;  // percent of the window's flashes
  CellTrend trend = CellTrend::flat;

  // "12.3 mi WSW · 2.1 mi across"
  std::string positionLine() const;
  static std::string labelFor(int id);
};

struct LightningAlarm {
  static constexpr std::chrono::minutes kHold{30};
  // Age of the newest flash inside the alarm radius of the last 30 minutes; none: all clear.
  std::optional<FlashAge> sinceLast;
  std::chrono::minutes hold = kHold;
  bool raised() const { return sinceLast.has_value(); }
  // The minutes left of the hold, rounded up; 0 when clear.
  int minutesToClear() const;
};

struct RingCount {
  int count = 0;
  int mi = 0;
};

// A remembered cell centre and its id.
struct KnownCell {
  HvLatLng center;
  int id = 0;
};

// The identities of cells across snapshots: at most 64 centres, oldest dropped first; ids only grow.
class CellMemory {
 public:
  static constexpr std::size_t kCapacity = 64;
  static constexpr double kMatchMiles = 6;

  const std::vector<KnownCell>& known() const { return known_; }
  int nextId() const { return nextId_; }
  // Forgets the centres; the next id keeps counting.
  void forget() { known_.clear(); }

  // Starts a snapshot: a remembered identity goes to one group of it at most.
  void beginSnapshot() { claimed_.clear(); }
  // The id of the remembered centre nearest to `centre` within 6 miles not yet given to another
  // group of this snapshot (its centre follows the storm), else a new id.
  int identify(HvLatLng centre);

 private:
  std::vector<KnownCell> known_;
  std::vector<int> claimed_;
  int nextId_ = 0;
};

struct LightningView {
  static constexpr double kSearchMiles = 40;
  static constexpr int kRateBins = 30, kEnergyBins = 6;

  std::optional<SavedLocation> home;
  tk::TimePoint now;
  int windowMin = 10;
  int radiusMi = SavedLocation::kDefaultRadiusMi;
  std::vector<FlashFix> fixes;  // oldest first
  std::optional<FlashFix> nearest;
  LightningAlarm alarm;
  std::array<RingCount, 3> rings{{{0, 8}, {0, 15}, {0, 30}}};
  std::vector<StormCell> cells;  // at most three, largest first
  std::array<int, kRateBins> rateBins{};
  std::array<int, kEnergyBins> energyBins{};
  std::optional<std::chrono::milliseconds> latency;

  int total() const { return static_cast<int>(fixes.size()); }
  int ratePerMin() const;
  // The fullest bin, at least 1: what the bars are scaled by.
  int peakBin() const;
  // The fullest bin as flashes a minute: 0 while every bin is empty (no flash, no peak).
  int peakPerMin() const;
  // Fixes within the alarm radius itself (whatever the radius, not only the ring distances).
  int insideCount() const;
  // The id of the cell whose centre is nearest the fix in plain degrees (longitude the short way
  // round); none without cells.
  std::optional<int> cellOf(const FlashFix& fix) const;
  // All fixes for none; else the fixes of that cell, oldest first. Pointers into `fixes`: a tick
  // reads them several times, and copying thousands of flashes each time was most of its cost.
  std::vector<const FlashFix*> forCell(std::optional<int> id) const;
  // How many fixes `forCell` gives, without listing them.
  std::size_t countForCell(std::optional<int> id) const;
  const StormCell* cell(std::optional<int> id) const;
  // The selection as the screens show it: a selected cell that is not in this snapshot shows
  // as no selection (the console keeps it, so the filter resumes if the cell comes back).
  std::optional<int> shownCell(std::optional<int> selected) const { return cell(selected) ? selected : std::nullopt; }

  // The snapshot without a home, or with nothing to show.
  static LightningView empty(std::optional<SavedLocation> home, tk::TimePoint now, int windowMin, int radiusMi);
};

// Makes snapshots; keeps the cell memory and the per-flash distance cache between them.
class LightningViewMaker {
 public:
  struct Inputs {
    std::optional<SavedLocation> home;
    tk::TimePoint now;
    int windowMin = 10;
    int radiusMi = SavedLocation::kDefaultRadiusMi;
  };

  LightningView make(const Inputs& in, const std::vector<HvFlash>& flashes);
  // Groups the fixes (oldest first) into at most three cells, largest first; every group of four
  // or more gets an identity.
  std::vector<StormCell> cluster(const std::vector<FlashFix>& fixes, HvLatLng home, tk::TimePoint now, int windowMin);

  CellMemory& memory() { return memory_; }
  const CellMemory& memory() const { return memory_; }
  // Geodesic distances computed so far (cache misses), for the benchmarks.
  std::uint64_t geodesics() const { return geodesics_; }

 private:
  struct Placed {
    double miles = 0;
    double bearing = -1;  // not yet computed
    std::uint32_t seen = 0;
  };
  double miles(HvLatLng a, HvLatLng b);
  Placed& place(const HvFlash& flash, HvLatLng home);

  // The summed distances of each group of the last snapshot from its centre, by its members.
  struct Spread {
    HvLatLng centre;
    std::size_t count = 0;
    double sum = 0;
  };

  CellMemory memory_;
  std::unordered_map<std::uint64_t, Spread> spreads_;
  std::unordered_map<FlashKey, Placed, FlashKeyHash> placed_;
  std::optional<HvLatLng> placedHome_;
  std::uint32_t generation_ = 0;
  std::uint64_t geodesics_ = 0;
};

}  // namespace hv
