#pragma once
// Storm cells and the shapes around them (cones, tracks, couplets) as one scan of the backend's
// storm feed, with the presentation rules every view of a cell shares.
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "app/models/storms/colour.h"
#include "app/models/settings/settings_values.h"
#include "toolkit/runtime/clock.h"

namespace hv {

using HvTime = tk::TimePoint;

struct HvStormCell {
  std::int64_t stormId = -1;
  std::vector<HvLatLng> outline;
  HvLatLng position;
  std::optional<double> probTor, probSevere, probHail, probWind, peakProbTor, peakProbSevere;
  std::optional<double> speedKmh, coneSpeedKmh, bearingDeg;
  bool alerted = false;
  std::optional<std::string> tierName;
  std::optional<HvTime> validTime, firstSeen;

  // Throws HvFormatError for a mistyped strict member.
  static HvStormCell fromFeature(const nlohmann::json& feature);
  HvRgba color() const;
};

struct HvForecastTick {
  HvLatLng position;
  static std::optional<HvForecastTick> fromJson(const nlohmann::json& object);
};

struct HvStormShape {
  std::int64_t stormId = -1;
  std::vector<HvLatLng> points;
  std::optional<double> probTor;
  bool alerted = false;
  std::vector<HvForecastTick> ticks;
  std::vector<std::int64_t> jumps;
  std::vector<std::optional<HvTime>> times;

  static HvStormShape fromFeature(const nlohmann::json& feature);
  // The line split where it jumps; always at least one run.
  std::vector<std::vector<HvLatLng>> runs() const;
};

struct HvServerCouplet {
  std::int64_t coupletId = -1;
  HvLatLng position;
  std::optional<std::int64_t> stormId;
  std::optional<std::string> state;
  std::optional<double> shear, peakShear, diameterKm, vrotMs;
  std::optional<bool> stacked, debrisConfirmed;
  std::optional<double> speedKmh, bearingDeg;
  bool alerted = false;
  std::optional<std::string> tierName;
  std::optional<std::int64_t> scanCount;
  std::optional<HvTime> firstSeen, lastSeen;
  std::optional<double> probTor;

  // None when the feature gives no position.
  static std::optional<HvServerCouplet> fromFeature(const nlohmann::json& feature);
};

struct HvStormScan {
  std::vector<HvStormCell> cells;
  std::vector<HvStormShape> cones, turnCones, tracks, forecastTracks, coupletShapes;
  std::vector<HvServerCouplet> serverCouplets;
  std::vector<HvStormShape> coupletTracks, coupletForecasts;
  std::optional<double> feedAgeSeconds;
  std::optional<HvTime> feedValidTime;

  // Throws HvFormatError when a strictly typed member has another type.
  static HvStormScan fromJson(const nlohmann::json& object);
};

struct HvStormHistoryPoint {
  HvTime validTime;
  std::optional<double> probTor, probSevere, probHail, probWind;
  static std::optional<HvStormHistoryPoint> fromJson(const nlohmann::json& object);
};

// A storm cell's last hour: the track points binned into thirty 2-minute slots, oldest first;
// points older than an hour, in the future or without the kind's value are skipped, and a slot
// keeps its largest value. Kinds other than Tornado, Severe and Wind read hail.
inline constexpr int kHistoryBins = 30;
using HistoryBins = std::array<std::optional<double>, kHistoryBins>;
HistoryBins binHistory(const std::vector<HvStormHistoryPoint>& points, std::string_view kind, tk::TimePoint now);

HvRgba torColor(std::optional<double> probability);
// A cell's probability as every view prints it: whole percent, halves away from zero, and never
// above 100 or below 0 whatever the feed sends (101 reads "100%").
long stormWholePercent(double probability);
std::string stormPercent(double probability);
HvRgba severeCasingOn(HvRgba colour);
std::optional<std::string> stormMotionLabel(const HvStormCell& cell, HvUnitSystem units, bool compact = false);
std::string stormScanAge(std::optional<double> seconds);
// The 16-point compass name of a bearing; empty without one.
std::string stationCardinal(std::optional<double> bearing);

// Shared by the product readers: a JSON number as a real, anything else none.
std::optional<double> looseNumber(const nlohmann::json& object, const char* key);
// A text read as an instant by the one shared rule, anything else none.
std::optional<HvTime> looseInstant(const nlohmann::json* value);

}  // namespace hv
