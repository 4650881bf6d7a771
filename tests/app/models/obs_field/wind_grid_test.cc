#include "app/models/obs_field/wind_grid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/models/json_read.h"

namespace hv {
namespace {

using nlohmann::json;

json record(int parameter, json header, json data) {
  header["parameterNumber"] = parameter;
  return {{"header", header}, {"data", data}};
}

// A 3 × 2 file: U counts 0..5 along the rows, V is U + 10.
json header32() { return {{"nx", 3}, {"ny", 2}, {"lo1", -100.0}, {"la1", 50.0}, {"dx", 0.5}, {"dy", 0.25}}; }
json uData() { return {0, 1, 2, 3, 4, 5}; }
json vData() { return {10, 11, 12, 13, 14, 15}; }
json with(json h, const json& patch) {
  h.update(patch);
  return h;
}
json file32() { return json::array({record(2, header32(), uData()), record(3, header32(), vData())}); }

TEST(WindGrid, ReadsEitherRecordOrderAndSignsDy) {
  auto a = WindGrid::fromVelocityJson(file32());
  auto b = WindGrid::fromVelocityJson(json::array({record(3, header32(), vData()), record(2, header32(), uData())}));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->u, b->u);
  EXPECT_EQ(a->v, b->v);
  EXPECT_EQ(a->nx, 3);
  EXPECT_EQ(a->ny, 2);
  // No la2: rows run southward.
  EXPECT_DOUBLE_EQ(a->dy, -0.25);
  EXPECT_DOUBLE_EQ(a->v[4], 14);

  auto h = header32();
  h["la2"] = 20.0;
  auto south = WindGrid::fromVelocityJson(json::array({record(2, h, uData()), record(3, h, vData())}));
  ASSERT_TRUE(south);
  EXPECT_DOUBLE_EQ(south->dy, -0.25);
  EXPECT_DOUBLE_EQ(south->rowOf(49.75), 1);
  h["la2"] = 80.0;
  auto north = WindGrid::fromVelocityJson(json::array({record(2, h, uData()), record(3, h, vData())}));
  ASSERT_TRUE(north);
  EXPECT_DOUBLE_EQ(north->dy, 0.25);
}

TEST(WindGrid, RefusesFilesThatDoNotMakeAGrid) {
  struct Case {
    const char* what;
    json file;
  };
  auto withU = [](json h) { return json::array({record(2, h, uData()), record(3, header32(), vData())}); };
  auto withV = [](json h) { return json::array({record(2, header32(), uData()), record(3, h, vData())}); };
  const std::vector<Case> cases = {
      {"not a list", json::object()},
      {"no V record", json::array({record(2, header32(), uData())})},
      {"V lo1 differs", withV(with(header32(), {{"lo1", -100.25}}))},
      {"V ny differs", withV(with(header32(), {{"ny", 3}}))},
      {"zero dx", withU(with(header32(), {{"dx", 0}}))},
      {"negative dy", withU(with(header32(), {{"dy", -0.25}}))},
      {"one column", withU(with(header32(), {{"nx", 1}}))},
      {"no la1", withU([&] { auto x = header32(); x.erase("la1"); return x; }())},
      {"data too short", json::array({record(2, header32(), {0, 1, 2}), record(3, header32(), vData())})},
      // Sizes whose product overflows 32 bits must not pass as a short data list.
      {"nx × ny wraps 32 bits", [] {
         json big = {{"nx", 65536}, {"ny", 65536}, {"lo1", 0.0}, {"la1", 0.0}, {"dx", 1.0}, {"dy", 1.0}};
         return json::array({record(2, big, json::array()), record(3, big, json::array())});
       }()},
      {"over the node cap", [] {
         json big = {{"nx", 2001}, {"ny", 2000}, {"lo1", 0.0}, {"la1", 0.0}, {"dx", 1.0}, {"dy", 1.0}};
         return json::array({record(2, big, json::array()), record(3, big, json::array())});
       }()},
  };
  // The decoded reader and the streaming one agree on every case.
  for (const auto& c : cases) {
    EXPECT_FALSE(WindGrid::fromVelocityJson(c.file)) << c.what;
    EXPECT_FALSE(parseWindGrid(c.file.dump())) << c.what;
  }
  EXPECT_FALSE(parseWindGrid("[{\"header\":"));
  EXPECT_TRUE(parseWindGrid(file32().dump()));
  // A mistyped header value is an error, not a silent default.
  for (const json& bad : {withU(with(header32(), {{"dx", "0.5"}})), withV(with(header32(), {{"lo1", "x"}})),
                          withU(with(header32(), {{"refTime", 5}})),
                          [] { auto f = file32(); f[1]["header"]["parameterNumber"] = "3"; return f; }()}) {
    EXPECT_THROW(WindGrid::fromVelocityJson(bad), HvFormatError) << bad.dump();
    EXPECT_THROW(parseWindGrid(bad.dump()), HvFormatError) << bad.dump();
  }
  // Members in any order, nested values where a number belongs, and extra records.
  const std::string text =
      R"([7, {"data":[10,11,12,13,14,15],"header":{"parameterNumber":3,"nx":3,"ny":2,"lo1":-100.0,"la1":50.0,"dx":0.5,"dy":0.25}},)"
      R"({"header":{"parameterNumber":9},"data":[[1],{"a":2}]},)"
      R"({"header":{"nx":3,"ny":2,"lo1":-100.0,"la1":50.0,"dx":0.5,"dy":0.25,"parameterNumber":2,"extra":{"nx":9}},)"
      R"("data":[0,[1,2],{"x":1},3,"4",5]}])";
  auto streamed = parseWindGrid(text);
  auto decoded = WindGrid::fromVelocityJson(json::parse(text));
  ASSERT_TRUE(streamed && decoded);
  EXPECT_EQ(streamed->nx, 3);
  EXPECT_EQ(streamed->v, decoded->v);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(std::isnan(streamed->u[i]), std::isnan(decoded->u[i])) << i;
  EXPECT_TRUE(std::isnan(streamed->u[1]) && std::isnan(streamed->u[2]) && std::isnan(streamed->u[4]));
  EXPECT_EQ(streamed->u[3], 3);
}

TEST(WindGrid, SamplesBilinearlyInsideAndRefusesNearMissingValues) {
  auto data = uData();
  data[0] = nullptr;
  auto g = WindGrid::fromVelocityJson(json::array({record(2, header32(), data), record(3, header32(), vData())}));
  ASSERT_TRUE(g);
  EXPECT_TRUE(std::isnan(g->u[0]));

  WindSample s{7, 7};
  // Column 0 touches the null: refused, sample untouched.
  EXPECT_FALSE(g->sampleInto(s, -99.75, 49.9));
  EXPECT_EQ(s.u, 7);
  // Between columns 1 and 2, rows 0 and 1: all four nodes hold values.
  ASSERT_TRUE(g->sampleInto(s, -99.25, 49.875));
  EXPECT_NEAR(s.u, 1.5 + 1.5, 1e-9);  // fx 0.5 of 1..2, fy 0.5 of +3
  EXPECT_NEAR(s.v, s.u + 10, 1e-9);
  // The last column exactly uses itself twice; a little beyond is outside.
  ASSERT_TRUE(g->sampleInto(s, -99.0, 50.0));
  EXPECT_NEAR(s.u, 2, 1e-9);
  EXPECT_FALSE(g->sampleInto(s, -98.99, 50.0));
  EXPECT_FALSE(g->sampleInto(s, -99.5, 50.01));  // north of row 0
  EXPECT_FALSE(g->sampleInto(s, std::nan(""), 50.0));
}

TEST(WindGrid, LongitudeWrapBandsRampAndLabels) {
  for (auto [in, out] : std::vector<std::pair<double, double>>{{180, -180}, {-540, -180}, {359, -1}, {190, -170}, {-97.5, -97.5}}) {
    EXPECT_DOUBLE_EQ(wrapLongitude(in), out) << in;
  }
  for (auto [speed, band] : std::vector<std::pair<double, int>>{{0.49, 0}, {0.5, 1}, {-3, 0}, {17.9, 12}, {18, 13}, {25, 13}, {std::nan(""), 13}}) {
    EXPECT_EQ(windBandOf(speed), band) << speed;
  }
  EXPECT_EQ(windRampAt(windStops(false), 3.75), 0xFFE9EFF4u);
  EXPECT_EQ(windRampAt(windStops(false), -1), 0xFF8A9CB0u);
  EXPECT_EQ(windRampAt(windStops(false), 99), 0xFFF45C5Cu);
  EXPECT_THROW(windRampAt({}, 1), std::invalid_argument);
  EXPECT_EQ(windBandColorsFor(false)[0], 0xFF94A6B9u);
  EXPECT_EQ(windBandColorsFor(false)[13], 0xFFF7665Au);
  EXPECT_EQ(windBandColorsFor(true)[0], 0xFF667285u);

  EXPECT_EQ(windSpeedLabel("m/s", 3.44), "3.4m/s");
  EXPECT_EQ(windSpeedLabel("m/s", 12.3), "12m/s");
  EXPECT_EQ(windSpeedLabel("mph", 11.5), "12mph");
  EXPECT_EQ(windSpeedLabel("kt", -2.5), "-3kt");
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// The sampler as it was written before its fast path was split from the far-longitude one, kept
// here so a change for speed shows it gives the same bits.
bool referenceSample(const WindGrid& g, WindSample& sample, double longitude, double latitude) {
  const double col = (std::fmod(std::fmod(longitude + 180, 360) + 360, 360) - 180 - g.lo1) / g.dx;
  const double colNear = (longitude - g.lo1) / g.dx;
  const double c = longitude >= -180 && longitude < 180 ? colNear : col;
  const double row = (latitude - g.la1) / g.dy;
  if (!(c >= 0 && row >= 0 && c <= g.nx - 1 && row <= g.ny - 1)) return false;
  const int c0 = static_cast<int>(c), r0 = static_cast<int>(row);
  const int c1 = c0 + 1 < g.nx ? c0 + 1 : c0, r1 = r0 + 1 < g.ny ? r0 + 1 : r0;
  auto at = [&](const std::vector<float>& f, int r, int k) { return f[std::size_t(r) * g.nx + k]; };
  const double fx = c - c0, fy = row - r0;
  const double w00 = (1 - fx) * (1 - fy), w01 = fx * (1 - fy), w10 = (1 - fx) * fy, w11 = fx * fy;
  const double su = at(g.u, r0, c0) * w00 + at(g.u, r0, c1) * w01 + at(g.u, r1, c0) * w10 + at(g.u, r1, c1) * w11;
  const double sv = at(g.v, r0, c0) * w00 + at(g.v, r0, c1) * w01 + at(g.v, r1, c0) * w10 + at(g.v, r1, c1) * w11;
  if (std::isnan(su + sv)) return false;
  sample = {su, sv};
  return true;
}

// A wind file of nx × ny nodes from (lo1, la1), water (null) where `water` says so.
std::string windFile(int nx, int ny, double lo1, double la1, double dx, double dy, bool north,
                     bool (*water)(int row, int col)) {
  json u = json::array(), v = json::array();
  for (int r = 0; r < ny; ++r) {
    for (int c = 0; c < nx; ++c) {
      if (water(r, c)) {
        u.push_back(nullptr), v.push_back(nullptr);
      } else {
        u.push_back(std::sin(r * 0.37 + c * 0.11) * 14.3), v.push_back(std::cos(r * 0.21 - c * 0.29) * 9.7);
      }
    }
  }
  json h = {{"nx", nx}, {"ny", ny}, {"lo1", lo1}, {"la1", la1}, {"dx", dx}, {"dy", dy}};
  if (north) h["la2"] = la1 + dy * (ny - 1);
  return json::array({record(2, h, u), record(3, h, v)}).dump();
}

TEST(WindGrid, TheSamplerGivesTheReferenceBitsAtEdgesWaterAndEverywhereBetween) {
  struct Grid {
    const char* name;
    std::string text;
  };
  const Grid grids[] = {
      // The served layout: 0.25°, rows southward, water in blocks and single cells.
      {"served", windFile(461, 215, -180, 72, 0.25, 0.25, false,
                          [](int r, int c) { return (r / 9 + c / 13) % 3 == 0 || (r * 31 + c) % 17 == 0; })},
      // A step that is no power of two, rows northward, a grid running past the antimeridian.
      {"odd step", windFile(37, 23, 170.5, -10, 0.3, 0.45, true, [](int r, int c) { return r == 4 || c == 30; })},
      {"dry", windFile(5, 4, -100, 50, 0.5, 0.25, false, [](int, int) { return false; })},
  };
  for (const auto& gr : grids) {
    const auto g = parseWindGrid(gr.text);
    ASSERT_TRUE(g) << gr.name;
    const double west = g->lo1, east = g->lo1 + g->dx * (g->nx - 1);
    const double rowsTo = g->la1 + g->dy * (g->ny - 1);
    const double south = std::min(g->la1, rowsTo), north = std::max(g->la1, rowsTo);
    std::vector<std::pair<double, double>> points = {
        {west, north}, {east, south}, {west, south}, {east, north},
        {std::nextafter(west, -1e9), north}, {std::nextafter(east, 1e9), south},
        {west, std::nextafter(north, 1e9)}, {east, std::nextafter(south, -1e9)},
        {west + 360, north}, {east - 360, south}, {west - 720, (north + south) / 2},
        {180, (north + south) / 2}, {-180, (north + south) / 2}, {std::nextafter(180.0, 0.0), north},
        {std::nan(""), north}, {west, std::nan("")}, {INFINITY, north}, {-INFINITY, south},
        {1e300, north}, {-1e300, south},
    };
    // Every node, every cell's middle and its quarter points: water and its edges included.
    for (int r = 0; r < g->ny; ++r) {
      for (int c = 0; c < g->nx; c += g->nx > 100 ? 7 : 1) {
        const double lon = g->lo1 + g->dx * c, lat = g->la1 + g->dy * r;
        for (double f : {0.0, 0.25, 0.5, 0.999}) points.push_back({lon + g->dx * f, lat + g->dy * f});
      }
    }
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> lon(west - 400, east + 400), lat(south - 1, north + 1);
    for (int i = 0; i < 20000; ++i) points.push_back({lon(rng), lat(rng)});

    int hits = 0, refused = 0;
    for (const auto& [x, y] : points) {
      // Both start from the same leftover sample, which a refusal must leave as it is.
      WindSample mine{-3.5, 8.25}, theirs{-3.5, 8.25};
      const bool ok = g->sampleInto(mine, x, y);
      ASSERT_EQ(ok, referenceSample(*g, theirs, x, y)) << gr.name << " " << x << ", " << y;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(mine.u), std::bit_cast<std::uint64_t>(theirs.u)) << gr.name << " " << x << ", " << y;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(mine.v), std::bit_cast<std::uint64_t>(theirs.v)) << gr.name << " " << x << ", " << y;
      (ok ? hits : refused) += 1;
    }
    // The table reaches both answers on every grid (the dry one refuses only outside).
    EXPECT_GT(hits, 100) << gr.name;
    EXPECT_GT(refused, 100) << gr.name;
  }
}

}  // namespace
}  // namespace hv
