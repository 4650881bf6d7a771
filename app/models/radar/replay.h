#pragma once
// Replay: where storm cells were at an older radar scan (dead reckoning along their tracks), and
// the small time rules the replaying layers share.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/models/geo.h"
#include "app/models/storms/storm_scan.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct ReplayOffset {
  double dLat = 0, dLon = 0;
  friend bool operator==(const ReplayOffset&, const ReplayOffset&) = default;
};

struct ReplayMotion {
  HvLatLng position;
  tk::TimePoint validTime;
  std::optional<double> speedKmh, bearingDeg;
  std::optional<tk::TimePoint> firstSeen;
  std::vector<HvLatLng> track;  // oldest first
  std::optional<std::vector<std::optional<tk::TimePoint>>> times;
  std::vector<std::int64_t> jumps;
};

inline constexpr double kKmPerDegree = 111.1949;

// None when the cell did not exist yet at t.
std::optional<HvLatLng> replayPositionAt(const ReplayMotion& motion, tk::TimePoint t);
std::optional<ReplayOffset> replayOffsetAt(const ReplayMotion& motion, tk::TimePoint t);
HvLatLng moveAlongBearing(HvLatLng from, double bearingDeg, double km);
// Storm id → offset at t for every cell of the scan (none for cells not seen yet).
std::map<std::int64_t, std::optional<ReplayOffset>> stormOffsetsAt(const HvStormScan& scan, tk::TimePoint t,
                                                                   tk::TimePoint now);
std::vector<HvLatLng> shifted(const std::vector<HvLatLng>& points, ReplayOffset offset);
// The scan's cells where they stood at t, outlines shifted by their storm's offset; a cell with
// no offset at t is left out.
std::vector<HvStormCell> cellsAt(const HvStormScan& scan, tk::TimePoint t, tk::TimePoint now);
// The scan's server couplets moved by their storm's offset at t; one without a storm, or whose
// storm has no offset, is left out.
std::vector<HvServerCouplet> serverCoupletsAt(const HvStormScan& scan, tk::TimePoint t, tk::TimePoint now);
// Whether an alert was out by t: the earlier of its known times is not after t.
bool alertOutBy(tk::TimePoint t, std::optional<tk::TimePoint> issued, std::optional<tk::TimePoint> onset);
// The latest stamp (ISO 8601) not after t, else the earliest; none when none reads as a time.
std::optional<std::string> frameAt(const std::vector<std::string>& stamps, tk::TimePoint t);
// "HH:MMZ" in UTC.
std::string utcClock(tk::TimePoint t);
// "a", "a and b", "a, b and c".
std::string joinedList(const std::vector<std::string>& items);

}  // namespace hv
