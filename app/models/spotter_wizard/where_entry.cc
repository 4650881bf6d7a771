/*
 * Converts between what the where step's controls show and the points the wizard stores.
 * HvDirectionEntry reads an existing event point back as a direction and a stepped distance, and
 * writes one by projecting from the device fix. Typed coordinates are split, parsed and
 * range-checked before a point is returned, and the text helpers round values for display.
 */
#include "app/models/spotter_wizard/where_entry.h"

#include <fmt/format.h>
#include <glib.h>

#include <charconv>
#include <cmath>
#include <memory>

namespace hv {

namespace {

constexpr double kMetresPerMile = 1609.344;

std::string_view trimmedAscii(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A whole text as one finite or infinite number; none for anything else, NaN included.
std::optional<double> number(std::string_view s) {
  // from_chars does not accept a leading plus sign, so it is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be consumed, so "35N" is refused. NaN has to be stopped here because it
  // would pass both range tests, each comparison with it being false; infinity may go on, since
  // those tests reject it.
  if (ec != std::errc{} || end != s.data() + s.size() || std::isnan(v)) return std::nullopt;
  return v;
}

struct RegexDeleter {
  void operator()(GRegex* r) const { g_regex_unref(r); }
};

const GRegex* pairPattern() {
  static const std::unique_ptr<GRegex, RegexDeleter> pattern(
      g_regex_new(R"(^(-?\d+(?:\.\d+)?)\s*[,\s]\s*(-?\d+(?:\.\d+)?)$)", G_REGEX_OPTIMIZE, GRegexMatchFlags{}, nullptr));
  return pattern.get();
}

// Both numbers of a typed pair, as texts.
std::optional<std::pair<std::string, std::string>> pair(const std::string& text) {
  GMatchInfo* info = nullptr;
  std::optional<std::pair<std::string, std::string>> out;
  if (g_regex_match(pairPattern(), text.c_str(), GRegexMatchFlags{}, &info)) {
    gchar* a = g_match_info_fetch(info, 1);
    gchar* b = g_match_info_fetch(info, 2);
    out.emplace(a ? a : "", b ? b : "");
    g_free(a);
    g_free(b);
  }
  // GLib creates the match info even when nothing matched, so it is freed on both paths.
  g_match_info_free(info);
  return out;
}

}  // namespace

std::string hvReportDistance(double value) {
  if (value == std::floor(value)) return fmt::format("{:.0f}", value);
  return fmt::format("{:.1f}", value);
}

int hvNearestWhereDirection(double bearing) {
  if (!std::isfinite(bearing)) return 0;
  double b = std::fmod(bearing, 360.0);
  if (b < 0) b += 360.0;
  // Adding a half before the floor centers each 45-degree sector on its direction: 22.5 gives 1
  // (northeast). A bearing of 350 gives 8, which the modulo below wraps to 0, north.
  const int i = static_cast<int>(std::floor(b / 45 + 0.5));
  return i % 8;
}

void HvDirectionEntry::readBack(const HvReportWizard& wizard) {
  const auto offset = wizard.eventOffset();
  // Both points are set yet have no offset between them, which is read as the event lying at the
  // spotter's own position.
  if (wizard.deviceFix() && wizard.eventPoint() && !offset) {
    here = true;
    return;
  }
  if (!offset) return;
  direction = hvNearestWhereDirection(offset->bearingDeg);
  // Rounds to the stepper's grid, then into its range: 3.3 becomes 3.5, 0.1 rounds to 0 and is
  // raised to 0.5, and 40 is lowered to 25.
  const double stepped = std::round(offset->distance / kWhereDistanceStep) * kWhereDistanceStep;
  distance = std::clamp(stepped, kWhereDistanceMin, kWhereDistanceMax);
}

void HvDirectionEntry::write(HvReportWizard& wizard) const {
  const auto fix = wizard.deviceFix();
  if (!fix) return;
  if (here) {
    wizard.setEventPoint(*fix);
    return;
  }
  if (!direction) return;
  // The distance is in the display unit, so 2 means 2000 metres or 3218.688 metres.
  const double metres = distance * (wizard.metric() ? 1000.0 : kMetresPerMile);
  wizard.setEventPoint(destinationFrom(*fix, kWhereDirections[*direction].bearing, metres));
}

std::string hvPreviewLabel(const std::optional<HvEventOffset>& offset, bool hasEventPoint) {
  if (!offset) {
    return hasEventPoint ? "Map showing the event at your position."
                         : "Map showing your position. Pick a direction to place the event.";
  }
  const std::string_view name = compassPoint(offset->bearingDeg);
  std::string_view word = name;
  for (const auto& d : kWhereDirections) {
    // A compass name outside the eight directions is spoken as it stands.
    if (d.abbreviation == name) word = d.spoken;
  }
  return fmt::format("Map showing your position and the event about {} {} to the {}", offset->distanceText(),
                     offset->unit == "km" ? "kilometers" : "miles", word);
}

HvTypedCoordinates hvReadTypedCoordinates(std::string_view latitude, std::string_view longitude) {
  std::string lat(trimmedAscii(latitude)), lon(trimmedAscii(longitude));
  // A pair in the latitude field replaces whatever the longitude field holds; the longitude field
  // is searched for a pair only when the first has none.
  if (auto p = pair(lat)) {
    std::tie(lat, lon) = *p;
  } else if (auto q = pair(lon)) {
    std::tie(lat, lon) = *q;
  }
  // Both are read before either range is tested.
  const auto a = number(lat), o = number(lon);
  if (!a || !o) return {std::nullopt, std::string(kTypedCoordinatesUnreadable)};
  if (*a < -90 || *a > 90) return {std::nullopt, std::string(kTypedLatitudeRange)};
  if (*o < -180 || *o > 180) return {std::nullopt, std::string(kTypedLongitudeRange)};
  return {HvLatLng{*a, *o}, {}};
}

std::string hvCoordinateText(double degrees) {
  // Half away from zero at the fourth decimal; "-0.0000" reads as 0.
  double r = std::round(degrees * 1e4) / 1e4;
  // Negative zero compares equal to 0, so this assignment is what removes its sign.
  if (r == 0) r = 0;
  return fmt::format("{:.4f}", r);
}

std::string hvPointText(HvLatLng point) {
  return hvCoordinateText(point.latitude) + ", " + hvCoordinateText(point.longitude);
}

}  // namespace hv
