/*
 * Works out where storm cells stood at an earlier moment and shifts their outlines, positions and
 * linked couplets there. cellsAt and serverCoupletsAt both start from stormOffsetsAt, which builds
 * one motion record per cell and gets its shift from replayOffsetAt. Beneath that,
 * replayPositionAt prefers a track with times, then a track walked back at the cell's speed, then
 * a straight line against its bearing. The alert, frame and text helpers stand apart from this
 * path, and nothing is stored between calls.
 */
#include "app/models/radar/replay.h"

#include <cmath>
#include <numbers>

#include "app/models/json_read.h"

namespace hv {
namespace {

double hoursBetween(tk::TimePoint from, tk::TimePoint to) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count()) / 3600000.0;
}

double cosOf(double latDeg) {
  double c = std::cos(latDeg * std::numbers::pi / 180);
  // Callers divide by this value, so an exact zero is replaced with a tiny number.
  return c == 0 ? 1e-9 : c;
}

HvLatLng reckonBack(const ReplayMotion& m, HvLatLng from, double hours) {
  // Without a positive speed, a bearing and a positive time span there is nothing to reckon with,
  // and the point stays put.
  if (!m.speedKmh || !m.bearingDeg || !(*m.speedKmh > 0) || !(hours > 0)) return from;
  return moveAlongBearing(from, *m.bearingDeg + 180, *m.speedKmh * hours);
}

// Index i marks the leg from track point i - 1 to point i as a jump.
bool isJump(const ReplayMotion& m, std::size_t i) {
  for (std::int64_t j : m.jumps) {
    if (j == static_cast<std::int64_t>(i)) return true;
  }
  return false;
}

// A single missing time makes the whole track count as untimed, which lets replayPositionAt
// dereference each entry without checking it.
bool timedTrack(const ReplayMotion& m) {
  if (m.track.size() < 2 || !m.times || m.times->size() != m.track.size()) return false;
  for (const auto& t : *m.times) {
    if (!t) return false;
  }
  return true;
}

std::int64_t msBetween(tk::TimePoint a, tk::TimePoint b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

}  // namespace

HvLatLng moveAlongBearing(HvLatLng from, double bearingDeg, double km) {
  double b = bearingDeg * std::numbers::pi / 180;
  // Treats the surface as flat over the distance. Degrees of longitude shrink with the cosine of
  // the latitude, so at 60 degrees the same eastward distance spans twice as many degrees as at
  // the equator.
  return {from.latitude + std::cos(b) * km / kKmPerDegree,
          from.longitude + std::sin(b) * km / (cosOf(from.latitude) * kKmPerDegree)};
}

std::optional<HvLatLng> replayPositionAt(const ReplayMotion& m, tk::TimePoint t) {
  if (m.firstSeen && t < *m.firstSeen) return std::nullopt;
  // From its valid time on, the cell rests at the reported position; it is never projected
  // forward.
  if (t >= m.validTime) return m.position;
  if (timedTrack(m)) {
    const auto& times = *m.times;
    std::size_t last = m.track.size() - 1;
    // Between the last track time and the valid time the cell waits at the last track point.
    if (t >= *times[last]) return m.track[last];
    // Goes from the newest leg to the oldest, so the first leg that starts at or before t is the
    // one containing it.
    for (std::size_t i = last; i >= 1; --i) {
      if (t < *times[i - 1]) continue;
      // `a` is the time spent in the leg and `s` its full length. On a jump of 10 minutes, 4
      // minutes in still gives the old end and 5 minutes gives the new one.
      std::int64_t a = msBetween(*times[i - 1], t), s = msBetween(*times[i - 1], *times[i]);
      // A jump is not travelled: the cell is at one end or the other.
      if (isJump(m, i)) return 2 * a < s ? m.track[i - 1] : m.track[i];
      // Two points with the same time would otherwise lead to a division by zero.
      if (s <= 0) return m.track[i];
      double f = static_cast<double>(a) / static_cast<double>(s);
      const HvLatLng &p = m.track[i - 1], &q = m.track[i];
      return HvLatLng{p.latitude + (q.latitude - p.latitude) * f, p.longitude + (q.longitude - p.longitude) * f};
    }
    // t lies before the first track time, so the path is extended backwards from the oldest point.
    return reckonBack(m, m.track.front(), hoursBetween(t, *times.front()));
  }
  double h = hoursBetween(t, m.validTime);
  if (m.track.size() >= 2 && m.speedKmh && *m.speedKmh > 0) {
    // The distance in kilometres still to walk back. At 40 km/h and half an hour it is 20: a
    // newest leg of 15 km uses up 15, and the position lies 5 km into the leg before.
    double d = h * *m.speedKmh;
    for (std::size_t i = m.track.size() - 1; i >= 1; --i) {
      // A jump uses up no distance; the walk resumes from its older end.
      if (isJump(m, i)) continue;
      const HvLatLng &p = m.track[i], &q = m.track[i - 1];
      double ew = (q.longitude - p.longitude) * cosOf((p.latitude + q.latitude) / 2) * kKmPerDegree;
      double ns = (q.latitude - p.latitude) * kKmPerDegree;
      double len = std::hypot(ew, ns);
      if (d <= len) {
        if (len == 0) return p;
        double f = d / len;
        return HvLatLng{p.latitude + (q.latitude - p.latitude) * f, p.longitude + (q.longitude - p.longitude) * f};
      }
      d -= len;
    }
    // The distance left over is turned back into hours because reckonBack multiplies by the speed
    // again.
    return reckonBack(m, m.track.front(), d / *m.speedKmh);
  }
  return reckonBack(m, m.position, h);
}

std::optional<ReplayOffset> replayOffsetAt(const ReplayMotion& m, tk::TimePoint t) {
  auto p = replayPositionAt(m, t);
  if (!p) return std::nullopt;
  // Before the valid time the shift is measured from the newest track point, so both ends lie on
  // the same path even if the reported position is slightly off it.
  HvLatLng ref = t < m.validTime && !m.track.empty() ? m.track.back() : m.position;
  return ReplayOffset{p->latitude - ref.latitude, p->longitude - ref.longitude};
}

std::map<std::int64_t, std::optional<ReplayOffset>> stormOffsetsAt(const HvStormScan& scan, tk::TimePoint t,
                                                                   tk::TimePoint now) {
  std::map<std::int64_t, const HvStormShape*> tracks;
  // When two tracks share a storm id, the later one wins. The pointers are valid only as long as
  // `scan` is.
  for (const HvStormShape& s : scan.tracks) tracks[s.stormId] = &s;
  std::map<std::int64_t, std::optional<ReplayOffset>> out;
  for (const HvStormCell& c : scan.cells) {
    ReplayMotion m;
    m.position = c.position;
    m.validTime = c.validTime.value_or(scan.feedValidTime.value_or(now));
    m.speedKmh = c.speedKmh;
    m.bearingDeg = c.bearingDeg;
    m.firstSeen = c.firstSeen;
    if (auto it = tracks.find(c.stormId); it != tracks.end()) {
      m.track = it->second->points;
      m.times = it->second->times;
      m.jumps = it->second->jumps;
    }
    // An empty entry is stored for a cell not yet seen at t; cellsAt and serverCoupletsAt leave
    // such cells out.
    out[c.stormId] = replayOffsetAt(m, t);
  }
  return out;
}

std::vector<HvLatLng> shifted(const std::vector<HvLatLng>& points, ReplayOffset offset) {
  if (offset.dLat == 0 && offset.dLon == 0) return points;
  std::vector<HvLatLng> out;
  out.reserve(points.size());
  for (const HvLatLng& p : points) out.push_back({p.latitude + offset.dLat, p.longitude + offset.dLon});
  return out;
}

std::vector<HvStormCell> cellsAt(const HvStormScan& scan, tk::TimePoint t, tk::TimePoint now) {
  const auto offsets = stormOffsetsAt(scan, t, now);
  std::vector<HvStormCell> out;
  for (const HvStormCell& c : scan.cells) {
    auto it = offsets.find(c.stormId);
    if (it == offsets.end() || !it->second) continue;
    HvStormCell moved = c;
    moved.outline = shifted(c.outline, *it->second);
    moved.position = {c.position.latitude + it->second->dLat, c.position.longitude + it->second->dLon};
    out.push_back(std::move(moved));
  }
  return out;
}

std::vector<HvServerCouplet> serverCoupletsAt(const HvStormScan& scan, tk::TimePoint t, tk::TimePoint now) {
  const auto offsets = stormOffsetsAt(scan, t, now);
  std::vector<HvServerCouplet> out;
  for (const HvServerCouplet& c : scan.serverCouplets) {
    // A couplet moves with its cell's shift, so one without a storm id is left out.
    if (!c.stormId) continue;
    auto it = offsets.find(*c.stormId);
    if (it == offsets.end() || !it->second) continue;
    HvServerCouplet moved = c;
    moved.position = {c.position.latitude + it->second->dLat, c.position.longitude + it->second->dLon};
    out.push_back(std::move(moved));
  }
  return out;
}

bool alertOutBy(tk::TimePoint t, std::optional<tk::TimePoint> issued, std::optional<tk::TimePoint> onset) {
  // An alert with neither time counts as already out.
  if (!issued && !onset) return true;
  tk::TimePoint first = issued && onset ? std::min(*issued, *onset) : (issued ? *issued : *onset);
  return first <= t;
}

std::optional<std::string> frameAt(const std::vector<std::string>& stamps, tk::TimePoint t) {
  const std::string *latest = nullptr, *earliest = nullptr;
  tk::TimePoint latestAt{}, earliestAt{};
  for (const std::string& s : stamps) {
    auto at = jsonread::instant(s);
    if (!at) continue;
    tk::TimePoint when = std::chrono::time_point_cast<tk::TimePoint::duration>(*at);
    // Tracks the earliest stamp as a fallback for when none is at or before t. With frames at
    // 10:00 and 10:05, a t of 10:04 gives 10:00, and so does 09:50. Of equal stamps, the first is
    // kept.
    if (!earliest || when < earliestAt) earliest = &s, earliestAt = when;
    if (when <= t && (!latest || when > latestAt)) latest = &s, latestAt = when;
  }
  if (latest) return *latest;
  if (earliest) return *earliest;
  return std::nullopt;
}

std::string utcClock(tk::TimePoint t) {
  using namespace std::chrono;
  // floor rounds down even before the epoch, so the time of day is never negative. Seconds are
  // dropped: 09:05:59 prints as "09:05Z".
  auto day = floor<days>(t);
  hh_mm_ss hms(floor<seconds>(t - day));
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02dZ", static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()));
  return buf;
}

std::string joinedList(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The last item is joined with "and" and no comma: three items read "a, b and c", two read "a
    // and b".
    if (i > 0) out += i + 1 == items.size() ? " and " : ", ";
    out += items[i];
  }
  return out;
}

}  // namespace hv
