#pragma once
// Mapbox Vector Tile decoding (vector-tile format 2.1, protobuf read with protozero).
//
// Two steps: decodeTile reads the protobuf structure (layers, keys, values, features with their
// raw command streams) and refuses a tile whose structure breaks the format; decodeGeometry turns
// one feature's command stream into points, lines or rings. Tiles are outside input: every count
// is checked against the bytes that are really there, so a hostile count never allocates.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tk::vector {

// One value of a layer's value table, with the wire type it came in (the format has three
// integer encodings; they compare equal as numbers but are kept apart for faithful decoding).
struct Value {
  enum class Kind { String, Float, Double, Int, Uint, Sint, Bool };
  Kind kind = Kind::String;
  std::string string;
  double number = 0;  // every numeric kind, as a double (for filters and labels)
  std::int64_t integer = 0;    // Int and Sint
  std::uint64_t unsigned_ = 0;  // Uint
  bool boolean = false;

  bool isNumber() const { return kind != Kind::String && kind != Kind::Bool; }
};

enum class GeomType : std::uint8_t { Unknown = 0, Point = 1, LineString = 2, Polygon = 3 };

struct Feature {
  std::optional<std::uint64_t> id;
  GeomType type = GeomType::Unknown;
  std::vector<std::uint32_t> tags;      // key index, value index, ...
  std::vector<std::uint32_t> geometry;  // raw command stream
};

struct Layer {
  std::uint32_t version = 1;
  std::string name;
  std::uint32_t extent = 4096;  // the format's default when the field is missing
  std::vector<std::string> keys;
  std::vector<Value> values;
  std::vector<Feature> features;

  // The value of a feature's property, or null when the feature does not carry the key.
  const Value* property(const Feature& f, std::string_view key) const;
};

struct Tile {
  std::vector<Layer> layers;
  const Layer* layer(std::string_view name) const;
};

struct TileResult {
  std::optional<Tile> tile;
  std::string error;  // why the tile was refused, when it was
};

// Largest tile accepted (after inflating): real tiles are well under 1 MiB.
inline constexpr std::size_t kMaxTileBytes = 16u << 20;

bool isGzip(std::string_view bytes);
// Inflates a gzip or zlib stream; nothing when it is corrupt or larger than maxOut.
std::optional<std::string> inflate(std::string_view bytes, std::size_t maxOut = kMaxTileBytes);

// Decodes a tile, inflating it first when it starts with the gzip magic.
TileResult decodeTile(std::string_view bytes);

// Decoded geometry in tile coordinates (0..extent; may lie a little outside for buffers).
struct Point {
  float x = 0, y = 0;
};
struct Geometry {
  GeomType type = GeomType::Unknown;
  // Points: one part with every point. Lines: one part per line. Polygons: one part per ring;
  // `polygonStarts` marks the rings that begin a new polygon (an exterior ring).
  std::vector<std::vector<Point>> parts;
  std::vector<std::size_t> polygonStarts;
};

// Strict decoding refuses what the format forbids even where a renderer could carry on
// (e.g. a line with a zero-length segment); lenient decoding drops only what cannot be drawn.
enum class Strictness { Lenient, Strict };

std::optional<Geometry> decodeGeometry(GeomType type, std::span<const std::uint32_t> commands,
                                       Strictness strictness = Strictness::Lenient,
                                       std::string* error = nullptr);

}  // namespace tk::vector
