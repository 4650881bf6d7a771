#pragma once
// What to do now, in one line, for a warning in force at one of the user's places.
#include <optional>
#include <string>

#include "app/models/alerts/alert.h"

namespace hv {

// Never empty: the table's action for the event, else the instruction's first sentence, else a
// pointer to the warning.
std::string protectiveAction(const HvAlert& alert);
// The standing line for people inside a tornado, extreme wind or severe thunderstorm warning.
std::optional<std::string> inWarningLine(const HvAlert& alert);
// The first sentence of an instruction, white space collapsed; none when blank.
std::optional<std::string> firstSentence(const std::optional<std::string>& instruction);

}  // namespace hv
