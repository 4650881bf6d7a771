/*
 * Follows rotation through a site's radar stream and gives each couplet an id that survives from
 * one volume to the next. ShearStore::ingest copies low velocity radials into one sweep per cut,
 * searches a cut once its end is known, and files the result under the latest volume start not
 * after that end. The earliest volume touched and those after it are then restacked by stackTilts
 * and numbered by CoupletTracker, oldest first, because each volume takes its ids from the one
 * before. coupletVolumeAt picks from the copies that volumes() hands out.
 */
#include "app/data/level2/shear_store.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace hv {

namespace {

// Inclusive limit in degrees: a radial at exactly 6.5 is still used.
constexpr double kLowTilt = 6.5;

// The raw tick count becomes a map key that volumes() reads back as milliseconds, so the two must
// agree on the tick of UtcInstant.
std::int64_t storeMillis(UtcInstant t) { return t.time_since_epoch().count(); }

double distanceKm(const RadarCouplet& a, const RadarCouplet& b) { return coupletDistanceKm(a.lat, a.lon, b.lat, b.lon); }

// The gate-to-gate value only separates couplets of equal strength, so a weaker class cannot
// outrank a stronger one.
bool strongerFirst(const RadarCouplet& a, const RadarCouplet& b) {
  if (a.strength != b.strength) return a.strength > b.strength;
  return a.gateToGate() > b.gateToGate();
}

}  // namespace

// Skips candidates whose id is already taken; on equal distances the later one wins. The result
// points into `candidates`, so it lasts only as long as that vector, and is null when nothing lies
// within maxKm.
const RadarCouplet* CoupletTracker::nearest(const RadarCouplet& c, const std::vector<RadarCouplet>& candidates,
                                            const std::set<int>& taken, double maxKm) {
  const RadarCouplet* best = nullptr;
  double bestKm = 0;
  for (const auto& candidate : candidates) {
    if (taken.count(candidate.trackId) != 0) continue;
    const double d = distanceKm(c, candidate);
    if (d <= maxKm && (best == nullptr || d <= bestKm)) {
      best = &candidate;
      bestKm = d;
    }
  }
  return best;
}

// Matches greedily in the order of `fresh`. stackTilts puts the strongest first, so strong
// couplets choose their predecessor before weak ones can claim it.
std::vector<RadarCouplet> CoupletTracker::assign(const std::vector<RadarCouplet>& fresh,
                                                 const std::vector<RadarCouplet>& earlier,
                                                 const std::vector<RadarCouplet>& previous) {
  std::set<int> takenPrevious, takenEarlier;
  std::vector<RadarCouplet> out;
  out.reserve(fresh.size());
  for (const auto& c : fresh) {
    RadarCouplet t = c;
    if (const RadarCouplet* m = nearest(c, previous, takenPrevious, 8)) {
      takenPrevious.insert(m->trackId);
      t.trackId = m->trackId;
      t.previousDeltaV = m->deltaV();
      const double x = c.deltaV() - *t.previousDeltaV;
      // With an unchanged class, a deltaV going from 40 to 46 counts as strengthening and 40 to 43
      // as steady.
      if (c.strength > m->strength || x >= 5) {
        t.trend = CoupletTrend::strengthening;
      } else if (c.strength >= m->strength && (x > -5 || std::isnan(x))) {
        t.trend = CoupletTrend::steady;
      } else {
        t.trend = CoupletTrend::weakening;
      }
    } else {
      // `earlier` holds this same volume's couplets from its last stacking. Reusing their ids
      // keeps a couplet's number stable while further tilts of the volume arrive.
      if (const RadarCouplet* s = nearest(c, earlier, takenEarlier, 4)) {
        takenEarlier.insert(s->trackId);
        t.trackId = s->trackId;
      } else {
        t.trackId = next_++;
      }
      t.trend = CoupletTrend::fresh;
      t.previousDeltaV.reset();
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Takes the tilts by value because the stacks hold pointers to their detections; sorting therefore
// has to come before the first pointer is taken.
std::vector<RadarCouplet> stackTilts(const std::string& site, std::vector<TiltShear> tilts) {
  std::stable_sort(tilts.begin(), tilts.end(), [](const TiltShear& a, const TiltShear& b) { return a.elevation < b.elevation; });
  struct Entry {
    int tilt;
    const ShearDetection* d;
  };
  std::vector<std::vector<Entry>> stacks;
  for (int q = 0; q < static_cast<int>(tilts.size()); ++q) {
    std::set<std::size_t> joined;
    for (const auto& d : tilts[q].detections) {
      int best = -1;
      double bestKm = 0;
      for (std::size_t i = 0; i < stacks.size(); ++i) {
        if (joined.count(i) != 0) continue;
        const Entry& last = stacks[i].back();
        // One tilt without a match may be bridged: a detection on tilt 3 can join a stack ending
        // on tilt 1, but not one ending on tilt 0.
        if (last.tilt >= q || q - last.tilt > 2) continue;
        // Distance is measured to the stack's top member, not its base, so a leaning column holds
        // together: steps of 3 km over three tilts end 6 km from the base.
        const double km = coupletDistanceKm(last.d->lat, last.d->lon, d.lat, d.lon);
        if (km <= 4 && (best < 0 || km <= bestKm)) {
          best = static_cast<int>(i);
          bestKm = km;
        }
      }
      if (best < 0) {
        stacks.push_back({{q, &d}});
        best = static_cast<int>(stacks.size()) - 1;
      } else {
        stacks[best].push_back({q, &d});
      }
      joined.insert(static_cast<std::size_t>(best));
    }
  }
  std::vector<RadarCouplet> out;
  for (const auto& stack : stacks) {
    // Rotation seen on a single tilt is dropped once two tilts have been searched, but kept while
    // there is only one to go by.
    if (stack.size() == 1 && tilts.size() >= 2) continue;
    const ShearDetection& f = *stack.front().d;
    const ShearDetection& l = *stack.back().d;
    RadarCouplet c;
    c.trackId = 0;
    c.site = site;
    c.time = f.time;
    c.lat = f.lat;
    c.lon = f.lon;
    c.rangeKm = f.rangeKm;
    c.azimuth = f.azimuth;
    c.elevation = f.elevation;
    c.inbound = f.inbound;
    c.outbound = f.outbound;
    c.gateLow = f.gateLow;
    c.gateHigh = f.gateHigh;
    c.gateKm = f.gateKm;
    c.gateAzimuthA = f.gateAzimuthA;
    c.gateAzimuthB = f.gateAzimuthB;
    c.gateRangeKm = f.gateRangeKm;
    c.diameterKm = f.diameterKm;
    c.baseM = f.heightM;
    c.topM = l.heightM;
    c.tilts = static_cast<int>(stack.size());
    c.unfolded = std::any_of(stack.begin(), stack.end(), [](const Entry& e) { return e.d->unfolded; });
    // Only the two lowest members decide the strength; a stronger class higher up does not raise
    // it.
    c.strength = stack.size() >= 2 ? std::max(f.strength, stack[1].d->strength) : f.strength;
    c.trend = CoupletTrend::fresh;
    out.push_back(std::move(c));
  }
  std::stable_sort(out.begin(), out.end(), strongerFirst);
  return out;
}

// Needs the volumes oldest first, as volumes() returns them, since the scan stops at the first
// later start.
std::optional<CoupletVolume> coupletVolumeAt(std::span<const CoupletVolume> volumes, std::optional<UtcInstant> time) {
  if (volumes.empty()) return std::nullopt;
  if (!time) return volumes.back();
  const CoupletVolume* reached = nullptr;
  for (const auto& v : volumes) {
    if (v.time > *time) break;
    reached = &v;
  }
  if (reached == nullptr || *time - reached->time > std::chrono::seconds(720)) return std::nullopt;
  return *reached;
}

// The elevation number is tried first, within 0.2 degrees; failing that, the closest cut within
// 0.1 degrees is taken whatever its number. The pointer is invalid once cuts_ grows or shrinks.
ShearStore::Cut* ShearStore::cutFor(const Radial& radial) {
  for (auto& c : cuts_) {
    if (c.sweep->cut == radial.elevationNumber && std::abs(c.sweep->elevation() - radial.elevation) <= 0.2) return &c;
  }
  Cut* best = nullptr;
  double bestDiff = 0;
  for (auto& c : cuts_) {
    const double diff = std::abs(c.sweep->elevation() - radial.elevation);
    if (diff <= 0.1 && (best == nullptr || diff <= bestDiff)) {
      best = &c;
      bestDiff = diff;
    }
  }
  return best;
}

bool ShearStore::ingest(const DecodedChunk& chunk, std::optional<UtcInstant> volumeStart) {
  if (chunk.header) {
    const UtcInstant cutoff = chunk.header->time - kStaleCut;
    std::erase_if(cuts_, [&](const Cut& c) {
      const auto newest = c.sweep->newest();
      return !newest || *newest < cutoff;
    });
  }
  if (chunk.header) starts_.insert(storeMillis(chunk.header->time));
  else if (volumeStart) starts_.insert(storeMillis(*volumeStart));
  if (volumeStart) starts_.insert(storeMillis(*volumeStart));

  for (const Radial& radial : chunk.radials) {
    const MomentBlock* block = radial.moment("VEL");
    if (block == nullptr || radial.elevation > kLowTilt) continue;
    Cut* cut = cutFor(radial);
    const bool fits = cut != nullptr && cut->sweep->moment == block->name && cut->sweep->sameGeometry(*block);
    // A changed moment or geometry needs a new sweep, but an existing cut keeps its id, so its
    // next result replaces the old tilt instead of adding a second one.
    if (!fits) {
      auto sweep = std::make_unique<RadarSweep>(site_, block->name, radial.elevationNumber, *block);
      if (cut == nullptr) {
        cuts_.push_back(Cut{std::move(sweep), nextCutId_++, std::nullopt, false});
        cut = &cuts_.back();
      } else {
        cut->sweep = std::move(sweep);
        cut->end.reset();
      }
    }
    if (cut->sweep->write(radial, *block)) cut->pending = true;
    const bool ends = radial.status == RadialStatus::endOfElevation || radial.status == RadialStatus::endOfVolume;
    if (ends && (!cut->end || *cut->end < radial.time)) {
      cut->end = radial.time;
      cut->pending = true;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  searched_ = 0;
  std::set<std::int64_t> touched;
  for (auto& cut : cuts_) {
    if (!cut.pending || !cut.end) continue;
    cut.pending = false;
    const auto newest = cut.sweep->newest();
    // The sweep is already being refilled by a later pass: with an end at 12:00:00 and a radial
    // from 12:05:00, the search waits for the new end, which sets pending again.
    if (newest && *newest - *cut.end > std::chrono::seconds(90)) continue;
    std::int64_t key = 0;
    const std::int64_t endMs = storeMillis(*cut.end);
    // Starts ascend, so the last one not after the end wins: 1000, 2000 and 3000 with an end of
    // 2500 give 2000. The key stays 0 when none qualifies.
    for (std::int64_t s : starts_) {
      if (s <= endMs) key = s;
    }
    TiltShear tilt{cut.sweep->elevation(), detectShear(*cut.sweep)};
    ++searched_;
    auto& tilts = volumes_[key].tilts;
    auto it = std::find_if(tilts.begin(), tilts.end(), [&](const auto& t) { return t.first == cut.id; });
    if (it != tilts.end()) it->second = std::move(tilt);
    else tilts.emplace_back(cut.id, std::move(tilt));
    touched.insert(key);
  }
  searchMicros_ =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
  if (touched.empty()) return false;

  const std::int64_t k0 = *touched.begin();
  auto it = volumes_.find(k0);
  std::vector<RadarCouplet> previous;
  if (it != volumes_.begin()) previous = std::prev(it)->second.couplets;
  // Later volumes are redone too, because their ids and trends depend on the couplets of the
  // volume before.
  for (; it != volumes_.end(); ++it) {
    std::vector<TiltShear> tilts;
    for (const auto& t : it->second.tilts) tilts.push_back(t.second);
    auto fresh = stackTilts(site_, std::move(tilts));
    it->second.couplets = tracker_.assign(fresh, it->second.couplets, previous);
    previous = it->second.couplets;
  }
  while (volumes_.size() > static_cast<std::size_t>(kVolumeCap)) volumes_.erase(volumes_.begin());
  while (starts_.size() > static_cast<std::size_t>(kStartCap)) starts_.erase(starts_.begin());
  ++revision_;
  return true;
}

std::vector<CoupletVolume> ShearStore::volumes() const {
  std::vector<CoupletVolume> out;
  for (const auto& [key, v] : volumes_) out.push_back({UtcInstant(std::chrono::milliseconds(key)), v.couplets});
  return out;
}

std::size_t ShearStore::retainedBytes() const {
  std::size_t total = 0;
  for (const auto& c : cuts_) total += c.sweep->codes().size();
  return total;
}

}  // namespace hv
