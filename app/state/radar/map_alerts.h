#pragma once
// The rules behind the alerts of the live map: how dangerous an alert is, the ranking near an
// anchor, the paint order, the badge counts, the sentence of an empty list, and the even-odd hit
// test on screen rings. Pure functions: the radar console and the inspect tool share them.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/alerts/alert.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// Alerts nearer than this (degrees, inclusive) rank by danger before distance.
inline constexpr double kNearDegrees = 1.4;

// 1 (least) to 5.
int dangerRank(const HvAlert& alert);
// Degrees from the anchor to the box of the alert's rings: 0 inside the box (edges included),
// infinity for an alert without points.
double dangerDistance(const HvAlert& alert, std::optional<GeoPoint> anchor);
// Near before far; far by distance then danger, near by danger then distance; then the later
// issue time, a missing one ranking oldest; then input position. A strict weak order.
std::vector<HvAlert> rankByDanger(const std::vector<HvAlert>& alerts, std::optional<GeoPoint> anchor);
// The same orders as positions into `alerts`, so a caller copies each alert once.
std::vector<std::size_t> dangerOrder(const std::vector<const HvAlert*>& alerts, std::optional<GeoPoint> anchor);
// Largest bounding box first, so small polygons are painted on top; ties keep input order.
std::vector<HvAlert> sortByArea(std::vector<HvAlert> alerts);
std::vector<std::size_t> areaOrder(const std::vector<const HvAlert*>& alerts);
// What was in force at `at`: out by then (the earlier of onset and issue, either known) and not
// yet ended. `ended` adds alerts gone since, when they pass and are not already present.
std::vector<HvAlert> paintedAt(const std::vector<HvAlert>& byArea, const std::vector<HvAlert>& ended,
                               tk::TimePoint at, const std::function<bool(const HvAlert&)>& passes);

// Warning, watch, advisory, statement, by the significance letter alone.
std::array<int, 4> badgeCounts(const std::vector<HvAlert>& alerts);

struct FilterShape {
  bool wide = true;        // every kind shown, no hazard hidden
  bool noKinds = false;    // no kind shown
  int hiddenInView = 0;    // alerts in view the filter hides
};
std::string emptyNote(const FilterShape& filter);

struct ScreenXY {
  double x = 0, y = 0;
};
// Even-odd rule; an empty ring contains nothing.
bool pointInRing(const std::vector<ScreenXY>& ring, ScreenXY point);

// The wind pane's sentence when barbs come from stations.
struct StationBarbState {
  bool tooWide = false, failed = false;
  long long stations = 0;
  bool speedUnit = false;
  long long barbPoints = 0;
  bool airfieldsOnly = false;
};
std::string stationBarbsStatus(const StationBarbState& state);

}  // namespace hv
