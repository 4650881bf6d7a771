/*
 * Turns the storm data into the hub's rows. stormHubEntries joins each row's status line with a
 * flag for whether it is active, then moves the active rows to the front. Everything is computed
 * afresh from the data passed in and nothing is stored, so callers must ask again after each
 * change.
 */
#include "app/screens/storm_center/storm_hub.h"

#include <algorithm>

#include "app/models/icon_glyphs.h"

namespace hv {

namespace {

std::string within() { return " within " + std::to_string(kStormNearMiles) + " mi"; }

}  // namespace

bool willAffect(const StormNearCell& cell) { return cell.inside || cell.reach.has_value(); }

// The checks go from what blocks an answer to the answer itself: a failed or stale feed is
// reported before the count, so an empty list reads "No cells" only when the feed is current.
std::string stormCellsStatus(const StormCenterData& d) {
  if (d.places.empty()) return "Save a place to see cells near it";
  if (!d.cellsLoaded) return "Checking now";
  if (d.cellsFailed) return "Storm cell service unreachable";
  if (d.cellsStale()) return "The storm cell feed is behind";
  if (d.cells.empty()) return "No cells" + within();
  const auto affecting = std::count_if(d.cells.begin(), d.cells.end(), willAffect);
  // With 3 cells of which 1 will affect a place: "1 will affect you · 3 within 50 mi".
  if (affecting > 0) return std::to_string(affecting) + " will affect you · " + std::to_string(d.cells.size()) + within();
  return std::to_string(d.cells.size()) + (d.cells.size() == 1 ? " cell" : " cells") + within();
}

std::string stormLsrStatus(const StormCenterData& d) {
  if (d.places.empty()) return "Save a place to see reports near it";
  if (!d.lsrLoaded) return "Checking now";
  if (d.lsrFailed) return "Storm report service unreachable";
  if (d.lsr.empty()) return "No reports" + within();
  return std::to_string(d.lsr.size()) + (d.lsr.size() == 1 ? " report" : " reports") + within();
}

std::string stormSpcStatus(const StormCenterData& d) {
  if (!d.catalogLoaded) return "Checking now";
  if (d.catalogFailed) return "Outlook service unreachable";
  if (d.catalog.empty()) return "No outlooks published right now";
  return d.spcStatus().value_or("Days 1 to 3");
}

bool stormCellsActive(const StormCenterData& d) {
  return d.cellsLoaded && !d.cellsFailed && std::any_of(d.cells.begin(), d.cells.end(), willAffect);
}

// One place in a cone, or under a watch or warning, is enough.
bool stormTropicalActive(const StormCenterData& d) {
  return std::any_of(d.forPlace.begin(), d.forPlace.end(),
                     [](const TropicalForPlace& t) { return t.inCone || t.inWatchOrWarning; });
}

bool stormWinterActive(const StormCenterData& d) {
  return d.primary && d.winterAt && d.winterAt->headlineAt(d.primary->name).has_value();
}

bool stormSpcActive(const StormCenterData& d) { return spcLevelActive(d.spcStatus()); }

bool spcLevelActive(const std::optional<std::string>& s) {
  // "(N of 5)" with N from 2 to 5.
  if (!s) return false;
  for (auto at = s->find(" of 5)"); at != std::string::npos; at = s->find(" of 5)", at + 1)) {
    // In "Slight (2 of 5)" the match is at 9, so the digit is at 8 and the bracket at 7. The bound
    // on at keeps the unsigned subtraction from wrapping.
    if (at >= 2 && (*s)[at - 2] == '(' && (*s)[at - 1] >= '2' && (*s)[at - 1] <= '5') return true;
  }
  return false;
}

std::vector<StormHubEntry> stormHubEntries(const StormCenterData& d) {
  std::vector<StormHubEntry> rows;
  rows.push_back({StormSection::hvasa, glyph::stormCell, "Storm cells near you", stormCellsStatus(d), "Tracked by Halvane from radar",
                  stormCellsActive(d)});
  if (d.tropicalStorms) {
    rows.push_back({StormSection::tropical, glyph::hurricane, "Hurricanes", d.tropicalStatus(), "From the National Hurricane Center",
                    stormTropicalActive(d)});
  }
  if (d.primary && d.winterAt) {
    rows.push_back({StormSection::winter, glyph::snowflake, "Winter weather", d.winterStatus(), "From NOAA's Weather Prediction Center",
                    stormWinterActive(d)});
  }
  // The flag is fixed at false, so this row stays below any active one.
  rows.push_back({StormSection::lsr, glyph::megaphone, "Storm reports near you", stormLsrStatus(d),
                  "What people saw in the last 24 hours, from the National Weather Service", false});
  rows.push_back({StormSection::spc, glyph::trendUp, "Severe weather outlook", stormSpcStatus(d),
                  "From NOAA's Storm Prediction Center, next 3 days", stormSpcActive(d)});
  // Stable, so each group keeps the order above: with hurricanes and the outlook active, the rows
  // are hurricanes, outlook, cells, winter, reports.
  std::stable_partition(rows.begin(), rows.end(), [](const StormHubEntry& e) { return e.active; });
  return rows;
}

}  // namespace hv
