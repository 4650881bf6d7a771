/*
 * Searches one velocity sweep for spots where the velocity jumps between neighbouring azimuths at
 * the same range, and returns them ranked and thinned. detectShear picks the gates and hands a
 * Detector the grids its thread keeps; run smooths the sweep into one-degree rows, sums it into
 * blocks for a local mean, then goes outward gate by gate. Around a suspicious cell searchSegment
 * unfolds a window of rows and tests it for candidates, which features groups into detections.
 * Gates must be taken in rising order, since unfolding at one gate consults results cached for the
 * gate before.
 */
#include "app/data/level2/shear_detection.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "app/data/level2/radar_sweep.h"
#include "app/data/level2/sweep_geometry.h"

namespace hv {

namespace {

constexpr int kRows = 360;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline bool valid(double v) { return !std::isnan(v); }
inline int wrapRow(int r) { return ((r % kRows) + kRows) % kRows; }

// A candidate pair: low at row and high at row + 1 of the same gate. minVelocity and maxVelocity
// are the extremes found outward from the pair on either side, with the rows they were found in.
struct Vector {
  int row, gate;
  double low, high, minVelocity;
  int minRow;
  double maxVelocity;
  int maxRow;
  bool unfolded;
  double dv() const { return high - low; }
};

// Velocity unfolding by whole Nyquist intervals (at most one either way).
struct Folding {
  // With no usable Nyquist velocity the infinity settles the comparisons against vn: no jump
  // exceeds it and every finite difference lies within it.
  double vn = std::numeric_limits<double>::infinity();
  bool usable = false;
  double period() const { return 2 * vn; }
  double unfold(double v, double ref) const {
    if (!usable) return v;
    // With vn 25, v -20 and ref 22 the ratio is 42 / 50 = 0.84, which rounds to 1 and gives 30.
    const double k = std::clamp(std::round((ref - v) / period()), -1.0, 1.0);
    return v + period() * k;
  }
};

// Sums over 8 rows by 8 gates. The cosine and sine sums treat velocity as an angle with 2 * vn as
// a full turn, so values on both sides of a fold average properly.
struct ShearBlock {
  std::int64_t count = 0;
  double sum = 0, cosSum = 0, sinSum = 0;
};

// The search's grids, kept by each thread from one search to the next: fresh megabytes per
// velocity tilt cost a page fault per 4 KiB, and page faults of parallel workers queue on the
// process's address space.
struct ShearScratch {
  std::vector<float> grid, cache;
  std::vector<std::uint8_t> claim, cacheLevel;
  std::vector<ShearBlock> blocks;
};

class Detector {
 public:
  Detector(const RadarSweep& sweep, int b, int n, ShearScratch& scratch)
      : sweep_(sweep),
        b_(b),
        n_(n),
        grid_(scratch.grid),
        cache_(scratch.cache),
        claim_(scratch.claim),
        cacheLevel_(scratch.cacheLevel),
        blocks_(scratch.blocks) {
    const auto& c = *sweep.constants();
    if (std::isfinite(c.nyquist) && c.nyquist > 1) {
      fold_.vn = c.nyquist;
      fold_.usable = true;
    }
    cosEl_ = std::cos(sweep.elevation() * kRadPerDeg);
    // assign overwrites every cell but keeps the vector's capacity, so nothing from the thread's
    // previous sweep carries over and memory is requested only when a sweep needs more.
    grid_.assign(std::size_t(kRows) * n, kNaN);
    claim_.assign(grid_.size(), 0);
    cache_.assign(grid_.size(), kNaN);
    cacheLevel_.assign(grid_.size(), 0);
    nb_ = (n + 7) / 8;
  }

  std::vector<ShearDetection> run();

 private:
  float& cell(std::vector<float>& v, int row, int col) { return v[std::size_t(wrapRow(row)) * n_ + col]; }
  float gridAt(int row, int col) const { return grid_[std::size_t(wrapRow(row)) * n_ + col]; }
  double rangeOf(int col) const { return (double(sweep_.firstGate) + double(b_ + col) * sweep_.gateSpacing) * cosEl_; }

  void buildGrid();
  void medianRow(int slot, std::vector<float>& out) const;
  void buildBlocks();
  double localMean(int k, int j) const;
  void searchSegment(int k, int j, int W, double Y);
  std::vector<ShearDetection> features();

  const RadarSweep& sweep_;
  int b_, n_, nb_ = 0;
  double cosEl_ = 1;
  Folding fold_;
  std::array<float, 256> byteTable_{};
  using Block = ShearBlock;
  std::vector<float>& grid_;
  std::vector<float>& cache_;
  std::vector<std::uint8_t>& claim_;
  std::vector<std::uint8_t>& cacheLevel_;
  std::vector<Block>& blocks_;
  // Candidates are only appended; one that is superseded gets its alive_ flag cleared instead, so
  // the indices in byCell_ stay valid.
  std::vector<Vector> candidates_;
  std::vector<std::uint8_t> alive_;
  std::unordered_map<int, int> byCell_;  // cell -> index into candidates_
};

// Three-gate median along the range for one half-degree slot. A missing gate stays missing, one
// with a single valid neighbour keeps its own value, and one with none is discarded as isolated.
// An empty slot gives an all-NaN row.
void Detector::medianRow(int slot, std::vector<float>& out) const {
  std::fill(out.begin(), out.end(), kNaN);
  if (!sweep_.binTime(slot)) return;
  auto velocity = [&](int gate) -> float {
    const unsigned c = sweep_.code(slot, gate);
    if (c <= 1 || sweep_.scale == 0) return kNaN;
    return sweep_.bits == 8 ? byteTable_[c] : static_cast<float>((double(c) - sweep_.offset) / sweep_.scale);
  };
  // The loop reads one gate before and one after the searched span, which is why detectShear keeps
  // its limits at 1 and gates - 2.
  float prev = velocity(b_ - 1), mid = velocity(b_);
  for (int j = 0; j < n_; ++j) {
    const float next = velocity(b_ + j + 1);
    if (!valid(mid) || (!valid(prev) && !valid(next))) {
      out[j] = kNaN;
    } else if (!valid(prev) || !valid(next)) {
      out[j] = mid;
    } else {
      out[j] = std::max(std::min(prev, mid), std::min(std::max(prev, mid), next));
    }
    prev = mid;
    mid = next;
  }
}

void Detector::buildGrid() {
  for (int c = 0; c < 256; ++c) {
    byteTable_[c] = c <= 1 || sweep_.scale == 0 ? kNaN : static_cast<float>((double(c) - sweep_.offset) / sweep_.scale);
  }
  const int step = radialStep(sweep_);
  std::vector<float> u(n_), t(n_);
  for (int r = 0; r < kRows; ++r) {
    float* row = &grid_[std::size_t(r) * n_];
    medianRow(2 * r, u);
    if (step == 2) {
      std::copy(u.begin(), u.end(), row);
      continue;
    }
    medianRow(2 * r + 1, t);
    for (int j = 0; j < n_; ++j) {
      const double a = u[j], z = t[j];
      if (!valid(a)) {
        row[j] = static_cast<float>(z);
      } else if (!valid(z)) {
        row[j] = static_cast<float>(a);
      } else {
        row[j] = static_cast<float>(combineHalfDegrees(a, z, fold_.usable ? fold_.vn : 0));
      }
    }
  }
}

void Detector::buildBlocks() {
  blocks_.assign(std::size_t(45) * nb_, Block{});
  for (int r = 0; r < kRows; ++r) {
    for (int j = 0; j < n_; ++j) {
      const float v = grid_[std::size_t(r) * n_ + j];
      if (!valid(v)) continue;
      Block& blk = blocks_[std::size_t(r / 8) * nb_ + j / 8];
      ++blk.count;
      blk.sum += v;
      if (fold_.usable) {
        blk.cosSum += std::cos(v * std::numbers::pi / fold_.vn);
        blk.sinSum += std::sin(v * std::numbers::pi / fold_.vn);
      }
    }
  }
}

double Detector::localMean(int k, int j) const {
  std::int64_t count = 0;
  double sum = 0, c = 0, s = 0;
  for (int br = k / 8 - 2; br <= k / 8 + 2; ++br) {
    const int row = ((br % 45) + 45) % 45;
    for (int bc = j / 8 - 2; bc <= j / 8 + 2; ++bc) {
      if (bc < 0 || bc >= nb_) continue;
      const Block& blk = blocks_[std::size_t(row) * nb_ + bc];
      count += blk.count;
      sum += blk.sum;
      c += blk.cosSum;
      s += blk.sinSum;
    }
  }
  if (count == 0) return 0;
  // With vn 25, velocities 24 and -24 give about 25 in size, the middle across the fold, where a
  // plain mean would give 0.
  if (fold_.usable) return std::atan2(s, c) * fold_.vn / std::numbers::pi;
  return sum / count;
}

void Detector::searchSegment(int k, int j, int W, double Y) {
  // The window holds W + 3 rows on either side of the pair k, k + 1. W is 40 at most, so n is at
  // most 87 and fits the arrays of 128.
  const int n = 2 * W + 7;
  const int s = k - W - 3;
  std::array<double, 128> S, F, B;
  for (int m = 0; m <= n; ++m) S[m] = gridAt(s + m, j);
  const double M = localMean(k, j);

  // F unfolds from the window's start and B from its end, each value against the last valid one
  // before it, both starting from the local mean. Gaps leave the reference as it was.
  double ref = M;
  for (int m = 0; m <= n; ++m) {
    if (valid(S[m])) ref = F[m] = fold_.unfold(S[m], ref);
    else F[m] = std::numeric_limits<double>::quiet_NaN();
  }
  ref = M;
  for (int m = n; m >= 0; --m) {
    if (valid(S[m])) ref = B[m] = fold_.unfold(S[m], ref);
    else B[m] = std::numeric_limits<double>::quiet_NaN();
  }

  // Where the profile changes from the forward to the backward unfolding, if a fold lies here.
  int w = -1;
  if (fold_.usable) {
    int bestConflicts = 0;
    double bestJump = 0;
    for (int m = 2; m <= n - 3; ++m) {
      // A true jump larger than vn is hidden in folded data. Taking F up to m and B from m + 1 on
      // can restore it, since the two passes approach it from opposite sides.
      const double jump = B[m + 1] - F[m];
      if (!(jump > fold_.vn)) continue;
      // The joined profile is compared with the gate before, by its unfolded value where cached;
      // the split with the fewest disagreements over vn wins, then the smallest jump.
      int conflicts = 0;
      if (j > 0) {
        for (int d = 0; d <= n; ++d) {
          const double joined = d <= m ? F[d] : B[d];
          const float cached = cell(cache_, s + d, j - 1);
          const double prev = valid(cached) ? cached : gridAt(s + d, j - 1);
          if (valid(joined) && valid(prev) && std::abs(joined - prev) > fold_.vn) ++conflicts;
        }
      }
      if (w < 0 || conflicts < bestConflicts || (conflicts == bestConflicts && jump < bestJump)) {
        w = m;
        bestConflicts = conflicts;
        bestJump = jump;
      }
    }
  }
  for (int m = 1; m <= n - 1; ++m) {
    const double joined = (w < 0 || m <= w) ? F[m] : B[m];
    const std::size_t idx = std::size_t(wrapRow(s + m)) * n_ + j;
    // The level is the distance to the nearer window end; a cell keeps the value from the window
    // that held it deepest.
    const int level = std::min(m, n - m);
    if (cacheLevel_[idx] < level && valid(joined)) {
      cache_[idx] = static_cast<float>(joined);
      cacheLevel_[idx] = static_cast<std::uint8_t>(level);
    }
  }

  for (int m = 2; m <= n - 3; ++m) {
    const int lambda = std::min(m, n - 1 - m);
    const int row = wrapRow(s + m);
    const std::size_t idx = std::size_t(row) * n_ + j;
    // lambda is the pair's distance from the nearer window end. Only a window that holds the pair
    // deeper than earlier ones judges it again, and its verdict replaces theirs: the old candidate
    // is retired even if the tests below reject the pair.
    if (claim_[idx] >= lambda) continue;
    claim_[idx] = static_cast<std::uint8_t>(lambda);
    if (auto it = byCell_.find(static_cast<int>(idx)); it != byCell_.end()) {
      alive_[it->second] = 0;
      byCell_.erase(it);
    }
    const double lo = F[m], hi = B[m + 1];
    if (!valid(lo) || !valid(hi) || !(hi - lo > 0)) continue;
    // A difference above vn is accepted only at the chosen split; elsewhere it would come from
    // joining the two passes at the wrong place.
    if (hi - lo > fold_.vn && m != w) continue;
    double vMinus = lo, vPlus = hi;
    int iMinus = m, iPlus = m + 1;
    for (int e = m - 1; e >= std::max(m - W, 0); --e) {
      if (valid(F[e]) && F[e] < vMinus) {
        vMinus = F[e];
        iMinus = e;
      }
    }
    for (int g = m + 2; g <= std::min(n, m + 1 + W); ++g) {
      if (valid(B[g]) && B[g] > vPlus) {
        vPlus = B[g];
        iPlus = g;
      }
    }
    const bool sharp = hi - lo >= 11;
    // A pair below 11 passes only with 20 between the extremes and a slope of 0.003 per second: 21
    // m/s over 6 rows of 1000 m gives 0.0035 and passes, over 6 rows of 1200 m 0.0029 and fails.
    if (!sharp && !(vPlus - vMinus >= 20 && (vPlus - vMinus) / ((iPlus - iMinus) * Y) >= 0.003)) continue;
    const double ref2 = fold_.unfold(M, (vMinus + vPlus) / 2);
    if (!(vMinus <= ref2 - 3 && vPlus >= ref2 + 3)) continue;
    if (iMinus < 1 || iPlus >= n) continue;
    const double shoulderIn = F[iMinus - 1], shoulderOut = B[iPlus + 1];
    if (!valid(shoulderIn) || !valid(shoulderOut)) continue;
    // The sample beyond each extreme must keep a quarter of its departure: with ref2 0 and vMinus
    // -16, shoulderIn may be -4 at most. This rejects one-row spikes.
    if (!(shoulderIn <= ref2 - (ref2 - vMinus) / 4 && shoulderOut >= ref2 + (vPlus - ref2) / 4)) continue;
    const bool unfolded = lo != S[m] || hi != S[m + 1] || vMinus != S[iMinus] || vPlus != S[iPlus];
    byCell_[static_cast<int>(idx)] = static_cast<int>(candidates_.size());
    candidates_.push_back({row, j, lo, hi, vMinus, wrapRow(s + iMinus), vPlus, wrapRow(s + iPlus), unfolded});
    alive_.push_back(1);
  }
}

std::vector<ShearDetection> Detector::run() {
  buildGrid();
  buildBlocks();
  for (int j = 0; j < n_; ++j) {
    const double Y = rangeOf(j) * std::numbers::pi / 180;
    // Y is metres per degree at this range, so W reaches about 5 km and Z 1.5 km. At 60 km Y is
    // about 1047, giving W = 5 and Z = 2.
    const int W = std::clamp(static_cast<int>(std::ceil(5000 / Y)), 3, 40);
    const int Z = std::clamp(static_cast<int>(std::ceil(1500 / Y)), 2, 12);
    for (int k = 0; k < kRows; ++k) {
      // A claim above W means that an earlier window already held this pair at or near its centre,
      // so another would mostly repeat the work.
      if (claim_[std::size_t(k) * n_ + j] > W) continue;
      const float v = gridAt(k, j);
      if (!valid(v)) continue;
      const float next = gridAt(k + 1, j), lag = gridAt(k + Z, j);
      const bool trigger = (valid(next) && std::abs(next - v) >= 11) || (valid(lag) && std::abs(lag - v) >= 10);
      if (trigger) searchSegment(k, j, W, Y);
    }
  }
  return features();
}

std::vector<ShearDetection> Detector::features() {
  std::vector<int> live;
  for (std::size_t i = 0; i < candidates_.size(); ++i) {
    if (alive_[i]) live.push_back(static_cast<int>(i));
  }
  if (live.size() < 3) return {};

  // Union-find over the live candidates, neighbours within one row and two columns.
  std::vector<int> parent(live.size());
  for (std::size_t i = 0; i < live.size(); ++i) parent[i] = static_cast<int>(i);
  auto find = [&](int x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  std::unordered_map<int, int> position;  // cell -> index into live
  for (std::size_t i = 0; i < live.size(); ++i) {
    const Vector& c = candidates_[live[i]];
    position[c.row * n_ + c.gate] = static_cast<int>(i);
  }
  for (std::size_t i = 0; i < live.size(); ++i) {
    const Vector& c = candidates_[live[i]];
    for (int dr = -1; dr <= 1; ++dr) {
      for (int dc = -2; dc <= 2; ++dc) {
        const int col = c.gate + dc;
        if (col < 0 || col >= n_) continue;
        // wrapRow joins rows 359 and 0, so a group may straddle north.
        auto it = position.find(wrapRow(c.row + dr) * n_ + col);
        if (it == position.end()) continue;
        const int a = find(static_cast<int>(i)), b = find(it->second);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
    }
  }
  std::vector<std::vector<int>> groups;  // in order of their first candidate
  std::unordered_map<int, int> groupOf;
  for (std::size_t i = 0; i < live.size(); ++i) {
    const int root = find(static_cast<int>(i));
    auto [it, fresh] = groupOf.try_emplace(root, static_cast<int>(groups.size()));
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(live[i]);
  }

  const RadarConstants& constants = *sweep_.constants();
  auto point = [&](int row, int col) {
    const double R = rangeOf(col), a = (row + 0.5) * kRadPerDeg;
    return std::pair{R * std::sin(a), R * std::cos(a)};
  };
  std::vector<ShearDetection> found;
  for (const auto& g : groups) {
    if (g.size() < 3) continue;
    std::vector<int> cols;
    for (int i : g) cols.push_back(candidates_[i].gate);
    std::sort(cols.begin(), cols.end());
    // Three candidates at one or two gates are not enough: the group has to touch at least three
    // different gates in range.
    if (std::unique(cols.begin(), cols.end()) - cols.begin() < 3) continue;
    const Vector *P = &candidates_[g[0]], *L = P, *H = P;
    bool unfolded = false;
    for (int i : g) {
      const Vector& c = candidates_[i];
      if (c.dv() > P->dv()) P = &c;
      if (c.minVelocity < L->minVelocity) L = &c;
      if (c.maxVelocity > H->maxVelocity) H = &c;
      unfolded = unfolded || c.unfolded;
    }
    double inbound = L->minVelocity, outbound = H->maxVelocity;
    auto p1 = point(L->minRow, L->gate), p2 = point(H->maxRow, H->gate);
    double diameter = std::hypot(p1.first - p2.first, p1.second - p2.second) / 1000;
    const double gateKm = rangeOf(P->gate) * std::numbers::pi / 180 / 1000;
    // Extremes more than 10 km apart are not taken as one couplet; the strongest pair alone then
    // supplies velocities, position and size.
    if (!(diameter <= 10)) {
      inbound = P->low;
      outbound = P->high;
      p1 = point(P->row, P->gate);
      p2 = point(P->row + 1, P->gate);
      diameter = gateKm;
    }
    const double diameterKm = std::max(diameter, gateKm);
    // Averaging positions instead of azimuths handles north: 359.5 and 0.5 at the same range meet
    // at 0, not 180.
    const double cx = (p1.first + p2.first) / 2, cy = (p1.second + p2.second) / 2;
    double azimuth = std::atan2(cx, cy) / kRadPerDeg;
    if (azimuth < 0) azimuth += 360;
    const double G = std::hypot(cx, cy);
    const auto strength = classifyShear(outbound - inbound, diameterKm, P->dv(), G / 1000);
    if (!strength) continue;
    const BeamPoint bp = beamPoint(constants, azimuth, sweep_.elevation(), G / cosEl_);
    ShearDetection d;
    d.elevation = sweep_.elevation();
    d.time = sweep_.binTime(2 * P->row);
    d.lat = bp.latitude;
    d.lon = bp.longitude;
    d.rangeKm = bp.groundMeters / 1000;
    d.azimuth = azimuth;
    d.heightM = bp.heightMeters + constants.feedhornHeight;
    d.inbound = inbound;
    d.outbound = outbound;
    d.gateLow = P->low;
    d.gateHigh = P->high;
    d.gateKm = gateKm;
    d.gateAzimuthA = P->row + 0.5;
    d.gateAzimuthB = ((P->row + 1) % kRows) + 0.5;
    d.gateRangeKm = rangeOf(P->gate) / 1000;
    d.diameterKm = diameterKm;
    d.unfolded = unfolded;
    d.strength = *strength;
    found.push_back(d);
  }
  std::stable_sort(found.begin(), found.end(), [](const ShearDetection& a, const ShearDetection& b) {
    if (a.strength != b.strength) return a.strength > b.strength;
    return a.gateHigh - a.gateLow > b.gateHigh - b.gateLow;
  });
  std::vector<ShearDetection> out;
  for (const auto& d : found) {
    bool near = false;
    // The list is already sorted by rank, so of several detections within 3 km of each other the
    // first, highest ranked one is kept.
    for (const auto& kept : out) near = near || coupletDistanceKm(d.lat, d.lon, kept.lat, kept.lon) <= 3;
    if (!near) out.push_back(d);
  }
  return out;
}

}  // namespace

double coupletDistanceKm(double lat1, double lon1, double lat2, double lon2) {
  const double dlat = (lat2 - lat1) * kRadPerDeg, dlon = (lon2 - lon1) * kRadPerDeg;
  const double h = std::pow(std::sin(dlat / 2), 2) +
                   std::cos(lat1 * kRadPerDeg) * std::cos(lat2 * kRadPerDeg) * std::pow(std::sin(dlon / 2), 2);
  // 12742 is twice a mean earth radius of 6371 km, so the result is in kilometres.
  return 12742 * std::asin(std::min(1.0, std::sqrt(h)));
}

// Cases run from strong to weak and the first match wins. A gateDv of 26 at 120 km is only
// moderate; a deltaV of 35 across 12 km with gateDv 18 yields nothing.
std::optional<CoupletStrength> classifyShear(double deltaV, double diameterKm, double gateDv, double rangeKm) {
  const bool small = diameterKm <= 10;  // false for NaN
  if (gateDv >= 25 && rangeKm <= 100) return CoupletStrength::strong;
  if ((deltaV >= 30 && small) || gateDv >= 20) return CoupletStrength::moderate;
  if (deltaV >= 20 && small) return CoupletStrength::weak;
  return std::nullopt;
}

// Averages two half-degree velocities across a fold: with a Nyquist velocity of 25, 22 and -20
// become 22 and 30, mean 26, which folds back to -24. Without a usable Nyquist velocity it is the
// plain mean.
double combineHalfDegrees(double u, double t, double nyquist) {
  Folding fold;
  if (std::isfinite(nyquist) && nyquist > 1) {
    fold.vn = nyquist;
    fold.usable = true;
  }
  if (std::abs(u - t) <= fold.vn) return (u + t) / 2;
  double q = (u + fold.unfold(t, u)) / 2;
  if (q > fold.vn) q -= fold.period();
  else if (q < -fold.vn) q += fold.period();
  return q;
}

int radialStep(const RadarSweep& sweep) {
  int f = 0, p = 0;
  for (int s = 0; s < RadarSweep::kSlots; s += 2) {
    const auto t = sweep.binTime(s);
    if (!t) continue;
    ++f;
    if (sweep.binTime(s + 1) == t) ++p;
  }
  // Equal times in both halves of a degree count as one radial filling both. A majority of the
  // filled even slots decides, so a few odd pairs do not matter; an empty sweep gives 1.
  return f > 0 && 2 * p > f ? 2 : 1;
}

std::vector<ShearDetection> detectShear(const RadarSweep& sweep) {
  if (sweep.moment != "VEL" || !sweep.constants() || !(sweep.gateSpacing > 0)) return {};
  const double cosEl = std::cos(sweep.elevation() * kRadPerDeg);
  if (!(cosEl > 0)) return {};
  const double first = sweep.firstGate, spacing = sweep.gateSpacing;
  // Ground range from 10 to 150 km: with cosEl 1, first gate 2000 and spacing 250, b is 32 and e
  // is 592, given enough gates.
  const long b = std::max(1L, static_cast<long>(std::ceil((10000 / cosEl - first) / spacing)));
  const long e = std::min(static_cast<long>(sweep.gates) - 2, static_cast<long>(std::floor((150000 / cosEl - first) / spacing)));
  if (e - b < 4) return {};
  thread_local ShearScratch scratch;
  Detector detector(sweep, static_cast<int>(b), static_cast<int>(e - b + 1), scratch);
  return detector.run();
}

}  // namespace hv
