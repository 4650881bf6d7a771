/*
 * Turns the backend's outlook JSON into a summary plus risk areas, and supplies the texts and
 * legend order drawn from them. HvOutlook::fromJson is the entry: it reads the summary, then hands
 * each feature to HvOutlookArea::fromFeature, which reads the colours and builds the shapes.
 * Containers of the wrong type are reported through jsonread::wrongType, while bad colours,
 * positions and geometry are dropped quietly, so one damaged polygon does not cost the whole
 * outlook.
 */
#include "app/models/storms/outlook.h"

#include <glib.h>

#include <algorithm>

#include "app/models/json_read.h"
#include "app/models/local_time.h"
#include "app/models/settings/settings_values.h"
#include "app/models/storms/lsr_report.h"
#include "app/models/storms/storm_scan.h"

namespace hv {

namespace {

using nlohmann::json;

// GeoJSON positions are [lon, lat] and HvLatLng takes latitude first, hence the swapped indexes.
// Malformed positions are skipped, so the result can be shorter than the input; callers check the
// length afterwards.
std::vector<HvLatLng> pointsOf(const json& value) {
  std::vector<HvLatLng> out;
  if (!value.is_array()) return out;
  for (const auto& p : value) {
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number()) {
      out.push_back({p[1].get<double>(), p[0].get<double>()});
    }
  }
  return out;
}

// The first ring is the outline and the later ones are holes. An outline with fewer than 3 usable
// points voids the polygon, but a hole that short is just left out and the polygon stays, filled
// at that spot.
std::optional<HvOutlookRings> polygonOf(const json& value) {
  if (!value.is_array() || value.empty()) return std::nullopt;
  HvOutlookRings r;
  r.outer = pointsOf(value[0]);
  if (r.outer.size() < 3) return std::nullopt;
  for (std::size_t i = 1; i < value.size(); ++i) {
    auto hole = pointsOf(value[i]);
    if (hole.size() >= 3) r.holes.push_back(std::move(hole));
  }
  return r;
}

}  // namespace

std::optional<HvRgba> outlookColour(const json& value) {
  if (!value.is_string()) return std::nullopt;
  std::string s = value.get<std::string>();
  if (!s.empty() && s[0] == '#') s.erase(0, 1);
  // Checking length and digits first means std::stoul has six hex digits to read, so it can
  // neither throw nor stop early. Since one '#' at most is removed, "##12345" still holds a '#'
  // here and gives none.
  if (s.size() != 6 || !std::all_of(s.begin(), s.end(), [](char c) { return g_ascii_isxdigit(c); })) {
    return std::nullopt;
  }
  return HvRgba::hex(static_cast<std::uint32_t>(std::stoul(s, nullptr, 16)));
}

// "^day[1-3]-[a-z]+$", checked by hand: outside input never meets a backtracking engine here.
bool outlookProductValid(const std::string& product) {
  // Six characters is the shortest match, as in "day1-a". This test also makes the reads of
  // indexes 3 and 4 valid and leaves at least one letter for the final check.
  if (product.size() < 6 || product.compare(0, 3, "day") != 0) return false;
  if (product[3] < '1' || product[3] > '3' || product[4] != '-') return false;
  return std::all_of(product.begin() + 5, product.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

HvOutlookSummary HvOutlookSummary::fromJson(const json& o) {
  HvOutlookSummary s;
  const auto product = jsonread::text(o, "product");
  s.product = product.value_or("");
  if (auto d = jsonread::number(o, "day")) s.day = static_cast<int>(jsonread::truncated(*d));
  if (auto h = jsonread::text(o, "hazard")) s.hazard = *h;
  // The label falls back to the product; with neither present the member's default "Outlook"
  // stays.
  if (auto l = jsonread::text(o, "label")) {
    s.label = *l;
  } else if (product) {
    s.label = *product;
  }
  // Instants are read leniently: one that is no text or does not parse is none, never an error.
  s.issuedAt = looseInstant(jsonread::present(o, "issued_at"));
  s.emptyLabel = jsonread::text(o, "empty_label");
  // Strict comparison with JSON true: a missing member, 1 or "true" all count as false.
  s.expired = o.value("expired", json()) == json(true);
  s.stale = o.value("stale", json()) == json(true);
  // No field keeps these three; they are read for the type check alone, in line with the header's
  // promise to throw on a wrong type.
  jsonread::text(o, "note");
  jsonread::text(o, "forecaster");
  jsonread::number(o, "areas");
  return s;
}

std::string HvOutlookSummary::issuedLabel(bool clock24) const {
  if (!issuedAt) return "issuance unknown";
  return "issued " + hvClock(HvTimeZone::local().timeOfDay(*issuedAt), clock24);
}

std::string HvOutlookSummary::plainLabel() const {
  const std::string d = std::to_string(day);
  if (hazard == "categorical") return "Overall severe weather risk, day " + d;
  if (hazard == "tornado") return "Chance of a tornado, day " + d;
  if (hazard == "wind") return "Chance of damaging wind, day " + d;
  if (hazard == "hail") return "Chance of large hail, day " + d;
  // A hazard without its own wording shows the label as served, with no day appended.
  return label;
}

std::string HvOutlookSummary::chipLabel() const {
  if (isCategorical()) return "Day " + std::to_string(day);
  return upperFirst(hazard);
}

// A MultiPolygon nests one level deeper than a Polygon, so each of its elements goes through
// polygonOf. Other geometry types, and geometry that is missing or malformed, give an empty list
// instead of an error.
std::vector<HvOutlookRings> HvOutlookArea::shapesOf(const json& g) {
  std::vector<HvOutlookRings> out;
  if (!g.is_object()) return out;
  auto c = g.find("coordinates");
  if (c == g.end() || !c->is_array()) return out;
  auto t = g.find("type");
  if (t == g.end() || !t->is_string()) return out;
  if (*t == "Polygon") {
    if (auto p = polygonOf(*c)) out.push_back(std::move(*p));
  } else if (*t == "MultiPolygon") {
    for (const auto& e : *c) {
      if (auto p = polygonOf(e)) out.push_back(std::move(*p));
    }
  }
  return out;
}

HvOutlookArea HvOutlookArea::fromFeature(const json& feature) {
  HvOutlookArea a;
  // Static so that the reference p below stays valid when the feature has no properties.
  static const json empty = json::object();
  const json* props = jsonread::present(feature, "properties");
  if (props && !props->is_object()) jsonread::wrongType("properties", "an object");
  const json& p = props ? *props : empty;
  a.level = jsonread::text(p, "level").value_or("");
  a.rank = jsonread::number(p, "rank").value_or(0);
  a.label = jsonread::text(p, "label");
  if (auto it = p.find("stroke"); it != p.end()) a.stroke = outlookColour(*it);
  if (auto it = p.find("fill"); it != p.end()) a.fill = outlookColour(*it);
  a.significant = p.value("significant", json()) == json(true);
  if (auto it = feature.find("geometry"); it != feature.end()) a.shapes = shapesOf(*it);
  return a;
}

std::string HvOutlookArea::name() const {
  static const std::pair<std::string_view, std::string_view> names[] = {
      {"TSTM", "Thunder"}, {"MRGL", "Marginal"}, {"SLGT", "Slight"},     {"ENH", "Enhanced"},
      {"MDT", "Moderate"}, {"HIGH", "High"},     {"SIG", "Significant"}};
  for (const auto& [code, n] : names) {
    if (level == code) return std::string(n);
  }
  return level;
}

HvOutlook HvOutlook::fromJson(const json& object) {
  HvOutlook o;
  const json* summary = jsonread::present(object, "outlook");
  if (summary && !summary->is_object()) jsonread::wrongType("outlook", "an object");
  o.outlook = HvOutlookSummary::fromJson(summary ? *summary : json::object());
  const json* features = jsonread::present(object, "features");
  if (features && !features->is_array()) jsonread::wrongType("features", "an array");
  if (features) {
    for (const auto& f : *features) {
      if (f.is_object()) o.areas.push_back(HvOutlookArea::fromFeature(f));
    }
  }
  return o;
}

// Sorts a copy, highest rank first; the stable sort keeps areas of equal rank in the order they
// were served.
std::vector<HvOutlookArea> outlookLegendRows(const std::vector<HvOutlookArea>& areas) {
  auto rows = areas;
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.rank > b.rank; });
  return rows;
}

}  // namespace hv
