#pragma once
// The report wizard's texts that need no window: relative ages, the summary lines of the answers
// so far, the refreshed shell's eyebrow and button label, the classic subtitle and hints. All are
// pure functions of the wizard's current answers (and a clock where an age is shown).
#include <optional>
#include <string>

#include "toolkit/runtime/clock.h"

namespace hv {

// "just now" under a minute, "5 min ago", "1 h ago", "2 h 15 min ago". Negative ages read as 0.
std::string hvReportAgo(tk::Duration age);

}  // namespace hv
