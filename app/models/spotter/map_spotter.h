#pragma once
// Other spotters' reports of the last two hours and their shared positions, as the map draws and
// labels them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "app/models/named_enum.h"
#include "app/models/spotter/event_type.h"
#include "toolkit/runtime/clock.h"

namespace hv {

enum class SpotterBand { low, medium, high };
template <>
struct EnumNames<SpotterBand> {
  static constexpr std::string_view type = "SpotterBand";
  static constexpr std::array<std::string_view, 3> names{"low", "medium", "high"};
};
// 0xRRGGBB of the marker, origin dot and ray; rising confidence runs from grey to blue to green.
std::uint32_t spotterBandColour(SpotterBand band);

enum class SpotterReportState { publicState, restricted, retracted, replaced, notAccepted };
template <>
struct EnumNames<SpotterReportState> {
  static constexpr std::string_view type = "SpotterReportState";
  static constexpr std::array<std::string_view, 5> names{"public", "restricted", "retracted", "replaced",
                                                         "notAccepted"};
};
SpotterReportState spotterReportState(std::string_view status, std::string_view visibility);

std::string spotterEventLabel(std::string_view slug);
std::string_view spotterEventGlyph(std::string_view slug);
// The address again when it is an https URL on the photo host (default port); else none.
std::optional<std::string> trustedSpotterPhoto(const nlohmann::json& value, std::string_view photoOrigin);

struct HvSpotterReport {
  std::string ref;
  std::string eventType;
  tk::TimePoint occurredAt;
  HvLatLng eventPoint, spotterPoint;
  std::string radarState = "pending";
  std::optional<double> magnitudeValue;
  std::optional<std::string> magnitudeUnit, magnitudeMethod;
  std::optional<bool> onGround;
  std::optional<std::string> remarks, observerHandle, observerCallsign, relayOrgName;
  std::optional<double> bearingDeg, distanceKm;
  std::optional<std::int64_t> reporterTrust, plausibility;
  std::vector<HvForecasterRemark> forecasterRemarks;
  HvVetSummary vetSummary;
  std::optional<std::int64_t> photoCount;

  // None when a required value is missing; throws HvFormatError for a mistyped optional text or
  // boolean, which makes the whole reply unreadable.
  static std::optional<HvSpotterReport> fromJson(const nlohmann::json& obj);

  std::string label() const { return spotterEventLabel(eventType); }
  std::string magnitudeText() const;
  std::string headline() const { return label() + magnitudeText(); }
  std::string confidence() const;
  SpotterBand band() const;
  std::string age(tk::TimePoint now) const;
  std::string who() const;
  std::string_view glyph() const { return spotterEventGlyph(eventType); }
  std::optional<std::string> range() const;
};

struct HvSpotterPosition {
  HvLatLng point;
  tk::TimePoint lastSeen;
  std::string handle;
  std::optional<std::string> callsign;
  std::optional<std::string> photoUrl;

  // None when a required value is missing or mistyped; never throws.
  static std::optional<HvSpotterPosition> fromJson(const nlohmann::json& obj, std::string_view photoOrigin);

  std::string who() const;
  std::string initials() const;
  std::string seenText(tk::TimePoint now) const;
};

}  // namespace hv
