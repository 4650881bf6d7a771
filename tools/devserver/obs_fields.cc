/*
 * Serves a manifest, a wind grid and coloured map tiles, all computed from weatherAt() for the
 * start of the current ten-minute cycle. The constructor loads a land mask and registers the
 * routes; the handlers check a request on the spot and hand the slow drawing to the shared thread
 * pool, answering when the job completes. Jobs work from values copied at submission, and finished
 * wind files are kept by cycle name. The same cycle name guards both wind and tile requests
 * through their "t" parameter.
 */
#include "tools/devserver/obs_fields.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include <fmt/format.h>

#include "app/models/obs_field/obs_field_manifest.h"
#include "app/models/obs_field/wind_grid.h"
#include "tools/devserver/outlines.h"
#include "tools/devserver/product_common.h"
#include "tools/devserver/radar_tiles.h"
#include "tools/devserver/stations.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"

namespace hv::devserver {

namespace {

using nlohmann::json;
using Stops = std::vector<WindStop>;

// Divides the time since the epoch into numbered cycles, see cycleIndex().
constexpr auto kCycle = std::chrono::minutes(10);

// Adds full opacity above a 0xRRGGBB colour.
std::uint32_t rgb(std::uint32_t v) { return 0xFF000000u | v; }

// One paintable field: `name` is both its key in the manifest and the first part of its tile path,
// and `value` picks its reading out of a weather sample.
struct FieldRecipe {
  const char* name;
  const char* label;
  const char* unit;
  double opacity;
  double unpaintedBelow;  // values under it are left transparent (dry ground, light gusts)
  Stops stops;
  double (*value)(const Weather&);
};

// Made-up ramps in the published units, published with the manifest.
const std::vector<FieldRecipe>& fieldRecipes() {
  // A limit of -1e9 is below any real reading, so temperature and pressure cover all land, while
  // rain starts at 0.05 mm and gusts at 4.5 m/s.
  static const std::vector<FieldRecipe> recipes = {
      {"temperature", "Air temperature", "C", 0.55, -1e9,
       {{-40, rgb(0x9100FF)}, {-20, rgb(0x503CDC)}, {-10, rgb(0x3C82E6)}, {0, rgb(0x5E9BDD)}, {10, rgb(0x50C8AA)},
        {20, rgb(0xF0DC50)}, {30, rgb(0xF58232)}, {40, rgb(0xC81E28)}},
       [](const Weather& w) { return w.temperature; }},
      {"rain_1h", "Rainfall, past hour", "mm", 0.6, 0.05,
       {{0.1, rgb(0xAAE6AA)}, {1, rgb(0x50BE5A)}, {5, rgb(0x1E78C8)}, {15, rgb(0x8C3CBE)}, {30, rgb(0xE63C8C)}},
       [](const Weather& w) { return w.rain1h; }},
      {"rain_24h", "Rainfall, past 24 hours", "mm", 0.6, 0.05,
       {{0.5, rgb(0xAAE6AA)}, {5, rgb(0x50BE5A)}, {20, rgb(0x1E78C8)}, {50, rgb(0x8C3CBE)}, {100, rgb(0xE63C8C)}},
       [](const Weather& w) { return w.rain24h; }},
      {"gust", "Peak gusts", "m/s", 0.6, 4.5,
       {{4.5, rgb(0xAADCFF)}, {10, rgb(0x5AA0F0)}, {15, rgb(0xFAD246)}, {20, rgb(0xF07828)}, {30, rgb(0xC81E3C)}},
       [](const Weather& w) { return w.windGust; }},
      {"pressure", "Sea level pressure", "hPa", 0.5, -1e9,
       {{980, rgb(0x783CAA)}, {1000, rgb(0x4682DC)}, {1013, rgb(0xE6E6E6)}, {1025, rgb(0xF0AA46)}, {1040, rgb(0xC83C28)}},
       [](const Weather& w) { return w.pressure; }},
  };
  return recipes;
}

// Null for an unknown name; otherwise a pointer into the static table, which tile() copies from
// before it submits a job.
const FieldRecipe* recipeOf(const std::string& name) {
  for (const auto& s : fieldRecipes()) {
    if (name == s.name) return &s;
  }
  return nullptr;
}

// Eastward and northward components of a wind blowing from `fromDeg`.
std::pair<double, double> components(const Weather& w) {
  // The direction is where the wind comes from, hence the minus signs: 10 m/s from 270° (west)
  // gives +10 eastward and about 0 northward.
  const double a = w.windFromDeg * std::numbers::pi / 180;
  return {-w.windSpeed * std::sin(a), -w.windSpeed * std::cos(a)};
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

double round2(double v) { return std::round(v * 100) / 100; }

// One tile of a field, row 0 north; transparent outside the regional extent, over water and
// where the field is left unpainted. The world underlay paints everywhere.
std::vector<std::uint32_t> drawField(const FieldRecipe& recipe, bool world, TileAddress t, tk::TimePoint at,
                                     const LandMask& mask) {
  // Zero is fully transparent, so each pixel skipped below needs no further work.
  std::vector<std::uint32_t> out(std::size_t(kTileSize) * kTileSize, 0);
  // The width of the whole world in pixels at this zoom; dividing a pixel position by it gives a
  // fraction from 0 to 1.
  const double n = double(std::int64_t(1) << t.z) * kTileSize;
  for (int py = 0; py < kTileSize; ++py) {
    // The added 0.5 samples the pixel's centre.
    const double my = (double(t.y) * kTileSize + py + 0.5) / n;
    // Inverse Web Mercator: a fraction of 0.5 gives latitude 0, and 0 gives about 85.05 north.
    const double lat = std::atan(std::sinh(std::numbers::pi * (1 - 2 * my))) * 180 / std::numbers::pi;
    for (int px = 0; px < kTileSize; ++px) {
      const double lon = (double(t.x) * kTileSize + px + 0.5) / n * 360 - 180;
      if (!world && (lon < ObsFields::kWest || lon > ObsFields::kEast || lat < ObsFields::kSouth ||
                     lat > ObsFields::kNorth || !mask.at(lat, lon))) {
        continue;
      }
      const double v = recipe.value(weatherAt(lat, lon, at));
      if (v < recipe.unpaintedBelow) continue;
      // Swaps red and blue: 0xFF5E9BDD becomes 0xFFDD9B5E, which a little-endian machine stores as
      // 5E 9B DD FF.
      const std::uint32_t c = windRampAt(recipe.stops, v);
      // R, G, B, A bytes in memory.
      out[std::size_t(py) * kTileSize + px] = (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16 | 0xFF000000u;
    }
  }
  return out;
}

}  // namespace

// Answers for the nearest grid node, and with false beyond the grid. With north 72 and step 0.25,
// latitude 40.1 gives 127.6, so row 128, the node at 40.
bool LandMask::at(double lat, double lon) const {
  if (land.empty()) return true;
  const long col = std::lround((lon - west) / step), row = std::lround((north - lat) / step);
  if (col < 0 || row < 0 || col >= nx || row >= ny) return false;
  return land[std::size_t(row) * nx + col];
}

std::shared_ptr<const LandMask> LandMask::load(const std::string& dataDir, int nx, int ny, double west, double north,
                                               double step) {
  auto mask = std::make_shared<LandMask>();
  mask->nx = nx;
  mask->ny = ny;
  mask->west = west;
  mask->north = north;
  mask->step = step;
  std::vector<std::vector<std::array<double, 2>>> rings;
  // A missing or malformed file ends up in the handler below, before `land` is filled. The mask
  // returned then has an empty `land`, which at() treats as land everywhere, and rings already
  // read are dropped.
  try {
    for (auto& g : readTopoObject(readFile(dataDir + "/basemap/states-10m.json"), "nation").geometries) {
      // Outer rings and holes go into one flat list; the even-odd count below needs no distinction
      // between them.
      for (auto& p : g.polygons) rings.insert(rings.end(), p.begin(), p.end());
    }
    for (auto& g : readTopoObject(readFile(dataDir + "/basemap/countries-110m.json"), "countries").geometries) {
      // The United States come from the finer census outline.
      if (g.id == "840") continue;
      for (auto& p : g.polygons) rings.insert(rings.end(), p.begin(), p.end());
    }
  } catch (const std::exception& e) {
    tk::log::info("Observation fields: no land outlines ({}); wind everywhere", e.what());
    return mask;
  }
  // Even-odd rule row by row: where each ring edge crosses the row's latitude.
  mask->land.assign(std::size_t(nx) * ny, false);
  // Longitudes where outlines cross the current row, reused from row to row.
  std::vector<double> xs;
  for (int row = 0; row < ny; ++row) {
    const double lat = north - row * step;
    xs.clear();
    for (const auto& ring : rings) {
      for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const auto& a = ring[i];
        const auto& b = ring[i + 1];
        // Edges across the antimeridian would span the whole map.
        if ((a[1] > lat) == (b[1] > lat) || std::fabs(a[0] - b[0]) > 180) continue;
        // The test above leaves only edges with ends on different sides of the row, so the divisor
        // is not zero. From (-100, 40) to (-98, 42), latitude 41 is crossed at -99.
        xs.push_back(a[0] + (lat - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
      }
    }
    // lower_bound() below needs the crossings in order.
    std::sort(xs.begin(), xs.end());
    for (int col = 0; col < nx; ++col) {
      const double lon = west + col * step;
      // Counts the crossings west of the node; an odd count is land. With crossings at -120 and
      // -80, a node at -100 has one before it and is land, while one at -70 has two and is water.
      const auto before = std::lower_bound(xs.begin(), xs.end(), lon) - xs.begin();
      mask->land[std::size_t(row) * nx + col] = before % 2 == 1;
    }
  }
  return mask;
}

// The clock and the station list are held by reference and must outlive this object. The mask is
// read once here, on the wind grid's own nodes, and shared with the jobs.
ObsFields::ObsFields(Origin& api, Origin& control, tk::Clock& clock, const std::string& dataDir,
                     const std::vector<Airfield>& stations)
    : clock_(clock), stations_(stations), mask_(LandMask::load(dataDir, kNx, kNy, kWest, kNorth, kStep)) {
  api.on("/obsfield/manifest.json", [this](const Request& r) {
    if (onlyGet(r)) reply(r.msg, 200, manifest().dump());
  });
  // A name without a slash can only be the wind file; anything deeper is taken as a tile path.
  api.onPrefix("/obsfield/", [this](const Request& r) {
    if (!onlyGet(r)) return;
    const std::string rest = r.path.substr(std::string("/obsfield/").size());
    if (rest.find('/') == std::string::npos) {
      wind(r);
    } else {
      tile(r, rest);
    }
  });
  controlPost(control, "/obsfield/cycle", [this](const std::string& v) {
    if (v != "next") return false;
    advanceCycle();
    return true;
  });
}

// Jobs from wind() and tile() carry this token, and the completion step in wind() uses this
// object's members.
ObsFields::~ObsFields() { token_.cancel(); }

// Whole minutes since the epoch divided by 10, rounded down, plus the requested advances. At
// 12:34:56 the cycle starts at 12:30, and after one advance at 12:40.
std::int64_t ObsFields::cycleIndex() const {
  return std::chrono::floor<std::chrono::minutes>(clock_.now()).time_since_epoch() / kCycle + advanced_;
}

tk::TimePoint ObsFields::cycleStart() const { return tk::TimePoint(cycleIndex() * kCycle); }

// This text is the manifest's "cycle", the value "t" is compared with, and the key of
// windByCycle_.
std::string ObsFields::cycle() const { return isoUtc(cycleStart()); }

// Rebuilt on each call, sampling the weather at the cycle's start so that the figures match the
// tiles and the wind file of that cycle.
nlohmann::ordered_json ObsFields::manifest() const {
  using json = nlohmann::ordered_json;
  const tk::TimePoint at = cycleStart();
  int stations = 0;
  for (const auto& a : stations_) {
    // Counts stations within the wind grid's bounds, edges included; the same number is reported
    // for each field and for the wind.
    if (a.lat >= kSouth && a.lat <= kNorth && a.lon >= kWest && a.lon <= kEast) ++stations;
  }
  // Ranges and the strongest wind over land, on a 1° lattice: enough for a legend.
  std::vector<std::pair<double, double>> ranges(fieldRecipes().size(), {1e9, -1e9});
  double maxSpeed = 0;
  for (double lat = kSouth; lat <= kNorth; lat += 1) {
    for (double lon = kWest; lon <= kEast; lon += 1) {
      // Water is left out because regional tiles and the wind file leave it out too.
      if (!mask_->at(lat, lon)) continue;
      const Weather w = weatherAt(lat, lon, at);
      maxSpeed = std::max(maxSpeed, w.windSpeed);
      for (std::size_t i = 0; i < fieldRecipes().size(); ++i) {
        const double v = fieldRecipes()[i].value(w);
        ranges[i] = {std::min(ranges[i].first, v), std::max(ranges[i].second, v)};
      }
    }
  }
  json fields = json::object();
  for (std::size_t i = 0; i < fieldRecipes().size(); ++i) {
    const auto& s = fieldRecipes()[i];
    json stops = json::array();
    // Each stop becomes [value, [r, g, b]] without the alpha: 0 with 0x5E9BDD gives [0, [94, 155,
    // 221]].
    for (const auto& [v, c] : s.stops) stops.push_back({v, {c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}});
    fields[s.name] = {{"stops", stops},
                      {"range", {{"min", round2(ranges[i].first)}, {"max", round2(ranges[i].second)}}},
                      {"label", s.label},
                      {"unit", s.unit},
                      {"opacity", s.opacity},
                      {"stations", stations}};
  }
  // West, south, east, north.
  const json bounds = {kWest, kSouth, kEast, kNorth};
  // The wind path, the "-world" suffix and the two maximum zooms are what wind() and tile() check
  // requests against, so they have to change together.
  return {{"cycle", cycle()},
          {"generated_at", isoUtc(at)},
          {"fields", fields},
          {"wind",
           {{"nx", kNx},
            {"ny", kNy},
            {"path", "wind.json"},
            {"stations", stations},
            {"max_speed", round2(maxSpeed)},
            {"label", "Wind"},
            {"unit", "m/s"},
            {"grid_deg", kStep},
            {"bounds", bounds},
            {"max_age_minutes", 90},
            {"points", kNx * kNy}}},
          {"bounds", bounds},
          {"min_zoom", 3},
          {"max_native_zoom", kMaxNativeZoom},
          {"underlay", {{"suffix", "-world"}, {"bounds", {-180, -85.05, 180, 85.05}}, {"min_zoom", 0}, {"max_native_zoom", kWorldMaxZoom}}}};
}

// Builds two arrays in row order from the north-west node, one per wind component. It is static
// and works only from its arguments, so the pool can run it without touching the object.
std::string ObsFields::windFile(const LandMask& mask, tk::TimePoint at, bool vFirst) {
  json u = json::array(), v = json::array();
  u.get_ref<json::array_t&>().reserve(std::size_t(kNx) * kNy);
  v.get_ref<json::array_t&>().reserve(std::size_t(kNx) * kNy);
  for (int row = 0; row < kNy; ++row) {
    // The last row and column land exactly on the other edges: 72 - 214 * 0.25 = 18.5 and -180 +
    // 460 * 0.25 = -65.
    const double lat = kNorth - row * kStep;
    for (int col = 0; col < kNx; ++col) {
      const double lon = kWest + col * kStep;
      if (!mask.at(lat, lon)) {
        // Nulls hold the node's place in both arrays, so an index still means the same node and
        // the length stays kNx * kNy.
        u.push_back(nullptr);
        v.push_back(nullptr);
        continue;
      }
      const auto [eu, nv] = components(weatherAt(lat, lon, at));
      u.push_back(round2(eu));
      v.push_back(round2(nv));
    }
  }
  // Wraps one component in its header; parameter 2 is the eastward part and 3 the northward.
  auto record = [&](int parameter, json data) {
    return json{{"header",
                 {{"discipline", 0},
                  {"parameterCategory", 2},
                  {"parameterNumber", parameter},
                  {"parameterUnit", "m.s-1"},
                  {"refTime", isoUtc(at)},
                  {"nx", kNx},
                  {"ny", kNy},
                  {"lo1", kWest},
                  {"la1", kNorth},
                  {"lo2", kEast},
                  {"la2", kSouth},
                  {"dx", kStep},
                  {"dy", kStep},
                  {"scanMode", 0},
                  {"numberPoints", kNx * kNy}}},
                {"data", std::move(data)}};
  };
  json file = json::array();
  // Only one of the two pushes of `v` runs, so it is moved once. As the order changes between
  // cycles, a reader has to go by parameterNumber, not by position.
  if (vFirst) file.push_back(record(3, std::move(v)));
  file.push_back(record(2, std::move(u)));
  if (!vFirst) file.push_back(record(3, std::move(v)));
  return file.dump();
}

void ObsFields::wind(const Request& r) {
  const std::string name = r.path.substr(std::string("/obsfield/").size());
  // The one file the manifest names; the pattern first, so no other name is ever looked up.
  if (!WindFieldInfo::safePath(name) || name != "wind.json") return reply(r.msg, 404, R"({"detail":"not found"})");
  const std::string current = cycle();
  // A request without "t" gets the current cycle; one naming another cycle is refused, even if
  // that file is still held.
  if (auto t = r.query.find("t"); t != r.query.end() && t->second != current) {
    return reply(r.msg, 404, R"({"detail":"no such cycle"})");
  }
  if (auto it = windByCycle_.find(current); it != windByCycle_.end()) {
    return reply(r.msg, 200, *it->second, "text/plain");
  }
  auto answer = later(r);
  // Start and order are fixed before the job is submitted, so the worker never reads the clock or
  // advanced_.
  const tk::TimePoint at = cycleStart();
  const bool vFirst = cycleIndex() % 2 != 0;
  // The job holds its own reference to the mask, and the completion step stores the text under the
  // name the request was checked against.
  tk::ThreadPool::shared().submit(
      [mask = mask_, at, vFirst] { return std::make_shared<const std::string>(windFile(*mask, at, vFirst)); },
      [this, answer, current](std::shared_ptr<const std::string> text) {
        // Requests that arrive before the first file is done each start a job, but the cycle is
        // counted once.
        if (!windByCycle_.count(current)) ++windFilesMade_;
        // Only the latest cycles are asked for.
        if (windByCycle_.size() > 3) windByCycle_.erase(windByCycle_.begin());
        // With the removal above, which takes the lowest name in map order, at most four cycles
        // are held.
        windByCycle_[current] = text;
        answer->reply(200, *text, "text/plain");
      },
      token_);
}

void ObsFields::tile(const Request& r, const std::string& rest) {
  // field/z/x/y.png, every part checked before anything is drawn.
  std::vector<std::string> parts;
  // Splits at each slash. For the last part the length computed from npos runs past the end, and
  // substr() cuts it to what is left.
  for (std::size_t start = 0;;) {
    const auto slash = rest.find('/', start);
    parts.push_back(rest.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string field = parts[0];
  // The length must exceed 6, so a bare "-world" is not taken as a suffix; "gust-world" becomes
  // "gust" with `world` set.
  const bool world = field.size() > 6 && field.compare(field.size() - 6, 6, "-world") == 0;
  if (world) field.resize(field.size() - 6);
  const FieldRecipe* recipe = recipeOf(field);
  // Anything but four parts leaves the address empty and ends in the 404 below, before parts[1] to
  // parts[3] are touched.
  auto address = parts.size() == 4 ? tileAddress(parts[1], parts[2], parts[3]) : std::nullopt;
  if (!recipe || !address || address->z > (world ? kWorldMaxZoom : kMaxNativeZoom)) {
    return reply(r.msg, 404, R"({"detail":"not found"})");
  }
  if (auto t = r.query.find("t"); t != r.query.end() && t->second != cycle()) {
    return reply(r.msg, 404, R"({"detail":"no such cycle"})");
  }
  auto answer = later(r);
  // The job draws from its own copy of the recipe: a program's exit may find it mid-tile, after
  // the recipe table, a function static, is already destroyed.
  tk::ThreadPool::shared().submit(
      [recipe = *recipe, world, a = *address, at = cycleStart(), mask = mask_] {
        return encodeTilePng(drawField(recipe, world, a, at, *mask));
      },
      [answer](std::string png) { answer->replyBytes(200, png, "image/png"); }, token_);
}

}  // namespace hv::devserver
