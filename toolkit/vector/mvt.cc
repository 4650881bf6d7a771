/*
 * Turns the bytes of a vector tile into checked layers, and a feature's raw command stream into
 * points, lines or rings. decodeTile inflates gzip input if needed, then descends through
 * readLayer to readFeature and readValue; any of them can throw Refused, which decodeTile turns
 * into an error text, so a caller gets a whole tile or a reason. The index checks made on the way
 * are what let Layer::property look up tags without checking them again. decodeGeometry is a
 * separate, later step that works on one feature and reports failure through its return value, not
 * by throwing.
 */
#include "toolkit/vector/mvt.h"

#include <protozero/pbf_message.hpp>
#include <zlib.h>

#include <algorithm>
#include <set>

namespace tk::vector {

namespace {

using protozero::pbf_wire_type;

// Field numbers of the vector-tile protobuf schema.
enum class TileTag : protozero::pbf_tag_type { layers = 3 };
enum class LayerTag : protozero::pbf_tag_type {
  name = 1, features = 2, keys = 3, values = 4, extent = 5, version = 15
};
enum class FeatureTag : protozero::pbf_tag_type { id = 1, tags = 2, type = 3, geometry = 4 };
enum class ValueTag : protozero::pbf_tag_type {
  string_value = 1, float_value = 2, double_value = 3, int_value = 4, uint_value = 5,
  sint_value = 6, bool_value = 7
};

// Thrown by the nested readers and caught in decodeTile, so they can give up at any depth without
// passing errors back by hand.
struct Refused {
  std::string why;
};

// Must run before the matching get call: protozero takes the right wire type as a precondition of
// its getters, and reading with the wrong one would misinterpret the bytes.
template <typename M>
void expectWire(const M& msg, pbf_wire_type wanted, const char* field) {
  if (msg.wire_type() != wanted) throw Refused{std::string("wrong wire type for ") + field};
}

void readPacked(protozero::iterator_range<protozero::pbf_reader::const_uint32_iterator> range,
                std::vector<std::uint32_t>& out) {
  // Counting the varints only reads the bytes that are there, so a hostile count never allocates.
  out.reserve(out.size() + range.size());
  for (auto v : range) out.push_back(v);
}

// Fills the field of the value's own kind and, for everything but strings, number as well, so code
// that compares numbers needs only one field. Integers beyond 2^53 may round in number but stay
// exact in integer or unsigned_.
Value readValue(protozero::pbf_message<ValueTag> msg) {
  Value v;
  int seen = 0;
  while (msg.next()) {
    ++seen;
    switch (msg.tag()) {
      case ValueTag::string_value:
        expectWire(msg, pbf_wire_type::length_delimited, "string value");
        v.kind = Value::Kind::String;
        v.string = msg.get_string();
        break;
      case ValueTag::float_value:
        expectWire(msg, pbf_wire_type::fixed32, "float value");
        v.kind = Value::Kind::Float;
        v.number = msg.get_float();
        break;
      case ValueTag::double_value:
        expectWire(msg, pbf_wire_type::fixed64, "double value");
        v.kind = Value::Kind::Double;
        v.number = msg.get_double();
        break;
      case ValueTag::int_value:
        expectWire(msg, pbf_wire_type::varint, "int value");
        v.kind = Value::Kind::Int;
        v.integer = msg.get_int64();
        v.number = static_cast<double>(v.integer);
        break;
      case ValueTag::uint_value:
        expectWire(msg, pbf_wire_type::varint, "uint value");
        v.kind = Value::Kind::Uint;
        v.unsigned_ = msg.get_uint64();
        v.number = static_cast<double>(v.unsigned_);
        break;
      case ValueTag::sint_value:
        expectWire(msg, pbf_wire_type::varint, "sint value");
        v.kind = Value::Kind::Sint;
        // sint is zigzag-encoded on the wire and int is not, so the two need different getters
        // although both end up in integer.
        v.integer = msg.get_sint64();
        v.number = static_cast<double>(v.integer);
        break;
      case ValueTag::bool_value:
        expectWire(msg, pbf_wire_type::varint, "bool value");
        v.kind = Value::Kind::Bool;
        v.boolean = msg.get_bool();
        v.number = v.boolean ? 1 : 0;
        break;
      // Refused, not skipped as in readFeature and readLayer: a skipped value would leave a table
      // entry without a real kind.
      default:
        throw Refused{"unknown value type"};
    }
  }
  // seen counts fields, not distinct kinds, so the same type given twice is refused too.
  if (seen != 1) throw Refused{seen == 0 ? "empty value" : "value with several types"};
  return v;
}

Feature readFeature(protozero::pbf_message<FeatureTag> msg) {
  Feature f;
  // A flag, because a geometry field that is present but empty still counts as geometry and could
  // not be told from a missing one by looking at f.geometry.
  bool hasGeometry = false;
  while (msg.next()) {
    switch (msg.tag()) {
      case FeatureTag::id:
        expectWire(msg, pbf_wire_type::varint, "feature id");
        f.id = msg.get_uint64();
        break;
      case FeatureTag::tags:
        expectWire(msg, pbf_wire_type::length_delimited, "feature tags");
        if (!f.tags.empty()) throw Refused{"feature with two tag lists"};
        readPacked(msg.get_packed_uint32(), f.tags);
        break;
      case FeatureTag::type: {
        expectWire(msg, pbf_wire_type::varint, "feature type");
        const auto t = msg.get_enum();
        // Checked before the cast, so f.type can hold only the four named GeomType values.
        if (t < 0 || t > 3) throw Refused{"unknown geometry type"};
        f.type = static_cast<GeomType>(t);
        break;
      }
      case FeatureTag::geometry:
        expectWire(msg, pbf_wire_type::length_delimited, "feature geometry");
        if (hasGeometry) throw Refused{"feature with two geometries"};
        hasGeometry = true;
        readPacked(msg.get_packed_uint32(), f.geometry);
        break;
      default:
        msg.skip();
    }
  }
  // A missing type reads as UNKNOWN (the protobuf default); such features are never drawn.
  if (!hasGeometry) throw Refused{"feature without geometry"};
  // Tags are key and value index pairs; an even length lets readLayer read i + 1 without a bounds
  // check.
  if (f.tags.size() % 2 != 0) throw Refused{"odd number of feature tags"};
  return f;
}

Layer readLayer(protozero::pbf_message<LayerTag> msg) {
  Layer layer;
  // Layer's default version is 1, so the field alone cannot show that the version was missing. A
  // missing extent is allowed and keeps its default.
  bool hasName = false, hasVersion = false;
  while (msg.next()) {
    switch (msg.tag()) {
      case LayerTag::name:
        expectWire(msg, pbf_wire_type::length_delimited, "layer name");
        layer.name = msg.get_string();
        hasName = true;
        break;
      case LayerTag::features:
        expectWire(msg, pbf_wire_type::length_delimited, "feature");
        layer.features.push_back(readFeature(msg.get_message()));
        break;
      case LayerTag::keys:
        expectWire(msg, pbf_wire_type::length_delimited, "key");
        layer.keys.push_back(msg.get_string());
        break;
      case LayerTag::values:
        expectWire(msg, pbf_wire_type::length_delimited, "value");
        layer.values.push_back(readValue(msg.get_message()));
        break;
      case LayerTag::extent:
        expectWire(msg, pbf_wire_type::varint, "layer extent");
        layer.extent = msg.get_uint32();
        break;
      case LayerTag::version:
        expectWire(msg, pbf_wire_type::varint, "layer version");
        layer.version = msg.get_uint32();
        hasVersion = true;
        break;
      default:
        msg.skip();
    }
  }
  if (!hasName || layer.name.empty()) throw Refused{"layer without a name"};
  if (!hasVersion) throw Refused{"layer without a version"};
  if (layer.version < 1 || layer.version > 2) throw Refused{"unknown layer version"};
  if (layer.extent == 0) throw Refused{"layer extent of 0"};
  // Done after the whole message is read, because protobuf fields may come in any order and the
  // keys or values may follow the features that refer to them.
  for (const auto& f : layer.features) {
    for (std::size_t i = 0; i < f.tags.size(); i += 2) {
      if (f.tags[i] >= layer.keys.size()) throw Refused{"feature tag names a missing key"};
      if (f.tags[i + 1] >= layer.values.size()) throw Refused{"feature tag names a missing value"};
    }
  }
  return layer;
}

}  // namespace

// Scans the pairs in order, so the first one wins if a key is repeated. The feature must belong to
// this layer, since its tags index this layer's tables; the result points into values and lives no
// longer than they do.
const Value* Layer::property(const Feature& f, std::string_view key) const {
  for (std::size_t i = 0; i + 1 < f.tags.size(); i += 2) {
    if (keys[f.tags[i]] == key) return &values[f.tags[i + 1]];
  }
  return nullptr;
}

const Layer* Tile::layer(std::string_view name) const {
  for (const auto& l : layers) {
    if (l.name == name) return &l;
  }
  return nullptr;
}

bool isGzip(std::string_view bytes) {
  // The casts matter where char is signed: 0x8b would otherwise compare as a negative number.
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

// Inflates in 16 KiB steps and checks the total after each, so a small input that expands hugely
// is stopped at most one buffer past maxOut. Every path out of the loop reaches inflateEnd, and
// only Z_STREAM_END counts as success.
std::optional<std::string> inflate(std::string_view bytes, std::size_t maxOut) {
  z_stream zs{};
  // 15 + 32: accept gzip and zlib headers alike.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return std::nullopt;
  std::string out;
  char buf[16384];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    // The leading :: picks zlib's function; without it the name would find this one.
    rc = ::inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buf, sizeof buf - zs.avail_out);
    if (out.size() > maxOut) {
      rc = Z_DATA_ERROR;
      break;
    }
    // A full output buffer may mean more output is pending even with no input left, so only a
    // partly filled one proves that the stream stopped early.
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      rc = Z_DATA_ERROR;  // truncated stream
      break;
    }
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

TileResult decodeTile(std::string_view bytes) {
  TileResult result;
  // Declared out here because bytes is pointed at it below and is read until the end of the
  // function.
  std::string inflated;
  if (isGzip(bytes)) {
    auto out = inflate(bytes);
    if (!out) {
      result.error = "corrupt gzip stream";
      return result;
    }
    inflated = std::move(*out);
    bytes = inflated;
  }
  // Also covers tiles that arrived uncompressed, which never went through inflate's limit. Empty
  // input passes and decodes to a tile without layers.
  if (bytes.size() > kMaxTileBytes) {
    result.error = "tile too large";
    return result;
  }
  try {
    Tile tile;
    std::set<std::string, std::less<>> names;
    protozero::pbf_message<TileTag> msg{bytes.data(), bytes.size()};
    while (msg.next()) {
      if (msg.tag() == TileTag::layers) {
        expectWire(msg, pbf_wire_type::length_delimited, "layer");
        Layer layer = readLayer(msg.get_message());
        if (!names.insert(layer.name).second) throw Refused{"two layers named " + layer.name};
        tile.layers.push_back(std::move(layer));
      } else {
        msg.skip();
      }
    }
    // Assigned only once every layer has been read, so a refusal halfway leaves result.tile empty.
    result.tile = std::move(tile);
  } catch (const Refused& r) {
    result.error = r.why;
  } catch (const protozero::exception& e) {
    result.error = std::string("malformed protobuf: ") + e.what();
  }
  return result;
}

namespace {

constexpr std::uint32_t kMoveTo = 1, kLineTo = 2, kClosePath = 7;

// Undoes zigzag coding, where the lowest bit holds the sign: 0, 1, 2, 3 become 0, -1, 1, -2. For
// 3, the shift gives 1, and 1 ^ -1 is -2.
std::int64_t zigzag(std::uint32_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

// Signed area by the shoelace formula; j starts at the last point so the closing edge is included.
// The ring (0,0), (10,0), (10,10), (0,10) gives 100, and the same points in reverse give -100.
double ringArea(const std::vector<Point>& ring) {
  double a = 0;
  for (std::size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    a += static_cast<double>(ring[j].x) * ring[i].y - static_cast<double>(ring[i].x) * ring[j].y;
  }
  return a / 2;
}

}  // namespace

// Walks the commands with a running cursor, collecting points in current and moving each finished
// line or ring to g.parts. A malformed command fails in both modes; strictness only decides about
// degenerate shapes, which lenient mode leaves out.
std::optional<Geometry> decodeGeometry(GeomType type, std::span<const std::uint32_t> cmds,
                                       Strictness strictness, std::string* error) {
  const bool strict = strictness == Strictness::Strict;
  auto fail = [&](const char* why) -> std::optional<Geometry> {
    if (error) *error = why;
    return std::nullopt;
  };
  Geometry g;
  g.type = type;
  if (type == GeomType::Unknown) {
    if (strict) return fail("geometry of unknown type");
    return g;
  }

  // The cursor carries over from one command and part to the next, as every coordinate is a delta.
  // Summing in 64-bit integers keeps it exact; rounding can happen only when a point is stored as
  // float.
  std::int64_t x = 0, y = 0;
  std::size_t i = 0;
  std::vector<Point> current;
  auto flushPart = [&] {
    if (!current.empty()) g.parts.push_back(std::move(current));
    // A moved-from vector has unspecified contents, so it is cleared before reuse.
    current.clear();
  };
  while (i < cmds.size()) {
    // The low three bits are the command and the rest its repeat count: 9 is a MoveTo for 1 point,
    // 26 a LineTo for 3, 15 a ClosePath.
    const std::uint32_t id = cmds[i] & 7u;
    const std::uint32_t count = cmds[i] >> 3;
    ++i;
    if (id == kMoveTo || id == kLineTo) {
      if (count == 0) return fail("command with a count of 0");
      // Checked against what is left before anything is allocated.
      if (static_cast<std::uint64_t>(count) * 2 > cmds.size() - i) return fail("count too large");
      if (id == kMoveTo) {
        if (type == GeomType::Point) {
          // A multipoint is one MoveTo with a count above 1, so all its points gather in current
          // and are flushed after the loop.
          if (!g.parts.empty() || !current.empty()) return fail("second MoveTo in a point feature");
        } else {
          if (count != 1) return fail("MoveTo with a count other than 1");
          if (type == GeomType::Polygon && !current.empty()) return fail("ring without ClosePath");
          flushPart();
        }
      } else {
        if (type == GeomType::Point) return fail("LineTo in a point feature");
        if (current.empty()) return fail("LineTo before MoveTo");
      }
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::int64_t dx = zigzag(cmds[i++]);
        const std::int64_t dy = zigzag(cmds[i++]);
        if (id == kLineTo && dx == 0 && dy == 0) {
          if (strict) return fail("zero-length segment");
          // The cursor does not move, so skipping the repeated point leaves later deltas right.
          continue;
        }
        x += dx;
        y += dy;
        current.push_back({static_cast<float>(x), static_cast<float>(y)});
      }
      if (type == GeomType::LineString && id == kLineTo && current.size() < 2 && strict) {
        return fail("line with fewer than two points");
      }
    } else if (id == kClosePath) {
      if (type != GeomType::Polygon) return fail("ClosePath outside a polygon");
      if (count != 1) return fail("ClosePath with a count other than 1");
      if (current.size() < 3) {
        if (strict) return fail("ring with fewer than three points");
        // Only the points are dropped. The cursor stays, because the next ring's MoveTo is
        // relative to it.
        current.clear();
        continue;
      }
      flushPart();
    } else {
      return fail("unknown command");
    }
  }
  if (type == GeomType::Polygon && !current.empty()) return fail("ring without ClosePath");
  if (type == GeomType::LineString) {
    if (strict && !current.empty() && current.size() < 2) return fail("line with one point");
    flushPart();
    // A MoveTo without a usable LineTo leaves a single point, which is no line.
    std::erase_if(g.parts, [](const auto& p) { return p.size() < 2; });
  }
  if (type == GeomType::Point) flushPart();
  if (g.parts.empty() && strict && !cmds.empty()) return fail("no drawable geometry");
  if (type == GeomType::Polygon) {
    // Exterior rings have positive area (clockwise with y pointing down); each starts a polygon.
    std::vector<std::vector<Point>> kept;
    for (auto& ring : g.parts) {
      const double a = ringArea(ring);
      if (a == 0) continue;
      // The first kept ring starts a polygon even if its area is negative, so holes always have a
      // polygon to belong to. Areas of 100, -20 and 50 give starts 0 and 2. Indexes count kept
      // rings, as zero-area ones are gone from parts.
      if (a > 0 || kept.empty()) g.polygonStarts.push_back(kept.size());
      kept.push_back(std::move(ring));
    }
    g.parts = std::move(kept);
  }
  return g;
}

}  // namespace tk::vector
