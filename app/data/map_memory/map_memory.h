#pragma once
// The remembered map state in the preference store: the layers that were on, the camera, the
// outlook product, the rainfall window, how wind is drawn and the alert filter of the live map.
// Every read validates what it finds, so a damaged or foreign value never reaches the map.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/models/geo.h"
#include "app/models/named_enum.h"
#include "toolkit/platform/preference_store.h"

namespace hv {

// How the wind layer is drawn, and where its barbs come from.
enum class WindStyle { flow, barbs };
enum class BarbSource { stations, grid };

template <>
struct EnumNames<WindStyle> {
  static constexpr std::string_view type = "WindStyle";
  static constexpr std::array<std::string_view, 2> names{"flow", "barbs"};
};
template <>
struct EnumNames<BarbSource> {
  static constexpr std::string_view type = "BarbSource";
  static constexpr std::array<std::string_view, 2> names{"stations", "grid"};
};

struct StoredAlertTypes {
  std::vector<std::string> hidden;  // hazard keys
  std::vector<std::string> kinds;   // alert kind names
};

struct StoredView {
  HvLatLng center;
  double zoom = 0;
};

struct StoredWind {
  std::optional<WindStyle> style;
  std::optional<BarbSource> source;
};

class MapMemory {
 public:
  static constexpr const char* kLayers = "hv.map.layers";
  static constexpr const char* kLat = "hv.map.lat";
  static constexpr const char* kLon = "hv.map.lon";
  static constexpr const char* kZoom = "hv.map.zoom";
  static constexpr const char* kOutlook = "hv.map.outlook";
  static constexpr const char* kRain = "hv.map.rain";
  static constexpr const char* kWindStyle = "hv.map.wind.style";
  static constexpr const char* kWindBarbs = "hv.map.wind.barbs";
  static constexpr const char* kAlertKinds = "hv.map.alertKinds";
  static constexpr const char* kAlertTypesOff = "hv.map.alertTypesOff";

  // No store: the shared one of the process.
  explicit MapMemory(tk::PreferenceStore* prefs = nullptr) : prefs_(prefs) {}

  std::optional<std::vector<std::string>> loadLayers() const;
  // Only all three keys together, each inside its bounds (inclusive); NaN is outside every bound.
  std::optional<StoredView> loadView() const;
  std::optional<std::string> loadOutlook() const;
  std::optional<std::string> loadRainWindow() const;
  StoredWind loadWind() const;
  // None until the kinds were ever written; a missing hidden list reads as empty.
  std::optional<StoredAlertTypes> loadAlertTypes() const;

  void saveLayers(const std::vector<std::string>& layers);
  void saveView(HvLatLng center, double zoom);
  void saveOutlook(const std::string& product);
  void saveRainWindow(const std::string& window);
  void saveWind(WindStyle style, BarbSource source);
  void saveAlertTypes(const std::vector<std::string>& hidden, const std::vector<std::string>& kinds);

  static bool validRainWindow(std::string_view window) { return window == "rain_1h" || window == "rain_24h"; }
  static bool validView(double lat, double lon, double zoom);

 private:
  tk::PreferenceStore& store() const;
  tk::PreferenceStore* prefs_;
};

}  // namespace hv
