/*
 * Turns pixel spans into a stone's size and its uncertainty, both held in millimetres and
 * converted to inches when read. An estimate comes from a reference of known length or from an AR
 * measurement, and hvHailMeasurementFromEstimate then puts it, with the caller's extras, into the
 * measurement. Quarter-inch rounding touches the reported size only; the range ends and the severe
 * test use unrounded values.
 */
#include "app/models/hail_measurement/hail_estimate.h"

#include <algorithm>
#include <cmath>

namespace hv {
namespace {

struct CoinRow {
  std::string_view slug, label;
  double mm;
};
// Rows follow the order of HvHailCoin, since the enumerator's value is the index here and
// hailCoinFromSlug casts the index back.
constexpr CoinRow kCoins[] = {
    {"us_quarter", "Quarter", 24.26}, {"us_nickel", "Nickel", 21.21},           {"us_penny", "Penny", 19.05},
    {"us_dime", "Dime", 17.91},       {"us_half_dollar", "Half dollar", 30.61}, {"us_dollar_coin", "Dollar coin", 26.49},
};

constexpr double kMmPerInch = 25.4;
// Three pixels of placing error at each end of a span, in either direction.
constexpr double kHandleError = 4.242640687119286;  // 3 * sqrt(2)
constexpr double kArHandleError = 8.485281374238571;  // 6 * sqrt(2)

}  // namespace

std::string_view hailCoinSlug(HvHailCoin c) { return kCoins[static_cast<int>(c)].slug; }
std::string_view hailCoinLabel(HvHailCoin c) { return kCoins[static_cast<int>(c)].label; }
double hailCoinMm(HvHailCoin c) { return kCoins[static_cast<int>(c)].mm; }
std::optional<HvHailCoin> hailCoinFromSlug(std::string_view slug) {
  for (int i = 0; i < static_cast<int>(std::size(kCoins)); ++i) {
    if (kCoins[i].slug == slug) return static_cast<HvHailCoin>(i);
  }
  return std::nullopt;
}

double HvHailEstimate::inches() const { return hvHailRoundInches(sizeMm / kMmPerInch); }
double HvHailEstimate::lowIn() const { return std::max(0.0, sizeMm / kMmPerInch - uncertaintyMm / kMmPerInch); }
double HvHailEstimate::highIn() const { return sizeMm / kMmPerInch + uncertaintyMm / kMmPerInch; }
bool HvHailEstimate::nearSevere() const { return lowIn() < 1 && highIn() >= 1; }

double hvHailSpan(HvHailPoint a, HvHailPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The two placing errors and a fixed 3% combine as a root of squares, then double. A 24.26 mm
// quarter spanning 100 px and a 150 px stone give 36.39 mm, with 2 * sqrt(0.0018 + 0.0008 +
// 0.0009) = 0.118 of it, about 4.31 mm, as uncertainty.
HvHailEstimate hvHailFromReference(double referenceMm, double referencePx, double stonePx) {
  const double size = referenceMm / referencePx * stonePx;
  const double a = kHandleError / referencePx;
  const double b = kHandleError / std::max(stonePx, 1.0);
  const double relative = 2 * std::sqrt(a * a + b * b + 0.03 * 0.03);
  return {size, relative * size};
}

HvHailEstimate hvHailFromAr(bool adjusted, double mmPerPx, double arSizeMm, double arUncertaintyMm, double stonePx) {
  if (!adjusted) return {arSizeMm, arUncertaintyMm};
  // At 0.2 mm per pixel the handles add 1.70 mm; joined with an AR uncertainty of 2 mm that makes
  // 2.62 mm.
  const double handles = kArHandleError * mmPerPx;
  return {stonePx * mmPerPx, std::sqrt(arUncertaintyMm * arUncertaintyMm + handles * handles)};
}

double hvHailRoundInches(double inches) {
  const double quarters = roundDecimals(inches * 4, 0);
  return std::max(quarters / 4, 0.25);
}

HvHailMeasurement hvHailMeasurementFromEstimate(const HvHailEstimate& estimate, HvHailMethod method,
                                                std::array<HvHailPoint, 2> stonePoints, HvHailMeasurementExtras extras) {
  HvHailMeasurement m;
  m.method = method;
  m.reference = std::move(extras.reference);
  m.referenceMm = extras.referenceMm;
  m.stoneMm = estimate.sizeMm;
  m.inchesRaw = estimate.sizeMm / kMmPerInch;
  m.inches = hvHailRoundInches(m.inchesRaw);
  m.uncertaintyIn = estimate.uncertaintyMm / kMmPerInch;
  m.adjusted = extras.adjusted;
  m.device = std::move(extras.device);
  m.ar = std::move(extras.ar);
  m.stonePoints = stonePoints;
  m.referencePoints = extras.referencePoints;
  return m;
}

}  // namespace hv
