// The words of the console list: footers, notes, the storm half's plan and the rows' texts.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/models/alerts/alert_texts.h"
#include "app/models/alerts/list_clock.h"
#include "app/screens/radar_map/console_list/console_list.h"

namespace hv {

// Tests run from most to least specific: a failure outranks the hover or tap hint, and a feed that
// never delivered is told apart from one that stopped. With the source set to cells, alert
// failures are ignored, since no alert rows are on show to be out of date.
ListFooter listFooter(bool classic, ListSource source, bool hoverHints, bool alertsFailed, bool alertsEverLoaded) {
  const bool alertsShown = source != ListSource::cells;
  if (alertsShown && alertsFailed && !alertsEverLoaded)
    return {classic ? "The alert feed is not answering; no alerts have reached the device yet."
                    : "The alert feed is not answering. No alerts have reached the device yet.",
            true};
  if (alertsShown && alertsFailed)
    return {classic ? "The alert feed stopped answering; this list is the last set that reached the device."
                    : "The alert feed stopped answering. This list is the last set that reached the device.",
            true};
  if (alertsShown) {
    if (hoverHints)
      return {classic ? "Hover a row to highlight it on the map · click for the full CAP message"
                      : "Hover a row to highlight it on the map. Click for the alert."};
    return {classic ? "Tap a row for the full CAP message" : "Tap a row for the alert."};
  }
  if (hoverHints)
    return {classic ? "Hover a cell to highlight it · click for its nowcast, track and cone"
                    : "Hover a cell to highlight it. Click for its nowcast, track and cone."};
  return {classic ? "Tap a cell for its nowcast, track and cone" : "Tap a cell for its nowcast, track and cone."};
}

// The console's own note is used only once alerts have loaded; before that an empty list says
// nothing about what is in view.
std::string alertsEmptyText(const RadarConsole& console) {
  if (console.alertsLoaded()) return console.emptyNote();
  // Before any answer a failed request is no longer loading: it is retried with the next refresh.
  return console.alertsStale() ? "Could not reach the alert feed. Retrying on the next refresh." : "Loading alerts…";
}

std::string stormCutSentence(std::size_t rows, std::size_t cells) {
  return fmt::format("Showing the {} most severe of {} cells in this view. Zoom in for the rest.", rows, cells);
}

// A failed feed yields the failure text alone, with no rows, lead note or cut sentence, so callers
// can test `failure` first.
StormListPlan stormListPlan(const StormFeed& feed, bool flipped) {
  StormListPlan plan;
  if (feed.failed()) {
    plan.failure = kStormServiceDown;
    return plan;
  }
  plan.rows = feed.ranked();
  // Flipping comes after ranking, so it changes the order of the rows and not which cells are
  // among them; the cut sentence holds either way.
  if (flipped) std::reverse(plan.rows.begin(), plan.rows.end());
  // A stale feed gets its note even above existing rows, and emphasised. A feed that is not stale
  // gets one only when there are no rows.
  if (feed.stale()) {
    plan.leadNote = feed.note();
    plan.leadEmphasised = true;
  } else if (plan.rows.empty()) {
    plan.leadNote = feed.note();
  }
  // With 120 ranked rows of 121 cells the sentence appears; with equal counts it stays unset.
  if (plan.rows.size() < feed.count()) plan.cut = stormCutSentence(plan.rows.size(), feed.count());
  return plan;
}

StormRowTexts stormRowTexts(const HvStormCell& cell, tk::TimePoint now, HvUnitSystem units, bool classic) {
  StormRowTexts t;
  t.title = "Storm cell " + std::to_string(cell.stormId);
  std::string motion = "motion not yet fitted";
  // The fallback wording survives in two cases: the cell has no speed, or the label helper returns
  // nothing.
  if (cell.speedKmh) {
    if (auto label = stormMotionLabel(cell, units)) motion = *label;
  }
  t.second = motion;
  if (cell.firstSeen) {
    // Whole minutes, rounded down: 119 seconds gives 1. A first sighting 30 seconds ahead of `now`
    // floors to -1, which the clamp turns into 0.
    const auto minutes = std::max<long>(0, std::chrono::floor<std::chrono::minutes>(now - *cell.firstSeen).count());
    t.second += fmt::format(" · tracked {} min", minutes);
  }
  t.severe = cell.probSevere ? stormPercent(*cell.probSevere) : classic ? "--" : "No data";
  // A tornado chance of zero counts as none, so `below` is just "severe" and `tor` stays empty.
  const bool tornado = cell.probTor && *cell.probTor > 0;
  t.below = tornado ? "severe, " + stormPercent(*cell.probTor) + " tornado" : "severe";
  if (tornado) t.tor = stormPercent(*cell.probTor) + " tor";
  return t;
}

std::string alertRowMeta(const HvAlert& alert, tk::TimePoint now, const AlertClock& clock) {
  std::string out = alertsUntilShort(alert, now, clock);
  // Many feeds name no office: no separator stands for it.
  if (!alert.office.empty()) out += " · " + alert.office;
  // Under a minute old reads "issued just now", the one rule every alert view keeps.
  if (alert.issued) out += " · issued " + agoPhrase(timeAgo(alert.issued, now));
  return out;
}

std::string cellCountText(RadarConsole& console) {
  StormFeed& storms = console.storms();
  // Zero cells gives an empty text, not "0".
  if (!storms.enabled() || storms.count() == 0) return {};
  return std::to_string(storms.count());
}

std::string hazardTypesText(RadarConsole& console, bool classic) {
  const AlertTypeFilter& filter = console.typeFilter();
  if (filter.wide()) return "Choose which alert types to show";
  // Reached only with a narrowed filter. Three hidden alerts add ", 3 hidden here" after the
  // summary; zero adds nothing.
  const int hidden = console.hiddenInView();
  const std::string hiddenPart = hidden >= 1 ? fmt::format(", {} hidden here", hidden) : "";
  if (classic) return filter.summary() + hiddenPart + ". Tap to change.";
  return "Hazard types: " + filter.summary() + hiddenPart;
}

}  // namespace hv
