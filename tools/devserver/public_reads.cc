/*
 * Serves made-up weather, sky and spotter data, computed at request time from the clock, the storm
 * cells and fixed tables. The constructor binds four paths to handlers, which check the query,
 * answer 422 when it is bad and otherwise build one JSON reply. Spotter positions and reports are
 * derived from the cells StormFeed places, so they move with the storms. Optional callbacks add
 * live positions and filed reports or take posted ones; they are tested at each request, so they
 * can be set after construction.
 */
#include "tools/devserver/public_reads.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "tools/devserver/product_common.h"
#include "tools/devserver/stations.h"

namespace hv::devserver {

namespace {

// None for a missing coordinate and for one beyond 90 degrees of latitude or 180 of longitude; the
// limits themselves are allowed.
std::optional<std::pair<double, double>> point(const Request& r) {
  auto lat = queryNumber(r, "lat"), lon = queryNumber(r, "lon");
  if (!lat || !lon || std::fabs(*lat) > 90 || std::fabs(*lon) > 180) return std::nullopt;
  return std::pair(*lat, *lon);
}

struct Town {
  const char* name;
  const char* state;
  double lat, lon;
};

// Real towns of the recorded data (storm reports, radars), positions to about 0.01 degree.
constexpr Town kTowns[] = {
    {"Chicago", "IL", 41.88, -87.63},     {"Joliet", "IL", 41.53, -88.08},      {"Naperville", "IL", 41.75, -88.15},
    {"Romeoville", "IL", 41.65, -88.09},  {"Des Moines", "IA", 41.59, -93.62},  {"Ames", "IA", 42.03, -93.62},
    {"Boone", "IA", 42.06, -93.88},       {"Webster City", "IA", 42.47, -93.82}, {"Clarion", "IA", 42.73, -93.73},
    {"Garner", "IA", 43.10, -93.60},      {"Forest City", "IA", 43.26, -93.64}, {"Marshalltown", "IA", 42.05, -92.91},
    {"Omaha", "NE", 41.26, -95.94},       {"Oklahoma City", "OK", 35.47, -97.52}, {"Norman", "OK", 35.22, -97.44},
    {"Wapanucka", "OK", 34.38, -96.43},   {"Worcester", "MA", 42.26, -71.80},
};

// Both spotter handlers index this list with % 5, so its length and that number have to change
// together.
const char* kHandles[] = {"prairie_watch", "cedar_chaser", "hail_hunter", "skyward_ia", "lot_spotter"};
constexpr int kCrowd = 520;

}  // namespace

// The handlers capture this, and storms and clock are kept by reference, so the object must stay
// in place and all three must live as long as requests can arrive.
PublicReads::PublicReads(Origin& api, const std::string& photoOrigin, const StormFeed& storms, tk::Clock& clock)
    : photo_(photoOrigin), storms_(storms), clock_(clock) {
  api.on("/forecast", [this](const Request& r) { forecast(r); });
  api.on("/sky/outlook", [this](const Request& r) { skyOutlook(r); });
  api.on("/spotter/positions", [this](const Request& r) { spotterPositions(r); });
  api.on("/spotter/reports", [this](const Request& r) {
    // Filing reports (POST) belongs to the spotter service rows.
    if (r.method == "GET") spotterReports(r);
    else if (r.method == "POST" && filing) filing(r);
    else reply(r.msg, 404, R"({"detail":"Not Found"})");
  });
}

void PublicReads::forecast(const Request& r) {
  if (!onlyGet(r)) return;
  auto at = point(r);
  auto units = Units::of(r);
  if (!at || !units) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  const auto [lat, lon] = *at;
  // The zone offset of the point's longitude, in whole hours, as a plain stand-in.
  const int offset = static_cast<int>(std::round(lon / 15.0)) * 3600;
  // Hourly rows start on the full hour already begun, while the nowcast steps from the exact
  // present.
  const auto now = std::chrono::floor<std::chrono::hours>(clock_.now());
  nlohmann::json nowcast = nlohmann::json::array(), hourly = nlohmann::json::array(), daily = nlohmann::json::array();
  for (int m = 0; m <= 60; m += 15) {
    const Weather w = weatherAt(lat, lon, clock_.now() + std::chrono::minutes(m));
    nowcast.push_back({{"valid_time", isoUtc(clock_.now() + std::chrono::minutes(m))}, {"precip_rate", units->rain(w.rain1h)}});
  }
  for (int h = 0; h < 48; ++h) {
    const auto t = now + std::chrono::hours(h);
    const Weather w = weatherAt(lat, lon, t);
    // A dry hour gets 10 and a rain1h of 2 gets 50, which still shows as partly cloudy; from 4.5
    // up the result stays at 100.
    const double pop = std::clamp(std::round(w.rain1h * 20 + 10), 0.0, 100.0);
    hourly.push_back({{"valid_time", isoUtc(t)},
                      {"utc_offset_seconds", offset},
                      {"temperature", units->temp(w.temperature)},
                      {"relative_humidity", w.humidity()},
                      {"precip_probability", pop},
                      {"icon", pop > 50 ? "rain" : "partly-cloudy"},
                      {"sky", pop > 50 ? "Rain" : "Partly cloudy"}});
  }
  for (int d = 0; d < 7; ++d) {
    double hi = -1e9, lo = 1e9, pop = 0;
    // Adding the offset before flooring finds the place's own date, and taking it off below turns
    // local hours back into UTC. At 03:00 UTC with an offset of -6 hours it is still 21:00 the day
    // before, so day is that earlier date and its hour 0 is 06:00 UTC.
    const auto day = std::chrono::floor<std::chrono::days>(clock_.now() + std::chrono::seconds(offset)) + std::chrono::days(d);
    for (int h = 0; h < 24; ++h) {
      const Weather w = weatherAt(lat, lon, day + std::chrono::hours(h) - std::chrono::seconds(offset));
      hi = std::max(hi, w.temperature), lo = std::min(lo, w.temperature), pop = std::max(pop, w.rain1h * 20 + 10);
    }
    pop = std::clamp(std::round(pop), 0.0, 100.0);
    daily.push_back({{"date", isoUtc(day).substr(0, 10)},
                     {"temperature_max", units->temp(hi)},
                     {"temperature_min", units->temp(lo)},
                     {"precip_probability_max", pop},
                     {"icon", pop > 50 ? "rain" : "partly-cloudy"},
                     {"sky", pop > 50 ? "Rain" : "Partly cloudy"}});
  }
  // The reply names the nearest town however far it is, and marks it approximate beyond 10 km. On
  // a tie the earlier table entry stays.
  const Town* nearest = &kTowns[0];
  for (const auto& t : kTowns) {
    if (distanceKm(lat, lon, t.lat, t.lon) < distanceKm(lat, lon, nearest->lat, nearest->lon)) nearest = &t;
  }
  const double km = distanceKm(lat, lon, nearest->lat, nearest->lon);
  replyJson(r, {{"location",
                 {{"display_name", std::string(nearest->name) + ", " + nearest->state},
                  {"name", nearest->name},
                  {"approximate", km > 10},
                  {"distance_km", std::round(km * 10) / 10}}},
                {"nowcast", nowcast},
                {"hourly", hourly},
                {"daily", daily}});
}

// Gives six events, a sunrise and a sunset for three local days, in time order. The seed takes in
// the local day and the kind but not the place, so two points on the same date share their scores;
// position affects the times and the zone name.
nlohmann::json skyEventsAt(double lat, double lon, tk::TimePoint now) {
  // The same rule as in forecast: -93.62 / 15 is -6.24, which rounds to -6 and gives -21600
  // seconds.
  const int offset = static_cast<int>(std::round(lon / 15.0)) * 3600;
  nlohmann::json events = nlohmann::json::array();
  static constexpr const char* kZoneNames[] = {"HST", "AKST", "PST", "MST", "CST", "EST"};
  // Offsets of -10 to -5 hours map to entries 0 to 5, so -6 gives CST; others are written like
  // "UTC+1".
  const int zoneIndex = offset / 3600 + 10;
  const std::string zoneName = zoneIndex >= 0 && zoneIndex < 6 ? kZoneNames[zoneIndex] : fmt::format("UTC{:+}", offset / 3600);
  auto category = [](double s) { return s >= 75 ? "great" : s >= 50 ? "good" : s >= 25 ? "fair" : "poor"; };
  for (int d = 0; d < 3; ++d) {
    const auto day = std::chrono::floor<std::chrono::days>(now + std::chrono::seconds(offset)) + std::chrono::days(d);
    // At latitude 45 both events come 10 minutes later. From pole to pole the shift is -260 to
    // +100 minutes, so an event stays within its local day and the minutes counted below do not go
    // negative.
    for (const auto& [kind, hour] : {std::pair("sunrise", 6), std::pair("sunset", 19)}) {
      // Latitude shifts the times a little; good enough for made-up scores.
      const auto local = day + std::chrono::hours(hour) + std::chrono::minutes(static_cast<int>((lat - 40) * 2));
      // One seed per event: a day's sunset and the next sunrise must not share their scores.
      Seeded s(static_cast<std::uint64_t>(day.time_since_epoch().count()) * 2 + (kind[4] == 'i' ? 0 : 1));
      const double score = std::round(s.uniform(5, 95)), clear = std::round(s.uniform(0, 100));
      const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(local - day).count();
      // Written as the backend writes it: the place's 12-hour clock and its zone's name.
      const auto hour12 = minutes / 60 % 12 == 0 ? 12 : minutes / 60 % 12;
      const std::string clock = fmt::format("{}:{:02} {} {}", hour12, minutes % 60, minutes < 720 ? "AM" : "PM", zoneName);
      events.push_back({{"kind", kind},
                        {"local_date", isoUtc(day).substr(0, 10)},
                        {"event_time", isoUtc(local - std::chrono::seconds(offset))},
                        {"event_clock", clock},
                        {"score", score},
                        {"category", category(score)},
                        {"clear_score", clear},
                        {"clear_category", category(clear)}});
    }
  }
  return events;
}

void PublicReads::skyOutlook(const Request& r) {
  if (!onlyGet(r)) return;
  auto at = point(r);
  if (!at) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  replyJson(r, {{"events", skyEventsAt(at->first, at->second, clock_.now())}});
}

// Joins a spotter behind each storm cell, the fixed crowd and the live positions in one array, all
// cut to the requested box.
void PublicReads::spotterPositions(const Request& r) {
  if (!onlyGet(r)) return;
  auto box = queryBox(r);
  if (!box) {
    replyJson(r, {{"detail", "bad bbox"}}, 422);
    return;
  }
  // One spotter trailing each cell by 15 km, last seen within the last few minutes.
  nlohmann::json out = nlohmann::json::array();
  const auto now = clock_.now();
  int i = 0;
  for (const auto& c : storms_.cells()) {
    auto s = storms_.at(c, now);
    moveBy(s.lat, s.lon, c.bearingDeg + 180, 15);
    const char* handle = kHandles[i % 5];
    // Raised before the box test, so a cell's spotter keeps its handle and call sign whichever box
    // is asked for. The fields below use the raised value: the first cell has the first handle,
    // was seen one minute ago and gets KD9BXQ, the second has no call sign.
    ++i;
    if (!box->contains(s.lat, s.lon)) continue;
    out.push_back({{"lat", std::round(s.lat * 1e4) / 1e4},
                   {"lon", std::round(s.lon * 1e4) / 1e4},
                   {"last_seen", isoUtc(now - std::chrono::minutes(i))},
                   {"handle", handle},
                   {"callsign", i % 2 ? nlohmann::json("KD9" + std::string(1, char('A' + i)) + "XQ") : nlohmann::json()},
                   {"photo_url", photo_ + "/avatars/" + handle + ".png"}});
  }
  // A crowd at a chaser gathering south of Norman, more than the map draws: 520 spotters on a
  // 26 x 20 grid, every tenth with a photo on another host, which the application must not load.
  for (int k = 0; k < kCrowd; ++k) {
    // Integer division gives the row and the remainder the column: k = 27 is row 1, column 1, at
    // 35.105, -97.545.
    const double lat = 35.10 + (k / 26) * 0.005, lon = -97.55 + (k % 26) * 0.005;
    if (!box->contains(lat, lon)) continue;
    const std::string handle = "chaser-" + std::to_string(k + 1);
    out.push_back({{"lat", lat},
                   {"lon", lon},
                   {"last_seen", isoUtc(now - std::chrono::minutes(k % 30))},
                   {"handle", handle},
                   {"photo_url", k % 10 == 0 ? "https://photos.elsewhere.example/" + handle + ".png"
                                             : photo_ + "/avatars/" + handle + ".png"}});
  }
  if (livePositions) {
    for (auto& p : livePositions()) {
      // Live entries need numeric lat and lon, since get throws on another type.
      if (box->contains(p["lat"].get<double>(), p["lon"].get<double>())) out.push_back(std::move(p));
    }
  }
  replyJson(r, out);
}

// Reached for GET alone, which the constructor's handler has tested, so there is no method check
// here. Reports made up from the storm tracks come first, filed ones after them.
void PublicReads::spotterReports(const Request& r) {
  auto box = queryBox(r);
  auto hours = r.query.count("hours") ? queryNumber(r, "hours") : std::optional(2.0);
  if (!box || !hours || *hours <= 0 || *hours > 72) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  // Reports every 20 minutes under each cell's past track.
  nlohmann::json out = nlohmann::json::array();
  const auto now = clock_.now();
  int i = 0;
  for (const auto& c : storms_.cells()) {
    // Ages run 10, 30, 50 minutes and so on. The default two hours give six, up to 110; longer
    // windows stop at 150, which makes eight per cell at most.
    for (int m = 10; m <= *hours * 60 && m <= 150; m += 20) {
      const auto when = now - std::chrono::minutes(m);
      // Later steps are older still, so the cell is done once one falls before the first sighting.
      if (when < storms_.firstSeen(now)) break;
      const auto s = storms_.at(c, when);
      const char* handle = kHandles[(i++) % 5];
      if (!box->contains(s.lat, s.lon)) continue;
      const bool hail = c.probHail > c.probWind;
      double slat = s.lat, slon = s.lon;
      // The spotter stands 6 km behind the event on the cell's course, so the cell's bearing is
      // also the direction from spotter to event. The bearing_deg and distance_km fields repeat
      // these values and have to be kept in step.
      moveBy(slat, slon, c.bearingDeg + 180, 6);
      out.push_back({{"ref", "SR-" + std::to_string(c.id) + "-" + std::to_string(m)},
                     {"event_type", hail ? "hail" : "wind_damage"},
                     {"occurred_at", isoUtc(when)},
                     {"event_lat", std::round(s.lat * 1e4) / 1e4},
                     {"event_lon", std::round(s.lon * 1e4) / 1e4},
                     {"spotter_lat", std::round(slat * 1e4) / 1e4},
                     {"spotter_lon", std::round(slon * 1e4) / 1e4},
                     {"radar_state", "corroborated"},
                     {"magnitude_value", hail ? 1.25 : 60},
                     {"magnitude_unit", hail ? "in" : "mph"},
                     {"magnitude_method", "estimated"},
                     {"on_ground", nullptr},
                     {"remarks", hail ? "Quarter-size hail, made-up test report." : "Large limbs down, made-up test report."},
                     {"observer_handle", handle},
                     {"observer_callsign", nullptr},
                     {"relay_org_name", nullptr},
                     {"bearing_deg", std::fmod(c.bearingDeg + 360, 360)},
                     {"distance_km", 6},
                     {"reporter_trust", 60 + (i * 7) % 40},
                     {"plausibility", 55 + (i * 11) % 45},
                     {"forecaster_remarks", nullptr},
                     {"vet_summary", nullptr},
                     {"photo_count", 0}});
    }
  }
  if (filedReports) {
    for (auto& f : filedReports(*hours)) {
      // A filed report without numeric event coordinates cannot be placed in the box and is left
      // out.
      if (f["event_lat"].is_number() && f["event_lon"].is_number() &&
          box->contains(f["event_lat"].get<double>(), f["event_lon"].get<double>())) {
        out.push_back(std::move(f));
      }
    }
  }
  replyJson(r, out);
}

}  // namespace hv::devserver
