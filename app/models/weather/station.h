#pragma once
// Surface stations and buoys on the map, one "/stations" page of them, and the small helpers the
// station card and layer share with other cards.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"

namespace hv {

struct HvStation {
  std::string stationId;  // such as a network prefix, a colon and a code
  HvLatLng position;
  std::optional<std::string> source, network, name;
  std::optional<std::int64_t> ageSeconds;
  std::optional<double> temperature, dewpoint, relativeHumidity, windDirection, windSpeed, windGust,
      pressureSeaLevel, precip1h, waterTemperature, waveHeight;
  std::optional<std::string> raw;

  // Throws HvFormatError for a mistyped text or age.
  static HvStation fromJson(const nlohmann::json& obj);
  std::string shortId() const;
  std::string label() const;
};

struct HvStationsPage {
  std::vector<HvStation> stations;
  bool truncated = false;
  std::string unit = "C";
  std::string label = "°";
  std::optional<std::string> windSpeedUnit, pressureUnit;

  // Throws HvFormatError where a member has the wrong type.
  static HvStationsPage fromJson(const nlohmann::json& reply);
};

// (The 16-point compass name, stationCardinal, is the storm models' own.)
// "now", "<m>m", "<h>h", "<d>d"; empty for none.
std::string stationAge(std::optional<std::int64_t> seconds);
// The temperature ramp's colour as red, green, blue; none for no value or a non-finite one (the
// caller paints those in the look's neutral colour).
std::optional<std::array<int, 3>> stationRampColour(std::optional<double> value, std::string_view unit);

}  // namespace hv
