/*
 * Converts between radar coordinates (slot, gate, slant range) and places on the map, and sizes
 * the boxes that sweeps are drawn in. Beam paths are worked out on the enlarged beam radius, and
 * the resulting ground distance is then laid on the ordinary sphere; mixing the two radii would
 * shift every gate. GateLookup and BeamProfile are tables built once per sweep so that drawing
 * needs no trigonometry per gate or height. The box functions work in Mercator y, where image rows
 * are evenly spaced.
 */
#include "app/data/level2/sweep_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/data/level2/radar_sweep.h"

namespace hv {

namespace {
using geo2::kBeamEarthRadius;
using geo2::kEarthRadius;
}  // namespace

// Grows without bound towards the poles, so latitudes are clamped to 85 degrees where boxes are
// built or sized.
double mercatorY(double latitudeDeg) { return std::log(std::tan(latitudeDeg * kRadPerDeg / 2 + std::numbers::pi / 4)); }

double latFromMercatorY(double y) { return (2 * std::atan(std::exp(y)) - std::numbers::pi / 2) / kRadPerDeg; }

// The cosine rule gives the distance from the earth's centre, the sine rule the angle there. A
// slant range of 100 km at 0 degrees comes to about 99,995 m. The clamp keeps rounding from
// pushing asin out of its domain.
double groundFor(double r, double elevationDeg) {
  const double e = elevationDeg * kRadPerDeg;
  const double h = std::sqrt(r * r + kBeamEarthRadius * kBeamEarthRadius + 2 * r * kBeamEarthRadius * std::sin(e));
  return kBeamEarthRadius * std::asin(std::clamp(r * std::cos(e) / h, -1.0, 1.0));
}

GateLookup GateLookup::build(const RadarSweep& sweep) {
  return build(sweep.gates, sweep.firstGate, sweep.gateSpacing, sweep.elevation());
}

// Without gates, spacing or reach, maxRange stays 0 and gateAt answers -1 everywhere.
GateLookup GateLookup::build(int gates, double f, double s, double elevationDeg) {
  GateLookup out;
  if (gates <= 0 || !(s > 0)) return out;
  // firstGate is the centre of gate 0, so the far edge of the last gate lies half a spacing beyond
  // its centre.
  out.maxRange = groundFor(f + (gates - 0.5) * s, elevationDeg);
  if (!(out.maxRange > 0)) {
    out.maxRange = 0;
    return out;
  }
  out.binSize = out.maxRange / kBins;
  // Table entries are 16-bit, so 32767 is the highest gate number they can hold; centres are still
  // filled for gates above it.
  const int n = std::min(gates, 32768);
  out.centres.resize(gates);
  for (int i = 0; i < gates; ++i) {
    const double nearSlant = f + (i - 0.5) * s;
    const double nearG = nearSlant > 0 ? groundFor(nearSlant, elevationDeg) : 0.0;
    const double farG = groundFor(f + (i + 0.5) * s, elevationDeg);
    out.centres[i] = (nearG + farG) / 2;
    if (i >= n) continue;
    const long lo = std::max(0L, static_cast<long>(std::floor(nearG / out.binSize)));
    const long hi = std::min(static_cast<long>(std::ceil(farG / out.binSize)), static_cast<long>(kBins));
    // Bins touched by two gates go to the later one. With bins of 100 m, a gate from 250 to 500 m
    // fills bins 2 to 4, taking bin 2 from its predecessor. Bins before the first gate keep -1.
    for (long j = lo; j < hi; ++j) out.table[j] = static_cast<std::int16_t>(i);
  }
  return out;
}

// Steps are even in squared distance, so stepFor needs no square root: a point at half of
// maxGround falls on step 256 of 1024. An unusable maxGround leaves scale at 0.
BeamProfile BeamProfile::build(double h0, double elevationDeg, double maxGround) {
  BeamProfile p;
  const double g2 = maxGround * maxGround;
  if (!(g2 > 0) || !std::isfinite(g2)) return p;
  const double e = elevationDeg * kRadPerDeg;
  for (int i = 0; i < kSteps; ++i) {
    const double d = std::sqrt(g2 / kSteps * (i + 0.5));
    const double theta = d / kBeamEarthRadius;
    p.heights[i] = static_cast<float>((std::cos(e) / std::cos(e + theta) - 1) * kBeamEarthRadius + h0);
    p.widths[i] = static_cast<float>(std::sin(theta) * kBeamEarthRadius / std::cos(e + theta) * 0.016144295580947546);
  }
  p.scale = kSteps / g2;
  return p;
}

BeamPoint beamPoint(const RadarConstants& c, double azimuthDeg, double elevationDeg, double r) {
  const double e = elevationDeg * kRadPerDeg;
  // The large literal is kBeamEarthRadius squared and has to change with it.
  const double h = std::sqrt(r * r + 72159361777777.77 + 2 * r * kBeamEarthRadius * std::sin(e)) - kBeamEarthRadius;
  const double g = kBeamEarthRadius * std::asin(std::clamp(r * std::cos(e) / (h + kBeamEarthRadius), -1.0, 1.0));
  const double delta = g / kEarthRadius;
  const double p1 = c.lat * kRadPerDeg, l1 = c.lon * kRadPerDeg, theta = azimuthDeg * kRadPerDeg;
  const double p2 = std::asin(std::sin(p1) * std::cos(delta) + std::cos(p1) * std::sin(delta) * std::cos(theta));
  // The longitude is not wrapped, so it can pass 180 for a radar near the date line.
  const double l2 =
      l1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(p1), std::cos(delta) - std::sin(p1) * std::sin(p2));
  return {g, h, p2 / kRadPerDeg, l2 / kRadPerDeg};
}

std::optional<GatePosition> gatePosition(const RadarSweep& sweep, int bin, int gate) {
  const auto& c = sweep.constants();
  if (!c || bin < 0 || bin >= RadarSweep::kSlots || gate < 0 || gate >= sweep.gates) return std::nullopt;
  // Slots are half a degree wide and the centre is wanted: bin 10 gives 5.25 degrees.
  const BeamPoint b = beamPoint(*c, (bin + 0.5) * 0.5, sweep.elevation(),
                                double(sweep.firstGate) + double(gate) * sweep.gateSpacing);
  return GatePosition{b.heightMeters + c->height + c->feedhornHeight, b.latitude, b.longitude};
}

std::optional<GateAddress> gateAtPoint(const RadarSweep& sweep, const GateLookup& lookup, double lat, double lon) {
  const auto& c = sweep.constants();
  if (!c) return std::nullopt;
  const double p1 = c->lat * kRadPerDeg, p2 = lat * kRadPerDeg, dl = (lon - c->lon) * kRadPerDeg;
  // Rounding can lift the cosine just above 1 at the radar itself, where acos would return NaN.
  const double cosc = std::min(1.0, std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl));
  const int gate = lookup.gateAt(std::acos(cosc) * kEarthRadius);
  if (gate < 0) return std::nullopt;
  double az = std::atan2(std::sin(dl) * std::cos(p2), std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl));
  if (az < 0) az += 2 * std::numbers::pi;
  int bin = static_cast<int>(std::floor(az * 720 / (2 * std::numbers::pi)));
  // Adding a full turn to a tiny negative azimuth can round to exactly 720 slots, which is slot 0
  // again.
  if (bin >= 720) bin -= 720;
  return GateAddress{bin, gate};
}

// Builds the whole gate table for a single point; for many points, build it once and use the other
// overload.
std::optional<GateAddress> gateAtPoint(const RadarSweep& sweep, double lat, double lon) {
  if (!sweep.constants()) return std::nullopt;
  return gateAtPoint(sweep, GateLookup::build(sweep), lat, lon);
}

// The budget is a pixel count. An aspect of 2 with 20000 pixels gives 200 by 100. Height follows
// from the clamped width, so the aspect holds until the height itself hits a limit; a degenerate
// box gets a square.
RasterSize rasterSizeFor(const SweepBox& box, double budget) {
  budget = std::max(budget, 256.0);
  const double yN = mercatorY(std::clamp(box.north, -85.0, 85.0));
  const double yS = mercatorY(std::clamp(box.south, -85.0, 85.0));
  const double dy = yN - yS;
  const double dx = (box.east - box.west) * kRadPerDeg;
  if (std::isfinite(dy) && dy > 0 && dx > 0) {
    const double aspect = dx / dy;
    const double w = std::clamp(std::round(std::sqrt(budget * aspect)), 16.0, 4096.0);
    const double h = std::clamp(std::round(w / aspect), 16.0, 4096.0);
    return {static_cast<int>(w), static_cast<int>(h)};
  }
  const int side = static_cast<int>(std::round(std::sqrt(budget)));
  return {side, side};
}

SweepBox sweepDiscBox(double lat, double lon, double maxGround) {
  const double delta = maxGround / kEarthRadius / kRadPerDeg;
  const double north = std::clamp(lat + delta, -85.0, 85.0);
  const double south = std::clamp(lat - delta, -85.0, 85.0);
  // Degrees of longitude shrink towards the poles, so the edge farthest from the equator sets the
  // width: latitude 58 with a delta of 2 reaches 60, where the cosine is 0.5, giving 4 degrees
  // either way.
  const double k = std::max(std::cos(std::max(std::abs(north), std::abs(south)) * kRadPerDeg), 1e-6);
  return {lon + delta / k, north, south, lon - delta / k};
}

// Widens the view by a quarter of its size on each side. A box whose west is not below its east
// yields nothing.
std::optional<WindowFrame> sweepWindowFrame(const SweepBox& b) {
  const double top = mercatorY(std::clamp(b.north, -85.0, 85.0));
  const double bottom = mercatorY(std::clamp(b.south, -85.0, 85.0));
  if (!std::isfinite(top) || !std::isfinite(bottom) || !(top > bottom) || !(b.west < b.east)) return std::nullopt;
  const double dy = (top - bottom) / 4, dx = (b.east - b.west) / 4;
  return WindowFrame{bottom - dy, b.east + dx, top + dy, b.west - dx};
}

SweepBox sweepWindowBox(const SweepBox& disc, const SweepBox& bounds) {
  const auto frame = sweepWindowFrame(bounds);
  if (!frame) return disc;
  const double discTop = mercatorY(disc.north), discBottom = mercatorY(disc.south);
  const double top = std::min(discTop, frame->top);
  const double bottom = std::max(discBottom, frame->bottom);
  const double west = std::max(disc.west, frame->west);
  const double east = std::min(disc.east, frame->east);
  if (top <= bottom || west >= east) return disc;
  // An edge the window did not move keeps its original latitude, sparing it the rounding of a trip
  // through Mercator and back.
  return {east, top == discTop ? disc.north : latFromMercatorY(top),
          bottom == discBottom ? disc.south : latFromMercatorY(bottom), west};
}

}  // namespace hv
