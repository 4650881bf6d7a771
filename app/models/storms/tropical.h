#pragma once
// Tropical systems: the storm list, the formation outlook, the threat to a place, a system's
// detail (forecast and past track, cone, watches and warnings, advisory links) and the model
// guidance, read leniently, with the texts and the track thinning the pages use.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "app/models/storms/colour.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct TropicalOutlookArea {
  std::optional<std::string> basin;
  std::optional<int> chance2Day, chance7Day;
  std::optional<std::string> category;  // lower case
};

struct TropicalOutlook {
  std::optional<tk::TimePoint> issuedAt;
  std::vector<TropicalOutlookArea> areas;
  static TropicalOutlook fromJson(const nlohmann::json& object);
};

struct TropicalStorm {
  std::string id, name;
  std::string code;  // upper case, may be empty
  std::optional<std::string> advisory;
  std::optional<tk::TimePoint> issuedAt;
  std::optional<HvLatLng> position;
  std::optional<double> maxWindMph, gustsMph, minPressureMb, movementDirDeg, movementMph;
  std::optional<std::string> headline;

  static std::optional<TropicalStorm> fromJson(const nlohmann::json& object);
  std::string kind() const;
  std::string title() const { return kind() + " " + name; }
  std::optional<int> category() const;
};

struct TropicalForPlace {
  std::string stormId;
  std::optional<std::string> name;
  std::optional<double> closestApproachMi;
  std::optional<tk::TimePoint> closestApproachAt;
  std::optional<int> tsWindProbPct, hurricaneWindProbPct;
  std::optional<tk::TimePoint> earliestTsWindAt;
  bool inWatchOrWarning = false;
  bool inCone = false;
  static std::optional<TropicalForPlace> fromJson(const nlohmann::json& object);
};

struct TropicalTrackPoint {
  HvLatLng position;
  std::optional<tk::TimePoint> at;
  std::optional<double> maxWindMph;
  std::optional<std::string> classification;
  static std::optional<TropicalTrackPoint> fromJson(const nlohmann::json& object);
};

struct TropicalShape {
  std::vector<std::vector<HvLatLng>> polygons;  // outer rings of 3 points or more
  std::vector<std::vector<HvLatLng>> lines;     // 2 points or more
  std::optional<std::string> label;
};

// Only an http or https address: the URL launcher opens it, nothing else ever does.
struct TropicalLink {
  std::string label, uri;
};

struct TropicalStormDetail {
  TropicalStorm storm;
  std::vector<TropicalTrackPoint> forecast;
  std::vector<HvLatLng> past;
  std::vector<TropicalTrackPoint> pastPoints;
  std::vector<TropicalShape> cone, watchesWarnings;
  std::vector<TropicalLink> links;
  // A member that must be an array but is another non-null value throws HvFormatError.
  static std::optional<TropicalStormDetail> fromJson(const nlohmann::json& object);
};

struct TropicalModelTrack {
  std::string id, label;
  std::vector<HvLatLng> points;
  static std::optional<TropicalModelTrack> fromJson(const nlohmann::json& object);
};

struct TropicalModels {
  std::optional<tk::TimePoint> cycle;
  std::vector<TropicalModelTrack> tracks;
  static TropicalModels fromJson(const nlohmann::json& object);
};

double tropicalLon(double longitude);
std::vector<HvLatLng> tropicalRing(const nlohmann::json& value);
TropicalShape tropicalGeometry(const nlohmann::json& value, std::optional<std::string> label = std::nullopt);
std::vector<TropicalShape> tropicalShapes(const nlohmann::json& value);
std::vector<TropicalLink> tropicalLinks(const nlohmann::json& value);
std::string tropicalSymbolCode(std::optional<std::string> code, std::optional<double> maxWindMph);
// The fill of a symbol code (exact match; any other code grey) and the ink written on it: dark
// when the fill's relative luminance is above 0.35, else white.
HvRgba tropicalCodeColor(const std::string& code);
HvRgba tropicalCodeInk(const std::string& code);
double relativeLuminance(const HvRgba& c);
std::optional<std::string> tropicalMeaning(const std::optional<TropicalForPlace>& entry, const std::string& placeName);
std::string tropicalMiles(double miles);
// "the Atlantic", "the eastern Pacific", "the central Pacific", "the basin"; others upper-cased.
std::string tropicalBasinName(const std::optional<std::string>& basin);
// One line of a system: category, wind and distance from the place, else its headline or kind.
std::string tropicalStormLine(const TropicalStorm& storm, std::optional<HvLatLng> place,
                              const std::optional<std::string>& placeName);
// "70% chance of formation in 7 days, 20% in 2 days (low)."
std::string tropicalFormation(const TropicalOutlookArea& area);
// "Tue 4:05 PM" in the local zone.
std::string tropicalWhen(tk::TimePoint time);

// A thinned copy of a track for the map: points at least minDegrees apart, always the last.
template <class T>
std::vector<T> tropicalThin(const std::vector<T>& items, const std::function<HvLatLng(const T&)>& pointOf,
                            double minDegrees, std::optional<HvLatLng> from = std::nullopt);
double tropicalDegrees(HvLatLng a, HvLatLng b);

template <class T>
std::vector<T> tropicalThin(const std::vector<T>& items, const std::function<HvLatLng(const T&)>& pointOf,
                            double minDegrees, std::optional<HvLatLng> from) {
  std::vector<T> out;
  std::optional<HvLatLng> previous = from;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const HvLatLng p = pointOf(items[i]);
    const bool far = !previous || tropicalDegrees(*previous, p) >= minDegrees;
    if (i + 1 == items.size()) {
      if (!far && !out.empty() && tropicalDegrees(pointOf(out.back()), p) < minDegrees) out.pop_back();
      out.push_back(items[i]);
    } else if (far) {
      out.push_back(items[i]);
      previous = p;
    }
  }
  return out;
}

}  // namespace hv
