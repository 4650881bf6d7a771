/*
 * Works out which moments a pattern's cut should carry, filters supplemental cuts out of a table,
 * and renders a row as text.
 */
#include "app/data/level2/radar_cut.h"

#include <fmt/format.h>

namespace hv {

const char* cutStateName(CutState s) {
  switch (s) {
    case CutState::awaited: return "awaited";
    case CutState::confirmed: return "confirmed";
    case CutState::missed: return "missed";
  }
  return "unknown";
}

std::string RadarCut::toString() const {
  std::string names;
  for (const auto& m : moments()) names += (names.empty() ? "" : ", ") + m;
  // The tripled braces print literal ones around the names, as in "RadarCut(1, 0.48 deg,
  // confirmed, {REF, VEL}"; the closing parenthesis follows the optional supplemental part.
  std::string s = fmt::format("RadarCut({}, {:.2f} deg, {}, {{{}}}", cut, shownAngle(), cutStateName(state), names);
  if (supplementalOf) s += fmt::format(", supplemental of {}", *supplementalOf);
  return s + ")";
}

std::set<std::string> momentsExpectedFrom(const VcpCut& cut) {
  std::set<std::string> m{"REF"};
  if (cut.waveform != VcpWaveform::contiguousSurveillance) m.insert({"VEL", "SW"});
  // A Doppler half with ambiguity resolution gets REF, VEL and SW only, even when flagged
  // dual-pol.
  if (cut.waveform != VcpWaveform::contiguousDopplerWithAmbiguityResolution && cut.dualPol) {
    m.insert({"ZDR", "PHI", "RHO", "CFP"});
  }
  return m;
}

std::vector<RadarCut> baseCuts(const std::vector<RadarCut>& table) {
  std::vector<RadarCut> out;
  for (const auto& c : table) {
    if (!c.supplementalOf) out.push_back(c);
  }
  return out;
}

}  // namespace hv
