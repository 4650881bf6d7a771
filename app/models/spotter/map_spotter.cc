/*
 * Reads other spotters' reports and shared positions from JSON and turns them into the words,
 * colours and glyphs the map shows. A report is read in two passes, strict for optional texts and
 * the ground flag, then lenient for the rest; a position is read leniently throughout. The text
 * methods compute from the stored fields on each call, and those that depend on time take the
 * present moment as an argument.
 */
#include "app/models/spotter/map_spotter.h"

#include <glib.h>

#include <cmath>

#include <fmt/format.h>

#include "app/models/json_read.h"
#include "app/models/spotter/spotter_records.h"
#include "app/models/storms/storm_scan.h"
#include "app/models/local_time.h"
#include "app/models/spotter/record_read.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {

using nlohmann::json;

// Rounds to the nearest whole number before converting, so a score of 74.6 becomes 75 and lands in
// the high band. Infinities and NaN are dropped first, as they have no integer value.
std::optional<std::int64_t> roundedOrNone(const json& obj, const char* key) {
  auto v = looseNumber(obj, key);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return jsonread::truncated(std::round(*v));
}

using recordread::textOrNone;

std::optional<tk::TimePoint> instantOf(const json& obj, const char* key) {
  auto t = textOrNone(obj, key);
  if (!t) return std::nullopt;
  return parseIso8601(*t);
}

bool blank(std::string_view s) { return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos; }

using recordread::trimmed;

// Any other state, including the "pending" a report starts with, reads as not in yet.
std::string radarPhrase(std::string_view state) {
  if (state == "corroborated") return "radar agrees";
  if (state == "contradicted") return "radar disagrees";
  if (state == "unavailable") return "no radar coverage";
  return "radar not in yet";
}

// Minutes between two instants: whole seconds, then divided and rounded half away from zero.
double minutesBetween(tk::TimePoint from, tk::TimePoint to) {
  // The cast drops the part of a second: 29.9 s counts as 29 and gives 0 minutes, while 90 s gives
  // 1.5 and so 2. The result is negative when the second instant is the earlier one.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
  return std::round(static_cast<double>(seconds) / 60.0);
}

}  // namespace

std::uint32_t spotterBandColour(SpotterBand band) {
  switch (band) {
    case SpotterBand::low: return 0x9397AB;
    case SpotterBand::medium: return 0x5B9BFF;
    case SpotterBand::high: return 0x3FC46A;
  }
  return 0x9397AB;
}

// Status is tested before visibility, so a report that is both retracted and restricted shows as
// retracted. Any pair not named here counts as public.
SpotterReportState spotterReportState(std::string_view status, std::string_view visibility) {
  if (status == "retracted") return SpotterReportState::retracted;
  if (status == "superseded") return SpotterReportState::replaced;
  if (status == "rejected") return SpotterReportState::notAccepted;
  if (visibility == "restricted") return SpotterReportState::restricted;
  return SpotterReportState::publicState;
}

// The first two slugs are answered before the lookup, so their wording here wins over the general
// event label. A slug the lookup doesn't know is still shown, with its underscores as spaces:
// "dust_devil" becomes "dust devil".
std::string spotterEventLabel(std::string_view slug) {
  if (slug == "high_wind") return "Wind gust";
  if (slug == "other") return "Report";
  if (auto t = eventTypeFromSlug(slug)) return std::string(eventLabel(*t));
  std::string out(slug);
  for (auto& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

// The views point at string literals, so callers may keep them. A slug without a glyph of its own
// gets the plain dot.
std::string_view spotterEventGlyph(std::string_view slug) {
  if (slug == "tornado" || slug == "waterspout" || slug == "funnel_cloud" || slug == "wall_cloud") return "▽";
  if (slug == "hail") return "●";
  if (slug == "high_wind" || slug == "wind_damage") return "≡";
  if (slug == "flash_flood" || slug == "flood") return "≈";
  if (slug == "heavy_snow" || slug == "sleet" || slug == "freezing_rain" || slug == "ice_accumulation") return "✳";
  return "•";
}

std::optional<std::string> trustedSpotterPhoto(const json& value, std::string_view photoOrigin) {
  // get_ref throws on a value that isn't a string, so the kind is checked first.
  if (!value.is_string()) return std::nullopt;
  return hvTrustedPhotoUrl(value.get_ref<const std::string&>(), photoOrigin);
}

std::optional<HvSpotterReport> HvSpotterReport::fromJson(const json& obj) {
  if (!obj.is_object()) return std::nullopt;
  // The typed members are checked first: a mistyped one rejects the whole reply, even on an
  // object that would be skipped for a missing required value.
  HvSpotterReport r;
  r.magnitudeUnit = jsonread::text(obj, "magnitude_unit");
  r.magnitudeMethod = jsonread::text(obj, "magnitude_method");
  r.remarks = jsonread::text(obj, "remarks");
  r.observerHandle = jsonread::text(obj, "observer_handle");
  r.observerCallsign = jsonread::text(obj, "observer_callsign");
  r.relayOrgName = jsonread::text(obj, "relay_org_name");
  r.onGround = jsonread::flag(obj, "on_ground");

  auto ref = textOrNone(obj, "ref");
  auto type = textOrNone(obj, "event_type");
  auto occurred = instantOf(obj, "occurred_at");
  auto lat = looseNumber(obj, "event_lat"), lon = looseNumber(obj, "event_lon");
  // A missing or mistyped value among these five skips this one report only, while the strict
  // reads above fail the reply.
  if (!ref || !type || !occurred || !lat || !lon) return std::nullopt;
  r.ref = std::move(*ref);
  r.eventType = std::move(*type);
  r.occurredAt = *occurred;
  r.eventPoint = {*lat, *lon};
  // Each coordinate falls back on its own to the event's, so a report without a spotter position
  // has both points in the same place.
  r.spotterPoint = {looseNumber(obj, "spotter_lat").value_or(*lat), looseNumber(obj, "spotter_lon").value_or(*lon)};
  if (auto s = textOrNone(obj, "radar_state")) r.radarState = std::move(*s);
  r.magnitudeValue = looseNumber(obj, "magnitude_value");
  r.bearingDeg = looseNumber(obj, "bearing_deg");
  r.distanceKm = looseNumber(obj, "distance_km");
  r.reporterTrust = roundedOrNone(obj, "reporter_trust");
  r.plausibility = roundedOrNone(obj, "plausibility");
  // A missing key is passed on as JSON null. The object check at the top is needed here too, since
  // value() throws on anything but an object.
  r.forecasterRemarks = HvForecasterRemark::listFromJson(obj.value("forecaster_remarks", json()));
  r.vetSummary = HvVetSummary::fromJson(obj.value("vet_summary", json()));
  r.photoCount = roundedOrNone(obj, "photo_count");
  // An explicit count wins; the length of the photo list only stands in when there is no usable
  // count. With neither, the count stays empty, which is not the same as zero.
  if (!r.photoCount) {
    auto photos = obj.find("photos");
    if (photos != obj.end() && photos->is_array()) r.photoCount = static_cast<std::int64_t>(photos->size());
  }
  return r;
}

std::string HvSpotterReport::magnitudeText() const {
  if (!magnitudeValue) return {};
  const double v = *magnitudeValue;
  // Whole values print without a fraction. The size limit comes before the cast because converting
  // a double beyond the integer's range is undefined.
  const std::string value = std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15
                                ? fmt::format("{}", static_cast<long long>(v))
                                : fmt::format("{}", v);
  // The leading space lets headline() append this straight to the label: 60 with unit "mph" and
  // method "measured" gives "Wind gust 60mph measured". Any method other than "measured", or none,
  // reads as estimated.
  return " " + value + magnitudeUnit.value_or("") + " " +
         (magnitudeMethod == std::optional<std::string>("measured") ? "measured" : "estimated");
}

std::string HvSpotterReport::confidence() const {
  if (reporterTrust && plausibility) {
    return fmt::format("Reporter {} · Evidence {} ({})", *reporterTrust, *plausibility, radarPhrase(radarState));
  }
  return "Not yet scored (" + radarPhrase(radarState) + ")";
}

// The weaker score decides: trust 90 with plausibility 60 is medium. High starts at 75 and medium
// at 50, and a report lacking either score stays low.
SpotterBand HvSpotterReport::band() const {
  if (!reporterTrust || !plausibility) return SpotterBand::low;
  const auto m = std::min(*reporterTrust, *plausibility);
  if (m > 74) return SpotterBand::high;
  if (m > 49) return SpotterBand::medium;
  return SpotterBand::low;
}

std::string HvSpotterReport::age(tk::TimePoint now) const {
  const double minutes = minutesBetween(occurredAt, now);
  // Also catches negative values, so a report timed ahead of the given moment reads "just now".
  // Later on, 135 minutes gives "2h 15m ago"; hours are never turned into days.
  if (minutes < 1) return "just now";
  const auto m = static_cast<long long>(minutes);
  if (m < 60) return fmt::format("{} min ago", m);
  return fmt::format("{}h {}m ago", m / 60, m % 60);
}

// The callsign is preferred to the handle, and a relaying organisation is put in front of
// whichever name was found.
std::string HvSpotterReport::who() const {
  std::string name = observerCallsign ? *observerCallsign : observerHandle ? *observerHandle : "unattributed";
  if (relayOrgName) return *relayOrgName + " relaying " + name;
  return name;
}

std::optional<std::string> HvSpotterReport::range() const {
  if (!distanceKm || !bearingDeg) return std::nullopt;
  // A distance of 3.26 and a bearing of 224.6 give "3.3 km at 225° from the spotter".
  return fmt::format("{:.1f} km at {}° from the spotter", *distanceKm, static_cast<long long>(std::round(*bearingDeg)));
}

std::optional<HvSpotterPosition> HvSpotterPosition::fromJson(const json& obj, std::string_view photoOrigin) {
  if (!obj.is_object()) return std::nullopt;
  auto lat = looseNumber(obj, "lat"), lon = looseNumber(obj, "lon");
  auto seen = instantOf(obj, "last_seen");
  auto handle = textOrNone(obj, "handle");
  if (!lat || !lon || !seen || !handle) return std::nullopt;
  HvSpotterPosition p;
  p.point = {*lat, *lon};
  p.lastSeen = *seen;
  p.handle = std::move(*handle);
  // A callsign of spaces alone is left out, so who() doesn't end in a separator with nothing after
  // it.
  if (auto c = textOrNone(obj, "callsign"); c && !blank(*c)) p.callsign = trimmed(*c);
  auto photo = obj.find("photo_url");
  // A refused address only costs the picture; the position is still returned.
  if (photo != obj.end()) p.photoUrl = trustedSpotterPhoto(*photo, photoOrigin);
  return p;
}

std::string HvSpotterPosition::who() const { return callsign ? handle + " · " + *callsign : handle; }

// Splits the handle into runs of ASCII letters and digits. Two or more runs give the first
// character of the first two, so "storm_chaser9" becomes "SC"; a single run gives its first two
// characters, so "kd5abc" becomes "KD".
std::string HvSpotterPosition::initials() const {
  std::vector<std::string> words;
  std::string word;
  for (char c : handle) {
    if (g_ascii_isalnum(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // collected.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  std::string out;
  if (words.size() >= 2) {
    out = std::string{words[0][0], words[1][0]};
  } else if (words.size() == 1) {
    out = words[0].substr(0, 2);
  } else {
    // Only non-ASCII or punctuation: two bytes would split a character, so keep one whole one.
    const char* end = g_utf8_offset_to_pointer(handle.c_str(), std::min<glong>(2, g_utf8_strlen(handle.c_str(), -1)));
    out = g_utf8_validate(handle.c_str(), -1, nullptr) ? std::string(handle.c_str(), end) : handle.substr(0, 2);
  }
  // The ASCII-only conversion leaves the bytes of multi-byte characters untouched.
  for (auto& c : out) c = static_cast<char>(g_ascii_toupper(c));
  return out.empty() ? "?" : out;
}

std::string HvSpotterPosition::seenText(tk::TimePoint now) const {
  double minutes = minutesBetween(lastSeen, now);
  // A last-seen time ahead of the given moment counts as seen now.
  if (minutes < 0) minutes = 0;
  const auto m = static_cast<long long>(minutes);
  // Integer division rounds down to a multiple of five: 13 minutes reads as 10, and 5 is the
  // smallest figure shown.
  if (m > 4) return fmt::format("Seen about {} min ago", m / 5 * 5);
  return "Seen in the last 5 min";
}

}  // namespace hv
