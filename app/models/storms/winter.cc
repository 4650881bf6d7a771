/*
 * Reads the winter outlook for a place and the areas of the winter maps, and supplies the queries,
 * names, colours and legend rows that go with them. WinterAt::fromJson hands its three lists to
 * listOf, which runs the matching reader on each element and drops those that come back as none.
 * Severity texts pass through wssiCategory, so the naming and colouring functions get a known
 * category or none. On the map side, a WinterMapQuery says what to ask for, winterAreasFrom reads
 * the features, and the area colour and legend text are chosen from whichever property the area
 * carries.
 */
#include "app/models/storms/winter.h"

#include <glib.h>

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {

using json = nlohmann::json;

namespace {

// A date or date-time text; anything else (another type, a text that does not parse) is none.
std::optional<tk::TimePoint> plainTime(const json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return parseIso8601(v->get<std::string>());
}

std::optional<tk::TimePoint> plainTime(const json& obj, const char* key) { return plainTime(jsonread::present(obj, key)); }

// A missing member or a non-array gives an empty list, and elements the reader turns down are left
// out, so positions needn't match the feed's. An exception thrown by the reader is not caught
// here.
template <class T>
std::vector<T> listOf(const json& obj, const char* key, std::optional<T> (*read)(const json&)) {
  std::vector<T> out;
  const json* v = jsonread::present(obj, key);
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (auto r = read(e)) out.push_back(std::move(*r));
  }
  return out;
}

std::optional<int> intOf(const json& obj, const char* key) {
  auto v = jsonread::integer(obj, key);
  if (!v) return std::nullopt;
  // Clamping keeps the narrowing defined: 5000000000 becomes 2147483647 instead of wrapping to an
  // unrelated number.
  return static_cast<int>(std::clamp<std::int64_t>(*v, INT32_MIN, INT32_MAX));
}

std::string percentEncode(const std::string& s) {
  // With no reserved characters allowed and FALSE for UTF-8, everything but letters, digits and
  // "-._~" is escaped, so a space becomes %20. GLib allocates the result, hence the copy and
  // g_free.
  gchar* e = g_uri_escape_string(s.c_str(), nullptr, FALSE);
  std::string out(e);
  g_free(e);
  return out;
}

std::string shortDate(tk::TimePoint t) {
  const auto c = HvTimeZone::local().civil(t);
  return fmt::format("{}, {} {}", englishWeekday(c.weekday), englishMonth(c.month), c.day);
}

}  // namespace

// The first text is the key looked up in the feed and the second the label shown.
// WinterWssiDay::fromJson loops over this list, so a new entry is read without further changes.
const std::vector<std::pair<std::string, std::string>> kWssiComponents = {
    {"snow_amount", "Snow amount"},   {"snow_load", "Snow load"},       {"ice_accumulation", "Ice accumulation"},
    {"flash_freeze", "Flash freeze"}, {"blowing_snow", "Blowing snow"}, {"ground_blizzard", "Ground blizzard"}};

// Thresholds are kept as text because they go into the query as written, which avoids formatting
// 0.1 from a floating-point value.
const std::vector<WinterOddsProduct> kWinterOddsProducts = {
    {"snow", "4", "Snow 4 in"},     {"snow", "8", "Snow 8 in"},    {"snow", "12", "Snow 12 in"},
    {"ice", "0.01", "Ice 0.01 in"}, {"ice", "0.1", "Ice 0.1 in"}, {"ice", "0.25", "Ice 0.25 in"}};

// Matches exactly and in lower case, so "Minor" is none. Note that the category "none" is a real
// value and differs from having no category.
std::optional<std::string> wssiCategory(const json& value) {
  static const std::set<std::string> known = {"none", "winter_weather_area", "minor", "moderate", "major", "extreme"};
  if (!value.is_string()) return std::nullopt;
  auto s = value.get<std::string>();
  if (!known.count(s)) return std::nullopt;
  return s;
}

std::optional<WinterWssiDay> WinterWssiDay::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto day = intOf(value, "day");
  // Days outside 1 to 3 make the whole element none, and listOf then drops it.
  if (!day || *day < 1 || *day > 3) return std::nullopt;
  WinterWssiDay d;
  d.day = *day;
  d.validDate = plainTime(value, "valid_date");
  if (auto it = value.find("overall"); it != value.end()) d.overall = wssiCategory(*it);
  if (auto it = value.find("components"); it != value.end() && it->is_object()) {
    for (const auto& [key, label] : kWssiComponents) {
      auto m = it->find(key);
      // When a components object is present, all the listed keys are filled in, with no category
      // for those missing or unknown. Without that object the map stays empty, so look keys up
      // rather than assume them.
      d.components[key] = m == it->end() ? std::nullopt : wssiCategory(*m);
    }
  }
  return d;
}

std::optional<WinterOdds> WinterOdds::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  // Read first so that a mistyped one makes the reply unreadable even when the element is skipped.
  auto day = intOf(value, "day");
  auto pct = intOf(value, "pct");
  auto threshold = jsonread::number(value, "threshold_in");
  const json* kind = jsonread::present(value, "kind");
  const json* label = jsonread::present(value, "label");
  // The kind and threshold must be present for the element to count, though just the label, day
  // and percentage are kept.
  if (!kind || !kind->is_string() || !threshold || !label || !label->is_string() || !day || !pct) return std::nullopt;
  return WinterOdds{label->get<std::string>(), *day, *pct};
}

std::optional<WinterHazard> WinterHazard::fromJson(const json& value) {
  if (!value.is_object()) return std::nullopt;
  const json* hazard = jsonread::present(value, "hazard");
  const json* category = jsonread::present(value, "category");
  // An empty category text rejects the hazard, while missing or unreadable dates do not; dates()
  // words those cases.
  if (!hazard || !hazard->is_string() || !category || !category->is_string() || category->get<std::string>().empty()) {
    return std::nullopt;
  }
  return WinterHazard{hazard->get<std::string>(), category->get<std::string>(), plainTime(value, "start_date"),
                      plainTime(value, "end_date")};
}

std::string WinterHazard::dates() const {
  if (!start && !end) return "Dates not given";
  if (!start) return "Through " + shortDate(*end);
  // An end equal to the start is shown as a single date. The order of these checks matters: after
  // this line both dates are known to be set.
  if (!end || *end == *start) return shortDate(*start);
  return shortDate(*start) + " to " + shortDate(*end);
}

WinterAt WinterAt::fromJson(const json& object) {
  WinterAt w;
  w.issuedAt = plainTime(object, "issued_at");
  if (const json* s = jsonread::present(object, "sources"); s && s->is_object()) {
    w.wssiAt = plainTime(*s, "wssi");
    w.pwpfAt = plainTime(*s, "pwpf");
    w.hazardsAt = plainTime(*s, "hazards");
  }
  w.wssiDays = listOf<WinterWssiDay>(object, "wssi", &WinterWssiDay::fromJson);
  // The stable sort puts days in ascending order whatever the feed's order, and keeps feed order
  // between entries for the same day.
  std::stable_sort(w.wssiDays.begin(), w.wssiDays.end(), [](const auto& a, const auto& b) { return a.day < b.day; });
  w.odds = listOf<WinterOdds>(object, "odds", &WinterOdds::fromJson);
  w.hazards = listOf<WinterHazard>(object, "days3to7", &WinterHazard::fromJson);
  if (const json* h = jsonread::present(object, "headline"); h && h->is_string()) {
    std::string t = h->get<std::string>();
    const auto a = t.find_first_not_of(" \t\r\n"), b = t.find_last_not_of(" \t\r\n");
    // A headline of nothing but whitespace stays none, so headlineAt has no blank text to return.
    if (a != std::string::npos) w.headline = t.substr(a, b - a + 1);
  }
  return w;
}

// The set removes repeats and sorts: odds for days 3, 1 and 3 give 1, 3.
std::vector<int> WinterAt::oddsDays() const {
  std::set<int> days;
  for (const auto& o : odds) days.insert(o.day);
  return {days.begin(), days.end()};
}

std::optional<std::string> WinterAt::headlineAt(const std::string& placeName) const {
  if (!headline) return std::nullopt;
  static const std::string here = "at this place";
  std::string out;
  std::size_t from = 0;
  // Each search resumes after the phrase in the original headline, not in the output, so a place
  // name containing the same words can't cause an endless loop. "Snow at this place tonight" with
  // Home becomes "Snow at Home tonight".
  for (auto at = headline->find(here); at != std::string::npos; at = headline->find(here, from)) {
    out += headline->substr(from, at - from) + "at " + placeName;
    from = at + here.size();
  }
  return out + headline->substr(from);
}

std::optional<WinterArea> WinterArea::fromFeature(const json& value) {
  if (!value.is_object()) return std::nullopt;
  static const json empty = json::object();
  const json* props = jsonread::present(value, "properties");
  // The reference needs an object that outlives this statement, which is why empty is static.
  // Missing properties then read like an empty object.
  const json& p = props && props->is_object() ? *props : empty;
  WinterArea a;
  a.pct = intOf(p, "pct");
  if (auto it = p.find("category"); it != p.end()) a.category = wssiCategory(*it);
  if (const json* h = jsonread::present(p, "hazard"); h && h->is_string()) a.hazard = h->get<std::string>();
  if (const json* l = jsonread::present(p, "label"); l && l->is_string()) a.label = l->get<std::string>();
  if (auto it = value.find("geometry"); it != value.end()) a.shapes = HvOutlookArea::shapesOf(*it);
  // An area without shapes can't be drawn, so it is none however complete its properties are.
  if (a.shapes.empty()) return std::nullopt;
  return a;
}

std::vector<WinterArea> winterAreasFrom(const json& value) {
  if (!value.is_object()) return {};
  auto f = value.find("features");
  if (f == value.end() || !f->is_array()) return {};
  std::vector<WinterArea> out;
  for (const auto& e : *f) {
    if (auto a = WinterArea::fromFeature(e)) out.push_back(std::move(*a));
  }
  return out;
}

WinterMapQuery WinterMapQuery::wssi(int day) {
  return {"/winter/wssi", {{"day", std::to_string(day)}, {"component", "overall"}},
          "Winter storm severity, Day " + std::to_string(day)};
}

WinterMapQuery WinterMapQuery::odds(int day, const WinterOddsProduct& product) {
  return {"/winter/odds",
          {{"day", std::to_string(day)}, {"kind", product.kind}, {"threshold", product.threshold}},
          product.label + " odds, Day " + std::to_string(day)};
}

// Joins the path and the escaped parameters into one text, as in
// "/winter/odds?day=2&kind=ice&threshold=0.25". The title is left out, so it doesn't affect the
// key.
std::string WinterMapQuery::key() const {
  std::string out = path;
  char sep = '?';
  for (const auto& [k, v] : params) {
    out += sep + percentEncode(k) + "=" + percentEncode(v);
    sep = '&';
  }
  return out;
}

std::string wssiName(const std::optional<std::string>& category) {
  if (!category) return "Not available";
  if (*category == "none") return "None";
  if (*category == "winter_weather_area") return "Winter weather area";
  for (const char* c : {"minor", "moderate", "major", "extreme"}) {
    // Raises the first letter by its ASCII offset and appends the rest: "major" becomes "Major".
    // This works because the words listed start with a lower-case letter.
    if (*category == c) return std::string(1, static_cast<char>(c[0] - 'a' + 'A')) + (c + 1);
  }
  return "Not available";
}

// Shortens just two cases, no category and the weather area; the rest use the full name.
std::string wssiShort(const std::optional<std::string>& category) {
  if (!category) return "No data";
  if (*category == "winter_weather_area") return "WWA";
  return wssiName(category);
}

HvRgba wssiColor(const std::optional<std::string>& category) {
  static const std::pair<const char*, std::uint32_t> colours[] = {{"winter_weather_area", 0x9EC9E2},
                                                                  {"minor", 0xF2D94E},
                                                                  {"moderate", 0xF29A3A},
                                                                  {"major", 0xD9412B},
                                                                  {"extreme", 0x8E2C8E}};
  if (category) {
    for (const auto& [c, rgb] : colours) {
      if (*category == c) return HvRgba::hex(rgb);
    }
  }
  // No category, "none" and unlisted texts share this grey.
  return HvRgba::hex(0xB8C2CC);
}

HvRgba winterOddsColor(int pct) {
  static const std::pair<int, std::uint32_t> stops[] = {
      {90, 0x3F007D}, {70, 0x6A51A3}, {50, 0x2171B5}, {30, 0x6BAED6}, {10, 0xC6DBEF}};
  // Stops run from high to low and the first one reached wins, so 69 takes the colour of 50. Keep
  // that order when adding one. Below 10 the lowest stop's colour is used.
  for (const auto& [at, rgb] : stops) {
    if (pct >= at) return HvRgba::hex(rgb);
  }
  return HvRgba::hex(0xC6DBEF);
}

HvRgba winterHazardColor(const std::optional<std::string>& hazard) {
  const std::string h = hazard.value_or("");
  if (h == "heavy_snow") return HvRgba::hex(0x4F8FE0);
  if (h == "freezing_rain") return HvRgba::hex(0xD45BA8);
  if (h == "hazardous_cold") return HvRgba::hex(0x7A5BD6);
  return HvRgba::hex(0x8899AA);
}

// Category goes before percentage, and percentage before hazard. winterLegendText tests the first
// two in the same order, so change both together or a legend's colour and text will describe
// different things.
HvRgba winterAreaColor(const WinterArea& a) {
  if (a.category) return wssiColor(a.category);
  if (a.pct) return winterOddsColor(*a.pct);
  return winterHazardColor(a.hazard);
}

std::string winterLegendText(const WinterArea& area) {
  if (area.category) return wssiName(area.category);
  if (area.pct) return std::to_string(*area.pct) + "% or more";
  if (area.label) return *area.label;
  if (area.hazard) return *area.hazard;
  return "Hazard";
}

std::vector<WinterArea> winterLegendRows(const std::vector<WinterArea>& areas) {
  std::vector<WinterArea> rows;
  std::set<std::string> seen;
  for (const auto& a : areas) {
    // Insert reports whether the text is new, so the first area with a given text supplies the row
    // and its colour, and rows follow the order of the areas.
    if (seen.insert(winterLegendText(a)).second) rows.push_back(a);
  }
  return rows;
}

}  // namespace hv
