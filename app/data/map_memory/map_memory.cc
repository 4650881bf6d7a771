/*
 * Reads and writes the map's last state, a preference key for each value, in the store that
 * store() picks. Loaders return nothing for an absent value, and the camera, outlook, rainfall and
 * wind loaders also for one that fails its check. Savers check nothing and only log a refused
 * write. Where several keys form one state, their write order decides what a later load finds
 * after a failure.
 */
#include "app/data/map_memory/map_memory.h"

#include <cmath>

#include "app/data/settings/shared_preferences.h"
#include "app/models/storms/outlook.h"
#include "toolkit/runtime/log.h"

namespace hv {

// Chosen on each call, so the shared store is not asked for before the first load or save.
tk::PreferenceStore& MapMemory::store() const { return prefs_ ? *prefs_ : hvSharedPreferences(); }

bool MapMemory::validView(double lat, double lon, double zoom) {
  // Written so that NaN fails every comparison.
  return std::fabs(lat) <= 90 && std::fabs(lon) <= 180 && zoom >= 2 && zoom <= 19;
}

std::optional<std::vector<std::string>> MapMemory::loadLayers() const { return store().getStringList(kLayers); }

std::optional<StoredView> MapMemory::loadView() const {
  auto lat = store().getDouble(kLat), lon = store().getDouble(kLon), zoom = store().getDouble(kZoom);
  // Presence is tested before the values are dereferenced. A latitude of 91 discards the longitude
  // and zoom with it.
  if (!lat || !lon || !zoom || !validView(*lat, *lon, *zoom)) return std::nullopt;
  return StoredView{{*lat, *lon}, *zoom};
}

std::optional<std::string> MapMemory::loadOutlook() const {
  auto v = store().getString(kOutlook);
  return v && outlookProductValid(*v) ? v : std::nullopt;
}

std::optional<std::string> MapMemory::loadRainWindow() const {
  auto v = store().getString(kRain);
  return v && validRainWindow(*v) ? v : std::nullopt;
}

StoredWind MapMemory::loadWind() const {
  StoredWind out;
  // The two keys are read apart: an unknown style name leaves only the style empty.
  if (auto s = store().getString(kWindStyle)) out.style = enumByName<WindStyle>(*s);
  if (auto s = store().getString(kWindBarbs)) out.source = enumByName<BarbSource>(*s);
  return out;
}

std::optional<StoredAlertTypes> MapMemory::loadAlertTypes() const {
  auto kinds = store().getStringList(kAlertKinds);
  if (!kinds) return std::nullopt;
  return StoredAlertTypes{store().getStringList(kAlertTypesOff).value_or(std::vector<std::string>{}), std::move(*kinds)};
}

void MapMemory::saveLayers(const std::vector<std::string>& layers) {
  if (!store().setStringList(kLayers, layers)) tk::log::debug("Map layers not saved");
}

// The chain stops at the first refused write, so a refused latitude leaves the zoom unwritten.
void MapMemory::saveView(HvLatLng center, double zoom) {
  // In this order: a reader that finds the zoom finds the centre written before it.
  if (!store().setDouble(kLat, center.latitude) || !store().setDouble(kLon, center.longitude) ||
      !store().setDouble(kZoom, zoom)) {
    tk::log::debug("Map view not saved");
  }
}

void MapMemory::saveOutlook(const std::string& product) {
  if (!store().setString(kOutlook, product)) tk::log::debug("Map outlook not saved");
}

void MapMemory::saveRainWindow(const std::string& window) {
  if (!store().setString(kRain, window)) tk::log::debug("Map rainfall window not saved");
}

void MapMemory::saveWind(WindStyle style, BarbSource source) {
  if (!store().setString(kWindStyle, std::string(enumName(style))) ||
      !store().setString(kWindBarbs, std::string(enumName(source)))) {
    tk::log::debug("Map wind choice not saved");
  }
}

// If only the hidden list is refused on a first save, loadAlertTypes finds the kinds and takes
// nothing as hidden.
void MapMemory::saveAlertTypes(const std::vector<std::string>& hidden, const std::vector<std::string>& kinds) {
  // Kinds first: they mark the pair as written.
  if (!store().setStringList(kAlertKinds, kinds) || !store().setStringList(kAlertTypesOff, hidden)) {
    tk::log::debug("Map alert filter not saved");
  }
}

}  // namespace hv
