#pragma once
// What lies near the user's saved places: storm cells and reports within 50 miles, when a moving
// cell reaches a place's alert radius, and which outlook area covers a point.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/models/geo.h"
#include "app/models/places/saved_location.h"
#include "app/models/storms/lsr_report.h"
#include "app/models/storms/outlook.h"
#include "app/models/storms/storm_scan.h"

namespace hv {

struct StormNearCell {
  HvStormCell cell;
  SavedLocation place;
  double distanceMi = 0;
  double bearingDeg = 0;
  std::optional<std::chrono::minutes> reach;
  bool inside = false;
};

struct StormNearLsr {
  HvLsrReport report;
  SavedLocation place;
  double distanceMi = 0;
  double bearingDeg = 0;
};

struct OutlookHere {
  std::optional<HvOutlookArea> area;
  bool significant = false;
};

struct StormOnTrack {
  int inMinutes = 0;
  SavedLocation place;
};

// The box about 50 miles around a point.
GeoBounds boundsAround(HvLatLng point);
std::vector<StormNearCell> stormCellsNear(const std::vector<HvStormCell>& cells, const std::vector<SavedLocation>& places,
                                          tk::TimePoint now);
std::optional<std::chrono::minutes> stormReach(const HvStormCell& cell, HvLatLng point, double radiusMi,
                                               tk::TimePoint now);
std::string stormReachLabel(std::chrono::minutes reach);
std::string stormCellWhere(const StormNearCell& near);
std::string stormCellEta(const StormNearCell& near, HvUnitSystem units);
std::vector<std::string> stormCellHazards(const HvStormCell& cell);
std::string stormCellHeadline(const HvStormCell& cell);
std::vector<StormOnTrack> stormCellOnTrack(const HvStormCell& cell, const std::vector<SavedLocation>& places,
                                           tk::TimePoint now);
std::vector<StormNearLsr> stormLsrNear(const std::vector<HvLsrReport>& reports, const std::vector<SavedLocation>& places);
std::string stormLsrWhere(const StormNearLsr& near);
OutlookHere outlookAt(const HvOutlook& outlook, HvLatLng point);
// None without an area; for another hazard with an empty name, the level alone.
std::optional<std::string> outlookHereLabel(const HvOutlookSummary& summary, const OutlookHere& here);
bool inOutlookArea(const HvOutlookArea& area, HvLatLng point);
bool inRing(const std::vector<HvLatLng>& ring, HvLatLng point);

}  // namespace hv
