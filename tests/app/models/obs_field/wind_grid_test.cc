#include "app/models/obs_field/wind_grid.h"

#include <gtest/gtest.h>

#include <cmath>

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
