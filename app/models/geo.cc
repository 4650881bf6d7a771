/*
 * Computes distances, destinations and bearings on the earth, and tidies map boxes. Distance and
 * destination first try Vincenty's iterative formulas, and use GeographicLib when those give no
 * result. Offsets combine the resulting miles with a spherical bearing, which compassPoint can
 * turn into a name. Inputs and results are in degrees, metres or miles, with radians used only
 * inside. The functions share constants but no changing state.
 */
#include "app/models/geo.h"

#include <GeographicLib/Geodesic.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace hv {

namespace {

// The WGS84 ellipsoid: equatorial radius and polar radius in metres, then the flattening. The
// three describe one shape and must be changed together.
constexpr double kA = 6378137.0;
constexpr double kB = 6356752.314245;
constexpr double kF = 1 / 298.257223563;
constexpr double kMilesPerMetre = 0.000621371192;
constexpr double kRad = std::numbers::pi / 180;

double normalised(double degrees) {
  // A single added turn is not enough for every input: -725 becomes -365, fmod leaves -5, and the
  // next line lifts it to 355.
  const double r = std::fmod(degrees + 360.0, 360.0);
  return r < 0 ? r + 360.0 : r;
}

}  // namespace

// Solves for the distance by refining the longitude difference on an auxiliary sphere. Gives none
// when that does not settle, as can happen for nearly opposite points, or when a value stops being
// finite; milesBetween then takes another route.
std::optional<double> vincentyMetres(HvLatLng p1, HvLatLng p2) {
  const double L = (p2.longitude - p1.longitude) * kRad;
  // The reduced latitude, which carries the point from the ellipsoid to the auxiliary sphere.
  const double U1 = std::atan((1 - kF) * std::tan(p1.latitude * kRad));
  const double U2 = std::atan((1 - kF) * std::tan(p2.latitude * kRad));
  const double sinU1 = std::sin(U1), cosU1 = std::cos(U1);
  const double sinU2 = std::sin(U2), cosU2 = std::cos(U2);

  double lambda = L;
  double sinSigma = 0, cosSigma = 0, sigma = 0, cosSqAlpha = 0, cos2SigmaM = 0;
  for (int round = 0; round < 200; ++round) {
    const double sinLambda = std::sin(lambda), cosLambda = std::cos(lambda);
    const double t1 = cosU2 * sinLambda;
    const double t2 = cosU1 * sinU2 - sinU1 * cosU2 * cosLambda;
    sinSigma = std::sqrt(t1 * t1 + t2 * t2);
    // Must come before the division by sinSigma below.
    if (sinSigma == 0) return 0.0;  // coincident points
    cosSigma = sinU1 * sinU2 + cosU1 * cosU2 * cosLambda;
    sigma = std::atan2(sinSigma, cosSigma);
    const double sinAlpha = cosU1 * cosU2 * sinLambda / sinSigma;
    cosSqAlpha = 1 - sinAlpha * sinAlpha;
    // Along the equator cosSqAlpha is 0 and the quotient would be undefined; the term is then
    // taken as 0.
    cos2SigmaM = cosSqAlpha != 0 ? cosSigma - 2 * sinU1 * sinU2 / cosSqAlpha : 0;  // equatorial line
    const double C = kF / 16 * cosSqAlpha * (4 + kF * (4 - 3 * cosSqAlpha));
    const double previous = lambda;
    lambda = L + (1 - C) * kF * sinAlpha *
                     (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
    // A NaN would fail the comparison below in each round, so leaving here saves the remaining
    // rounds.
    if (!std::isfinite(lambda)) return std::nullopt;
    // The limit is in radians, about 0.006 mm on the ground. Only a settled lambda goes on to the
    // series that turns the angle sigma into metres.
    if (std::fabs(lambda - previous) <= 1e-12) {
      const double uSq = cosSqAlpha * (kA * kA - kB * kB) / (kB * kB);
      const double A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
      const double B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));
      const double deltaSigma =
          B * sinSigma *
          (cos2SigmaM + B / 4 *
                            (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                             B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
      const double s = kB * A * (sigma - deltaSigma);
      if (!std::isfinite(s)) return std::nullopt;
      return s;
    }
  }
  return std::nullopt;
}

namespace {
double wrappedLongitude(double lon) {
  // A longitude already in range is returned untouched, free of rounding. Otherwise 190 becomes
  // -170, and 180 itself becomes -180.
  if (lon >= -180.0 && lon < 180.0) return lon;
  const double r = std::fmod(lon + 180.0, 360.0);
  return (r < 0 ? r + 360.0 : r) - 180.0;
}
}  // namespace

// The reverse task of vincentyMetres: start, bearing and distance give the end point. Here the
// angular distance sigma is what gets refined.
std::optional<HvLatLng> vincentyDestination(HvLatLng from, double bearingDeg, double metres) {
  if (!std::isfinite(from.latitude) || !std::isfinite(from.longitude) || !std::isfinite(bearingDeg) ||
      !std::isfinite(metres)) {
    return std::nullopt;
  }
  const double alpha1 = bearingDeg * kRad;
  const double sinAlpha1 = std::sin(alpha1), cosAlpha1 = std::cos(alpha1);
  const double tanU1 = (1 - kF) * std::tan(from.latitude * kRad);
  const double cosU1 = 1 / std::sqrt(1 + tanU1 * tanU1), sinU1 = tanU1 * cosU1;
  // The angle along the path from the equator to the start; the loop needs it to find the path's
  // midpoint.
  const double sigma1 = std::atan2(tanU1, cosAlpha1);
  const double sinAlpha = cosU1 * sinAlpha1;
  const double cosSqAlpha = 1 - sinAlpha * sinAlpha;
  const double uSq = cosSqAlpha * (kA * kA - kB * kB) / (kB * kB);
  const double A = 1 + uSq / 16384 * (4096 + uSq * (-768 + uSq * (320 - 175 * uSq)));
  const double B = uSq / 1024 * (256 + uSq * (-128 + uSq * (74 - 47 * uSq)));

  // The first guess leaves out the ellipsoid correction, which each round then computes afresh and
  // adds to this same base.
  double sigma = metres / (kB * A);
  double sinSigma = 0, cosSigma = 0, cos2SigmaM = 0;
  bool settled = false;
  for (int round = 0; round < 200; ++round) {
    cos2SigmaM = std::cos(2 * sigma1 + sigma);
    sinSigma = std::sin(sigma);
    cosSigma = std::cos(sigma);
    const double deltaSigma =
        B * sinSigma *
        (cos2SigmaM + B / 4 *
                          (cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM) -
                           B / 6 * cos2SigmaM * (-3 + 4 * sinSigma * sinSigma) * (-3 + 4 * cos2SigmaM * cos2SigmaM)));
    const double previous = sigma;
    sigma = metres / (kB * A) + deltaSigma;
    if (!std::isfinite(sigma)) return std::nullopt;
    if (std::fabs(sigma - previous) <= 1e-12) {
      settled = true;
      break;
    }
  }
  if (!settled) return std::nullopt;
  // The loop changed sigma after taking these values, so they are computed again for the final
  // angle.
  cos2SigmaM = std::cos(2 * sigma1 + sigma);
  sinSigma = std::sin(sigma);
  cosSigma = std::cos(sigma);
  const double x = sinU1 * sinSigma - cosU1 * cosSigma * cosAlpha1;
  const double phi2 = std::atan2(sinU1 * cosSigma + cosU1 * sinSigma * cosAlpha1,
                                 (1 - kF) * std::sqrt(sinAlpha * sinAlpha + x * x));
  const double lambda = std::atan2(sinSigma * sinAlpha1, cosU1 * cosSigma - sinU1 * sinSigma * cosAlpha1);
  const double C = kF / 16 * cosSqAlpha * (4 + kF * (4 - 3 * cosSqAlpha));
  const double L = lambda - (1 - C) * kF * sinAlpha *
                                (sigma + C * sinSigma * (cos2SigmaM + C * cosSigma * (-1 + 2 * cos2SigmaM * cos2SigmaM)));
  const HvLatLng out{phi2 / kRad, wrappedLongitude(from.longitude + L / kRad)};
  if (!std::isfinite(out.latitude) || !std::isfinite(out.longitude)) return std::nullopt;
  return out;
}

// Always returns a point: Vincenty's if it settles, else GeographicLib's, else the start itself.
// Non-finite input thus comes back as from, and a caller that must notice a failure should use
// vincentyDestination.
HvLatLng destinationFrom(HvLatLng from, double bearingDeg, double metres) {
  if (auto v = vincentyDestination(from, bearingDeg, metres)) return *v;
  if (!std::isfinite(from.latitude) || !std::isfinite(from.longitude) || !std::isfinite(bearingDeg) ||
      !std::isfinite(metres)) {
    return from;
  }
  double lat = 0, lon = 0;
  GeographicLib::Geodesic::WGS84().Direct(from.latitude, from.longitude, bearingDeg, metres, lat, lon);
  if (!std::isfinite(lat) || !std::isfinite(lon)) return from;
  return {lat, wrappedLongitude(lon)};
}

double milesBetween(HvLatLng a, HvLatLng b) {
  std::optional<double> metres = vincentyMetres(a, b);
  if (!metres) {
    // The geodesic solution converges everywhere and agrees with Vincenty where that settles.
    double s12 = 0;
    GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, s12);
    metres = s12;
  }
  // Rounds to whole metres before converting, so 1609.344 m counts as 1609 m and gives about
  // 0.9998 miles.
  return std::round(*metres) * kMilesPerMetre;
}

double bearingBetween(HvLatLng a, HvLatLng b) {
  const double phi1 = a.latitude * kRad, phi2 = b.latitude * kRad;
  const double dLambda = (b.longitude - a.longitude) * kRad;
  // The initial bearing on a sphere, with both atan2 arguments divided by cos(phi2), which leaves
  // the angle as it is. From (0, 0) to (0, 1) the second argument is 0, giving 90, due east.
  const double theta =
      std::atan2(std::sin(dLambda), std::cos(phi1) * std::tan(phi2) - std::sin(phi1) * std::cos(dLambda));
  return normalised(theta / kRad);
}

std::optional<HvOffset> offsetBetween(HvLatLng a, HvLatLng b) {
  const double miles = milesBetween(a, b);
  // Written as a negation so that NaN is refused too. With whole metres, 80 m is too near (0.0497
  // miles) and 81 m passes.
  if (!(miles >= 0.05)) return std::nullopt;
  return HvOffset{bearingBetween(a, b), miles};
}

std::string_view compassPoint(double bearing) {
  static constexpr std::array<std::string_view, 16> kNames{
      "N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE", "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
  if (!std::isfinite(bearing)) return kNames[0];
  // Each name covers 22.5 degrees centred on its direction. For 350 this gives floor(16.06) = 16,
  // which the mask below wraps to 0, "N".
  const double steps = std::floor(normalised(bearing) / 22.5 + 0.5);
  return kNames[static_cast<unsigned>(steps) & 15u];
}

GeoBounds boundsAcrossDateLine(GeoBounds box) {
  const double south = std::max(-90.0, box.south), north = std::min(90.0, box.north);
  // A box of a full turn or more is the whole world; wrapping its edges could shrink it to a
  // sliver.
  if (box.east - box.west >= 360) return {-180, south, 180, north};
  auto turn = [](double lon) {
    double l = std::fmod(lon + 180, 360);
    if (l < 0) l += 360;
    return l - 180;
  };
  // An east edge on the meridian itself is 180, not -180.
  const double west = turn(box.west), east = turn(box.east) == -180 ? 180 : turn(box.east);
  // West may now be greater than east, which marks a box across the date line: 170 to 190 becomes
  // 170 to -170.
  return {west, south, east, north};
}

// Cuts at the world's edge instead of wrapping: 170 to 190 becomes 170 to 180, and the part beyond
// is lost.
GeoBounds boundsWithinWorld(GeoBounds box) {
  return {std::clamp(box.west, -180.0, 180.0), std::clamp(box.south, -90.0, 90.0), std::clamp(box.east, -180.0, 180.0),
          std::clamp(box.north, -90.0, 90.0)};
}

}  // namespace hv
