// inspect hail R r s [--ruler]: the hail size from a reference of R millimetres spanning r pixels
// and a stone spanning s pixels, as JSON: size and uncertainty, the quarter-inch size, the range,
// whether it straddles the severe size, and the measuring screen's refusal (its coin wording, or
// the ruler's with --ruler).
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/models/hail_measurement/hail_measure.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

int runHail(const std::vector<std::string>& args) {
  std::vector<std::string> numbers;
  bool ruler = false;
  for (const auto& a : args) {
    if (a == "--ruler") {
      ruler = true;
    } else {
      numbers.push_back(a);
    }
  }
  std::optional<double> values[3];
  if (numbers.size() == 3) {
    for (int i = 0; i < 3; ++i) values[i] = parseNumber(numbers[i]);
  }
  if (numbers.size() != 3 || !values[0] || !values[1] || !values[2] || *values[0] <= 0 || *values[1] <= 0 ||
      *values[2] < 0) {
    std::cerr << "usage: inspect hail R_MM REFERENCE_PX STONE_PX [--ruler] (R and the reference above 0)\n";
    return 2;
  }
  const auto kind = ruler ? HvHailMeasureKind::ruler : HvHailMeasureKind::coin;
  const auto estimate = hvHailFromReference(*values[0], *values[1], *values[2]);
  const auto refusal = hvHailRefusalOf(kind, true, *values[1], *values[2], estimate);
  nlohmann::ordered_json out{{"size_mm", estimate.sizeMm},
                             {"uncertainty_mm", estimate.uncertaintyMm},
                             {"inches_raw", estimate.sizeMm / 25.4},
                             {"inches", estimate.inches()},
                             {"low_in", estimate.lowIn()},
                             {"high_in", estimate.highIn()},
                             {"range", hvHailRangeText(estimate) + " in"},
                             {"near_severe", estimate.nearSevere()},
                             {"refusal", nullptr}};
  if (refusal) out["refusal"] = hvHailRefusalText(*refusal, kind, *values[1]);
  std::cout << out.dump(2) << "\n";
  return 0;
}

const Registration kHailCommand{{"hail", "R_MM REFERENCE_PX STONE_PX [--ruler]", runHail}};

}  // namespace
}  // namespace hv::inspect
