#pragma once
// Sweeps of real Level II files for the inspect commands that draw them.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/level2/radar_sweep.h"

namespace hv::inspect {

// Every sweep of the given files (whole volumes or chunks, in order) of one cut, by moment.
std::map<std::string, std::unique_ptr<RadarSweep>> readCut(const std::vector<std::string>& paths, int cut);

}  // namespace hv::inspect
