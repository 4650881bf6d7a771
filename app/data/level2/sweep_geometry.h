#pragma once
// Where a radar gate lies on the ground and which gate covers a map point. The beam bends over
// an earth of four-thirds radius (standard refraction); ground positions use a 6371 km sphere.
#include <array>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

namespace hv {

inline constexpr double kRadPerDeg = std::numbers::pi / 180.0;

class RadarSweep;
struct RadarConstants;

namespace geo2 {
inline constexpr double kEarthRadius = 6.371e6;
inline constexpr double kBeamEarthRadius = 8494666.666666666;  // 4/3 of kEarthRadius
inline constexpr double kMetresPerDegree = 111194.92664455873;
}  // namespace geo2

struct SweepBox {
  double east = 0, north = 0, south = 0, west = 0;
  bool operator==(const SweepBox&) const = default;
};

struct WindowFrame {
  double bottom, east, top, west;  // top/bottom in Web Mercator y (natural-log units)
};

struct RasterSize {
  int width, height;
  bool operator==(const RasterSize&) const = default;
};

struct GateAddress {
  int bin, gate;
  bool operator==(const GateAddress&) const = default;
};

struct BeamPoint {
  double groundMeters, heightMeters, latitude, longitude;
};

struct GatePosition {
  double heightMeters, latitude, longitude;
};

// Ground distance of a slant range at an elevation (degrees).
double groundFor(double slantRange, double elevationDeg);

// Ground distance -> covering gate, for one sweep.
struct GateLookup {
  static constexpr int kBins = 4096;
  std::vector<std::int16_t> table = std::vector<std::int16_t>(kBins, -1);
  double binSize = 0;
  double maxRange = 0;
  std::vector<double> centres;

  static GateLookup build(const RadarSweep& sweep);
  static GateLookup build(int gates, double firstGate, double gateSpacing, double elevationDeg);
  int gateAt(double groundDistance) const {
    if (!(groundDistance >= 0) || groundDistance >= maxRange) return -1;
    return table[static_cast<std::size_t>(groundDistance / binSize)];
  }
};

struct BeamProfile {
  static constexpr int kSteps = 1024;
  std::vector<float> heights = std::vector<float>(kSteps, 0.f);
  std::vector<float> widths = std::vector<float>(kSteps, 0.f);
  double scale = 0;  // 1024 / maxGround^2, or 0 for an empty profile

  static BeamProfile build(double antennaHeight, double elevationDeg, double maxGround);
  // Step of a point at squared ground distance d2 from the radar.
  int stepFor(double d2) const {
    double s = d2 * scale;
    if (!(s > 0)) return 0;
    return s >= kSteps - 1 ? kSteps - 1 : static_cast<int>(s);
  }
};

BeamPoint beamPoint(const RadarConstants& constants, double azimuthDeg, double elevationDeg, double slantRange);
std::optional<GatePosition> gatePosition(const RadarSweep& sweep, int bin, int gate);
std::optional<GateAddress> gateAtPoint(const RadarSweep& sweep, double latitude, double longitude);
std::optional<GateAddress> gateAtPoint(const RadarSweep& sweep, const GateLookup& lookup, double latitude,
                                       double longitude);

RasterSize rasterSizeFor(const SweepBox& box, double budget);
SweepBox sweepDiscBox(double latitude, double longitude, double maxGround);
std::optional<WindowFrame> sweepWindowFrame(const SweepBox& bounds);
SweepBox sweepWindowBox(const SweepBox& disc, const SweepBox& bounds);

double mercatorY(double latitudeDeg);
double latFromMercatorY(double y);

}  // namespace hv
