#pragma once
// Marker layers of the console map: saved places (pins that take no input), storm reports and
// weather stations or buoys grouped into bubbles by how close they fall on screen.
#include <cairo.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/models/places/saved_location.h"
#include "app/models/storms/lsr_report.h"
#include "app/models/weather/station.h"
#include "toolkit/map/layers.h"

namespace hv {

std::vector<tk::map::Marker> placeMarkers(const std::vector<SavedLocation>& places);
void paintPlacePin(cairo_t* cr, const std::string& name);

// Reports shown: all drawn ones live; during replay those not after the replay time.
std::vector<HvLsrReport> lsrShown(const std::vector<HvLsrReport>& drawn, std::optional<tk::TimePoint> replayAt);
std::vector<tk::map::Marker> lsrMarkers(const std::vector<HvLsrReport>& shown, std::optional<std::int64_t> selectedId,
                                        std::function<void(const HvLsrReport&)> onTap);
// A report's glyph is dark ink on its category's colour, on the map and in its card.
inline constexpr std::uint32_t kLsrGlyphInk = 0xFF071517;
inline constexpr double kLsrMarkerGlyphSize = 12;
void paintLsrMarker(cairo_t* cr, double w, double h, const HvLsrReport& report, bool selected);

struct StationGroup {
  HvStation first;
  std::vector<HvStation> stations;
  HvLatLng position;
  std::optional<double> mean;
  bool grouped() const { return stations.size() > 1; }
};
inline constexpr double kGroupDx = 48, kGroupDy = 28;
std::vector<StationGroup> groupStations(const std::vector<HvStation>& stations, const tk::map::Camera& camera, bool sea);
// The mean rounded to a whole number, halves away from zero; "–" without one.
std::string bubbleText(std::optional<double> mean);
std::vector<tk::map::Marker> stationMarkers(const std::vector<StationGroup>& groups, const std::string& unit, bool sea,
                                            const std::optional<std::string>& selectedId,
                                            std::function<void(const StationGroup&)> onTap);
void paintBubble(cairo_t* cr, double w, double h, const StationGroup& group, const std::string& unit, bool sea,
                 bool selected);

}  // namespace hv
