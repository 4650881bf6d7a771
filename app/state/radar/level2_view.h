#pragma once
// When a Level II picture must be made again for the view, and the window a mosaic is drawn for.
#include <optional>

#include "app/data/level2/sweep_geometry.h"
#include "app/models/geo.h"

namespace hv {

// The view padded by a quarter of its size on every side in Web Mercator (latitudes clamped to
// ±85°); none when the view does not project to a box.
std::optional<SweepBox> level2Window(const GeoBounds& view);

// A picture drawn for `drawn` still serves `view` while the view is at least half its width and
// no edge lies more than a quarter of it beyond the drawn box.
bool level2ViewNeedsImage(const std::optional<SweepBox>& drawn, const std::optional<GeoBounds>& view);

inline SweepBox sweepBoxOf(const GeoBounds& b) { return {b.east, b.north, b.south, b.west}; }

}  // namespace hv
