/*
 * Holds a spotter's report while it is being written, queued and sent. It has two JSON forms: the
 * one for sending leaves out what is unset and derives some values at that moment, while the
 * stored one writes unset fields as null so the draft can be rebuilt by its reader. Both write
 * times through the same formatter, whose text the stored reader parses again. Setting the queued
 * time starts the draft's lifetime and adds the queue times to what is sent.
 */
#include "app/models/spotter/spotter_draft.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/models/json_read.h"
#include "app/models/local_time.h"
#include "app/models/spotter/record_read.h"

namespace hv {

namespace {

using J = nlohmann::ordered_json;
using E = HvEventType;

using recordread::trimmed;

using recordread::orNull;
J timeOrNull(const std::optional<tk::TimePoint>& t) { return t ? J(formatSpotterTime(*t)) : J(nullptr); }

// Missing, null, 1 or "true" all count as false, so a mistyped value here never makes the draft
// unreadable.
bool isTrue(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && *it == true;
}

// A number that must fit the integers; one outside their range is as mistyped as a text.
std::optional<std::int64_t> boundedInteger(const nlohmann::json& obj, const char* key) {
  auto v = jsonread::number(obj, key);
  if (!v) return std::nullopt;
  // The limit sits just below 2^63, about 9.223e18, beyond which the cast is undefined. The test
  // for finite values also keeps NaN out, which would pass both comparisons.
  if (!std::isfinite(*v) || *v >= 9.2e18 || *v <= -9.2e18) jsonread::wrongType(key, "an integer in range");
  return static_cast<std::int64_t>(std::trunc(*v));
}

// Absent, null or unparsable gives none; a value of another kind than text is mistyped.
std::optional<tk::TimePoint> timeAt(const nlohmann::json& obj, const char* key) {
  auto text = jsonread::text(obj, key);
  return text ? parseSpotterTime(*text) : std::nullopt;
}

// Half a point is no point: a latitude without its longitude gives none. Both are read before the
// check, so a mistyped longitude is noticed even when the latitude is missing.
std::optional<HvLatLng> pointAt(const nlohmann::json& obj, const char* lat, const char* lon) {
  auto a = jsonread::number(obj, lat);
  auto b = jsonread::number(obj, lon);
  if (!a || !b) return std::nullopt;
  return HvLatLng{*a, *b};
}

// Writes both keys even without a point, as nulls, which pointAt reads back as none.
void writePoint(J& out, const char* lat, const char* lon, const std::optional<HvLatLng>& p) {
  out[lat] = p ? J(p->latitude) : J(nullptr);
  out[lon] = p ? J(p->longitude) : J(nullptr);
}

// Text of whitespace alone counts as blank, so toJson leaves the field out instead of sending an
// empty string.
bool blank(const std::optional<std::string>& s) { return !s || trimmed(*s).empty(); }

}  // namespace

// The fallback order for the event choices. The list must name each type once: with fewer than 24
// entries it would still compile, and the rest would be filled with the enum's zero value.
const std::array<HvEventType, 24>& eventPriorityOrder() {
  static constexpr std::array<HvEventType, 24> kOrder{
      E::tornado,        E::hail,           E::windDamage,      E::treeDown,      E::highWind,
      E::flashFlood,     E::funnelCloud,    E::wallCloud,       E::powerLineDown, E::structureDamage,
      E::flood,          E::waterspout,     E::heavySnow,       E::freezingRain,  E::iceAccumulation,
      E::sleet,          E::blizzard,       E::lightningDamage, E::denseFog,      E::dustStorm,
      E::debrisFlow,     E::stormSurge,     E::wildfire,        E::other};
  return kOrder;
}

// Puts tornado first whatever the given slugs say, then the known slugs in their order, then the
// remaining types by priority. For "hail", "tornado", "hail" the result starts with tornado, hail,
// windDamage: repeats are dropped by add, and unknown slugs are skipped.
std::vector<HvEventType> eventTypesOrderedBy(const std::vector<std::string>& slugs) {
  std::vector<HvEventType> out{E::tornado};
  auto add = [&out](HvEventType t) {
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(t);
  };
  for (const auto& s : slugs) {
    if (auto t = eventTypeFromSlug(s)) add(*t);
  }
  for (auto t : eventPriorityOrder()) add(t);
  return out;
}

std::string formatSpotterTime(tk::TimePoint t) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  std::int64_t secs = us / 1000000;
  std::int64_t frac = us % 1000000;
  // Division truncates towards zero, so times before 1970 need a borrow. At -1.5 s the parts are
  // -1 and -500000, which become -2 and 500000 and print as 23:59:58.500.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  // Converts to UTC, which the "Z" at the end promises, and uses a local buffer rather than the
  // shared one of gmtime.
  gmtime_r(&tt, &tm);
  char buf[64];
  const int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.", tm.tm_year + 1900, tm.tm_mon + 1,
                              tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Three digits when the time falls on a whole millisecond, otherwise six: 250000 µs gives
  // ".250Z" and 250001 µs gives ".250001Z". Anything finer than a microsecond is lost.
  if (frac % 1000 == 0) {
    std::snprintf(buf + n, sizeof buf - n, "%03dZ", static_cast<int>(frac / 1000));
  } else {
    std::snprintf(buf + n, sizeof buf - n, "%06dZ", static_cast<int>(frac));
  }
  return buf;
}

std::optional<tk::TimePoint> parseSpotterTime(std::string_view text) {
  // Only date-times: a bare date is no instant of a report.
  if (text.size() <= 10) return std::nullopt;
  return parseIso8601(text, HvTimeZone::utc());
}

nlohmann::ordered_json HvDraftPhoto::toStored() const {
  J out;
  out["path"] = path;
  out["live_capture"] = liveCapture;
  out["captured_at"] = timeOrNull(capturedAt);
  writePoint(out, "lat", "lon", point);
  out["accuracy_m"] = orNull(accuracyM);
  out["heading_deg"] = orNull(headingDeg);
  return out;
}

std::optional<HvDraftPhoto> HvDraftPhoto::fromStored(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto path = value.find("path");
  // The path is the one required value, since a photo entry without a file has nothing to send.
  // The optional values below may be absent, but a mistyped number or time fails the draft's row.
  if (path == value.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) return std::nullopt;
  HvDraftPhoto p;
  p.path = path->get<std::string>();
  p.liveCapture = isTrue(value, "live_capture");
  p.capturedAt = timeAt(value, "captured_at");
  p.point = pointAt(value, "lat", "lon");
  p.accuracyM = jsonread::number(value, "accuracy_m");
  p.headingDeg = jsonread::number(value, "heading_deg");
  return p;
}

// Builds the body to send. An unset optional value gets no key at all, unlike in toStored, where
// it is null.
nlohmann::ordered_json HvSpotterDraft::toJson(tk::TimePoint now, std::string zone) const {
  J out;
  // The key is stored with the draft, so repeated sends of one report, even after a reload, carry
  // the same one.
  out["submission_key"] = submissionKey;
  out["event_type"] = eventSlug(eventType);
  out["occurred_at"] = formatSpotterTime(occurredAt);
  out["source"] = "mobile";
  // A recorded method wins; otherwise having a spotter point implies the device's position, and
  // having none implies a pin on the map.
  out["location_method"] = locationMethod ? *locationMethod : (spotterPoint ? "device_gps" : "map_pin");
  out["reporter_tz"] = zone.empty() ? HvTimeZone::local().abbreviation(now) : zone;
  const HvHailMeasurement* measurement = sendableMeasurement();
  if (magnitudeValue) {
    out["magnitude_value"] = *magnitudeValue;
    // A measurement that may be sent makes the value measured even when the flag is off. It can't
    // go out without a magnitude, because sendableMeasurement requires one.
    out["magnitude_method"] = magnitudeMeasured || measurement ? "measured" : "estimated";
  }
  if (measurement) out["magnitude_measurement"] = measurement->toJson();
  // Tests whether there is an answer, not what it is, so an explicit "no" is sent as false. The
  // damage flag below has no unknown state and is sent only when true.
  if (onGround) out["on_ground"] = *onGround;
  if (damageObserved) out["damage_observed"] = true;
  if (injuries) out["injuries"] = *injuries;
  if (fatalities) out["fatalities"] = *fatalities;
  if (!blank(remarks)) out["remarks"] = trimmed(*remarks);
  if (spotterPoint) {
    out["spotter_lat"] = spotterPoint->latitude;
    out["spotter_lon"] = spotterPoint->longitude;
  }
  if (spotterAccuracyM) out["spotter_accuracy_m"] = *spotterAccuracyM;
  if (eventPoint) {
    out["event_lat"] = eventPoint->latitude;
    out["event_lon"] = eventPoint->longitude;
  }
  if (bearingDeg) out["bearing_deg"] = *bearingDeg;
  if (distanceKm) out["distance_km"] = *distanceKm;
  // Observer details belong to a relayed report and are left out without an organisation, even if
  // they were filled in.
  if (relayOrgId) {
    out["relay_org_id"] = *relayOrgId;
    // A known user's id replaces the typed name, callsign, phone and email; the two kinds are
    // never sent together.
    if (observerUserId) {
      out["observer_user_id"] = *observerUserId;
    } else {
      if (!blank(observerName)) out["observer_name"] = trimmed(*observerName);
      if (!blank(observerCallsign)) {
        std::string c = trimmed(*observerCallsign);
        // The parameter is unsigned char because toupper is undefined for negative values, which
        // bytes above 127 can be in a plain char.
        std::transform(c.begin(), c.end(), c.begin(), [](unsigned char ch) { return std::toupper(ch); });
        out["observer_callsign"] = c;
      }
      if (!blank(observerPhone)) out["observer_phone"] = trimmed(*observerPhone);
      if (!blank(observerEmail)) out["observer_email"] = trimmed(*observerEmail);
    }
  }
  // Only a queued draft carries these two times. The queued time stays fixed, while the sent time
  // follows the moment passed to each call.
  if (queuedAt) {
    out["queued_at"] = formatSpotterTime(*queuedAt);
    out["device_sent_at"] = formatSpotterTime(now);
  }
  return out;
}

// Keeps the fields as entered, with remarks and observer texts untrimmed, so a reopened draft
// shows what was typed. Each key here must match the one read in fromStored, or the value is lost
// on reload.
nlohmann::ordered_json HvSpotterDraft::toStored() const {
  J out;
  out["event_type"] = eventSlug(eventType);
  out["occurred_at"] = formatSpotterTime(occurredAt);
  out["submission_key"] = submissionKey;
  out["magnitude_value"] = orNull(magnitudeValue);
  out["magnitude_measured"] = magnitudeMeasured;
  out["on_ground"] = orNull(onGround);
  out["damage_observed"] = damageObserved;
  out["injuries"] = orNull(injuries);
  out["fatalities"] = orNull(fatalities);
  out["remarks"] = orNull(remarks);
  writePoint(out, "spotter_lat", "spotter_lon", spotterPoint);
  out["spotter_accuracy_m"] = orNull(spotterAccuracyM);
  writePoint(out, "event_lat", "event_lon", eventPoint);
  out["bearing_deg"] = orNull(bearingDeg);
  out["distance_km"] = orNull(distanceKm);
  out["queued_at"] = timeOrNull(queuedAt);
  out["photo_path"] = orNull(photoPath);
  out["photo_live_capture"] = photoLiveCapture;
  out["photo_captured_at"] = timeOrNull(photoCapturedAt);
  writePoint(out, "photo_lat", "photo_lon", photoPoint);
  out["photo_accuracy_m"] = orNull(photoAccuracyM);
  out["photo_heading_deg"] = orNull(photoHeadingDeg);
  out["location_method"] = orNull(locationMethod);
  out["relay_org_id"] = orNull(relayOrgId);
  out["observer_user_id"] = orNull(observerUserId);
  out["observer_name"] = orNull(observerName);
  out["observer_callsign"] = orNull(observerCallsign);
  out["observer_phone"] = orNull(observerPhone);
  out["observer_email"] = orNull(observerEmail);
  out["hail_measurement"] = hailMeasurement ? hailMeasurement->toStored() : J(nullptr);
  // The one key left out when empty; the reader takes its absence as no extra photos.
  if (!extraPhotos.empty()) {
    J list = J::array();
    for (const auto& p : extraPhotos) list.push_back(p.toStored());
    out["extra_photos"] = std::move(list);
  }
  return out;
}

std::optional<HvSpotterDraft> HvSpotterDraft::fromStored(const nlohmann::json& map) {
  return jsonread::readable<HvSpotterDraft>([&map]() -> std::optional<HvSpotterDraft> {
    if (!map.is_object()) return std::nullopt;
    auto type = jsonread::text(map, "event_type");
    auto key = jsonread::text(map, "submission_key");
    auto occurred = timeAt(map, "occurred_at");
    std::optional<HvEventType> eventType = type ? eventTypeFromSlug(*type) : std::nullopt;
    // Without a known event type, a time and a non-empty key there is no draft to restore.
    // Everything after this check is optional.
    if (!eventType || !occurred || !key || key->empty()) return std::nullopt;
    HvSpotterDraft d;
    d.eventType = *eventType;
    d.occurredAt = *occurred;
    d.submissionKey = *key;
    d.magnitudeValue = jsonread::number(map, "magnitude_value");
    d.magnitudeMeasured = isTrue(map, "magnitude_measured");
    // Read as an optional, because "not on the ground" and "not answered" are different answers;
    // the plain flags around it fall back to false.
    d.onGround = jsonread::flag(map, "on_ground");
    d.damageObserved = isTrue(map, "damage_observed");
    d.injuries = boundedInteger(map, "injuries");
    d.fatalities = boundedInteger(map, "fatalities");
    d.remarks = jsonread::text(map, "remarks");
    d.spotterPoint = pointAt(map, "spotter_lat", "spotter_lon");
    d.spotterAccuracyM = jsonread::number(map, "spotter_accuracy_m");
    d.eventPoint = pointAt(map, "event_lat", "event_lon");
    d.bearingDeg = jsonread::number(map, "bearing_deg");
    d.distanceKm = jsonread::number(map, "distance_km");
    d.queuedAt = timeAt(map, "queued_at");
    d.photoPath = jsonread::text(map, "photo_path");
    d.photoLiveCapture = isTrue(map, "photo_live_capture");
    d.photoCapturedAt = timeAt(map, "photo_captured_at");
    d.photoPoint = pointAt(map, "photo_lat", "photo_lon");
    d.photoAccuracyM = jsonread::number(map, "photo_accuracy_m");
    d.photoHeadingDeg = jsonread::number(map, "photo_heading_deg");
    d.locationMethod = jsonread::text(map, "location_method");
    d.relayOrgId = boundedInteger(map, "relay_org_id");
    d.observerUserId = boundedInteger(map, "observer_user_id");
    d.observerName = jsonread::text(map, "observer_name");
    d.observerCallsign = jsonread::text(map, "observer_callsign");
    d.observerPhone = jsonread::text(map, "observer_phone");
    d.observerEmail = jsonread::text(map, "observer_email");
    // An incomplete measurement comes back as none and the draft survives without it.
    if (auto h = map.find("hail_measurement"); h != map.end()) d.hailMeasurement = HvHailMeasurement::fromStored(*h);
    if (const nlohmann::json* extras = jsonread::present(map, "extra_photos")) {
      // Something other than a list makes the draft unreadable, but within a list an entry without
      // a usable path is only skipped.
      if (!extras->is_array()) jsonread::wrongType("extra_photos", "a list");
      for (const auto& e : *extras) {
        if (auto p = HvDraftPhoto::fromStored(e)) d.extraPhotos.push_back(std::move(*p));
      }
    }
    return d;
  });
}

// Replaces the queued time with the argument, so passing none takes the mark off again. The
// submission key is copied along, so the copy still stands for the same report.
HvSpotterDraft HvSpotterDraft::copyWith(std::optional<tk::TimePoint> queued) const {
  HvSpotterDraft d = *this;
  d.queuedAt = queued;
  return d;
}

bool HvSpotterDraft::expired(tk::TimePoint now) const {
  // A draft that was never queued doesn't expire, and one exactly as old as the lifetime is still
  // kept.
  return queuedAt && now - *queuedAt > std::chrono::duration_cast<tk::TimePoint::duration>(kSpotterDraftLifetime);
}

// Gives the measurement only while it still explains the magnitude: with 1.75 measured, changing
// the magnitude to 2 or the event to something other than hail returns null. The measurement
// itself stays in the draft, so restoring the value brings it back. The pointer refers into this
// draft and must not outlive it.
const HvHailMeasurement* HvSpotterDraft::sendableMeasurement() const {
  if (!hailMeasurement || eventType != HvEventType::hail || !magnitudeValue) return nullptr;
  return *magnitudeValue == hailMeasurement->inches ? &*hailMeasurement : nullptr;
}

}  // namespace hv
