#pragma once
// What each spotter event type asks on the details step, how each type is presented on the what
// step, and the turning of the answers into blockers, draft flags and sentences. Constant data
// and pure functions.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/models/geo.h"
#include "app/models/spotter/event_type.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// Chosen chip options, in the order they were chosen, each once.
using HvAnswerSet = std::vector<std::string>;
// A set for chips, a string for a choice or a method, true for a confirmation, a number.
using HvAnswer = std::variant<HvAnswerSet, std::string, bool, double>;
using HvAnswers = std::map<std::string, HvAnswer>;

enum class HvFieldKind { chips, confirm, number, choice, method, hailReference };

struct HvReportField {
  HvFieldKind kind = HvFieldKind::confirm;
  std::string key;
  std::string label;
  bool required = false;
  std::vector<std::string> options;  // chips, choice
  std::string unit;                  // number
  double step = 1;                   // number
  bool magnitude = false;            // number: the type's magnitude
  std::optional<double> min, max;    // number
};

struct HvMagnitudeRange {
  std::string unit;
  bool required = false;
  double min = 0, max = 0;
};

// The what step's view of a type.
struct HvEventPresentation {
  std::optional<std::string> magnitudeUnit;
  double magnitudeStep = 1;
  std::optional<std::string> magnitudeShortLabel;
  std::optional<std::string> hint, shortHint;
  char32_t icon = 0;  // a glyph of the icon font
};

std::vector<HvReportField> hvReportFields(HvEventType type);
std::optional<HvMagnitudeRange> hvMagnitudeRange(HvEventType type);
HvEventPresentation hvEventPresentation(HvEventType type);

struct HvHailReference {
  std::string_view name;
  double inches;
};
// The 14 everyday objects hail is compared to, smallest first.
const std::vector<HvHailReference>& hvHailReferences();
// The last object whose size is within 0.001 in of the size: 0.75 is "Penny", not "Dime".
std::optional<std::string> hvHailReferenceName(std::optional<double> inches);

// At most two decimals, no trailing zeros or point: 0.25, 1.5, 12. Halves go away from zero.
std::string hvNum(double value);
// 10 and above a whole number, below it one decimal without a trailing ".0" (9.96 is "10").
std::string hvDistanceText(double distance);
// One of eight direction words: 22.5 is "northeast", 350 is "north".
std::string_view hvCompassWord(double bearingDeg);

struct HvReportComposition {
  std::optional<double> magnitude;
  bool measured = false;
  std::optional<bool> onGround;
  bool damageSeen = false;
  std::string text;
  std::vector<std::string> blockers;
};

HvReportComposition composeReport(const HvAnswers& answers, HvEventType type);

struct HvNarrativeFacts {
  bool clock24 = false;
  std::optional<HvLatLng> eventPoint;
  bool hasPhoto = false;
  bool metric = false;
  tk::TimePoint now{};
  std::optional<std::string> observerName;
  tk::TimePoint occurredAt{};
  std::optional<std::string> relayOrgName;
  std::optional<HvLatLng> spotterPoint;
  std::optional<HvEventType> type;
};

// The review's paragraph; the dates and clock times are read in `zone`.
class HvTimeZone;
std::string composeNarrative(const HvAnswers& answers, const HvNarrativeFacts& facts, const HvTimeZone& zone);

}  // namespace hv
