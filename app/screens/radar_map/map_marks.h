#pragma once
// The canvas's own pieces: alert polygons and warning labels, the device position with its
// accuracy, and fitting the camera to an alert within margins that may not fit the view.
#include <cairo.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "app/models/alerts/alert.h"
#include "app/models/geo.h"
#include "toolkit/map/layers.h"
#include "toolkit/map/map_view.h"

namespace hv {

// Outline in the base colour when the map is dark under a light classic palette, else its ink.
std::vector<tk::map::Polygon> alertPolygons(const std::vector<HvAlert>& painted, std::optional<std::int64_t> selectedId,
                                            std::optional<std::int64_t> hoveredId, bool outlineInBaseColour);

// Red labels at the northernmost vertex of each warning's first ring.
std::vector<tk::map::Marker> warningLabelMarkers(const std::vector<HvAlert>& alerts);

struct DeviceFix {
  HvLatLng point;
  std::optional<double> accuracyM, headingDeg;
};
inline constexpr double kAccuracyCapM = 1500;
std::vector<tk::map::Circle> accuracyCircles(const std::optional<DeviceFix>& fix);
std::vector<tk::map::Marker> positionMarkers(const std::optional<DeviceFix>& fix);
// The 30×30 figure: a heading triangle when known, then three discs.
void paintPositionMark(cairo_t* cr, double width, double height, std::optional<double> headingDeg);

// Margins no wider than the view allows: each pair shrinks in proportion so that a box of at
// least a third of the view (and 32 px) remains.
tk::map::Padding fittingInsets(const tk::map::Padding& insets, double width, double height);
// The camera centre at `zoom` that puts `point` in the middle of what `insets` (as they fit)
// leave of the view; the point itself when the view has no size yet.
tk::map::LatLng centreInView(const tk::map::Camera& view, tk::map::LatLng point, double zoom,
                             const tk::map::Padding& insets);
// Fits the camera to every point of the alert's rings; nothing when it has none or the view has
// no size yet.
void zoomToAlert(tk::map::MapView& view, const HvAlert& alert, const tk::map::Padding& insets);

}  // namespace hv
