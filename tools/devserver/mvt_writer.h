#pragma once
// Writes Mapbox Vector Tiles (format 2) with protozero: layers of features whose keys and values
// are shared in each layer's tables, and geometry command streams from integer tile points.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace hv::devserver::mvt {

enum class GeomType : std::uint32_t { Point = 1, LineString = 2, Polygon = 3 };

struct IPoint {
  std::int32_t x = 0, y = 0;
  bool operator==(const IPoint&) const = default;
};

// A property value: text, a whole number (written as sint) or a real (written as double).
using Value = std::variant<std::string, std::int64_t, double>;
using Properties = std::vector<std::pair<std::string, Value>>;

class LayerWriter {
 public:
  explicit LayerWriter(std::string name, std::uint32_t extent = 4096) : name_(std::move(name)), extent_(extent) {}

  // `commands` is an encoded command stream (copied as it is: streams read from another tile may
  // be passed on unchanged).
  void add(GeomType type, std::vector<std::uint32_t> commands, const Properties& properties);
  bool empty() const { return features_.empty(); }
  // The layer message's bytes.
  std::string encode() const;

 private:
  struct Feature {
    GeomType type;
    std::vector<std::uint32_t> tags, commands;
  };
  std::uint32_t keyIndex(const std::string& key);
  std::uint32_t valueIndex(const Value& value);

  std::string name_;
  std::uint32_t extent_;
  std::vector<Feature> features_;
  std::vector<std::string> keys_;
  std::vector<Value> values_;
  std::map<std::string, std::uint32_t> keyIndex_;
  std::map<Value, std::uint32_t> valueIndex_;
};

// The tile: every non-empty layer in the order given.
std::string encodeTile(const std::vector<LayerWriter>& layers);

// Command streams. Lines: one part per line, parts of fewer than 2 distinct points left out.
// Polygons: rings as given (exterior rings positive area with y down, holes negative), each closed
// implicitly; rings of fewer than 3 distinct points left out. Repeated points are dropped.
std::vector<std::uint32_t> pointCommands(const std::vector<IPoint>& points);
std::vector<std::uint32_t> lineCommands(const std::vector<std::vector<IPoint>>& lines);
std::vector<std::uint32_t> polygonCommands(const std::vector<std::vector<IPoint>>& rings);

}  // namespace hv::devserver::mvt
