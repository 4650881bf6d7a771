#pragma once
// Rotation on one velocity tilt: inbound air beside outbound air at the same range (a velocity
// couplet), found as sharp increases of velocity across neighbouring one-degree rows.
#include <optional>
#include <vector>

#include "app/data/level2/chunk.h"
#include "app/data/level2/radar_couplet.h"

namespace hv {

class RadarSweep;

struct ShearDetection {
  double elevation = 0;
  std::optional<UtcInstant> time;
  double lat = 0, lon = 0, rangeKm = 0, azimuth = 0, heightM = 0;
  double inbound = 0, outbound = 0;
  double gateLow = 0, gateHigh = 0, gateKm = 0, gateAzimuthA = 0, gateAzimuthB = 0, gateRangeKm = 0;
  double diameterKm = 0;
  bool unfolded = false;
  CoupletStrength strength = CoupletStrength::weak;
};

struct TiltShear {
  double elevation = 0;
  std::vector<ShearDetection> detections;
};

// Strongest first, no two within 3 km. Empty for anything that is not a velocity sweep with
// radar constants and enough range.
std::vector<ShearDetection> detectShear(const RadarSweep& sweep);

std::optional<CoupletStrength> classifyShear(double deltaV, double diameterKm, double gateDv, double rangeKm);

// One one-degree row from the two half-degree values of it (both valid): their mean, with the
// second unfolded towards the first when they differ by more than the Nyquist velocity (a
// Nyquist velocity of 1 m/s or less, or not a number, means no unfolding).
double combineHalfDegrees(double u, double t, double nyquist);

// 2 when the sweep holds one-degree radials stored twice, 1 otherwise.
int radialStep(const RadarSweep& sweep);

// Great-circle distance (km) on a sphere of diameter 12742 km.
double coupletDistanceKm(double lat1, double lon1, double lat2, double lon2);

}  // namespace hv
