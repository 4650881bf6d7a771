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

// The arguments every command that draws a sweep takes: the files, --moment, --cut and --out.
struct SweepArgs {
  std::vector<std::string> paths;
  std::string moment = "REF";
  int cut = 1;
  std::string out;
};
// Takes args[i] (and its value, moving i on) when it is one of those; false for anything else.
bool takeSweepArg(const std::vector<std::string>& args, std::size_t& i, SweepArgs& into);
// The moment's sweep among those read, or null after telling the command's user.
const RadarSweep* sweepOf(const std::map<std::string, std::unique_ptr<RadarSweep>>& sweeps, const SweepArgs& a,
                          const char* command);

}  // namespace hv::inspect
