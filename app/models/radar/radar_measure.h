#pragma once
// What a radar picture measures: echo strength or motion along the beam.
namespace hv {

enum class RadarMeasure { reflectivity, velocity };

}  // namespace hv
