/*
 * Serves made-up storm cells, their tracks and their lightning as JSON. No movement is stored:
 * firstSeen() turns a time into the start of a three-hour run, at() turns that into a position and
 * probabilities, and the active, track and lightning answers are built from those samples, so they
 * agree. The constructor fills the fixed cells before it registers routes that refer to them, and
 * later cells go into deques for the same reason. The feed age shifts the time that the active
 * list and computed tracks are sampled at, while lightning and card tracks follow the clock
 * itself.
 */
#include "tools/devserver/storm_feed.h"

#include <algorithm>
#include <cmath>

#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace {

using std::chrono::minutes;

// A cell lives for three hours from half an hour before the devserver started, then starts
// again where it began, so a long session always has storms in the same places.
constexpr auto kRun = std::chrono::hours(3);
// Hour 0 of a run is the end of this lead-in, when a cell stands at its stored position. at()
// therefore works with hours from -0.5 up to 2.5, and at startup a cell already has half an hour
// of past track.
constexpr auto kLeadIn = minutes(30);
constexpr double kKlotLat = 41.72, kKlotLon = -88.45;

// GeoJSON positions are longitude first, the reverse of the argument order used here.
nlohmann::json point(double lat, double lon) { return {lon, lat}; }

// Taking `i % 16` makes the seventeenth point repeat the first exactly, which closes the ring. The
// radius grows with the sine of the bearing: 6 km with a stretch of 1.6 stays 6 km at 0 degrees
// and becomes 9.6 km at 90.
nlohmann::json circle(double lat, double lon, double km, double stretch = 1.0) {
  nlohmann::json ring = nlohmann::json::array();
  for (int i = 0; i <= 16; ++i) {
    double a = lat, b = lon;
    const double deg = i % 16 * 22.5;
    moveBy(a, b, deg, km * (std::fabs(std::sin(deg * M_PI / 180)) * (stretch - 1) + 1));
    ring.push_back(point(a, b));
  }
  return {{"type", "Polygon"}, {"coordinates", {ring}}};
}

// An absent key gives the fallback, while one that is unreadable or out of range gives nullopt,
// which the callers answer with 422. The range is checked before the fraction is dropped, so with
// a top of 180 a value of 60.9 reads as 60 but 180.5 is refused.
std::optional<int> intQuery(const Request& r, const char* key, int fallback, int lo, int hi) {
  if (!r.query.count(key)) return fallback;
  auto v = queryNumber(r, key);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace

StormFeed::StormFeed(Origin& api, Origin& control, tk::Clock& clock, const std::vector<LsrReport>& reports)
    : clock_(clock), start_(clock.now()), api_(api) {
  // The largest hail of the recorded day, one cell per place.
  std::vector<const LsrReport*> hail;
  // A report without a magnitude is passed over, and the test for one must come before it is
  // dereferenced.
  for (const auto& r : reports) {
    if (r.category == "hail" && r.magnitude && *r.magnitude >= 1.75) hail.push_back(&r);
  }
  int n = 0;
  for (const LsrReport* r : hail) {
    // Reports are taken in the order given: the first one claims its place, and later ones within
    // 20 km of it are dropped without using up a number. At most six cells come of this, with ids
    // 1001 to 1006.
    if (std::any_of(cells_.begin(), cells_.end(),
                    [&](const auto& c) { return distanceKm(c.lat, c.lon, r->lat, r->lon) < 20; })) {
      continue;
    }
    // Seeding from the report's id gives the same report the same motion and probabilities at each
    // start.
    Seeded s(static_cast<std::uint64_t>(r->id));
    StormCell c;
    c.id = 1001 + n++;
    c.lat = r->lat;
    c.lon = r->lon;
    c.bearingDeg = s.uniform(60, 110);
    c.speedKmh = s.uniform(30, 55);
    c.probTor = std::round(s.uniform(3, 25));
    c.probSevere = std::round(s.uniform(60, 90));
    c.probHail = std::round(s.uniform(55, 90));
    c.probWind = std::round(s.uniform(20, 60));
    c.place = r->city;
    cells_.push_back(c);
    if (n == 6) break;
  }
  // Positional values follow the member order of StormCell: bearing 70, speed 45, then tornado 55,
  // severe 95, hail 60 and wind 70. This is the one fixed cell with a couplet. The cone factor
  // keeps its default.
  cells_.push_back({2001, kKlotLat, kKlotLon, 70, 45, 55, 95, 60, 70, true, "west of Chicago"});

  api.on("/storms/active/geojson", [this](const Request& r) { active(r); });
  // Each handler keeps a reference to its cell, so cells_ must be complete by now. Adding to this
  // vector later could move its elements and leave the routes with dangling references.
  for (const auto& c : cells_) {
    api.on("/storms/" + std::to_string(c.id) + "/track", [this, &c](const Request& r) { track(r, c); });
  }
  api.on("/lightning/flashes", [this](const Request& r) { flashes(r); });
  // -- Map cards
  // The origin routes by the decoded path: a "?" or "#" in it came encoded.
  api.on(std::string("/storms/") + kHostileStormId + "/track",
         [this](const Request& r) { cardTrack(r, {{std::chrono::seconds(60), 5, 50, 20, 10}}); });
  // The posted value is ignored, and each post adds a further cell with the next id. The points
  // run from 55 minutes old to the present, because cardTrack() sends them in the order given.
  controlPost(control, "/storms/card-cell", [this](const std::string&) {
    addCardCell(kKlotLat + 0.3, kKlotLon - 0.4,
                {{std::chrono::seconds(3300), 8, 60, 30, 20}, {std::chrono::seconds(1800), 22, 75, 40, 30},
                 {std::chrono::seconds(600), 35, 88, 55, 40}, {std::chrono::seconds(0), 41, 92, 60, 45}});
    return true;
  });
  // -- Places screens
  controlPost(control, "/storms/on-track", [this](const std::string& v) { return addCellOnTrackFrom(v); });
  // Accepts 0 up to seven days (604800 seconds) and drops a fraction. A refused value leaves the
  // present age in place.
  controlPost(control, "/storms/feed-age", [this](const std::string& v) {
    auto seconds = parseNumber(v);
    if (!seconds || *seconds < 0 || *seconds > 86400 * 7) return false;
    feedAge_ = std::chrono::seconds(static_cast<long>(*seconds));
    return true;
  });
}

// Placed flashes stay for the life of the feed; flashes() picks out those within the span and box
// asked for.
void StormFeed::placeFlash(double lat, double lon, tk::TimePoint t, std::optional<double> energy) {
  placed_.push_back({lat, lon, t, energy});
}

// The remainder of the time since the first run began is how far into its run t lies. With a start
// at 12:00 the runs begin at 11:30 and 14:30, so 15:00 gives 14:30. For earlier times `%` yields a
// negative remainder, and adding one run corrects it: 11:00 gives -30 minutes, then 150, hence
// 08:30.
tk::TimePoint StormFeed::firstSeen(tk::TimePoint t) const {
  const auto since = std::chrono::duration_cast<tk::Duration>(t - (start_ - kLeadIn));
  const auto run = std::chrono::duration_cast<tk::Duration>(kRun);
  auto offset = since % run;
  if (offset.count() < 0) offset += run;
  return t - offset;
}

// -- Places screens.
int StormFeed::addCellOnTrackTo(double lat, double lon, int minutes, double radiusMi) {
  StormCell c;
  c.id = 900 + int(onTrack_.size());
  c.bearingDeg = 45;
  c.speedKmh = 40;
  c.probTor = 30;
  c.probSevere = 70;
  c.probHail = 40;
  c.probWind = 50;
  c.place = "on track";
  c.coneFactor = 1;
  // Where the run started so that, moving on, it is over the point `minutes` from now.
  const tk::TimePoint valid = std::chrono::floor<std::chrono::seconds>(clock_.now() - feedAge_);
  const double hours =
      std::chrono::duration<double, std::ratio<3600>>(valid - firstSeen(valid) - kLeadIn).count() + minutes / 60.0;
  c.lat = lat;
  c.lon = lon;
  // The radius lengthens the way back, so the cell is still that far short of the point when the
  // minutes are up. At run hour 1 with 30 minutes and 10 miles, that is 40 * 1.5 + 16.1 = 76.1 km.
  moveBy(c.lat, c.lon, c.bearingDeg + 180, c.speedKmh * hours + radiusMi * 1.609344);
  // Kept apart: the routes of the fixed cells hold references into cells_ (a deque keeps its
  // elements where they are as it grows, so this route's reference stays good too).
  onTrack_.push_back(c);
  const StormCell& held = onTrack_.back();
  api_.on("/storms/" + std::to_string(c.id) + "/track", [this, &held](const Request& r) { track(r, held); });
  return c.id;
}

bool StormFeed::addCellOnTrackFrom(const std::string& value) {
  std::vector<double> v;
  std::size_t from = 0;
  // Reading stops at a fifth number, which is enough to know there are too many. The `<=` lets a
  // trailing comma produce one more, empty field instead of being overlooked, and after the last
  // field `from` is past the end.
  while (from <= value.size() && v.size() < 5) {
    std::size_t comma = value.find(',', from);
    if (comma == std::string::npos) comma = value.size();
    auto n = parseNumber(value.substr(from, comma - from));
    if (!n) return false;
    v.push_back(*n);
    from = comma + 1;
  }
  if (v.size() < 3 || v.size() > 4) return false;
  const double radius = v.size() == 4 ? v[3] : 0;
  // The minutes must be whole and at most 180, the longest lead that active() accepts.
  if (std::fabs(v[0]) > 90 || std::fabs(v[1]) > 180 || v[2] < 0 || v[2] > 180 || v[2] != std::floor(v[2]) ||
      radius < 0 || radius > 100) {
    return false;
  }
  addCellOnTrackTo(v[0], v[1], static_cast<int>(v[2]), radius);
  return true;
}

// -- Map cards
int StormFeed::addCardCell(double lat, double lon, std::vector<CardTrackPoint> track) {
  StormCell c{.id = 3001 + int(cardCells_.size()), .lat = lat, .lon = lon, .bearingDeg = 60, .speedKmh = 30,
              .probTor = 41, .probSevere = 92, .probHail = 60, .probWind = 45, .couplet = true, .place = "card"};
  cardCells_.emplace_back(c, std::move(track));
  const auto& held = cardCells_.back().second;
  api_.on("/storms/" + std::to_string(c.id) + "/track", [this, &held](const Request& r) { cardTrack(r, held); });
  return c.id;
}

// Looks only among the fixed cells and matches the original id, so a second renumbering still
// takes that one. The old route stays, and both then report the new id. Lightning seeds and the
// probability wave go on using `id`, so the storm itself does not change.
bool StormFeed::renumberCell(int id, int newId) {
  for (auto& c : cells_) {
    if (c.id != id) continue;
    c.answeredAs = newId;
    api_.on("/storms/" + std::to_string(newId) + "/track", [this, &c](const Request& r) { track(r, c); });
    return true;
  }
  return false;
}

// Ages count back from the clock rather than the feed's time, and a missing probability is sent as
// null, not left out.
void StormFeed::cardTrack(const Request& r, const std::vector<CardTrackPoint>& track) {
  if (!onlyGet(r)) return;
  nlohmann::json points = nlohmann::json::array();
  const tk::TimePoint now = clock_.now();
  auto value = [](std::optional<double> v) { return v ? nlohmann::json(*v) : nlohmann::json(nullptr); };
  for (const auto& p : track) {
    points.push_back({{"valid_time", isoUtc(now - p.age)},
                      {"prob_tor", value(p.probTor)},
                      {"prob_severe", value(p.probSevere)},
                      {"prob_hail", value(p.probHail)},
                      {"prob_wind", value(p.probWind)}});
  }
  replyJson(r, {{"points", points}});
}

StormFeed::Sample StormFeed::at(const StormCell& c, tk::TimePoint t) const {
  const double hours = std::chrono::duration<double, std::ratio<3600>>(t - firstSeen(t) - kLeadIn).count();
  Sample s{c.lat, c.lon, c.probTor, c.probSevere, c.probHail, c.probWind};
  moveBy(s.lat, s.lon, c.bearingDeg, c.speedKmh * hours);
  // Probabilities breathe over the run, the same at any time asked.
  const double wave = std::sin(hours * 2.1 + c.id);
  // The cell's id shifts the phase of the wave, so cells do not rise and fall together, and hail
  // moves against the rest. A base tornado value of 55 swings between 47 and 63; the clamp keeps
  // high bases such as severe 95 within 100.
  s.probTor = std::clamp(std::round(c.probTor + 8 * wave), 0.0, 100.0);
  s.probSevere = std::clamp(std::round(c.probSevere + 6 * wave), 0.0, 100.0);
  s.probHail = std::clamp(std::round(c.probHail - 5 * wave), 0.0, 100.0);
  s.probWind = std::clamp(std::round(c.probWind + 4 * wave), 0.0, 100.0);
  return s;
}

nlohmann::json StormFeed::features(const StormCell& c, tk::TimePoint valid, int lead, int coupletLead,
                                   int trackMinutes, double detailMinProbTor) const {
  nlohmann::json out = nlohmann::json::array();
  const Sample now = at(c, valid);
  const tk::TimePoint seen = firstSeen(valid);
  // The fixed hail cells peak at 25 + 8 = 33 for tornado and so stay "severe". The one west of
  // Chicago never falls below 47 and stays "tornado", while a card cell, with a base of 41, moves
  // between the two.
  const std::string tier = now.probTor >= 40 ? "tornado" : now.probSevere >= 50 ? "severe" : "watch";
  const bool alerted = now.probTor >= 40;
  auto feature = [&](const char* kind, nlohmann::json geometry, nlohmann::json props) {
    props["kind"] = kind;
    props["storm_id"] = c.answeredAs ? c.answeredAs : c.id;
    props["prob_tor"] = now.probTor;
    props["alerted"] = alerted;
    out.push_back({{"type", "Feature"}, {"geometry", std::move(geometry)}, {"properties", std::move(props)}});
  };
  // The peak is the base plus the full swing of the wave in at(), 55 + 8 = 63 for the Chicago
  // cell, so it holds steady while the current value moves.
  feature("cell", circle(now.lat, now.lon, 6, 1.6),
          {{"lat", now.lat},
           {"lon", now.lon},
           {"prob_severe", now.probSevere},
           {"prob_hail", now.probHail},
           {"prob_wind", now.probWind},
           {"peak_prob_tor", std::max(now.probTor, c.probTor + 8)},
           {"peak_prob_severe", std::max(now.probSevere, c.probSevere + 6)},
           {"speed_kmh", c.speedKmh},
           {"cone_speed_kmh", c.speedKmh * c.coneFactor},
           {"bearing_deg", c.bearingDeg},
           {"tier", {{"name", tier}, {"rung", alerted ? 3 : 2}}},
           {"valid_time", isoUtc(valid)},
           {"first_seen", isoUtc(seen)}});

  // The past track, every 5 minutes since it was first seen.
  nlohmann::json past = nlohmann::json::array(), pastTimes = nlohmann::json::array();
  // Never reaches back before the run began, since a sample from the previous run would lie at the
  // far end of the path. Steps count from the oldest time, so the last one may fall up to five
  // minutes short of `valid`.
  for (auto t = std::max(seen, valid - minutes(trackMinutes)); t <= valid; t += minutes(5)) {
    const Sample s = at(c, t);
    past.push_back(point(s.lat, s.lon));
    pastTimes.push_back(isoUtc(t));
  }
  // A LineString needs two positions, which a cell just first seen, or a track of 0 minutes, would
  // not have.
  if (past.size() < 2) past.push_back(point(now.lat, now.lon)), pastTimes.push_back(isoUtc(valid));
  feature("track", {{"type", "LineString"}, {"coordinates", past}}, {{"times", pastTimes}, {"jumps", nlohmann::json::array()}});

  // Straight ahead at the measured speed, ticks every 15 minutes.
  auto ahead = [&](double bearing, int minutesAhead) {
    // Projects from the present sample instead of calling at(), which would jump back to the
    // beginning if the run ended within the lead.
    double lat = now.lat, lon = now.lon;
    moveBy(lat, lon, bearing, c.speedKmh * minutesAhead / 60.0);
    return std::pair(lat, lon);
  };
  nlohmann::json line = nlohmann::json::array(), ticks = nlohmann::json::array(), times = nlohmann::json::array();
  // Only whole steps are drawn: a lead of 50 gives points at 0, 15, 30 and 45 minutes. The present
  // position belongs to the line but gets no tick.
  for (int m = 0; m <= lead; m += 15) {
    auto [lat, lon] = ahead(c.bearingDeg, m);
    line.push_back(point(lat, lon));
    times.push_back(isoUtc(valid + minutes(m)));
    if (m > 0) ticks.push_back({{"lat", lat}, {"lon", lon}, {"minutes", m}, {"at", isoUtc(valid + minutes(m))}});
  }
  feature("forecast-track", {{"type", "LineString"}, {"coordinates", line}},
          {{"ticks", ticks}, {"jumps", nlohmann::json::array()}, {"times", times}, {"speed_kmh", c.speedKmh}});

  if (now.probTor >= detailMinProbTor) {
    // A cone widening 20 degrees each side; the turning one veers 30 degrees right, as cells
    // with a strong updraft do.
    auto cone = [&](double bearing) {
      nlohmann::json ring = nlohmann::json::array();
      ring.push_back(point(now.lat, now.lon));
      // Five points across the far edge, with the cell itself as first and last point of the ring.
      // Their distance uses the cell's own speed; the cone factor shows only in the
      // `cone_speed_kmh` property.
      for (int a = -20; a <= 20; a += 10) {
        auto [lat, lon] = ahead(bearing + a, lead);
        ring.push_back(point(lat, lon));
      }
      ring.push_back(point(now.lat, now.lon));
      return nlohmann::json{{"type", "Polygon"}, {"coordinates", {ring}}};
    };
    feature("cone", cone(c.bearingDeg), {{"speed_kmh", c.speedKmh}, {"cone_speed_kmh", c.speedKmh * c.coneFactor}});
    if (c.couplet) feature("turn-cone", cone(c.bearingDeg + 30), nlohmann::json::object({{"speed_kmh", c.speedKmh}}));
  }

  if (c.couplet) {
    // The rotation sits at the cell's rear flank, 4 km behind its centre.
    auto behind = [&](tk::TimePoint t) {
      Sample s = at(c, t);
      moveBy(s.lat, s.lon, c.bearingDeg + 200, 4);
      return s;
    };
    const Sample r = behind(valid);
    // The couplet is at most 25 minutes old and never older than its cell's run. At a scan every
    // two minutes, 25 minutes make 12 whole steps plus the first, a count of 13.
    const auto coupletSeen = std::max(seen, valid - minutes(25));
    feature("couplet", circle(r.lat, r.lon, 1.2),
            {{"couplet_id", c.id * 10 + 1},
             {"lat", r.lat},
             {"lon", r.lon},
             {"state", "tracking"},
             {"shear", 0.021},
             {"peak_shear", 0.027},
             {"diameter_km", 2.4},
             {"vrot_ms", 28.5},
             {"stacked", true},
             {"debris_confirmed", false},
             {"speed_kmh", c.speedKmh},
             {"bearing_deg", c.bearingDeg},
             {"tier", {{"name", tier}, {"rung", 3}}},
             {"scan_count", static_cast<int>((valid - coupletSeen) / minutes(2)) + 1},
             {"first_seen", isoUtc(coupletSeen)},
             {"last_seen", isoUtc(valid)}});
    nlohmann::json ct = nlohmann::json::array(), ctTimes = nlohmann::json::array();
    for (auto t = coupletSeen; t <= valid; t += minutes(5)) {
      const Sample s = behind(t);
      ct.push_back(point(s.lat, s.lon));
      ctTimes.push_back(isoUtc(t));
    }
    // The present position is added whatever the steps hit, so the line ends at the couplet and
    // has two positions even when it was only just seen. After a full 25 minutes the last step
    // already falls on `valid`, and that point appears twice.
    ct.push_back(point(r.lat, r.lon));
    ctTimes.push_back(isoUtc(valid));
    feature("couplet-track", {{"type", "LineString"}, {"coordinates", ct}}, nlohmann::json::object({{"times", ctTimes}}));
    nlohmann::json cf = nlohmann::json::array();
    for (int m = 0; m <= coupletLead; m += 5) {
      double lat = r.lat, lon = r.lon;
      moveBy(lat, lon, c.bearingDeg, c.speedKmh * m / 60.0);
      cf.push_back(point(lat, lon));
    }
    feature("couplet-forecast", {{"type", "LineString"}, {"coordinates", cf}}, nlohmann::json::object({{"minutes", coupletLead}}));
  }
  return out;
}

void StormFeed::active(const Request& r) {
  if (!onlyGet(r)) return;
  auto box = queryBox(r);
  auto lead = intQuery(r, "lead", 60, 0, 180), coupletLead = intQuery(r, "couplet_lead", 20, 0, 120),
       trackMinutes = intQuery(r, "track_minutes", 60, 0, 240);
  auto detail = r.query.count("detail_min_prob_tor") ? queryNumber(r, "detail_min_prob_tor") : std::optional(10.0);
  if (!box || !lead || !coupletLead || !trackMinutes || !detail) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  const tk::TimePoint valid = std::chrono::floor<std::chrono::seconds>(clock_.now() - feedAge_);
  nlohmann::json all = nlohmann::json::array();
  auto add = [&](const StormCell& c) {
    const Sample s = at(c, valid);
    // The cell's centre alone decides: a cell outside the box is left out with all its features,
    // even where its track or cone reaches in.
    if (!box->contains(s.lat, s.lon)) return;
    for (auto& f : features(c, valid, *lead, *coupletLead, *trackMinutes, *detail)) all.push_back(std::move(f));
  };
  for (const auto& c : cells_) add(c);
  for (const auto& c : onTrack_) add(c);
  for (const auto& c : cardCells_) add(c.first);  // -- Map cards
  replyJson(r, {{"type", "FeatureCollection"},
                {"features", all},
                {"lead_minutes", *lead},
                {"feed_age_seconds", feedAge_.count()},
                {"feed_valid_time", isoUtc(valid)}});
}

void StormFeed::track(const Request& r, const StormCell& c) {
  if (!onlyGet(r)) return;
  auto span = intQuery(r, "minutes", 60, 1, 240);
  if (!span) {
    replyJson(r, {{"detail", "bad minutes"}}, 422);
    return;
  }
  const tk::TimePoint valid = std::chrono::floor<std::chrono::seconds>(clock_.now() - feedAge_);
  nlohmann::json points = nlohmann::json::array();
  const auto from = std::max(firstSeen(valid), valid - minutes(*span));
  // Steps back from the newest time and inserts at the front, so the newest point is exact and the
  // answer still runs oldest first. A full hour gives 31 points.
  for (auto t = valid; t >= from; t -= minutes(2)) {
    const Sample s = at(c, t);
    points.insert(points.begin(), nlohmann::json{{"valid_time", isoUtc(t)},
                                   {"prob_tor", s.probTor},
                                   {"prob_severe", s.probSevere},
                                   {"prob_hail", s.probHail},
                                   {"prob_wind", s.probWind}});
  }
  replyJson(r, {{"storm_id", c.answeredAs ? c.answeredAs : c.id}, {"points", points}});
}

void StormFeed::flashes(const Request& r) {
  if (!onlyGet(r)) return;
  auto box = queryBox(r);
  auto span = intQuery(r, "minutes", 70, 1, 240);
  auto limit = intQuery(r, "limit", 30000, 1, 100000);
  if (!box || !span || !limit) {
    replyJson(r, {{"detail", "bad query"}}, 422);
    return;
  }
  const tk::TimePoint now = clock_.now(), since = now - minutes(*span);
  // Both ends are rounded down to whole minutes because flashes are generated a minute at a time;
  // the partial minutes are trimmed by the time test on each flash.
  const auto firstMinute = std::chrono::floor<minutes>(since.time_since_epoch()).count();
  const auto lastMinute = std::chrono::floor<minutes>(now.time_since_epoch()).count();
  std::vector<std::array<double, 4>> rows;
  // A placed flash without an energy is a row of three.
  constexpr double kNoEnergy = -1;
  for (const auto& f : placed_) {
    if (f.t < since || f.t > now || !box->contains(f.lat, f.lon)) continue;
    rows.push_back({static_cast<double>(epochMs(f.t)), f.lat, f.lon, f.energy.value_or(kNoEnergy)});
  }
  // With cell lightning off the loop never starts, leaving just the placed flashes. Cells on track
  // and card cells make no lightning.
  for (auto m = firstMinute; cellLightning_ && m <= lastMinute; ++m) {
    const tk::TimePoint minuteStart{minutes(m)};
    for (const auto& c : cells_) {
      // A flash is a function of its minute and cell alone, so every request agrees.
      Seeded s(static_cast<std::uint64_t>(m) * 7919u + static_cast<std::uint64_t>(c.id));
      const Sample where = at(c, minuteStart);
      // A severe probability of 95 gives 4 + 11 = 15 flashes before the random extra, so stronger
      // cells flash more.
      const int count = 4 + static_cast<int>(where.probSevere / 8) + static_cast<int>(s.uniform(0, 6));
      for (int i = 0; i < count; ++i) {
        const auto t = minuteStart + std::chrono::milliseconds(static_cast<std::int64_t>(s.uniform(0, 60000)));
        double lat = where.lat, lon = where.lon;
        // The square root spreads flashes evenly over the area of the 18 km disc: a draw of 0.25
        // lands at 9 km, so a quarter of them fall in the inner half of the radius. Without it
        // they would crowd the centre.
        moveBy(lat, lon, s.uniform(0, 360), 18 * std::sqrt(s.uniform(0, 1)));
        const double energy = std::pow(10.0, s.uniform(-15, -12));
        // The test comes after the flash's draws, so a flash outside the box or span uses up the
        // same draws as one inside and the later flashes do not depend on the query.
        if (t < since || t > now || !box->contains(lat, lon)) continue;
        rows.push_back({static_cast<double>(epochMs(t)), std::round(lat * 1e4) / 1e4, std::round(lon * 1e4) / 1e4,
                        energy});
      }
    }
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a[0] < b[0]; });
  // Cut at the limit keeping the newest: the list is then complete from its first row.
  const bool truncated = rows.size() > static_cast<std::size_t>(*limit);
  if (truncated) rows.erase(rows.begin(), rows.end() - *limit);
  nlohmann::json list = nlohmann::json::array();
  for (const auto& f : rows) {
    if (f[3] == kNoEnergy) {
      // The cast back to an integer makes the time print as whole milliseconds; the rows hold it
      // as a double only to share one array type.
      list.push_back({static_cast<std::int64_t>(f[0]), f[1], f[2]});
    } else {
      list.push_back({static_cast<std::int64_t>(f[0]), f[1], f[2], f[3]});
    }
  }
  replyJson(r, {{"flashes", list},
                {"truncated", truncated},
                {"since", isoUtc(truncated && !rows.empty() ? tk::TimePoint(std::chrono::milliseconds(
                                                                  static_cast<std::int64_t>(rows.front()[0])))
                                                            : since)}});
}

}  // namespace hv::devserver
