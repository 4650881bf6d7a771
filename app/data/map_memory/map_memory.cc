#include "app/data/map_memory/map_memory.h"

#include "app/data/settings/shared_preferences.h"
#include "toolkit/runtime/log.h"

namespace hv {

tk::PreferenceStore& MapMemory::store() const { return prefs_ ? *prefs_ : hvSharedPreferences(); }

std::optional<StoredAlertTypes> MapMemory::loadAlertTypes() const {
  auto kinds = store().getStringList(kAlertKinds);
  if (!kinds) return std::nullopt;
  return StoredAlertTypes{store().getStringList(kAlertTypesOff).value_or(std::vector<std::string>{}), std::move(*kinds)};
}

void MapMemory::saveAlertTypes(const std::vector<std::string>& hidden, const std::vector<std::string>& kinds) {
  // Kinds first: they mark the pair as written.
  if (!store().setStringList(kAlertKinds, kinds) || !store().setStringList(kAlertTypesOff, hidden)) {
    tk::log::debug("Map alert filter not saved");
  }
}

}  // namespace hv
