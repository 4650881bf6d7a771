#pragma once
// One spotter report as the wizard composed it: the body of the filing request, and the form
// the outbox keeps in the preference store. Also the event types' orders and the server's
// findings on a report's notes.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "app/models/spotter/event_type.h"
#include "app/models/spotter/hail_measurement.h"
#include "app/models/spotter_notes/notes_checker.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// The order used wherever no popularity is known.
const std::array<HvEventType, 24>& eventPriorityOrder();
// Tornado first, then the known slugs in their order (each once), then the priority order.
std::vector<HvEventType> eventTypesOrderedBy(const std::vector<std::string>& slugs);

// UTC with "Z", milliseconds, and microseconds when they are not zero.
std::string formatSpotterTime(tk::TimePoint t);
std::optional<tk::TimePoint> parseSpotterTime(std::string_view text);

// A draft waits at most this long: older ones would not be taken.
inline constexpr std::chrono::hours kSpotterDraftLifetime{24};

struct HvDraftPhoto {
  std::string path;
  bool liveCapture = false;
  std::optional<tk::TimePoint> capturedAt;
  std::optional<HvLatLng> point;
  std::optional<double> accuracyM;
  std::optional<double> headingDeg;

  nlohmann::ordered_json toStored() const;
  // None unless an object with a non-empty path; throws HvFormatError for a mistyped value.
  static std::optional<HvDraftPhoto> fromStored(const nlohmann::json& value);
};

// A photo picked for a report or a reply.
struct HvSpotterPhoto {
  std::string path;
  tk::TimePoint capturedAt{};
  std::optional<HvLatLng> point;
  std::optional<double> accuracyM;
  bool liveCapture = false;
};

struct HvSpotterDraft {
  HvEventType eventType = HvEventType::other;
  tk::TimePoint occurredAt{};
  std::string submissionKey;
  std::optional<double> magnitudeValue;
  bool magnitudeMeasured = false;
  std::optional<bool> onGround;
  bool damageObserved = false;
  std::optional<std::int64_t> injuries, fatalities;
  std::optional<std::string> remarks;
  std::optional<HvLatLng> spotterPoint;
  std::optional<double> spotterAccuracyM;
  std::optional<HvLatLng> eventPoint;
  std::optional<double> bearingDeg, distanceKm;
  std::optional<tk::TimePoint> queuedAt;
  std::optional<std::string> photoPath;
  bool photoLiveCapture = false;
  std::optional<tk::TimePoint> photoCapturedAt;
  std::optional<HvLatLng> photoPoint;
  std::optional<double> photoAccuracyM, photoHeadingDeg;
  std::optional<std::string> locationMethod;
  std::optional<std::int64_t> relayOrgId, observerUserId;
  std::optional<std::string> observerName, observerCallsign, observerPhone, observerEmail;
  std::optional<HvHailMeasurement> hailMeasurement;
  std::vector<HvDraftPhoto> extraPhotos;

  // The filing request; `now` stamps device_sent_at, `zone` is the local zone's abbreviation
  // (the desktop's when empty).
  nlohmann::ordered_json toJson(tk::TimePoint now, std::string zone = {}) const;
  nlohmann::ordered_json toStored() const;
  // None when the map does not hold a draft: a missing or unknown type, time or key, or a value
  // of the wrong kind (a number out of the integers' range counts as one). Never throws.
  static std::optional<HvSpotterDraft> fromStored(const nlohmann::json& map);
  HvSpotterDraft copyWith(std::optional<tk::TimePoint> queuedAt) const;
  bool expired(tk::TimePoint now) const;
  const HvHailMeasurement* sendableMeasurement() const;
};

}  // namespace hv
