/*
 * Reads the storm feed into typed records and derives the colours, percentages, labels and history
 * bins shown for them. HvStormScan::fromJson walks the features and sorts them by "kind" into
 * cells, shapes and couplets, whose own readers share the small helpers at the top. Two levels of
 * strictness run side by side: looseNumber and looseInstant turn a bad value into none, while
 * containers of the wrong type go to jsonread::wrongType. The presentation functions further down
 * work on the parsed values and keep no state.
 */
#include "app/models/storms/storm_scan.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/models/json_read.h"
#include "app/models/local_time.h"

namespace hv {

namespace {

using nlohmann::json;

// Static because propertiesOf returns a reference to it that must outlive the call.
const json& emptyObject() {
  static const json e = json::object();
  return e;
}

// "properties" must be an object when present.
const json& propertiesOf(const json& feature) {
  const json* p = jsonread::present(feature, "properties");
  if (!p) return emptyObject();
  if (!p->is_object()) jsonread::wrongType("properties", "an object");
  return *p;
}

// Null means the member is absent, which callers treat as an empty list; a member that is there
// but no array is an error.
const json* arrayMember(const json& object, const char* key) {
  const json* v = jsonread::present(object, key);
  if (v && !v->is_array()) jsonread::wrongType(key, "an array");
  return v;
}

std::optional<std::string> tierNameOf(const json& props) {
  const json* tier = jsonread::present(props, "tier");
  if (!tier) return std::nullopt;
  if (!tier->is_object()) jsonread::wrongType("tier", "an object");
  // The rung is read for its type check and then dropped; only the name is kept.
  jsonread::number(*tier, "rung");
  return jsonread::text(*tier, "name");
}

// The outer ring of a Polygon, or the coordinates of anything else, as [lon, lat] positions.
std::vector<HvLatLng> ringOf(const json& feature) {
  std::vector<HvLatLng> out;
  const json* g = jsonread::present(feature, "geometry");
  if (!g || !g->is_object()) return out;
  auto c = g->find("coordinates");
  if (c == g->end() || !c->is_array() || c->empty()) return out;
  const json* used = &*c;
  // The first ring exists because empty coordinates were turned away above. Other types are read
  // as a flat list of positions, which suits a LineString; a Point holds bare numbers and a
  // MultiPolygon deeper arrays, so both come out empty.
  if (auto t = g->find("type"); t != g->end() && *t == "Polygon") used = &(*c)[0];
  if (!used->is_array()) return out;
  for (const auto& p : *used) {
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number()) {
      out.push_back({p[1].get<double>(), p[0].get<double>()});
    }
  }
  return out;
}

// Half a position is none, never a point with a zero filled in.
std::optional<HvLatLng> latLon(const json& props) {
  auto lat = looseNumber(props, "lat");
  auto lon = looseNumber(props, "lon");
  if (!lat || !lon) return std::nullopt;
  return HvLatLng{*lat, *lon};
}

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
long roundAway(double v) { return std::lround(v); }

}  // namespace

// Does not throw: a value that is null, a text such as "12" or missing is none, as is any member
// of something that is no object.
std::optional<double> looseNumber(const json& object, const char* key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// Accepts null so that the result of jsonread::present can be passed straight in.
std::optional<HvTime> looseInstant(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  return parseIso8601(value->get_ref<const std::string&>());
}

HvStormCell HvStormCell::fromFeature(const json& feature) {
  const json& p = propertiesOf(feature);
  HvStormCell c;
  // -1 stands for a missing id, here and in the shape and couplet readers.
  c.stormId = jsonread::integer(p, "storm_id").value_or(-1);
  c.outline = ringOf(feature);
  // An explicit lat/lon wins over the outline's first vertex. With neither, the position keeps its
  // default value.
  if (auto at = latLon(p)) {
    c.position = *at;
  } else if (!c.outline.empty()) {
    c.position = c.outline.front();
  }
  c.probTor = looseNumber(p, "prob_tor");
  c.probSevere = looseNumber(p, "prob_severe");
  c.probHail = looseNumber(p, "prob_hail");
  c.probWind = looseNumber(p, "prob_wind");
  c.peakProbTor = looseNumber(p, "peak_prob_tor");
  c.peakProbSevere = looseNumber(p, "peak_prob_severe");
  c.speedKmh = looseNumber(p, "speed_kmh");
  c.coneSpeedKmh = looseNumber(p, "cone_speed_kmh");
  c.bearingDeg = looseNumber(p, "bearing_deg");
  c.alerted = p.value("alerted", json()) == json(true);
  c.tierName = tierNameOf(p);
  c.validTime = looseInstant(jsonread::present(p, "valid_time"));
  c.firstSeen = looseInstant(jsonread::present(p, "first_seen"));
  return c;
}

HvRgba HvStormCell::color() const { return torColor(probTor); }

std::optional<HvForecastTick> HvForecastTick::fromJson(const json& object) {
  auto lat = looseNumber(object, "lat");
  auto lon = looseNumber(object, "lon");
  // A tick must carry a numeric "minutes" to count, though the value itself is not stored.
  if (!lat || !lon || !looseNumber(object, "minutes")) return std::nullopt;
  return HvForecastTick{{*lat, *lon}};
}

HvStormShape HvStormShape::fromFeature(const json& feature) {
  const json& p = propertiesOf(feature);
  HvStormShape s;
  s.stormId = jsonread::integer(p, "storm_id").value_or(-1);
  s.points = ringOf(feature);
  s.probTor = looseNumber(p, "prob_tor");
  s.alerted = p.value("alerted", json()) == json(true);
  if (const json* ticks = arrayMember(p, "ticks")) {
    for (const auto& t : *ticks) {
      if (!t.is_object()) continue;
      if (auto tick = HvForecastTick::fromJson(t)) s.ticks.push_back(*tick);
    }
  }
  if (const json* jumps = arrayMember(p, "jumps")) {
    for (const auto& j : *jumps) {
      // Entries that are no number are skipped. The kept values are indexes into points, which
      // runs() uses to split the line.
      if (j.is_number()) s.jumps.push_back(jsonread::truncated(j.get<double>()));
    }
  }
  if (const json* times = arrayMember(p, "times")) {
    // Pushes a none for an unreadable time instead of skipping it, so each entry keeps its index
    // from the served list.
    for (const auto& t : *times) s.times.push_back(looseInstant(&t));
  }
  return s;
}

// Splits the line so that no segment is drawn across a jump; each jump index starts a new run.
// With points 0 to 4 and a jump at 3 the runs are 0-2 and 3-4.
std::vector<std::vector<HvLatLng>> HvStormShape::runs() const {
  if (jumps.empty()) return {points};
  std::vector<std::vector<HvLatLng>> out;
  std::vector<HvLatLng> run;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool jump = std::find(jumps.begin(), jumps.end(), static_cast<std::int64_t>(i)) != jumps.end();
    // A jump at index 0 finds the run still empty and so adds no empty piece in front. The
    // exchange hands the run over and leaves it empty for the next one.
    if (jump && !run.empty()) out.push_back(std::exchange(run, {}));
    run.push_back(points[i]);
  }
  out.push_back(std::move(run));
  return out;
}

// Unlike a cell, a couplet without any position is rejected: none is returned when both lat/lon
// and the ring are missing.
std::optional<HvServerCouplet> HvServerCouplet::fromFeature(const json& feature) {
  const json& p = propertiesOf(feature);
  HvServerCouplet c;
  if (auto at = latLon(p)) {
    c.position = *at;
  } else {
    auto ring = ringOf(feature);
    if (ring.empty()) return std::nullopt;
    c.position = ring.front();
  }
  c.coupletId = jsonread::integer(p, "couplet_id").value_or(-1);
  // Stays optional, so a couplet tied to no storm can be told from one that is; the couplet's own
  // id falls back to -1.
  c.stormId = jsonread::integer(p, "storm_id");
  c.state = jsonread::text(p, "state");
  c.shear = looseNumber(p, "shear");
  c.peakShear = looseNumber(p, "peak_shear");
  c.diameterKm = looseNumber(p, "diameter_km");
  c.vrotMs = looseNumber(p, "vrot_ms");
  c.stacked = jsonread::flag(p, "stacked");
  c.debrisConfirmed = jsonread::flag(p, "debris_confirmed");
  c.speedKmh = looseNumber(p, "speed_kmh");
  c.bearingDeg = looseNumber(p, "bearing_deg");
  c.alerted = p.value("alerted", json()) == json(true);
  c.tierName = tierNameOf(p);
  c.scanCount = jsonread::integer(p, "scan_count");
  c.firstSeen = looseInstant(jsonread::present(p, "first_seen"));
  c.lastSeen = looseInstant(jsonread::present(p, "last_seen"));
  c.probTor = looseNumber(p, "prob_tor");
  return c;
}

HvStormScan HvStormScan::fromJson(const json& object) {
  HvStormScan scan;
  // Read for its type check only; the scan has no field for it.
  jsonread::number(object, "lead_minutes");
  scan.feedAgeSeconds = jsonread::number(object, "feed_age_seconds");
  scan.feedValidTime = looseInstant(jsonread::present(object, "feed_valid_time"));
  const json* features = arrayMember(object, "features");
  // A reply without features still returns the feed's age and time read above.
  if (!features) return scan;
  for (const auto& f : *features) {
    if (!f.is_object()) continue;
    const json* props = jsonread::present(f, "properties");
    if (!props) continue;
    // Missing properties skip the feature, but properties of a wrong type raise an error that ends
    // the whole scan.
    const json& p = propertiesOf(f);
    const json* kindValue = jsonread::present(p, "kind");
    // A feature with no textual kind is passed over, and so is a kind the chain below does not
    // list.
    if (!kindValue || !kindValue->is_string()) continue;
    const std::string& kind = kindValue->get_ref<const std::string&>();
    if (kind == "cell") {
      scan.cells.push_back(HvStormCell::fromFeature(f));
    } else if (kind == "cone") {
      scan.cones.push_back(HvStormShape::fromFeature(f));
    } else if (kind == "turn-cone") {
      scan.turnCones.push_back(HvStormShape::fromFeature(f));
    } else if (kind == "track") {
      scan.tracks.push_back(HvStormShape::fromFeature(f));
    } else if (kind == "forecast-track") {
      scan.forecastTracks.push_back(HvStormShape::fromFeature(f));
    } else if (kind == "couplet") {
      // A couplet feeds two lists: its shape is added in every case, the record only when it has a
      // position. The lists can differ in length, so they must not be matched by index.
      scan.coupletShapes.push_back(HvStormShape::fromFeature(f));
      if (auto c = HvServerCouplet::fromFeature(f)) scan.serverCouplets.push_back(std::move(*c));
    } else if (kind == "couplet-track") {
      scan.coupletTracks.push_back(HvStormShape::fromFeature(f));
    } else if (kind == "couplet-forecast") {
      scan.coupletForecasts.push_back(HvStormShape::fromFeature(f));
    }
  }
  return scan;
}

std::optional<HvStormHistoryPoint> HvStormHistoryPoint::fromJson(const json& object) {
  // The time is required because binHistory places points by it; each probability may be missing
  // on its own.
  auto at = looseInstant(jsonread::present(object, "valid_time"));
  if (!at) return std::nullopt;
  return HvStormHistoryPoint{*at, looseNumber(object, "prob_tor"), looseNumber(object, "prob_severe"),
                             looseNumber(object, "prob_hail"), looseNumber(object, "prob_wind")};
}

long stormWholePercent(double probability) {
  // NaN and both infinities give 0, as rounding them to an integer has no defined result. Clamping
  // comes before rounding, so 130 shows as 100.
  return std::isfinite(probability) ? std::lround(std::clamp(probability, 0.0, 100.0)) : 0;
}

std::string stormPercent(double probability) { return fmt::format("{}%", stormWholePercent(probability)); }

// Blends linearly between the two stops around the probability. For 15 the stops are 10 and 20 and
// f is 0.5: red 76 to 166 gives 121, green 234 to 245 gives 240, blue stays 255.
HvRgba torColor(std::optional<double> probability) {
  struct Stop {
    double p;
    int r, g, b;
  };
  // Stops must rise strictly from 0, or the search and the division by hi.p - lo.p break. The last
  // one equals the upper clamp of 70 below, so a stop added beyond it needs that clamp raised.
  static constexpr Stop stops[] = {{0, 30, 179, 255},  {5, 0, 216, 255},   {10, 76, 234, 255}, {20, 166, 245, 255},
                                   {30, 255, 212, 0},  {50, 255, 150, 54}, {70, 255, 110, 232}};
  double p = probability.value_or(0);
  // Clamping lets NaN through, so it is replaced first; otherwise it would reach the integer casts
  // in mix.
  if (std::isnan(p)) p = 0;
  p = std::clamp(p, 0.0, 70.0);
  std::size_t i = 0;
  while (i + 1 < std::size(stops) && stops[i + 1].p <= p) ++i;
  const Stop& lo = stops[i];
  // At exactly 70 the search ends on the last stop, which has no successor to blend with.
  if (i + 1 == std::size(stops)) return {lo.r, lo.g, lo.b, 1.0};
  const Stop& hi = stops[i + 1];
  const double f = (p - lo.p) / (hi.p - lo.p);
  auto mix = [f](int a, int b) { return static_cast<int>(roundAway(a + (b - a) * f)); };
  return {mix(lo.r, hi.r), mix(lo.g, hi.g), mix(lo.b, hi.b), 1.0};
}

HvRgba severeCasingOn(HvRgba colour) {
  // Replaces whatever alpha came in; the parameter is a copy, so the caller's colour is unchanged.
  colour.alpha = 0.72;
  return colour;
}

std::string stationCardinal(std::optional<double> bearing) {
  if (!bearing || !std::isfinite(*bearing)) return "";
  return std::string(compassPoint(*bearing));
}

std::optional<std::string> stormMotionLabel(const HvStormCell& cell, HvUnitSystem units, bool compact) {
  if (!cell.speedKmh) return std::nullopt;
  const bool metric = units == HvUnitSystem::metric;
  const char* unit = metric ? "km/h" : "mph";
  const double factor = metric ? 1.0 : 0.621371192237334;
  const std::string direction = stationCardinal(cell.bearingDeg);
  const std::string speed = fmt::format("{} {}", roundAway(*cell.speedKmh * factor), unit);
  std::string out = compact ? direction + " " + speed : "moving " + direction + " at " + speed;
  // The 3 is compared in km/h before conversion, so both unit systems show the forecast for the
  // same cells. Speeds of 50 and 60 km/h end in "31 mph (forecast 37 mph)".
  if (cell.coneSpeedKmh && std::abs(*cell.coneSpeedKmh - *cell.speedKmh) >= 3) {
    out += fmt::format(" (forecast {} {})", roundAway(*cell.coneSpeedKmh * factor), unit);
  }
  return out;
}

std::string stormScanAge(std::optional<double> seconds) {
  if (!seconds) return "age unknown";
  if (*seconds < 90) return "just now";
  // Both units are cut, not rounded: 90 seconds is "1 min ago", 3599 is "59 min ago" and 7100 is
  // still "1 h ago".
  const auto m = jsonread::truncated(*seconds / 60);
  if (m > 59) return fmt::format("{} h ago", m / 60);
  return fmt::format("{} min ago", m);
}

// Sorts the last hour into two-minute bins, newest at the end, each holding its highest value. A
// point 5 minutes old is 300,000 ms, which divided by 120,000 gives 2, so it lands third from the
// end.
HistoryBins binHistory(const std::vector<HvStormHistoryPoint>& points, std::string_view kind, tk::TimePoint now) {
  HistoryBins bins{};
  for (const auto& p : points) {
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - p.validTime).count();
    if (age < 0 || age > 3'600'000) continue;
    const auto index = kHistoryBins - 1 - age / 120'000;
    // An age of exactly one hour passes the test above but lies 30 bins back, which can fall
    // before the start of the array.
    if (index < 0 || index >= kHistoryBins) continue;
    // Any kind other than the three named reads the hail value.
    const std::optional<double> v = kind == "Tornado" ? p.probTor
                                    : kind == "Severe" ? p.probSevere
                                    : kind == "Wind"   ? p.probWind
                                                       : p.probHail;
    // A bin without values stays empty, which keeps "no data" distinct from a probability of 0.
    if (!v) continue;
    auto& bin = bins[static_cast<std::size_t>(index)];
    if (!bin || *v > *bin) bin = v;
  }
  return bins;
}

}  // namespace hv
