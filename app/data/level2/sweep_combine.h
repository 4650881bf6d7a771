#pragma once
// Merges code rasters of several radars that cover the same box into one colour raster: the
// strongest return (faded towards the lower beam when it comes from a much higher one), or for
// velocity the nearest radar's value.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/data/level2/moment_palette.h"
#include "app/data/level2/sweep_rasteriser.h"

namespace hv {

enum class SweepCombine { strongest, nearest };
std::string_view toString(SweepCombine mode);
// Velocity products merge by nearest radar, everything else by strongest return.
inline SweepCombine combineFor(RadarMeasure measure) {
  return measure == RadarMeasure::velocity ? SweepCombine::nearest : SweepCombine::strongest;
}

// `buffer` is the caller's reusable output; it is replaced when its length is not
// width x height. The result's colours are that buffer (shared, not copied).
std::optional<SweepRaster> combineSweepRasters(std::span<const SweepRaster> rasters,
                                               std::shared_ptr<std::vector<std::uint32_t>>& buffer,
                                               SweepCombine mode);

}  // namespace hv
