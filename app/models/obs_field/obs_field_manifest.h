#pragma once
// The observation-field manifest: which gridded fields the backend publishes for the current
// cycle, how each is coloured, where its tiles and the wind grid lie, and the legend texts of
// their values in the reader's units.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace hv {

using ObsBounds = std::array<double, 4>;  // west, south, east, north
inline constexpr ObsBounds kObsFieldDefaultBounds = {-180, 18.5, -65, 72};

struct WindFieldInfo {
  std::string path = "wind.json";
  std::int64_t stations = 0;
  double maxSpeed = 0;

  // None unless "nx" and "ny" both exceed 1; a mistyped number throws HvFormatError.
  static std::optional<WindFieldInfo> fromJson(const nlohmann::json& value);
  // The file name as the backend may name it: anything else becomes "wind.json".
  static bool safePath(std::string_view path);
};

struct ObsFieldEntry {
  std::string name, label, unit;
  double opacity = 0.5;
  std::int64_t stations = 0;
  std::vector<std::pair<double, std::uint32_t>> stops;  // value, ARGB
  std::optional<double> min, max;

  static std::optional<ObsFieldEntry> fromJson(const std::string& name, const nlohmann::json& value);
  // Converted for the reader; each unit may be none.
  ObsFieldEntry inUnit(const std::optional<std::string>& temperature, const std::optional<std::string>& pressure,
                       const std::optional<std::string>& speed) const;
};

struct ObsFieldUnderlay {
  int minZoom = 3, maxNativeZoom = 5;
  ObsBounds bounds{};
  static std::optional<ObsFieldUnderlay> fromJson(const nlohmann::json& value);
};

struct ObsFieldManifest {
  std::string cycle;
  std::optional<std::chrono::sys_time<std::chrono::milliseconds>> generatedAt;
  int minZoom = 3, maxNativeZoom = 7;
  ObsBounds bounds = kObsFieldDefaultBounds;
  std::vector<ObsFieldEntry> fields;  // in the reply's order
  std::optional<WindFieldInfo> wind;
  std::optional<ObsFieldUnderlay> underlay;

  const ObsFieldEntry* field(std::string_view name) const;
  // None when the reply is not a manifest; a mistyped number throws HvFormatError.
  static std::optional<ObsFieldManifest> fromJson(const nlohmann::json& value);
  // The reply's text: as fromJson, with the fields in the reply's order (a decoded object keeps
  // its members sorted). None for text that is not JSON.
  static std::optional<ObsFieldManifest> fromText(std::string_view text);
};

// Tile address templates under the backend's base address; the field name is one encoded path
// segment. {t} is filled by obsFieldTileAddress, which encodes the cycle.
std::string obsFieldTileUrl(std::string_view base, std::string_view field);
std::string obsFieldUnderlayTileUrl(std::string_view base, std::string_view field);
std::string obsFieldTileAddress(std::string_view tmpl, int z, int x, int y, std::string_view cycle);

std::string obsFieldValueLabel(double value, std::string_view unit);

}  // namespace hv
