#pragma once
// A wind grid with the same wind everywhere, for the wind tests and benchmarks.
#include <memory>

#include "app/models/obs_field/wind_grid.h"

namespace hv::testing {

// Nodes every `step` degrees from (west, south) to (east, north), rows running northward.
inline WindGrid uniformWind(double u, double v, double west = -130, double south = 20, double east = -60,
                            double north = 55, double step = 0.5) {
  WindGrid g;
  g.nx = static_cast<int>((east - west) / step) + 1;
  g.ny = static_cast<int>((north - south) / step) + 1;
  g.lo1 = west;
  g.la1 = south;
  g.dx = step;
  g.dy = step;
  g.u.assign(static_cast<std::size_t>(g.nx) * g.ny, static_cast<float>(u));
  g.v.assign(static_cast<std::size_t>(g.nx) * g.ny, static_cast<float>(v));
  return g;
}

inline std::shared_ptr<const WindGrid> sharedWind(WindGrid g) { return std::make_shared<const WindGrid>(std::move(g)); }

}  // namespace hv::testing
