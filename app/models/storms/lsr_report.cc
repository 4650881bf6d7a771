/*
 * Reads storm reports from JSON and words them for display. fromJson separates strict members,
 * read through jsonread, from loose ones, and gives no report when an essential member is missing.
 * Categories and methods are looked up in two constant tables that supply slug, label and name,
 * plus color and glyph for categories. The display methods build on one another: headline joins
 * the plain event wording to magnitudeText, which in turn uses the plain unit and the method's
 * label.
 */
#include "app/models/storms/lsr_report.h"

#include <glib.h>

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/models/json_read.h"
#include "app/models/settings/settings_values.h"
#include "app/models/storms/storm_scan.h"

namespace hv {

namespace {

using nlohmann::json;

struct CategoryRow {
  LsrCategory value;
  std::string_view slug, label, name;
  std::uint32_t colour;
  unsigned glyph;  // the icon font's code point
};

// The row order must match the order of LsrCategory, because row() uses the enum's value as the
// index. A category added to the enum needs its row at the same position.
constexpr CategoryRow kCategories[] = {
    {LsrCategory::tornado, "tornado", "Tornado", "tornado", 0xFF5B5B, glyph::tornado},
    {LsrCategory::funnel, "funnel", "Funnel cloud", "funnel", 0xFFA04D, glyph::funnelCloud},
    {LsrCategory::hail, "hail", "Hail", "hail", 0x5BD1E0, glyph::hailstones},
    {LsrCategory::wind, "wind", "Wind", "wind", 0x8FB8FF, glyph::wind},
    {LsrCategory::flood, "flood", "Flooding", "flood", 0x4FC98A, glyph::waves},
    {LsrCategory::rain, "rain", "Rainfall", "rain", 0x5E8F74, glyph::cloudRain},
    {LsrCategory::winter, "winter", "Winter weather", "winter", 0xDCE2F2, glyph::snowflake},
    {LsrCategory::lightning, "lightning", "Lightning", "lightning", 0xF0D24B, glyph::lightning},
    {LsrCategory::fire, "fire", "Fire", "fire", 0xE2693A, glyph::fire},
    {LsrCategory::landslide, "landslide", "Landslide", "landslide", 0xBE8F63, glyph::mountains},
    {LsrCategory::other, "other", "Storm report", "other", 0x9397AB, glyph::warning},
};

struct MethodRow {
  LsrMethod value;
  std::string_view slug, label, name;
};
// Indexed by the enum's value like the categories. The slug and the name differ for unstated:
// "unknown" is what the data says, "unstated" is what toString prints.
constexpr MethodRow kMethods[] = {{LsrMethod::measured, "measured", "measured", "measured"},
                                  {LsrMethod::estimated, "estimated", "estimated", "estimated"},
                                  {LsrMethod::unstated, "unknown", "method not stated", "unstated"}};

const CategoryRow& row(LsrCategory c) { return kCategories[static_cast<int>(c)]; }
const MethodRow& row(LsrMethod m) { return kMethods[static_cast<int>(m)]; }

// The ASCII-only conversion ignores the locale and leaves the bytes of multi-byte UTF-8 characters
// untouched, so a text with accents stays valid.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(g_ascii_tolower(c));
  return s;
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(g_ascii_toupper(c));
  return s;
}

// A trimmed text member; not a text or blank counts as missing.
std::optional<std::string> softText(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  std::string t = trimmed(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

std::string trimmed(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

std::string upperFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(g_ascii_toupper(s[0]));
  return s;
}

std::string shortestNumber(double v) {
  // Whole values are printed as integers, so 2.0 reads "2" while 1.75 stays "1.75". The bound
  // keeps the cast well inside the range of long long; larger, infinite and NaN values take the
  // other path.
  if (std::isfinite(v) && v == std::trunc(v) && std::abs(v) < 1e15) return fmt::format("{}", static_cast<long long>(v));
  return fmt::format("{}", v);
}

LsrCategory lsrCategoryFromSlug(const std::optional<std::string>& slug) {
  if (slug) {
    for (const auto& r : kCategories) {
      if (r.slug == *slug) return r.value;
    }
  }
  // A missing or unrecognized slug falls back to other, so a new category in the data does not
  // cost the report.
  return LsrCategory::other;
}

LsrMethod lsrMethodFromSlug(const std::optional<std::string>& slug) {
  if (slug) {
    for (const auto& r : kMethods) {
      if (r.slug == *slug) return r.value;
    }
  }
  return LsrMethod::unstated;
}

std::string_view lsrCategorySlug(LsrCategory c) { return row(c).slug; }
std::string_view lsrCategoryLabel(LsrCategory c) { return row(c).label; }
HvRgba lsrCategoryColor(LsrCategory c) { return HvRgba::hex(row(c).colour); }
unsigned lsrCategoryGlyph(LsrCategory c) { return row(c).glyph; }
std::string_view lsrMethodLabel(LsrMethod m) { return row(m).label; }
std::string toString(LsrCategory c) { return "LsrCategory." + std::string(row(c).name); }
std::string toString(LsrMethod m) { return "LsrMethod." + std::string(row(m).name); }

std::optional<HvLsrReport> HvLsrReport::fromJson(const json& object) {
  // The strict members fail the whole answer, so they are read before anything can drop the report.
  const auto category = jsonread::text(object, "category");
  const auto office = jsonread::text(object, "office");
  const auto method = jsonread::text(object, "magnitude_method");
  HvLsrReport r;
  auto id = looseNumber(object, "id");
  auto lat = looseNumber(object, "lat");
  auto lon = looseNumber(object, "lon");
  auto ev = object.find("event");
  // Without an id, both coordinates and a textual event there is no report. A blank event is still
  // accepted here, unlike the texts read through softText, which counts blank as missing.
  if (!id || !lat || !lon || ev == object.end() || !ev->is_string()) return std::nullopt;
  // The value's text form: a number stamp would not parse and drops the report either way.
  const json* at = jsonread::present(object, "valid_at");
  auto when = looseInstant(at);
  if (!when) return std::nullopt;
  r.id = jsonread::truncated(*id);
  r.validAt = *when;
  r.event = ev->get<std::string>();
  r.category = lsrCategoryFromSlug(category);
  r.office = office.value_or("");
  r.position = {*lat, *lon};
  r.city = softText(object, "city");
  r.county = softText(object, "county");
  r.state = softText(object, "state");
  r.source = softText(object, "source");
  r.magnitude = looseNumber(object, "magnitude");
  r.magnitudeUnit = softText(object, "magnitude_unit");
  r.magnitudeMethod = lsrMethodFromSlug(method);
  // Only a JSON true sets the flag. A missing member, null, the number 1 and the text "true" all
  // leave it false.
  r.magnitudeTrace = object.value("magnitude_trace", json()) == json(true);
  r.remarks = softText(object, "remarks");
  return r;
}

std::string HvLsrReport::localWhen(tk::TimePoint now, bool clock24, const HvTimeZone& zone) const {
  const auto at = zone.civil(validAt);
  const auto today = zone.civil(now);
  const std::string clock = hvClock(HvTimeOfDay{at.hour, at.minute}, clock24);
  // The date is left out only on the same calendar day in the given zone, not within 24 hours: a
  // report from 23:50 read at 00:10 already shows its date. The year is compared but not shown.
  if (at.year == today.year && at.month == today.month && at.day == today.day) return clock;
  return fmt::format("{} {}, {}", englishMonth(at.month), at.day, clock);
}

std::string HvLsrReport::place() const {
  std::string region;
  // The loop runs over pointers to the optionals, so *part tests for presence and **part is the
  // text. City "Norman", county "Cleveland" and state "OK" give "Norman · Cleveland, OK"; without
  // the city the separator is dropped too.
  for (const auto* part : {&county, &state}) {
    if (!*part) continue;
    if (!region.empty()) region += ", ";
    region += **part;
  }
  std::string out = city.value_or("");
  if (!region.empty()) out += (out.empty() ? "" : " · ") + region;
  return out.empty() ? "Location not stated" : out;
}

std::string HvLsrReport::eventLabel() const { return hvLsrPlainEvent(event); }

std::string HvLsrReport::headline() const {
  const std::string m = magnitudeText();
  return m.empty() ? eventLabel() : eventLabel() + " " + m;
}

std::optional<std::string> HvLsrReport::unitLabel() const { return hvLsrPlainUnit(magnitudeUnit); }

std::string HvLsrReport::magnitudeText() const {
  const auto unit = unitLabel();
  const std::string unitPart = unit ? " " + *unit : "";
  const std::string method(lsrMethodLabel(magnitudeMethod));
  // A trace comes before any number, so a magnitude sent along with the flag is not shown.
  if (magnitudeTrace) return "trace" + unitPart + ", " + method;
  // The empty text tells headline to show the event alone, without a trailing space or a method.
  if (!magnitude) return "";
  return shortestNumber(*magnitude) + unitPart + " " + method;
}

// Differs from magnitudeText in form: the method always follows a comma, "Trace" is capitalized,
// and a report without a magnitude gives none instead of an empty text. A measured 1.75 inches
// reads "1.75 in, measured" here and "1.75 in measured" there.
std::optional<std::string> stormLsrMagnitude(const HvLsrReport& r) {
  const auto unit = r.unitLabel();
  const std::string unitPart = unit ? " " + *unit : "";
  const std::string method(lsrMethodLabel(r.magnitudeMethod));
  if (r.magnitudeTrace) return "Trace" + unitPart + ", " + method;
  if (!r.magnitude) return std::nullopt;
  return shortestNumber(*r.magnitude) + unitPart + ", " + method;
}

std::string HvLsrReport::provenance() const {
  // With no office the source stands alone; with both, the result reads "source via office".
  if (office.empty()) return source.value_or("Source not stated");
  return source ? *source + " via " + office : office;
}

std::string hvLsrPlainEvent(std::string_view text) {
  static const std::pair<std::string_view, std::string_view> words[] = {
      {"tstm", "thunderstorm"}, {"non-tstm", "non-thunderstorm"}, {"wnd", "wind"},    {"gst", "gust"},
      {"dmg", "damage"},        {"sust", "sustained"},           {"hvy", "heavy"},    {"frz", "freezing"},
      {"mrn", "marine"},        {"flsh", "flash"},               {"fld", "flood"}};
  const std::string t = trimmed(text);
  // A blank text is returned as it came, spaces included.
  if (t.empty()) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && g_ascii_isspace(t[i])) ++i;
    std::size_t j = i;
    while (j < t.size() && !g_ascii_isspace(t[j])) ++j;
    if (j == i) break;
    std::string w = lower(t.substr(i, j - i));
    // Whole words are compared, which is why "non-tstm" needs its own entry. No expansion is
    // itself an abbreviation in the table, so going on after a match changes nothing further.
    // "TSTM WND GST" ends up as "Thunderstorm wind gust".
    for (const auto& [abbr, full] : words) {
      if (w == abbr) w = std::string(full);
    }
    if (!out.empty()) out += ' ';
    out += w;
    i = j;
  }
  // Runs on the rebuilt text, where words are one space apart, so uneven spacing in the input does
  // not hide the pair. The 11 is the length of "water spout", and the loop ends because the
  // replacement no longer contains it.
  for (std::size_t at; (at = out.find("water spout")) != std::string::npos;) out.replace(at, 11, "waterspout");
  return upperFirst(std::move(out));
}

std::optional<std::string> hvLsrPlainUnit(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string t = trimmed(*text);
  const std::string u = upper(t);
  if (u == "MPH") return "mph";
  if (u == "INCH" || u == "INCHES" || u == "IN") return "in";
  if (u == "FT" || u == "FEET") return "ft";
  if (u == "MI" || u == "MILES") return "mi";
  if (u == "KT" || u == "KTS" || u == "KNOTS") return "knots";
  if (u == "F") return "°F";
  // An unknown unit is kept in lower case instead of being dropped.
  return lower(t);
}

}  // namespace hv
