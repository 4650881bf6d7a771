#include "app/models/lightning/lightning_view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>

#include <fmt/format.h>

namespace hv {

namespace {

using namespace std::chrono_literals;

constexpr double kJoinMiles = 6;
constexpr std::size_t kMinMembers = 4;
constexpr std::size_t kMaxCells = 3;
constexpr double kPi = 3.14159265358979323846;

// East minus west the short way round, so the two sides of the date line are neighbours.
double eastOf(double from, double to) {
  double d = to - from;
  if (d > 180) d -= 360;
  if (d < -180) d += 360;
  return d;
}

// Whole numbers round halves away from zero.
int rounded(double x) { return static_cast<int>(std::round(x)); }

// A cheap test that two points are certainly more than `miles` apart. It errs only towards
// "maybe near" (a generous margin over a flat-earth distance), so the geodesic it saves could
// never have chosen differently. Near the poles it says nothing.
bool surelyFarther(HvLatLng a, HvLatLng b, double miles, double eastWest = -1) {
  constexpr double kMilesPerDegree = 68.7;  // the shortest degree of latitude, 110.57 km, rounded down
  const double limit = miles * 1.25 / kMilesPerDegree;
  const double dLat = std::abs(a.latitude - b.latitude);
  if (dLat > limit) return true;
  const double maxLat = std::max(std::abs(a.latitude), std::abs(b.latitude));
  if (maxLat > 80) return false;
  double dLon = std::abs(a.longitude - b.longitude);
  if (dLon > 180) dLon = 360 - dLon;
  // The parallel nearer the pole is the shortest, so its scale bounds the east-west distance. A
  // caller may pass a smaller scale, good for a whole region.
  const double k = eastWest >= 0 ? eastWest : std::cos((maxLat + limit) * kPi / 180);
  const double east = dLon * k;
  return dLat * dLat + east * east > limit * limit;
}

// Metres between two points a few miles apart, on the plane that touches the ellipsoid at the
// latitude of the second; within 1 % (plus two metres) of the geodesic up to 70 degrees of
// latitude, where the join test uses it to leave out centres whose order and side of the limit it
// already settles.
constexpr double kFlatLatitude = 70, kFlatError = 0.01, kFlatSlack = 2;
struct FlatScale {
  double north = 0, east = 0;  // metres a degree
  explicit FlatScale(double latitude) {
    constexpr double kA = 6378137.0, kE2 = 0.00669437999014;
    const double phi = latitude * kPi / 180;
    const double s = std::sin(phi);
    const double w = std::sqrt(1 - kE2 * s * s);
    north = kPi / 180 * kA * (1 - kE2) / (w * w * w);
    east = kPi / 180 * kA / w * std::cos(phi);
  }
  double metres(HvLatLng a, HvLatLng b) const {
    const double dLon = eastOf(a.longitude, b.longitude);
    const double dy = (b.latitude - a.latitude) * north, dx = dLon * east;
    return std::sqrt(dx * dx + dy * dy);
  }
};

}  // namespace

double runningMeanLongitude(double centre, double longitude, double n) {
  double out = centre + eastOf(centre, longitude) / n;
  if (out >= 180) out -= 360;
  if (out < -180) out += 360;
  return out;
}

std::string StormCell::labelFor(int id) {
  const int r = ((id % 26) + 26) % 26;
  return std::string("Cell ") + static_cast<char>('A' + r);
}

std::string StormCell::positionLine() const {
  return fmt::format("{:.1f} mi {} · {:.1f} mi across", miles, compassPoint(bearing), spreadMi);
}

int LightningAlarm::minutesToClear() const {
  if (!sinceLast) return 0;
  const auto left = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::duration_cast<FlashAge>(hold) - *sinceLast);
  const long long s = left.count();
  return static_cast<int>(std::max<long long>(0, s + 59) / 60);
}

int CellMemory::identify(HvLatLng centre) {
  std::size_t best = known_.size();
  double bestMiles = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < known_.size(); ++i) {
    if (std::find(claimed_.begin(), claimed_.end(), known_[i].id) != claimed_.end()) continue;
    if (surelyFarther(known_[i].center, centre, kMatchMiles)) continue;
    const double d = milesBetween(known_[i].center, centre);
    if (d < bestMiles) bestMiles = d, best = i;
  }
  if (best < known_.size() && bestMiles <= kMatchMiles) {
    known_[best].center = centre;
    claimed_.push_back(known_[best].id);
    return known_[best].id;
  }
  const int id = nextId_++;
  known_.push_back({centre, id});
  if (known_.size() > kCapacity) known_.erase(known_.begin());
  claimed_.push_back(id);
  return id;
}

int LightningView::ratePerMin() const {
  if (fixes.empty()) return 0;
  return std::max(1, rounded(static_cast<double>(total()) / windowMin));
}

int LightningView::peakBin() const { return std::max(1, *std::max_element(rateBins.begin(), rateBins.end())); }

int LightningView::peakPerMin() const {
  return rounded(*std::max_element(rateBins.begin(), rateBins.end()) / (windowMin / 30.0));
}

int LightningView::insideCount() const {
  return static_cast<int>(std::count_if(fixes.begin(), fixes.end(), [&](const FlashFix& f) { return f.miles <= radiusMi; }));
}

std::optional<int> LightningView::cellOf(const FlashFix& fix) const {
  std::optional<int> best;
  double bestD = std::numeric_limits<double>::infinity();
  for (const auto& c : cells) {
    const double dLat = fix.flash.position.latitude - c.center.latitude;
    const double dLon = eastOf(c.center.longitude, fix.flash.position.longitude);
    const double d = dLat * dLat + dLon * dLon;
    if (d < bestD) bestD = d, best = c.id;
  }
  return best;
}

std::vector<const FlashFix*> LightningView::forCell(std::optional<int> id) const {
  std::vector<const FlashFix*> out;
  out.reserve(id ? 0 : fixes.size());
  for (const auto& f : fixes) {
    if (!id || cellOf(f) == id) out.push_back(&f);
  }
  return out;
}

std::size_t LightningView::countForCell(std::optional<int> id) const {
  if (!id) return fixes.size();
  return static_cast<std::size_t>(std::count_if(fixes.begin(), fixes.end(), [&](const FlashFix& f) { return cellOf(f) == id; }));
}

const StormCell* LightningView::cell(std::optional<int> id) const {
  if (!id) return nullptr;
  for (const auto& c : cells) {
    if (c.id == *id) return &c;
  }
  return nullptr;
}

LightningView LightningView::empty(std::optional<SavedLocation> home, tk::TimePoint now, int windowMin, int radiusMi) {
  LightningView v;
  v.home = std::move(home);
  v.now = now;
  v.windowMin = windowMin;
  v.radiusMi = radiusMi;
  return v;
}

double LightningViewMaker::miles(HvLatLng a, HvLatLng b) {
  ++geodesics_;
  return milesBetween(a, b);
}

LightningViewMaker::Placed& LightningViewMaker::place(const HvFlash& flash, HvLatLng home) {
  auto [it, added] = placed_.try_emplace(flash.key);
  if (added) it->second.miles = miles(home, flash.position);
  it->second.seen = generation_;
  return it->second;
}

LightningView LightningViewMaker::make(const Inputs& in, const std::vector<HvFlash>& flashes) {
  if (!in.home) return LightningView::empty(std::nullopt, in.now, in.windowMin, in.radiusMi);
  LightningView v = LightningView::empty(in.home, in.now, in.windowMin, in.radiusMi);
  const HvLatLng home = in.home->point;
  if (placedHome_ != home) {
    placed_.clear();
    placedHome_ = home;
  }
  ++generation_;

  const tk::TimePoint windowStart = in.now - std::chrono::minutes(in.windowMin);
  const tk::TimePoint alarmStart = in.now - LightningAlarm::kHold;
  const tk::TimePoint earliest = std::min(windowStart, alarmStart);
  std::vector<long long> delays;
  v.fixes.reserve(flashes.size());
  for (const HvFlash& f : flashes) {
    if (f.time > in.now || f.time < earliest) continue;
    Placed& p = place(f, home);
    const double d = p.miles;
    if (!(d <= LightningView::kSearchMiles)) continue;
    const FlashAge age = in.now - f.time;
    if (d <= in.radiusMi && age <= LightningAlarm::kHold && (!v.alarm.sinceLast || age < *v.alarm.sinceLast)) {
      v.alarm.sinceLast = age;
    }
    if (f.time < windowStart) continue;
    if (p.bearing < 0) p.bearing = bearingBetween(home, f.position);
    v.fixes.push_back({f, d, p.bearing});
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(f.heardTime - f.time);
    if (delay.count() >= 0) delays.push_back(delay.count());
  }
  // Forget flashes that have left the store, once they are the larger part of the cache.
  if (placed_.size() > 2 * flashes.size() + 64) {
    std::erase_if(placed_, [&](const auto& e) { return e.second.seen != generation_; });
  }

  std::stable_sort(v.fixes.begin(), v.fixes.end(),
                   [](const FlashFix& a, const FlashFix& b) { return a.flash.time < b.flash.time; });
  for (const auto& f : v.fixes) {
    if (!v.nearest || f.miles < v.nearest->miles) v.nearest = f;
  }

  const long long windowMs = std::max<long long>(1, static_cast<long long>(in.windowMin) * 60000);
  for (const auto& f : v.fixes) {
    const long long a = std::chrono::duration_cast<std::chrono::milliseconds>(in.now - f.flash.time).count();
    const long long k = a * LightningView::kRateBins / windowMs;
    if (k >= 0 && k < LightningView::kRateBins) ++v.rateBins[static_cast<std::size_t>(LightningView::kRateBins - 1 - k)];
    if (f.flash.energy && *f.flash.energy > 0) {
      const int b = std::clamp(rounded(2 * std::log10(*f.flash.energy * 1e15)), 0, LightningView::kEnergyBins - 1);
      ++v.energyBins[static_cast<std::size_t>(b)];
    }
  }
  for (auto& ring : v.rings) {
    ring.count = static_cast<int>(
        std::count_if(v.fixes.begin(), v.fixes.end(), [&](const FlashFix& f) { return f.miles <= ring.mi; }));
  }
  v.cells = cluster(v.fixes, home, in.now, in.windowMin);
  if (!delays.empty()) {
    const std::size_t mid = delays.size() / 2;
    std::nth_element(delays.begin(), delays.begin() + static_cast<std::ptrdiff_t>(mid), delays.end());
    v.latency = std::chrono::milliseconds(delays[mid]);
  }
  return v;
}

std::vector<StormCell> LightningViewMaker::cluster(const std::vector<FlashFix>& fixes, HvLatLng home,
                                                   tk::TimePoint now, int windowMin) {
  memory_.beginSnapshot();
  if (fixes.empty()) return {};
  // Strong flashes found the groups; equal energies keep their time order.
  std::vector<const FlashFix*> order;
  order.reserve(fixes.size());
  for (const auto& f : fixes) order.push_back(&f);
  auto energyOf = [](const FlashFix* f) { return f->flash.energy.value_or(0.0); };
  std::stable_sort(order.begin(), order.end(), [&](const FlashFix* a, const FlashFix* b) { return energyOf(a) > energyOf(b); });

  struct Group {
    HvLatLng centre;
    std::vector<const FlashFix*> members;
  };
  std::vector<Group> groups;
  // Whole metres above this are more than 6 miles.
  const double joinMetres = std::floor(kJoinMiles / 0.000621371192) + 0.5;
  struct Candidate {
    std::size_t group;
    double lower, upper;  // bounds of the geodesic in metres
  };
  std::vector<Candidate> near;
  // Centres by cells as wide as the prefilter's reach, so a flash looks only at the 3 × 3 cells
  // around it: every centre the prefilter would keep lies there (the fixes are within 40 miles
  // of home, so no latitude of theirs is more than a degree from home's). Near a pole, or where
  // the fixes and their neighbours may reach the date line, every centre is looked at.
  const double latCell = kJoinMiles * 1.25 / 68.7;
  const double lonCell = latCell / std::cos((std::abs(home.latitude) + 1) * kPi / 180);
  const double reach = (LightningView::kSearchMiles * 1.25 / 68.7) / std::cos((std::abs(home.latitude) + 1) * kPi / 180);
  const bool gridded = std::abs(home.latitude) < 75 && std::abs(home.longitude) + reach + 2 * lonCell < 180;
  // Every latitude of a fix or a centre, plus the prefilter's reach, is within a degree of home's.
  const double regionEastWest = std::abs(home.latitude) + 1 < 80 ? std::cos((std::abs(home.latitude) + 1) * kPi / 180) : -1;
  auto cellKey = [&](HvLatLng c, int dy = 0, int dx = 0) {
    const auto y = static_cast<std::int64_t>(std::floor(c.latitude / latCell)) + dy;
    const auto x = static_cast<std::int64_t>(std::floor(c.longitude / lonCell)) + dx;
    return (y << 32) ^ (x & 0xFFFFFFFF);
  };
  std::unordered_map<std::int64_t, std::vector<std::size_t>> grid;
  std::vector<std::int64_t> groupCell;
  std::vector<std::size_t> looked;
  for (const FlashFix* f : order) {
    const HvLatLng p = f->flash.position;
    std::size_t best = groups.size();
    double bestMiles = std::numeric_limits<double>::infinity();
    near.clear();
    double bestUpper = std::numeric_limits<double>::infinity();
    const bool flat = std::abs(p.latitude) <= kFlatLatitude;
    const FlatScale scale(flat ? p.latitude : 0);
    looked.clear();
    if (gridded) {
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          if (auto it = grid.find(cellKey(p, dy, dx)); it != grid.end()) looked.insert(looked.end(), it->second.begin(), it->second.end());
        }
      }
      // In founding order: the first group wins a tie.
      std::sort(looked.begin(), looked.end());
    } else {
      for (std::size_t g = 0; g < groups.size(); ++g) looked.push_back(g);
    }
    for (std::size_t g : looked) {
      // A centre surely beyond the join distance can be neither joined nor nearer than one within it.
      if (surelyFarther(groups[g].centre, p, kJoinMiles, regionEastWest)) continue;
      Candidate c{g, 0, std::numeric_limits<double>::infinity()};
      if (flat) {
        const double m = scale.metres(groups[g].centre, p);
        c.lower = m * (1 - kFlatError) - kFlatSlack, c.upper = m * (1 + kFlatError) + kFlatSlack;
        if (c.lower >= joinMetres) continue;
      }
      bestUpper = std::min(bestUpper, c.upper);
      near.push_back(c);
    }
    // Only centres that may be the nearest by whole metres stay; one alone, surely within the
    // limit, is joined without measuring.
    std::erase_if(near, [&](const Candidate& c) { return c.lower > bestUpper + 1; });
    if (near.size() == 1 && near[0].upper < joinMetres) {
      best = near[0].group;
      bestMiles = 0;
    } else {
      for (const Candidate& c : near) {
        const double d = miles(groups[c.group].centre, p);
        if (d < bestMiles) bestMiles = d, best = c.group;
      }
    }
    if (best == groups.size() || bestMiles > kJoinMiles) {
      groups.push_back({p, {f}});
      if (gridded) {
        groupCell.push_back(cellKey(p));
        grid[groupCell.back()].push_back(groups.size() - 1);
      }
      continue;
    }
    Group& g = groups[best];
    g.members.push_back(f);
    const double n = static_cast<double>(g.members.size());
    g.centre.latitude += (p.latitude - g.centre.latitude) / n;
    g.centre.longitude = runningMeanLongitude(g.centre.longitude, p.longitude, n);
    if (gridded) {
      const std::int64_t moved = cellKey(g.centre);
      if (moved != groupCell[best]) {
        std::erase(grid[groupCell[best]], best);
        groupCell[best] = moved;
        grid[moved].push_back(best);
      }
    }
  }

  const tk::TimePoint trendCut = now - std::chrono::duration_cast<tk::TimePoint::duration>(std::chrono::minutes(windowMin)) / 2;
  const double total = static_cast<double>(fixes.size());
  std::unordered_map<std::uint64_t, Spread> spreads;
  std::vector<StormCell> cells;
  for (const Group& g : groups) {
    if (g.members.size() < kMinMembers) continue;
    int recent = 0;
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const FlashFix* m : g.members) {
      recent += m->flash.time > trendCut;
      hash = (hash ^ FlashKeyHash{}(m->flash.key)) * 0x100000001B3ull;
    }
    // The same members in the same order have the same centre and spread as a second ago.
    double spread = 0;
    const auto known = spreads_.find(hash);
    if (known != spreads_.end() && known->second.centre == g.centre && known->second.count == g.members.size()) {
      spread = known->second.sum;
    } else {
      for (const FlashFix* m : g.members) spread += miles(g.centre, m->flash.position);
    }
    spreads[hash] = {g.centre, g.members.size(), spread};
    const int count = static_cast<int>(g.members.size());
    const int older = count - recent;
    StormCell c;
    c.trend = recent - older > 0.1 * count ? CellTrend::up : recent - older < -0.1 * count ? CellTrend::down : CellTrend::flat;
    c.id = memory_.identify(g.centre);
    c.label = StormCell::labelFor(c.id);
    c.center = g.centre;
    c.miles = miles(home, g.centre);
    c.bearing = bearingBetween(home, g.centre);
    c.spreadMi = spread / count;
    c.count = count;
    c.rate = std::max(1, rounded(static_cast<double>(count) / windowMin));
    c.share = total > 0 ? rounded(count * 100.0 / total) : 0;
    cells.push_back(std::move(c));
  }
  spreads_ = std::move(spreads);
  std::stable_sort(cells.begin(), cells.end(), [](const StormCell& a, const StormCell& b) { return a.count > b.count; });
  if (cells.size() > kMaxCells) cells.resize(kMaxCells);
  return cells;
}

}  // namespace hv
