#pragma once
// Wind barbs on the map: the view the wind layers see, barb points from stations or from the wind
// grid, the parts and the geometry of one barb, thinning of crowded barbs and the hit test. All
// geometry of a frame goes into flat float buffers, one per speed band and kind, so a painter
// draws each band's lines in one call. Pure: no GTK.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/obs_field/wind_grid.h"
#include "app/models/weather/station.h"

namespace hv {

inline constexpr double kKnotsPerMetre = 1.943844;

// The map's view in world pixels of its zoom (the world is 256·2^zoom pixels wide).
struct WindView {
  double zoom = 0;
  double originX = 0, originY = 0;  // top-left corner
  double width = 0, height = 0;     // logical pixels

  double worldSize() const;
  double worldXOf(double lon) const;
  double worldYOf(double lat) const;
  double lonAt(double x) const;
  double latAt(double y) const;
  friend bool operator==(const WindView&, const WindView&) = default;
};

struct BarbPoint {
  double lat = 0, lon = 0;
  double u = 0, v = 0;  // metres per second, towards east and towards north
  long long priority = 0;  // smaller is placed first when barbs are thinned
  std::optional<HvStation> station;
  std::optional<std::string> label;
};

struct BarbStyle {
  static constexpr double staff = 19, barb = 8, spacing = 3.2, calmRadius = 3.2, separation = 44;
};

struct BarbParts {
  int knots = 0;  // rounded to the nearest five, halves away from zero
  bool calm = true;
  int pennants = 0, full = 0, half = 0;
  friend bool operator==(const BarbParts&, const BarbParts&) = default;
};
BarbParts barbParts(double knots);

// The speed text of a barb, none when it is calm; speed in m/s, shown in the unit.
std::optional<std::string> barbLabel(std::string_view unit, double speed, double shown);
// A speed in m/s as the unit shows it ("mph", "km/h", "kt", otherwise m/s).
double speedInUnit(double metresPerSecond, std::string_view unit);

// Barbs on grid nodes when the columns are close together on screen, else on a 44 px lattice of
// world pixels; both choose the same spots while the map pans. No unit, no labels.
std::vector<BarbPoint> gridBarbPoints(const WindGrid& grid, const WindView& view,
                                      const std::optional<std::string>& unit);

// Floats with a used length; the storage doubles when full and is kept by clear().
class FloatBuffer {
 public:
  explicit FloatBuffer(std::size_t initial = 64) : data_(initial) {}
  void clear() { used_ = 0; }
  std::span<const float> view() const { return {data_.data(), used_}; }
  std::size_t size() const { return used_; }
  std::size_t capacity() const { return data_.size(); }
  template <typename... F>
  void add(F... values) {
    constexpr std::size_t n = sizeof...(F);
    if (used_ + n > data_.size()) data_.resize(std::max(data_.size() * 2, used_ + n));
    ((data_[used_++] = static_cast<float>(values)), ...);
  }

 private:
  std::vector<float> data_;
  std::size_t used_ = 0;
};

struct BarbBatch {
  std::array<FloatBuffer, kWindBands> lines;      // x1, y1, x2, y2
  std::array<FloatBuffer, kWindBands> triangles;  // x1, y1, x2, y2, x3, y3
  std::array<FloatBuffer, kWindBands> circles;    // x, y, radius
  int count = 0;
  void clear();
};

struct PlacedBarb {
  std::size_t index;  // into the points given to barbsInto
  double x, y;        // view pixels
};

// Places the points in the view (one staff length beyond its edges counts), thins them by
// priority on 44 px cells when asked, and adds their glyphs to the cleared batch.
std::vector<PlacedBarb> barbsInto(BarbBatch& batch, const std::vector<BarbPoint>& points, const WindView& view,
                                  bool thin = true);
// One glyph at view point (x, y); y grows downwards. Feathers change sides south of the equator.
void addBarb(BarbBatch& batch, double x, double y, bool south, double u, double v);
// The placed barb whose point or staff middle lies nearest within 18 px, the first among equals.
std::optional<PlacedBarb> barbAt(const std::vector<PlacedBarb>& placed, const std::vector<BarbPoint>& points, double x,
                                 double y);

}  // namespace hv
