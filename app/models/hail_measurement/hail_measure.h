#pragma once
// What the hail measuring screen decides, apart from drawing: the default handles, the reference
// length typed for a ruler, the estimate and its refusal, the texts of the readout, the loupe's
// place, a handle's drag, and the measurement a confirmation gives. Handle points here are in
// photo pixels (origin top left); the measurement holds them as fractions of the photo.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/models/hail_measurement/hail_estimate.h"

namespace hv {

// Reference pair first (0, 1), then the stone pair (2, 3).
using HvHailHandles = std::array<HvHailPoint, 4>;

// On a w by h photo: a level reference one fifth of the shorter side long, and the stone pair
// (the AR measurement's stone points when it has them).
HvHailHandles hvHailDefaultHandles(int width, int height, const HvArMeasurement* ar = nullptr);
// The ruler distance typed, in millimetres; none unless it reads as a number above 0.
std::optional<double> hvHailRulerMm(std::string_view typed, bool centimetres);

struct HvHailMeasureInput {
  HvHailMeasureKind kind = HvHailMeasureKind::coin;
  int width = 0, height = 0;  // the photo's pixels; 0 until it is decoded
  HvHailCoin coin = HvHailCoin::quarter;
  std::string rulerText;
  bool centimetres = false;
  HvHailHandles handles{};
  bool adjusted = false;  // AR: a stone handle was moved by hand
  std::optional<HvArMeasurement> ar;
};

struct HvHailMeasureState {
  double referencePx = 0, stonePx = 0;
  std::optional<double> rulerMm;
  std::optional<HvHailEstimate> estimate;
  std::optional<HvHailRefusal> refusal;
  bool measured() const { return estimate && !refusal; }
};

// The first refusal that applies, in the order the screen checks them; a ruler reference without
// its millimetres is refused before anything else.
std::optional<HvHailRefusal> hvHailRefusalOf(HvHailMeasureKind kind, bool hasReferenceMm, double referencePx,
                                             double stonePx, const std::optional<HvHailEstimate>& estimate);
// None of the estimate or refusal before the photo is decoded.
HvHailMeasureState hvHailMeasure(const HvHailMeasureInput& input);
std::string hvHailRefusalText(HvHailRefusal refusal, HvHailMeasureKind kind, double referencePx);
// "1.5": the size to the quarter inch, at most two decimals.
std::string hvHailSizeText(const HvHailEstimate& estimate);
// "1.32 to 1.55": the range ends with two decimals.
std::string hvHailRangeText(const HvHailEstimate& estimate);
// "Use 1.5 in" when measured, else "Use this size".
std::string hvHailUseLabel(const HvHailMeasureState& state);
std::string_view hvHailTitle(HvHailMeasureKind kind);
std::string_view hvHailInstructions(HvHailMeasureKind kind);
std::string_view hvHailSkipLabel(HvHailMeasureKind kind);
inline constexpr std::string_view kHvHailNearSevereNote =
    "Near the severe threshold: the range runs across 1 inch. A closer shot, with the coin flat beside the stone, "
    "would settle which side it is on.";
inline constexpr std::string_view kHvHailPlaceHandles = "Place the handles to measure.";
inline constexpr std::string_view kHvHailPhotoFailed = "The photo could not be opened.";
std::string hvHailArLine(const HvArMeasurement& ar, bool adjusted);
// "Coin, first edge" ... "Stone, second end".
std::string_view hvHailHandleLabel(HvHailMeasureKind kind, int index);

// The measurement a confirmation gives; none while there is no estimate or a refusal stands,
// whatever the screen's button shows.
std::optional<HvHailMeasurement> hvHailConfirm(const HvHailMeasureInput& input);

// A handle moved by a pointer movement on screen, in photo pixels, kept on the photo.
HvHailPoint hvHailDragged(HvHailPoint at, double dxScreen, double dyScreen, double displayScale, int width, int height);

inline constexpr double kHvHailLoupeSize = 116;
// The loupe's centre for a handle drawn at (x, y) in an area `areaWidth` wide whose photo starts
// at `areaTop`: above the handle, below it near the top, always whole across.
HvHailPoint hvHailLoupeCentre(double x, double y, double areaWidth, double areaTop);

}  // namespace hv
