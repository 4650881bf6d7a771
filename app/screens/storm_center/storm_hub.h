#pragma once
// The storm center hub's rows: which products show, their status lines, and which are active
// (something there affects the user's places), active rows first.
#include <optional>
#include <string>
#include <vector>

#include "app/state/storms/storm_center_data.h"
#include "app/widgets/destination.h"

namespace hv {

// The radius, in miles, within which the data keeps cells and reports near a place.
inline constexpr int kStormNearMiles = 50;

struct StormHubEntry {
  StormSection section;
  unsigned icon = 0;
  std::string title;
  std::optional<std::string> status;
  std::string source;
  bool active = false;
};

std::string stormCellsStatus(const StormCenterData& data);
std::string stormLsrStatus(const StormCenterData& data);
std::string stormSpcStatus(const StormCenterData& data);
bool stormCellsActive(const StormCenterData& data);
bool stormTropicalActive(const StormCenterData& data);
bool stormWinterActive(const StormCenterData& data);
bool stormSpcActive(const StormCenterData& data);
// Whether an outlook status names a day 1 risk of level 2 of 5 or higher ("Slight (2 of 5)").
bool spcLevelActive(const std::optional<std::string>& status);
// A near cell that will affect its place: inside its alert radius, or with a reach time.
bool willAffect(const StormNearCell& cell);

// The rows shown, active ones first, each group in the hub's own order.
std::vector<StormHubEntry> stormHubEntries(const StormCenterData& data);

}  // namespace hv
