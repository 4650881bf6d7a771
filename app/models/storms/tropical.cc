/*
 * Turns tropical JSON into storm, outlook, place-threat, track and model values, and those values
 * into the phrases, symbol codes and colours shown for them. The fromJson readers rest on small
 * lenient helpers, where a missing or mistyped value becomes none, while a few list members go
 * through arrayAt, which treats a non-array as an error. Longitudes pass through tropicalLon as
 * positions are read, so later code gets finite ones within -180 to 180. The classification is
 * upper-cased once on reading, and kind, category and the symbol code all match against that form;
 * the symbol code then picks the fill, and the fill picks the ink. No state is kept between calls.
 */
#include "app/models/storms/tropical.h"

#include <glib.h>

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {

using json = nlohmann::json;

namespace {

// The lenient readers: a missing member or one of another kind is none, never an error.
const json* member(const json& obj, const char* key) { return jsonread::present(obj, key); }

// Trims the text, and a blank one counts as none, so callers can fall back with value_or or try
// the next key without testing for empty strings.
std::optional<std::string> str(const json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  const std::string s = v->get<std::string>();
  const auto a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
  if (a == std::string::npos) return std::nullopt;
  return s.substr(a, b - a + 1);
}
std::optional<std::string> str(const json& obj, const char* key) { return str(member(obj, key)); }

// Numbers sent as text, such as "45", are not converted; they read as none.
std::optional<double> num(const json* v) {
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}
std::optional<double> num(const json& obj, const char* key) { return num(member(obj, key)); }

// The finite and 2e9 checks come before the cast because converting a double outside int's range
// is undefined. A value of 2.5 gives 3 and -2.5 gives -3.
std::optional<int> integer(const json& obj, const char* key) {
  auto v = num(obj, key);
  if (!v || !std::isfinite(*v) || std::fabs(*v) > 2e9) return std::nullopt;
  return static_cast<int>(std::round(*v));  // halves away from zero
}

// A missing member, another type and a text parseIso8601 rejects all end as none, so callers can't
// tell them apart.
std::optional<tk::TimePoint> time(const json& obj, const char* key) {
  const json* v = member(obj, key);
  if (!v || !v->is_string()) return std::nullopt;
  return parseIso8601(v->get<std::string>());
}

// Any value but null, written as text: an id may come as a number.
std::optional<std::string> anyText(const json& obj, const char* key) {
  // Unlike str, this neither trims nor rejects a blank text, so an empty id still counts as
  // present. Booleans, arrays and objects come back as their JSON text.
  const json* v = member(obj, key);
  if (!v) return std::nullopt;
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer() || v->is_number_unsigned()) return v->dump();
  if (v->is_number_float()) return fmt::format("{}", v->get<double>());
  return v->dump();
}

// Half a position is no position: both numbers are needed. Longitude is wrapped here, while
// latitude is taken as sent.
std::optional<HvLatLng> latLng(const json& obj) {
  auto lat = num(obj, "lat"), lon = num(obj, "lon");
  if (!lat || !lon) return std::nullopt;
  return HvLatLng{*lat, tropicalLon(*lon)};
}

// A member that must be an array: null or missing is empty, another value an error.
const json* arrayAt(const json& obj, const char* key) {
  // Callers loop over the result without checking its type again, so they depend on wrongType not
  // returning.
  const json* v = member(obj, key);
  if (v && !v->is_array()) jsonread::wrongType(key, "an array");
  return v;
}

// The cast to unsigned char is needed because toupper is undefined for negative char values, which
// bytes above 127 can be.
std::string upperAscii(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The bounds are the lowest whole mph of the next category, and comparing with less-than leaves no
// gap for fractions: 95.5 is still category 1 and 96 is 2. Below 74 there is no category.
std::optional<int> categoryFor(double mph) {
  if (mph < 74) return std::nullopt;
  if (mph < 96) return 1;
  if (mph < 111) return 2;
  if (mph < 130) return 3;
  if (mph < 157) return 4;
  return 5;
}

// Turns a label and address into a link, or none when the label is missing, the address isn't text
// or doesn't parse, or its scheme is neither http nor https. This check is what upholds the rule
// stated on TropicalLink.
std::optional<TropicalLink> linkOf(std::optional<std::string> label, const json* url) {
  if (!label || !url || !url->is_string()) return std::nullopt;
  const std::string u = url->get<std::string>();
  GUri* uri = g_uri_parse(u.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return std::nullopt;
  const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  g_uri_unref(uri);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  return TropicalLink{*label, u};
}

}  // namespace

// Wraps a longitude into -180 to 180. Values already in range return untouched, so both -180 and
// 180 survive as given; NaN and infinity also come back unchanged.
double tropicalLon(double x) {
  if (x >= -180 && x <= 180) return x;
  if (!std::isfinite(x)) return x;
  // fmod keeps the sign of its first argument, hence the correction after it. For 190: 370 mod 360
  // is 10, less 180 gives -170. For -190: -10 becomes 350, giving 170.
  double r = std::fmod(x + 180, 360);
  if (r < 0) r += 360;
  r -= 180;
  // Keeps the antimeridian on the side it came from: 540 would otherwise come out as -180.
  if (r == -180 && x > 0) return 180;
  return r;
}

// A flat distance in degrees, without shrinking longitude towards the poles, so it suits spacing
// points on a map and not measuring miles. The longitude gap goes the short way round: 179 and
// -179 differ by 358, which becomes 2.
double tropicalDegrees(HvLatLng a, HvLatLng b) {
  double dLon = std::fmod(std::fabs(a.longitude - b.longitude), 360);
  if (dLon > 180) dLon = 360 - dLon;
  const double dLat = a.latitude - b.latitude;
  return std::sqrt(dLon * dLon + dLat * dLat);
}

// Positions come in GeoJSON order, longitude first, and are swapped here into latitude and
// longitude. Malformed positions are skipped one by one, so the result can be shorter than the
// input; callers check the length afterwards.
std::vector<HvLatLng> tropicalRing(const json& value) {
  std::vector<HvLatLng> out;
  if (!value.is_array()) return out;
  for (const auto& p : value) {
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number()) {
      out.push_back({p[1].get<double>(), tropicalLon(p[0].get<double>())});
    }
  }
  return out;
}

// Reads one geometry. A non-object gives a shape without even its label, whereas an object with an
// unsupported type or bad coordinates keeps the label and has no polygons or lines.
TropicalShape tropicalGeometry(const json& value, std::optional<std::string> label) {
  TropicalShape shape;
  if (!value.is_object()) return shape;
  shape.label = std::move(label);
  const json* type = member(value, "type");
  const json* c = member(value, "coordinates");
  if (!type || !type->is_string() || !c || !c->is_array()) return shape;
  auto polygon = [&](const json& rings) {
    if (!rings.is_array() || rings.empty()) return;
    // Only the first ring is read, which in GeoJSON is the outer one, so holes are dropped. The
    // minimum of 3 applies after bad positions have been skipped.
    auto ring = tropicalRing(rings[0]);
    if (ring.size() >= 3) shape.polygons.push_back(std::move(ring));
  };
  auto line = [&](const json& positions) {
    auto l = tropicalRing(positions);
    if (l.size() >= 2) shape.lines.push_back(std::move(l));
  };
  const std::string t = type->get<std::string>();
  if (t == "Polygon") {
    polygon(*c);
  } else if (t == "MultiPolygon") {
    for (const auto& p : *c) polygon(p);
  } else if (t == "LineString") {
    line(*c);
  } else if (t == "MultiLineString") {
    for (const auto& l : *c) line(l);
  }
  return shape;
}

// Accepts a FeatureCollection, a single Feature or a bare geometry. Collections recurse into their
// features, so nesting works and feed order is kept. A features member that is not an array raises
// an error through arrayAt.
std::vector<TropicalShape> tropicalShapes(const json& value) {
  std::vector<TropicalShape> out;
  if (!value.is_object()) return out;
  const auto type = str(value, "type");
  if (type == "FeatureCollection") {
    if (const json* features = arrayAt(value, "features")) {
      for (const auto& f : *features) {
        auto more = tropicalShapes(f);
        out.insert(out.end(), more.begin(), more.end());
      }
    }
    return out;
  }
  if (type == "Feature") {
    std::optional<std::string> label;
    if (const json* p = member(value, "properties"); p && p->is_object()) {
      // The first key with non-blank text wins, so the order of this list sets the preference.
      for (const char* key : {"label", "name", "event", "type"}) {
        if ((label = str(*p, key))) break;
      }
    }
    const json* g = member(value, "geometry");
    // A feature without geometry still adds an empty shape, so callers must not assume that a
    // shape has something to draw.
    out.push_back(tropicalGeometry(g ? *g : json(), std::move(label)));
    return out;
  }
  out.push_back(tropicalGeometry(value));
  return out;
}

// Takes two layouts: an array of objects with a label or title and a url, or one object mapping
// names to addresses. Entries linkOf rejects are dropped without affecting the others.
std::vector<TropicalLink> tropicalLinks(const json& value) {
  std::vector<TropicalLink> out;
  if (value.is_array()) {
    for (const auto& e : value) {
      if (!e.is_object()) continue;
      auto label = str(e, "label");
      if (!label) label = str(e, "title");
      if (auto l = linkOf(label, member(e, "url"))) out.push_back(std::move(*l));
    }
  } else if (value.is_object()) {
    for (const auto& [name, address] : value.items()) {
      // The member name becomes the label: "public_advisory" turns into "Public advisory".
      std::string label = name;
      for (auto& ch : label) {
        if (ch == '_') ch = ' ';
      }
      if (!label.empty()) label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
      if (auto l = linkOf(label.empty() ? std::nullopt : std::optional(label), &address)) out.push_back(std::move(*l));
    }
  }
  return out;
}

// Areas are read leniently: if the list isn't an array, the outlook comes back with its issue time
// alone.
TropicalOutlook TropicalOutlook::fromJson(const json& object) {
  TropicalOutlook o;
  o.issuedAt = time(object, "issued_at");
  const json* areas = member(object, "areas");
  if (!areas || !areas->is_array()) return o;
  for (const auto& a : *areas) {
    // An id must be present for the area to count, but its value isn't stored.
    if (!a.is_object() || !member(a, "id")) continue;
    TropicalOutlookArea area;
    area.basin = str(a, "basin");
    area.chance2Day = integer(a, "chance_2day_pct");
    area.chance7Day = integer(a, "chance_7day_pct");
    if (auto c = str(a, "category")) {
      for (auto& ch : *c) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      area.category = std::move(c);
    }
    if (const json* g = member(a, "geometry")) (void)tropicalGeometry(*g);
    o.areas.push_back(std::move(area));
  }
  return o;
}

// Without an id and a non-blank name there is no storm; the other members are optional. The id may
// be a number, so 5 is stored as "5".
std::optional<TropicalStorm> TropicalStorm::fromJson(const json& object) {
  auto id = anyText(object, "id");
  auto name = str(object, "name");
  if (!id || !name) return std::nullopt;
  TropicalStorm s;
  s.id = std::move(*id);
  s.name = std::move(*name);
  // kind and category compare the code exactly in upper case, so it must be raised here. A missing
  // classification becomes an empty code.
  s.code = upperAscii(str(object, "classification").value_or(""));
  s.advisory = anyText(object, "advisory_number");
  s.issuedAt = time(object, "issued_at");
  s.position = latLng(object);
  s.maxWindMph = num(object, "max_wind_mph");
  s.gustsMph = num(object, "gusts_mph");
  s.minPressureMb = num(object, "min_pressure_mb");
  s.movementDirDeg = num(object, "movement_dir_deg");
  s.movementMph = num(object, "movement_mph");
  s.headline = str(object, "headline");
  return s;
}

// Exact lookup of the code; an empty or unlisted one falls through to the generic wording.
std::string TropicalStorm::kind() const {
  static const std::pair<const char*, const char*> kinds[] = {
      {"TD", "Tropical Depression"},        {"TS", "Tropical Storm"},         {"HU", "Hurricane"},
      {"MH", "Hurricane"},                  {"PTC", "Potential Tropical Cyclone"}, {"PC", "Post-Tropical Cyclone"},
      {"SD", "Subtropical Depression"},     {"SS", "Subtropical Storm"}};
  for (const auto& [c, k] : kinds) {
    if (code == c) return k;
  }
  return "Tropical system";
}

// Wind alone isn't enough: a storm coded TS at 80 mph has no category. A hurricane code with wind
// missing or below 74 has none either.
std::optional<int> TropicalStorm::category() const {
  if ((code != "HU" && code != "MH") || !maxWindMph) return std::nullopt;
  return categoryFor(*maxWindMph);
}

std::optional<TropicalForPlace> TropicalForPlace::fromJson(const json& object) {
  auto id = anyText(object, "storm_id");
  if (!id) return std::nullopt;
  TropicalForPlace p;
  p.stormId = std::move(*id);
  p.name = str(object, "name");
  p.closestApproachMi = num(object, "closest_approach_mi");
  p.closestApproachAt = time(object, "closest_approach_at");
  p.tsWindProbPct = integer(object, "ts_wind_prob_pct");
  p.hurricaneWindProbPct = integer(object, "hurricane_wind_prob_pct");
  p.earliestTsWindAt = time(object, "earliest_ts_wind_at");
  const json* w = member(object, "in_watch_or_warning");
  // The member may be a flag or a text, so true and any non-blank text both count. False, numbers
  // and blank text do not.
  p.inWatchOrWarning = w && (*w == json(true) || str(w).has_value());
  const json* c = member(object, "in_cone");
  p.inCone = c && *c == json(true);
  return p;
}

std::optional<TropicalTrackPoint> TropicalTrackPoint::fromJson(const json& object) {
  auto at = latLng(object);
  if (!at) return std::nullopt;
  TropicalTrackPoint t;
  t.position = *at;
  // The choice rests on whether valid_at is present, not on whether it parses: an unreadable
  // valid_at leaves the time empty and does not fall back to at.
  t.at = member(object, "valid_at") ? time(object, "valid_at") : time(object, "at");
  t.maxWindMph = num(object, "max_wind_mph");
  t.classification = str(object, "classification");
  return t;
}

// The storm itself is read first, so an object without id or name returns none before the strict
// forecast_track check can raise an error.
std::optional<TropicalStormDetail> TropicalStormDetail::fromJson(const json& object) {
  auto storm = TropicalStorm::fromJson(object);
  if (!storm) return std::nullopt;
  TropicalStormDetail d;
  d.storm = std::move(*storm);
  if (const json* f = arrayAt(object, "forecast_track")) {
    for (const auto& p : *f) {
      if (!p.is_object()) continue;
      if (auto t = TropicalTrackPoint::fromJson(p)) d.forecast.push_back(std::move(*t));
    }
  }
  if (const json* past = member(object, "past_track")) {
    if (past->is_array()) {
      for (const auto& p : *past) {
        if (!p.is_object()) continue;
        if (auto t = TropicalTrackPoint::fromJson(p)) {
          // With an array, past and pastPoints grow together and share indexes. The position is
          // copied before the point is moved away on the next line.
          d.past.push_back(t->position);
          d.pastPoints.push_back(std::move(*t));
        }
      }
    } else {
      // Otherwise past_track is read as GeoJSON and its lines are joined end to end. These carry
      // no times or winds, so pastPoints stays empty and can't be indexed alongside past.
      for (const auto& shape : tropicalShapes(*past)) {
        for (const auto& line : shape.lines) d.past.insert(d.past.end(), line.begin(), line.end());
      }
    }
  }
  if (const json* cone = member(object, "cone")) d.cone = tropicalShapes(*cone);
  if (const json* ww = member(object, "watches_warnings")) d.watchesWarnings = tropicalShapes(*ww);
  const json* links = member(object, "advisory_links");
  // The second name is tried when the first is missing or null; an empty advisory_links list does
  // not trigger it.
  if (!links) links = member(object, "links");
  if (links) d.links = tropicalLinks(*links);
  return d;
}

// Needs a non-blank text id, which in upper case also serves as the label when none is given. A
// track with fewer than 2 usable points can't form a line and is none.
std::optional<TropicalModelTrack> TropicalModelTrack::fromJson(const json& object) {
  auto id = str(object, "id");
  if (!id) return std::nullopt;
  TropicalModelTrack t;
  t.id = *id;
  t.label = str(object, "label").value_or(upperAscii(*id));
  if (const json* points = arrayAt(object, "points")) {
    for (const auto& p : *points) {
      if (!p.is_object()) continue;
      auto at = latLng(p);
      if (!at) continue;
      // A point at 120 stays and one at 126 goes. Without a readable tau the point counts as 0 and
      // is kept.
      if (integer(p, "tau").value_or(0) > 120) continue;
      t.points.push_back(*at);
    }
  }
  if (t.points.size() < 2) return std::nullopt;
  return t;
}

TropicalModels TropicalModels::fromJson(const json& object) {
  TropicalModels m;
  m.cycle = time(object, "cycle");
  if (const json* models = arrayAt(object, "models")) {
    for (const auto& e : *models) {
      if (!e.is_object()) continue;
      if (auto t = TropicalModelTrack::fromJson(e)) m.tracks.push_back(std::move(*t));
    }
  }
  return m;
}

// Picks the short code that tropicalCodeColor understands. Known classifications go first and wind
// decides the rest: an unlisted code at 45 mph gives "TS", at 30 mph or without wind "TD".
std::string tropicalSymbolCode(std::optional<std::string> code, std::optional<double> maxWindMph) {
  const std::string c = upperAscii(code.value_or(""));
  const std::optional<int> cat = maxWindMph ? categoryFor(*maxWindMph) : std::nullopt;
  // An empty code with hurricane-strength wind is treated as a hurricane, so 100 mph gives "2". A
  // hurricane code whose wind is missing or below 74 falls back to "1", where category would give
  // none.
  if (c == "HU" || c == "MH" || (c.empty() && cat)) return cat ? std::to_string(*cat) : "1";
  for (const char* same : {"TS", "TD", "SS", "SD"}) {
    if (c == same) return c;
  }
  if (c == "PTC" || c == "PT") return "PT";
  if (c == "EX" || c == "PC") return "EX";
  if (c == "LO" || c == "DB" || c == "RL" || c == "WV") return "L";
  return maxWindMph && *maxWindMph >= 39 ? "TS" : "TD";
}

// Whole miles below 50, then steps of 5: 123 / 5 rounds to 25, giving "125 mi".
std::string tropicalMiles(double miles) {
  if (miles < 50) return fmt::format("{} mi", static_cast<long long>(std::round(miles)));
  return fmt::format("{} mi", static_cast<long long>(std::round(miles / 5) * 5));
}

std::string tropicalWhen(tk::TimePoint time) {
  const auto c = HvTimeZone::local().civil(time);
  // Hours 0 and 12 both leave remainder 0 and must print as 12; 13 prints as 1.
  const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
  return fmt::format("{} {}:{:02d} {}", englishWeekday(c.weekday), hour12, c.minute, c.hour < 12 ? "AM" : "PM");
}

// Builds up to four sentences in a fixed order: warning area, closest approach, wind odds,
// earliest arrival. None means there was nothing to say, so callers needn't test for an empty
// text.
std::optional<std::string> tropicalMeaning(const std::optional<TropicalForPlace>& entry, const std::string& placeName) {
  if (!entry) return std::nullopt;
  std::vector<std::string> parts;
  if (entry->inWatchOrWarning) parts.push_back(placeName + " is inside an NHC watch or warning area.");
  if (entry->closestApproachMi) {
    std::string s = "The official track passes closest about " + tropicalMiles(*entry->closestApproachMi) + " from " +
                    placeName;
    if (entry->closestApproachAt) s += " around " + tropicalWhen(*entry->closestApproachAt);
    parts.push_back(s + ".");
  }
  const auto ts = entry->tsWindProbPct, hu = entry->hurricaneWindProbPct;
  if (ts && hu) {
    parts.push_back(fmt::format("NHC gives a {}% chance of tropical storm force wind and a {}% chance of hurricane "
                                "force wind there.", *ts, *hu));
  } else if (ts) {
    parts.push_back(fmt::format("NHC gives a {}% chance of tropical storm force wind there.", *ts));
  } else if (hu) {
    parts.push_back(fmt::format("NHC gives a {}% chance of hurricane force wind there.", *hu));
  }
  if (entry->earliestTsWindAt) {
    parts.push_back("Tropical storm force wind could arrive as early as " + tropicalWhen(*entry->earliestTsWindAt) + ".");
  }
  if (parts.empty()) return std::nullopt;
  std::string out = parts[0];
  for (std::size_t i = 1; i < parts.size(); ++i) out += " " + parts[i];
  return out;
}

std::string tropicalBasinName(const std::optional<std::string>& basin) {
  if (!basin) return "the basin";
  std::string code;
  // Folding the case first lets "al" match, and also means an unlisted basin is returned in upper
  // case.
  for (char c : *basin) code += static_cast<char>(g_ascii_toupper(c));
  if (code == "AL" || code == "AT" || code == "ATLANTIC") return "the Atlantic";
  if (code == "EP" || code == "EASTERN PACIFIC") return "the eastern Pacific";
  if (code == "CP" || code == "CENTRAL PACIFIC") return "the central Pacific";
  return code;
}

std::string tropicalStormLine(const TropicalStorm& storm, std::optional<HvLatLng> place,
                              const std::optional<std::string>& placeName) {
  std::vector<std::string> parts;
  if (auto c = storm.category()) parts.push_back("Category " + std::to_string(*c));
  if (storm.maxWindMph) parts.push_back(std::to_string(std::lround(*storm.maxWindMph)) + " mph");
  // The distance needs the place, its name and the storm's position; lacking one of them, the line
  // simply omits it.
  if (place && placeName && storm.position) {
    parts.push_back(tropicalMiles(milesBetween(*place, *storm.position)) + " from " + *placeName);
  }
  if (!parts.empty()) {
    std::string out;
    // A hurricane at 105 mph and 238 miles from Home reads "Category 2 · 105 mph · 240 mi from
    // Home".
    for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
    return out;
  }
  if (storm.headline) return *storm.headline;
  return storm.kind();
}

std::string tropicalFormation(const TropicalOutlookArea& area) {
  std::vector<std::string> parts;
  if (area.chance7Day) parts.push_back(std::to_string(*area.chance7Day) + "% chance of formation in 7 days");
  if (area.chance2Day) parts.push_back(std::to_string(*area.chance2Day) + "% in 2 days");
  // The suffix carries its own leading space, so both sentence forms below can append it directly.
  const std::string suffix = area.category ? " (" + *area.category + ")" : "";
  if (parts.empty()) return "Being watched for formation" + suffix + ".";
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out + suffix + ".";
}

HvRgba tropicalCodeColor(const std::string& code) {
  static const std::pair<const char*, std::uint32_t> fills[] = {
      {"TD", 0x3D8BD9}, {"SD", 0x3D8BD9}, {"TS", 0x17A99B}, {"SS", 0x17A99B}, {"1", 0xF3D03E},
      {"2", 0xF5A524},  {"3", 0xEF6A2E},  {"4", 0xD7263D},  {"5", 0x9B2FAE}};
  // Codes such as "L", "PT" and "EX" from tropicalSymbolCode aren't in the table and take the grey
  // below.
  for (const auto& [c, rgb] : fills) {
    if (code == c) return HvRgba::hex(rgb);
  }
  return HvRgba::hex(0x7A8496);
}

// The WCAG relative luminance: each 0 to 255 channel is made linear, then weighted. Black gives 0
// and white 1.
double relativeLuminance(const HvRgba& c) {
  auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
}

HvRgba tropicalCodeInk(const std::string& code) {
  // The yellow of "1" comes to about 0.65 and takes dark ink; the red of "4", about 0.16, takes
  // white.
  return relativeLuminance(tropicalCodeColor(code)) > 0.35 ? HvRgba::hex(0x0C1422) : HvRgba::hex(0xFFFFFF);
}

}  // namespace hv
