/*
 * Turns the alerts console's counts, scope and feed state into the short lines the alerts layouts
 * print, and finds the alerts that share a place with an open one. Nothing is stored here: the
 * console is read afresh on each call, so a caller has to ask again once the console has changed.
 * The banner title functions take plain numbers instead, so their caller brings the warning count
 * and, for one of them, the tornado flag.
 */
#include "app/widgets/screen_frame.h"
#include "app/screens/alerts/alerts_texts.h"

#include <algorithm>

#include "app/models/alerts/alert_tone.h"
#include "app/models/alerts/list_clock.h"

namespace hv {

bool alertsWide(int width, int height) { return isWideWindow(width, height); }

std::string alertsSubline(const AlertsConsole& c, bool classic) {
  const auto watching = c.watching();
  if (watching.empty()) return "No places watched";
  const int n = c.countForKind(std::nullopt);
  const int w = c.warningCount();
  std::string s = std::to_string(n) + " in effect \u00b7 " + std::to_string(w) + " warning" + (w == 1 ? "" : "s") +
                  " \u00b7 ";
  if (!c.scope()) return s + (classic ? "all locations" : "all places");
  for (const auto& p : watching) {
    if (p.id == *c.scope()) return s + p.chipLabel();
  }
  return s;
}

std::string alertsFootNote(const AlertsConsole& c, AlertsFoot form) {
  // A stale feed outranks the rest: the expiry note and the update time are both left out while it
  // lasts.
  if (c.stale()) {
    return form == AlertsFoot::refreshed
               ? "The alert feed stopped answering. This list is the last set that reached the device."
               : "The alert feed stopped answering; this list is the last set that reached the device.";
  }
  if (form == AlertsFoot::refreshed) return "Expired alerts stay listed for an hour, this session only.";
  std::string s = "Expired products stay listed for an hour, this session only.";
  // The time is added in the classic desktop form alone, and only once there is an update time to
  // print.
  if (form == AlertsFoot::classicDesktop && c.updatedAt()) s += " Updated " + clockZ(c.updatedAt()) + ".";
  return s;
}

// Example: the selected alert has id 7 and covers places 1 and 2. From 7, 9 (covers 2), 9 again
// and 11 (covers 3) the result is 9 alone. Entries keep the order of `all`, so of a repeated alert
// the first matching copy is the one kept.
std::vector<ScopedAlert> alertsAlsoActiveScoped(const std::vector<ScopedAlert>& all, const ScopedAlert& selected) {
  std::set<std::int64_t> ids;
  if (selected.covering) ids = *selected.covering;
  if (const auto id = selected.placeId()) ids.insert(*id);
  std::vector<ScopedAlert> out;
  if (ids.empty()) return out;
  std::set<std::int64_t> seen;
  for (const auto& s : all) {
    if (s.alert.id == selected.alert.id || seen.count(s.alert.id)) continue;
    if (std::any_of(ids.begin(), ids.end(), [&](std::int64_t id) { return s.covers(id); })) {
      seen.insert(s.alert.id);
      out.push_back(s);
    }
  }
  return out;
}

std::vector<HvAlert> alertsOf(const std::vector<ScopedAlert>& list) {
  std::vector<HvAlert> out;
  out.reserve(list.size());
  for (const auto& s : list) out.push_back(s.alert);
  return out;
}

void alertsOpenAlso(const AlertsConsole& c, const HvAlert& a, const std::function<void(const ScopedAlert&)>& open) {
  for (const auto& s : c.all()) {
    // Returning here ends the walk, so the list is not stepped through any further after `open`
    // has run.
    if (s.alert.id == a.id) return open(s);
  }
}

bool alertsScopeHasTornado(const AlertsConsole& c) {
  const auto scope = c.scope();
  return std::any_of(c.current().begin(), c.current().end(), [&](const ScopedAlert& s) {
    return (!scope || s.covers(*scope)) && alertToneOf(s.alert) == AlertTone::tornado;
  });
}

std::string alertsBannerTitle(int warnings, bool tornado) {
  if (tornado) {
    // `warnings` includes the tornado warning itself, so 3 gives "Tornado warning and 2 more". At
    // 1 or 0 the tail is dropped rather than reading "0 more" or "-1 more".
    if (warnings <= 1) return "Tornado warning for your places";
    return "Tornado warning and " + std::to_string(warnings - 1) + " more for your places";
  }
  return std::to_string(warnings) + " active warning" + (warnings == 1 ? "" : "s") + " for your places";
}

std::string alertsBannerBody(bool tornado) {
  return tornado ? "If you are in the warned area, go to your safe place now. Open it for details."
                 : "Happening now or about to. Open one for what the NWS says to do.";
}

std::string classicBannerTitle(int warnings) {
  return std::to_string(warnings) + " active warning" + (warnings == 1 ? "" : "s") + " for your places";
}

}  // namespace hv
