/*
 * Turns integer tile points into geometry command streams and collects features into layers that
 * are serialised as protobuf. Line and polygon streams go through paths(), which leaves out
 * degenerate parts and writes each coordinate as a delta from the last. LayerWriter::add() takes a
 * finished stream and replaces its properties with indexes into the layer's key and value tables;
 * encode() writes the features together with those tables, and encodeTile() joins the layers.
 */
#include "tools/devserver/mvt_writer.h"

#include <protozero/pbf_writer.hpp>

namespace hv::devserver::mvt {

namespace {

// The id takes the low 3 bits and the repeat count the rest: command(2, 3) is 2 | 24 = 26.
constexpr std::uint32_t command(std::uint32_t id, std::uint32_t count) { return (id & 7u) | (count << 3); }
// Moves the sign into the lowest bit so that small negative deltas stay short as varints: -1
// becomes 1, 1 becomes 2, -3 becomes 5.
constexpr std::uint32_t zigzag(std::int32_t n) {
  return (static_cast<std::uint32_t>(n) << 1) ^ static_cast<std::uint32_t>(n >> 31);
}

// Points without consecutive repeats (and, for rings, without the closing repeat).
std::vector<IPoint> distinct(const std::vector<IPoint>& in, bool ring) {
  std::vector<IPoint> out;
  out.reserve(in.size());
  for (const auto& p : in) {
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  }
  while (ring && out.size() > 1 && out.front() == out.back()) out.pop_back();
  return out;
}

// Coordinates are written relative to the previous point, across parts too.
struct Cursor {
  IPoint at;
  void to(std::vector<std::uint32_t>& out, const IPoint& p) {
    out.push_back(zigzag(p.x - at.x));
    out.push_back(zigzag(p.y - at.y));
    at = p;
  }
};

// Summed in 64 bits because products of 32-bit coordinates can overflow. The ring (0,0), (1,0),
// (1,1), (0,1), clockwise with y down, gives +2.
std::int64_t twiceArea(const std::vector<IPoint>& r) {
  std::int64_t a = 0;
  for (std::size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
    a += std::int64_t(r[j].x) * r[i].y - std::int64_t(r[i].x) * r[j].y;
  }
  return a;
}

// MoveTo the first point of each part and LineTo the rest; rings are closed with ClosePath.
std::vector<std::uint32_t> paths(const std::vector<std::vector<IPoint>>& parts, bool rings) {
  std::vector<std::uint32_t> out;
  Cursor cursor;
  for (const auto& part : parts) {
    auto pts = distinct(part, rings);
    // A ring that rounding flattened has no area and no winding to tell exterior from hole.
    if (pts.size() < (rings ? 3u : 2u) || (rings && twiceArea(pts) == 0)) continue;
    // A skipped part never reaches the cursor, and ClosePath does not move it, so the next ring's
    // first delta counts from this ring's last point.
    out.push_back(command(1, 1));
    cursor.to(out, pts[0]);
    out.push_back(command(2, static_cast<std::uint32_t>(pts.size() - 1)));
    for (std::size_t i = 1; i < pts.size(); ++i) cursor.to(out, pts[i]);
    if (rings) out.push_back(command(7, 1));
  }
  return out;
}

}  // namespace

std::vector<std::uint32_t> pointCommands(const std::vector<IPoint>& points) {
  std::vector<std::uint32_t> out;
  if (points.empty()) return out;
  // All points share one MoveTo whose count is the number of points.
  out.push_back(command(1, static_cast<std::uint32_t>(points.size())));
  Cursor cursor;
  for (const auto& p : points) cursor.to(out, p);
  return out;
}

std::vector<std::uint32_t> lineCommands(const std::vector<std::vector<IPoint>>& lines) { return paths(lines, false); }

std::vector<std::uint32_t> polygonCommands(const std::vector<std::vector<IPoint>>& rings) { return paths(rings, true); }

std::uint32_t LayerWriter::keyIndex(const std::string& key) {
  // An index is the key's position in keys_, so the map and the vector must grow together.
  auto [it, added] = keyIndex_.emplace(key, static_cast<std::uint32_t>(keys_.size()));
  if (added) keys_.push_back(key);
  return it->second;
}

std::uint32_t LayerWriter::valueIndex(const Value& value) {
  // The variant's type is part of the comparison: the integer 1 and the real 1.0 get separate
  // entries.
  auto [it, added] = valueIndex_.emplace(value, static_cast<std::uint32_t>(values_.size()));
  if (added) values_.push_back(value);
  return it->second;
}

void LayerWriter::add(GeomType type, std::vector<std::uint32_t> commands, const Properties& properties) {
  // Returning before the tables are touched keeps keys of dropped features out of the layer.
  if (commands.empty()) return;
  Feature f{type, {}, std::move(commands)};
  for (const auto& [k, v] : properties) {
    f.tags.push_back(keyIndex(k));
    f.tags.push_back(valueIndex(v));
  }
  features_.push_back(std::move(f));
}

std::string LayerWriter::encode() const {
  std::string out;
  protozero::pbf_writer layer(out);
  layer.add_uint32(15, 2);
  layer.add_string(1, name_);
  for (const auto& f : features_) {
    // The nested writer must be destroyed, here at the end of each pass, before the layer is
    // written to again.
    protozero::pbf_writer feature(layer, 2);
    if (!f.tags.empty()) feature.add_packed_uint32(2, f.tags.begin(), f.tags.end());
    feature.add_enum(3, static_cast<std::int32_t>(f.type));
    feature.add_packed_uint32(4, f.commands.begin(), f.commands.end());
  }
  for (const auto& k : keys_) layer.add_string(3, k);
  for (const auto& v : values_) {
    protozero::pbf_writer value(layer, 4);
    if (const auto* s = std::get_if<std::string>(&v)) {
      value.add_string(1, *s);
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
      value.add_sint64(6, *i);
    } else {
      value.add_double(3, std::get<double>(v));
    }
  }
  layer.add_uint32(5, extent_);
  return out;
}

std::string encodeTile(const std::vector<LayerWriter>& layers) {
  std::string out;
  protozero::pbf_writer tile(out);
  for (const auto& l : layers) {
    if (!l.empty()) tile.add_message(3, l.encode());
  }
  return out;
}

}  // namespace hv::devserver::mvt
