#pragma once
// One row of the cut table of a site's current volume: which cuts the volume has, which already
// brought data, which are still to come or were passed over, and which moments each carries.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/data/level2/coverage_pattern.h"

namespace hv {

// Encoded on the worker channel by its index.
enum class CutState {
  awaited = 0,    // not met yet and still expected
  confirmed = 1,  // radials of this cut arrived in the current volume
  missed = 2,     // not met, and passed over or carrying no wanted moment
};
const char* cutStateName(CutState s);

struct RadarCut {
  int cut = 0;
  std::optional<double> meanElevation;  // of the radials met (current volume winning over previous)
  std::optional<double> elevation;      // the pattern's angle; none for a cut the pattern lacks
  std::set<std::string> seenMoments;
  std::set<std::string> expectedMoments;  // from the pattern; empty for a cut it lacks
  CutState state = CutState::awaited;
  std::optional<int> supplementalOf;

  // meanElevation, else elevation, else 0.
  double shownAngle() const { return meanElevation ? *meanElevation : elevation ? *elevation : 0.0; }
  // seenMoments when confirmed, else expectedMoments.
  const std::set<std::string>& moments() const {
    return state == CutState::confirmed ? seenMoments : expectedMoments;
  }
  std::string toString() const;
  bool operator==(const RadarCut&) const = default;
};

// REF; plus VEL and SW unless surveillance; plus ZDR, PHI, RHO and CFP when the cut is flagged
// dual-pol and is not the Doppler (ambiguity resolution) half of a split cut.
std::set<std::string> momentsExpectedFrom(const VcpCut& cut);

// The cuts without supplementalOf, in list order.
std::vector<RadarCut> baseCuts(const std::vector<RadarCut>& table);

}  // namespace hv
