#pragma once
// Area products under the radar: the severe-weather outlook painted with even-odd holes and a
// diagonal hatch for significant areas, and the winter map's polygons.
#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/models/storms/outlook.h"
#include "app/models/storms/winter.h"
#include "toolkit/map/layers.h"

namespace hv {

inline constexpr std::uint32_t kOutlookNoColour = 0xFF7A8B96;
inline constexpr std::uint32_t kHatchColour = 0xFF12181D;
inline constexpr double kHatchSpacing = 7;

void paintOutlook(cairo_t* cr, const tk::map::Camera& camera, const std::vector<HvOutlookArea>& areas);

std::uint32_t winterColour(const WinterArea& area);
std::vector<tk::map::Polygon> winterPolygons(const std::vector<WinterArea>& areas);

// What the winter row's settings pane shows: a title, then legend rows or one note.
struct WinterPaneRow {
  std::uint32_t colour;
  std::string label;
};
struct WinterPaneModel {
  std::string title;
  std::vector<WinterPaneRow> rows;
  std::optional<std::string> note;
};
WinterPaneModel winterPaneModel(const std::optional<WinterMapQuery>& query, const std::vector<WinterArea>& areas,
                                bool loading, bool failed);

}  // namespace hv
