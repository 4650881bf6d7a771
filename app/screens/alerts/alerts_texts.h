#pragma once
// What the alerts layouts say about the console: the summary line, the foot notes, the warning
// banner's lines and which other alerts share a place with the selected one. Both looks read them.
#include <functional>
#include <string>
#include <vector>

#include "app/state/alerts/alerts_console.h"

namespace hv {

// Wide from 900 by 600 on, both bounds included.
bool alertsWide(int width, int height);

// "1 in effect · 1 warning · all places"; the classic look says "all locations".
std::string alertsSubline(const AlertsConsole& c, bool classic);

enum class AlertsFoot { classicDesktop, classicPhone, refreshed };
std::string alertsFootNote(const AlertsConsole& c, AlertsFoot form);

// The other alerts in force that cover a place of the selected one (its covered ids and the
// place it was found for), ranked, each once.
// `all`: the console's alerts in force, ranked.
std::vector<ScopedAlert> alertsAlsoActiveScoped(const std::vector<ScopedAlert>& all, const ScopedAlert& selected);
std::vector<HvAlert> alertsOf(const std::vector<ScopedAlert>& list);
// Opens the first alert in force with the id of `a` through `open`; nothing when it has gone.
void alertsOpenAlso(const AlertsConsole& c, const HvAlert& a, const std::function<void(const ScopedAlert&)>& open);

// Whether any alert of the scope is a tornado warning.
bool alertsScopeHasTornado(const AlertsConsole& c);
std::string alertsBannerTitle(int warnings, bool tornado);
std::string alertsBannerBody(bool tornado);
// The classic phone banner: "1 active warning for your places".
std::string classicBannerTitle(int warnings);

}  // namespace hv
