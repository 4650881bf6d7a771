/*
 * Checks the decoding of vector tiles in two stages: decodeTile yields layers, values and features
 * whose geometry is still a list of integers, and decodeGeometry turns that list into parts made
 * of points. Conformance fixtures are compared by writing the decoded tile back as JSON and
 * matching it loosely against the expected file, while invalid ones must fail in either stage.
 * Further tests pin down the shapes of single fixtures and use real city tiles, also compressed,
 * damaged and cut short.
 */
#include "toolkit/vector/mvt.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/toolkit/vector/tile_data.h"

namespace tk::vector {
namespace {

namespace fs = std::filesystem;
using testdata::kData;
using testdata::slurp;

// The format's conformance fixtures.
fs::path fixturesDir() { return kData / "conformance"; }

// The decoded tile in the fixtures' expected form.
nlohmann::json toJson(const Tile& tile) {
  auto layers = nlohmann::json::array();
  for (const auto& l : tile.layers) {
    auto features = nlohmann::json::array();
    for (const auto& f : l.features) {
      nlohmann::json jf;
      // The id is optional and written only when present. A feature without one therefore differs
      // from a feature with id 0, since sameJson compares the number of keys.
      if (f.id) jf["id"] = *f.id;
      jf["tags"] = f.tags;
      jf["type"] = static_cast<int>(f.type);
      jf["geometry"] = f.geometry;
      features.push_back(jf);
    }
    auto values = nlohmann::json::array();
    for (const auto& v : l.values) {
      // Each kind is written under its own key, so a sint decoded as an int fails the comparison
      // even when the numbers agree.
      switch (v.kind) {
        case Value::Kind::String: values.push_back({{"string_value", v.string}}); break;
        case Value::Kind::Float: values.push_back({{"float_value", v.number}}); break;
        case Value::Kind::Double: values.push_back({{"double_value", v.number}}); break;
        case Value::Kind::Int: values.push_back({{"int_value", v.integer}}); break;
        case Value::Kind::Sint: values.push_back({{"sint_value", v.integer}}); break;
        case Value::Kind::Uint: values.push_back({{"uint_value", v.unsigned_}}); break;
        case Value::Kind::Bool: values.push_back({{"bool_value", v.boolean}}); break;
      }
    }
    nlohmann::json jl = {{"version", l.version}, {"name", l.name}, {"features", features},
                         {"keys", l.keys}, {"values", values}, {"extent", l.extent}};
    layers.push_back(jl);
  }
  // A tile without layers becomes an empty object, because an empty "layers" array would not match
  // an expected file that leaves the key out.
  if (layers.empty()) return nlohmann::json::object();
  return {{"layers", layers}};
}

// Equal, with floating point values compared to single precision.
bool sameJson(const nlohmann::json& a, const nlohmann::json& b) {
  // One floating point side is enough to get here, so 1 and 1.0 can match. The tolerance is
  // absolute up to 1 and relative above it: for y = 1000 it is 0.001.
  if (a.is_number_float() || b.is_number_float()) {
    if (!a.is_number() || !b.is_number()) return false;
    const double x = a.get<double>(), y = b.get<double>();
    return std::fabs(x - y) <= 1e-6 * std::max(1.0, std::fabs(y));
  }
  if (a.is_object() && b.is_object()) {
    // Equal sizes, together with each key of b being found in a, mean that neither side has a key
    // the other lacks.
    if (a.size() != b.size()) return false;
    for (auto it = b.begin(); it != b.end(); ++it) {
      if (!a.contains(it.key()) || !sameJson(a[it.key()], it.value())) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameJson(a[i], b[i])) return false;
    }
    return true;
  }
  if (a.is_number() && b.is_number()) return a.get<double>() == b.get<double>();
  // One expected file writes a numeric-looking string value as a JSON number.
  if (a.is_string() && b.is_number()) return a.get<std::string>() == b.dump();
  return a == b;
}

// A tile is acceptable when its structure decodes and every feature's geometry decodes strictly.
std::string strictProblem(std::string_view bytes) {
  // An empty string means acceptable; otherwise the first problem found is returned. Structure has
  // to come first, since there are no features to check until the tile has decoded.
  auto r = decodeTile(bytes);
  if (!r.tile) return r.error;
  for (const auto& l : r.tile->layers) {
    for (const auto& f : l.features) {
      std::string why;
      if (!decodeGeometry(f.type, f.geometry, Strictness::Strict, &why)) return why;
    }
  }
  return {};
}

TEST(MvtConformance, FixturesDecodeAsExpectedAndInvalidOnesAreRefused) {
  int valid = 0, invalid = 0;
  // Each directory is one fixture, holding its validity, its tile and, where the tile is valid,
  // the expected JSON. The order of iteration is unspecified, so the trace gives the directory
  // name with each failure.
  for (const auto& dir : fs::directory_iterator(fixturesDir())) {
    SCOPED_TRACE(dir.path().filename().string());
    const auto info = nlohmann::json::parse(slurp(dir.path() / "info.json"));
    const std::string bytes = slurp(dir.path() / "tile.mvt");
    const bool isValid = info["validity"]["v2"].get<bool>();
    if (isValid) {
      ++valid;
      auto r = decodeTile(bytes);
      // This ends the whole test, not just one fixture: the tile is dereferenced below, and the
      // fixtures still to come are not checked.
      ASSERT_TRUE(r.tile) << r.error;
      auto expected = nlohmann::json::parse(slurp(dir.path() / "tile.json"));
      // An expected layer without an extent has the format's default.
      if (expected.contains("layers"))
        for (auto& l : expected["layers"])
          if (!l.contains("extent")) l["extent"] = 4096;
      EXPECT_TRUE(sameJson(toJson(*r.tile), expected)) << toJson(*r.tile).dump();
      // Lenient geometry decoding of any valid tile never throws or over-allocates.
      for (const auto& l : r.tile->layers)
        for (const auto& f : l.features) (void)decodeGeometry(f.type, f.geometry);
    } else {
      ++invalid;
      // Invalid fixtures are judged by strictProblem rather than decodeTile alone, because a tile
      // can have sound structure and still carry bad geometry.
      EXPECT_NE(strictProblem(bytes), "") << "accepted an invalid tile";
    }
  }
  // A fixture directory with few entries would let the loop pass having checked little; these
  // minimums make that a failure.
  EXPECT_GT(valid, 40);
  EXPECT_GT(invalid, 25);
}

TEST(MvtGeometry, DecodesTheFixtureShapes) {
  struct Case {
    const char* fixture;
    GeomType type;
    std::vector<std::size_t> partSizes;
    Point first;
  };
  // A part is a set of points, a line or a ring: two points in one feature form one part of size
  // 2, while two lines form two parts. Square rings count 4 points, so the closing point is not
  // repeated.
  const Case cases[] = {
      {"017", GeomType::Point, {1}, {25, 17}},
      {"018", GeomType::LineString, {3}, {2, 2}},
      {"019", GeomType::Polygon, {3}, {3, 6}},
      {"020", GeomType::Point, {2}, {5, 7}},
      {"021", GeomType::LineString, {3, 2}, {2, 2}},
      {"022", GeomType::Polygon, {4, 4, 4}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto r = decodeTile(slurp(fixturesDir() / c.fixture / "tile.mvt"));
    ASSERT_TRUE(r.tile);
    const auto& f = r.tile->layers.at(0).features.at(0);
    std::string why;
    auto g = decodeGeometry(f.type, f.geometry, Strictness::Strict, &why);
    ASSERT_TRUE(g) << why;
    EXPECT_EQ(g->type, c.type);
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(g->parts.size(), c.partSizes.size());
    for (std::size_t i = 0; i < c.partSizes.size(); ++i) EXPECT_EQ(g->parts[i].size(), c.partSizes[i]);
    EXPECT_FLOAT_EQ(g->parts[0][0].x, c.first.x);
    EXPECT_FLOAT_EQ(g->parts[0][0].y, c.first.y);
  }
}

// polygonStarts holds the index in parts at which each polygon begins. The fixture has three
// rings, so {0, 1} gives ring 0 to the first polygon and rings 1 and 2 to the second, with ring 2
// as its hole. A start at 2 would turn the hole into a polygon.
TEST(MvtGeometry, MultiPolygonHoleStaysWithItsPolygon) {
  auto r = decodeTile(slurp(fixturesDir() / "022" / "tile.mvt"));
  ASSERT_TRUE(r.tile);
  const auto& f = r.tile->layers.at(0).features.at(0);
  auto g = decodeGeometry(f.type, f.geometry);
  ASSERT_TRUE(g);
  // Two polygons: a square, then a square with a hole.
  EXPECT_EQ(g->polygonStarts, (std::vector<std::size_t>{0, 1}));
}

TEST(MvtRealTiles, ChicagoTilesDecodeWithTheirLayers) {
  auto r = decodeTile(slurp(kData / "chicago/13-2101-3044.mvt"));
  ASSERT_TRUE(r.tile) << r.error;
  const Layer* road = r.tile->layer("road");
  ASSERT_TRUE(road);
  // Exact counts catch features that are dropped or read twice, which a check for mere presence
  // would miss.
  EXPECT_EQ(road->features.size(), 672u);
  EXPECT_EQ(r.tile->layer("landuse")->features.size(), 373u);
  for (const auto& l : r.tile->layers)
    for (const auto& f : l.features) EXPECT_TRUE(decodeGeometry(f.type, f.geometry)) << l.name;
  // A road carries its class as a string property.
  const Value* cls = road->property(road->features.at(0), "class");
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->kind, Value::Kind::String);
}

TEST(MvtRealTiles, GzipTileIsInflatedAndCorruptGzipRefused) {
  const std::string gz = slurp(kData / "compressed/14-9384-9577.mvt.gz");
  ASSERT_TRUE(isGzip(gz));
  auto inflated = inflate(gz);
  ASSERT_TRUE(inflated);
  EXPECT_EQ(inflated->size(), 12869u);
  // decodeTile is given the compressed bytes themselves, so it has to recognise gzip and inflate
  // it without the caller's help.
  auto r = decodeTile(gz);
  ASSERT_TRUE(r.tile) << r.error;
  EXPECT_EQ(r.tile->layers.size(), 9u);

  // Half a stream lacks the checksum and length that end a gzip file.
  std::string cut = gz.substr(0, gz.size() / 2);
  EXPECT_FALSE(decodeTile(cut).tile);
  std::string flipped = gz;
  // XOR with a nonzero value always changes the byte, so the damage is certain whatever the file
  // holds there.
  flipped[gz.size() / 2] ^= 0x5a;
  EXPECT_FALSE(decodeTile(flipped).tile);
}

TEST(MvtRealTiles, TextAndTruncationAreRefused) {
  // A web page can arrive where a tile was asked for; it must be refused, not read as a tile with
  // odd content.
  EXPECT_FALSE(decodeTile("<html><body>Sign in to the hotel network</body></html>").tile);
  const std::string real = slurp(kData / "chicago/13-2100-3043.mvt");
  // The cut is the number of bytes taken off the end. Even one missing byte leaves the last layer
  // shorter than its stated length.
  for (std::size_t cut : {1u, 7u, 100u, 4000u}) {
    EXPECT_FALSE(decodeTile(std::string_view(real).substr(0, real.size() - cut)).tile) << cut;
  }
}

}  // namespace
}  // namespace tk::vector
