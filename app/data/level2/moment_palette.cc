/*
 * Colours radar values by blending between the stops of fixed ramps, and expands a ramp into a
 * table indexed by gate code. A caller picks a palette by moment name, then asks it for a colour
 * or code table with the sweep's own bits, offset and scale. Both kinds come from buildTable, so
 * they are zero at the same codes. The palettes are constants, so pointers and spans to them stay
 * valid for the whole run.
 */
#include "app/data/level2/moment_palette.h"

#include <array>
#include <cmath>

#include "app/data/level2/radar_sweep.h"

namespace hv {

namespace {

// Stops must rise in value: colorAt takes the first stop at or above x and blends from the one
// before it.
constexpr RampStop kRef[] = {{5.0, 4, 233, 231},  {10.0, 1, 159, 244}, {15.0, 3, 0, 244},   {20.0, 2, 253, 2},
                             {25.0, 1, 197, 1},   {30.0, 0, 142, 0},   {35.0, 253, 248, 2}, {40.0, 229, 188, 0},
                             {45.0, 253, 149, 0}, {50.0, 253, 0, 0},   {55.0, 212, 0, 0},   {60.0, 188, 0, 0},
                             {65.0, 248, 0, 253}, {70.0, 152, 84, 198}, {75.0, 253, 253, 253}};
constexpr RampStop kVel[] = {{-40.0, 0, 255, 255}, {-30.0, 0, 224, 0}, {-20.0, 0, 192, 0}, {-10.0, 0, 144, 0},
                             {-2.0, 16, 80, 16},   {0.0, 48, 48, 48},  {2.0, 80, 16, 16},   {10.0, 144, 0, 0},
                             {20.0, 192, 0, 0},    {30.0, 224, 0, 0},  {40.0, 255, 0, 255}};
constexpr RampStop kSw[] = {{0.0, 32, 32, 32},  {2.0, 0, 128, 0},  {4.0, 224, 224, 0},
                            {6.0, 224, 96, 0},  {10.0, 224, 0, 0}, {15.0, 253, 253, 253}};
constexpr RampStop kZdr[] = {{-4.0, 96, 0, 96}, {-1.0, 0, 0, 192},  {0.0, 48, 48, 48}, {0.5, 0, 144, 0},
                             {1.5, 224, 224, 0}, {3.0, 224, 128, 0}, {5.0, 224, 0, 0},  {8.0, 253, 253, 253}};
constexpr RampStop kRho[] = {{0.2, 48, 48, 48},   {0.45, 0, 0, 192},  {0.65, 0, 192, 192}, {0.8, 0, 192, 0},
                             {0.9, 224, 224, 0},  {0.95, 224, 128, 0}, {0.97, 224, 0, 0},  {1.0, 253, 253, 253}};

// The VEL floor lies far below its first stop, so -60 m/s is still drawn, in that stop's colour.
// The other floors equal the first stop, and lower values stay blank.
const std::array<MomentPalette, 5> kPalettes = {{
    {"REF", kRef, 5.0, "dBZ"},
    {"VEL", kVel, -999.0, "m/s"},
    {"SW", kSw, 0.0, "m/s"},
    {"ZDR", kZdr, -4.0, "dB"},
    {"RHO", kRho, 0.2, ""},
}};

int channel(double a, double b, double t) { return static_cast<int>(std::round(a + (b - a) * t)); }

template <typename Entry>
std::vector<std::uint32_t> buildTable(const MomentPalette& p, int bits, double offset, double scale, Entry entry) {
  std::vector<std::uint32_t> table(bits == 16 ? 65536 : 256, 0);
  // A zero scale would give infinite values, which can pass the floor and take the last colour;
  // the all-zero table draws nothing instead.
  if (scale == 0 || !std::isfinite(scale) || !std::isfinite(offset)) return table;
  for (std::size_t code = 2; code < table.size(); ++code) {
    // With offset 66 and scale 2, code 76 gives 5.0 and is the first REF code drawn, while 75
    // gives 4.5 and stays 0.
    const double value = (double(code) - offset) / scale;
    if (value >= p.floor) table[code] = entry(code, value);
  }
  return table;
}

}  // namespace

const MomentPalette* MomentPalette::forMoment(std::string_view name) {
  for (const auto& p : kPalettes) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::span<const MomentPalette> MomentPalette::all() { return kPalettes; }

PackedColor MomentPalette::colorAt(double x) const {
  if (stops.empty()) return 0;
  const RampStop& first = stops.front();
  if (!(x > first.value)) {
    // NaN lands here too and gets the first colour rather than garbage.
    return packColor(first.r, first.g, first.b);
  }
  for (std::size_t i = 1; i < stops.size(); ++i) {
    const RampStop& s = stops[i];
    if (s.value >= x) {
      const RampStop& p = stops[i - 1];
      const double t = s.value == p.value ? 0.0 : (x - p.value) / (s.value - p.value);
      // REF 12.5 lies halfway between the stops 10 and 15: t is 0.5, and green between 159 and 0
      // is 79.5, rounded to 80.
      return packColor(channel(p.r, s.r, t), channel(p.g, s.g, t), channel(p.b, s.b, t));
    }
  }
  const RampStop& last = stops.back();
  return packColor(last.r, last.g, last.b);
}

std::vector<std::uint32_t> MomentPalette::lookup(int bits, double offset, double scale) const {
  return buildTable(*this, bits, offset, scale, [this](std::size_t, double v) { return colorAt(v); });
}

std::vector<std::uint32_t> MomentPalette::codeLookup(int bits, double offset, double scale) const {
  return buildTable(*this, bits, offset, scale, [](std::size_t code, double) { return std::uint32_t(code); });
}

// A table fits only sweeps of equal bits, scale and offset: 0 dB is code 128 at offset 128 but
// code 418 at offset 418.
std::vector<std::uint32_t> MomentPalette::lookupFor(const RadarSweep& sweep) const {
  return lookup(sweep.bits, sweep.offset, sweep.scale);
}

std::vector<std::uint32_t> MomentPalette::codeLookupFor(const RadarSweep& sweep) const {
  return codeLookup(sweep.bits, sweep.offset, sweep.scale);
}

std::string_view toString(RadarMeasure m) {
  return m == RadarMeasure::velocity ? "RadarMeasure.velocity" : "RadarMeasure.reflectivity";
}

RadarMeasure measureOfMoment(std::string_view moment) {
  return moment == "VEL" ? RadarMeasure::velocity : RadarMeasure::reflectivity;
}

}  // namespace hv
