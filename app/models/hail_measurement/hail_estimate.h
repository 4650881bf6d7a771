#pragma once
// The arithmetic of measuring a hailstone on a photo: pixel spans against a reference of known
// size (a coin or two ruler marks) or an AR measurement, the quarter-inch rounding reports use,
// and the small enumerations of the measuring screen. Pure.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/models/spotter/hail_measurement.h"

namespace hv {

enum class HvHailCoin { quarter, nickel, penny, dime, halfDollar, dollar };
std::string_view hailCoinSlug(HvHailCoin c);
std::string_view hailCoinLabel(HvHailCoin c);
double hailCoinMm(HvHailCoin c);
std::optional<HvHailCoin> hailCoinFromSlug(std::string_view slug);

// The measuring screen's mode.
enum class HvHailMeasureKind { coin, ruler, ar };
// Why the measuring screen will not confirm.
enum class HvHailRefusal { noRulerDistance, referenceTooSmall, noStone, tooLarge };

struct HvHailEstimate {
  double sizeMm = 0;
  double uncertaintyMm = 0;

  double inches() const;
  double lowIn() const;
  double highIn() const;
  // The range straddles the 1-inch severe size.
  bool nearSevere() const;
};

struct HvArMeasurement {
  HvHailMethod method = HvHailMethod::arPlane;
  int frameWidthPx = 0;
  std::optional<std::array<HvHailPoint, 2>> stonePoints;
  double mmPerPx = 0;
  double sizeMm = 0;
  double uncertaintyMm = 0;
  std::string tracking;
  double distanceM = 0;
  bool depthUsed = false;
  std::optional<std::string> device;

  HvHailArContext context() const { return {depthUsed, tracking, distanceM}; }
};

// Straight-line distance, in the points' unit.
double hvHailSpan(HvHailPoint a, HvHailPoint b);
// referenceMm over referencePx (above 0) times stonePx; a stone under a pixel counts as one in the
// uncertainty only.
HvHailEstimate hvHailFromReference(double referenceMm, double referencePx, double stonePx);
HvHailEstimate hvHailFromAr(bool adjusted, double mmPerPx, double arSizeMm, double arUncertaintyMm, double stonePx);
// To the nearest quarter inch (halves away from zero), never below 0.25.
double hvHailRoundInches(double inches);

struct HvHailMeasurementExtras {
  bool adjusted = false;
  std::optional<HvHailArContext> ar;
  std::optional<std::string> device;
  std::optional<std::string> reference;
  std::optional<double> referenceMm;
  std::optional<std::array<HvHailPoint, 2>> referencePoints;
};
HvHailMeasurement hvHailMeasurementFromEstimate(const HvHailEstimate& estimate, HvHailMethod method,
                                                std::array<HvHailPoint, 2> stonePoints,
                                                HvHailMeasurementExtras extras = {});

}  // namespace hv
