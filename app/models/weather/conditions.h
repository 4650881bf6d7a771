#pragma once
// Current conditions at a point from the "/weather" reply, with every text the place cards, the
// tray and the conditions screen take from them, and the feels-like temperature.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "toolkit/runtime/clock.h"

namespace hv {

struct HvObservingStation {
  std::string stationId;
  std::optional<std::string> name;
  std::int64_t distanceM = 0;

  // Throws HvFormatError for a mistyped member.
  static HvObservingStation fromJson(const nlohmann::json& obj);
  std::string label() const;
};

struct HvConditions {
  std::optional<double> temperature, dewpoint, windSpeed, windGust, relativeHumidity, pressure;
  std::optional<std::string> windDirectionCardinal, sky, icon;
  std::optional<tk::TimePoint> observedAt;
  std::optional<HvObservingStation> station;
  std::map<std::string, std::string> unitLabels;  // field name -> label

  // None when "current" is not an object; throws HvFormatError for a mistyped member, which
  // rejects the whole reply.
  static std::optional<HvConditions> fromWeather(const nlohmann::json& reply);

  // A reading worth showing: a temperature, or at least a wind speed.
  bool usable() const { return temperature || windSpeed; }

  std::optional<std::string> temperatureShort() const;
  std::optional<std::string> dewpointShort() const;
  std::optional<std::string> temperatureLong() const;
  std::optional<std::string> windLine() const;
  std::optional<std::string> windLineLong() const;
  std::optional<double> feelsLike() const;
  bool feelsDifferent() const;
  std::optional<std::string> feelsLikeShort() const;
  std::optional<std::chrono::seconds> ageAt(tk::TimePoint now) const;
  bool staleAt(tk::TimePoint now) const;

 private:
  std::optional<std::string> shortText(std::optional<double> value, const std::string& field) const;
  std::optional<std::string> labelOf(const std::string& field) const;
};

}  // namespace hv
