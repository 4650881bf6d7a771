/*
 * Works out a hail measurement from four handle points and the chosen kind of reference, keeping
 * no state between calls. hvHailMeasure is the centre: it takes the two spans, makes an estimate
 * from the coin, the ruler or the AR scale, and asks hvHailRefusalOf whether that may stand. The
 * text functions word the result, and hvHailConfirm runs the same calculation again before it
 * builds a measurement, so a confirmation rests on the input it is given and not on an earlier
 * state.
 */
#include "app/models/hail_measurement/hail_measure.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "app/models/spotter_form/report_form.h"
#include "app/models/warning_text/text.h"

namespace hv {
namespace {

constexpr double kMillimetresPerInch = 25.4;
// The 80 here and the 12 inches below are also written out in the texts of hvHailRefusalText, so a
// changed limit needs its sentence changed too.
constexpr double kLeastReferencePx = 80;
constexpr double kLeastStonePx = 8;
constexpr double kMostInches = 12;
constexpr double kLoupeLift = 110;

// Divides by the photo's size, so both must be above 0. hvHailConfirm calls it only after
// measured(), which cannot hold without a decoded size.
HvHailPoint fraction(HvHailPoint p, int w, int h) { return {p.x / w, p.y / h}; }

}  // namespace

// Lengths follow the shorter side, so the pairs are equally long in portrait and landscape. On a
// 4000 by 3000 photo the reference runs from (720, 1920) to (1320, 1920), 600 px, and the stone
// from (2080, 1140) to (2800, 1140), 720 px.
HvHailHandles hvHailDefaultHandles(int width, int height, const HvArMeasurement* ar) {
  const double w = width, h = height, m = std::min(w, h);
  HvHailHandles out{HvHailPoint{0.18 * w, 0.64 * h}, HvHailPoint{0.18 * w + 0.2 * m, 0.64 * h},
                    HvHailPoint{0.52 * w, 0.38 * h}, HvHailPoint{0.52 * w + 0.24 * m, 0.38 * h}};
  // AR stone points are fractions of the picture, so they are scaled up to photo pixels like the
  // other handles.
  if (ar && ar->stonePoints) {
    out[2] = {(*ar->stonePoints)[0].x * w, (*ar->stonePoints)[0].y * h};
    out[3] = {(*ar->stonePoints)[1].x * w, (*ar->stonePoints)[1].y * h};
  }
  return out;
}

std::optional<double> hvHailRulerMm(std::string_view typed, bool centimetres) {
  const auto text = wt::trim(typed);
  double value = 0;
  const auto* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The number must use up the whole trimmed text, so "2.5 cm" and "2,5" give none. from_chars
  // also reads "inf" and "nan", which the finite test turns away. A plain "2.5" gives 25 mm in
  // centimetres and 63.5 mm in inches.
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value <= 0) return std::nullopt;
  return value * (centimetres ? 10 : kMillimetresPerInch);
}

std::optional<HvHailRefusal> hvHailRefusalOf(HvHailMeasureKind kind, bool hasReferenceMm, double referencePx,
                                             double stonePx, const std::optional<HvHailEstimate>& estimate) {
  if (kind == HvHailMeasureKind::ruler && !hasReferenceMm) return HvHailRefusal::noRulerDistance;
  // AR brings its own scale, so its reference handles are not tested. The size test further down
  // is skipped when there is no estimate, and exactly 12 inches still passes.
  if (kind != HvHailMeasureKind::ar && referencePx < kLeastReferencePx) return HvHailRefusal::referenceTooSmall;
  if (stonePx < kLeastStonePx) return HvHailRefusal::noStone;
  if (estimate && estimate->sizeMm / kMillimetresPerInch > kMostInches) return HvHailRefusal::tooLarge;
  return std::nullopt;
}

HvHailMeasureState hvHailMeasure(const HvHailMeasureInput& in) {
  HvHailMeasureState s;
  s.referencePx = hvHailSpan(in.handles[0], in.handles[1]);
  s.stonePx = hvHailSpan(in.handles[2], in.handles[3]);
  s.rulerMm = hvHailRulerMm(in.rulerText, in.centimetres);
  // Until the photo has a size, the spans and the ruler length are filled in but there is neither
  // estimate nor refusal. Returning here also keeps the AR branch from dividing by a zero width.
  if (in.width <= 0 || in.height <= 0) return s;
  if (in.kind == HvHailMeasureKind::ar) {
    if (in.ar) {
      // The AR scale is per pixel of the camera frame, while the handles are in photo pixels, so
      // it is converted by the ratio of widths: 0.2 mm per pixel on a 1920 px frame becomes 0.1 on
      // a 3840 px photo.
      const double mmPerPx = in.ar->mmPerPx * in.ar->frameWidthPx / in.width;
      s.estimate = hvHailFromAr(in.adjusted, mmPerPx, in.ar->sizeMm, in.ar->uncertaintyMm, s.stonePx);
    }
  } else {
    const auto referenceMm = in.kind == HvHailMeasureKind::coin ? std::optional<double>(hailCoinMm(in.coin)) : s.rulerMm;
    // Handles lying on one spot give a span of 0, which must not become a divisor; the refusal
    // then reports the reference as too small.
    if (referenceMm && s.referencePx > 0) s.estimate = hvHailFromReference(*referenceMm, s.referencePx, s.stonePx);
  }
  s.refusal = hvHailRefusalOf(in.kind, in.kind != HvHailMeasureKind::ruler || s.rulerMm, s.referencePx, s.stonePx,
                              s.estimate);
  return s;
}

std::string hvHailRefusalText(HvHailRefusal refusal, HvHailMeasureKind kind, double referencePx) {
  switch (refusal) {
    case HvHailRefusal::noRulerDistance: return "Enter the distance between the two ruler marks.";
    case HvHailRefusal::referenceTooSmall: {
      const auto n = static_cast<long long>(roundDecimals(referencePx, 0));
      if (kind == HvHailMeasureKind::ruler) {
        return fmt::format("The ruler marks are only {} pixels apart. Pick marks further apart, at least 80.", n);
      }
      return fmt::format("The coin is only {} pixels across in this photo, too small to measure against. Take a "
                         "closer shot, with the coin and the stone filling more of the frame.",
                         n);
    }
    case HvHailRefusal::noStone: return "Drag the stone handles to its two ends.";
    case HvHailRefusal::tooLarge:
      return "That is over 12 inches, more than a report takes. Check the handles are on the right things.";
  }
  return {};
}

std::string hvHailSizeText(const HvHailEstimate& estimate) { return hvNum(estimate.inches()); }

// These ends are not snapped to quarter inches: a 36.39 mm stone with 4.31 mm of uncertainty reads
// "1.26 to 1.60" while its size text says 1.5.
std::string hvHailRangeText(const HvHailEstimate& estimate) {
  return fmt::format("{:.2f} to {:.2f}", roundDecimals(estimate.lowIn(), 2), roundDecimals(estimate.highIn(), 2));
}

std::string hvHailUseLabel(const HvHailMeasureState& state) {
  return state.measured() ? fmt::format("Use {} in", hvHailSizeText(*state.estimate)) : "Use this size";
}

std::string_view hvHailTitle(HvHailMeasureKind kind) {
  return kind == HvHailMeasureKind::ar ? "Check the measurement" : "Measure the stone";
}

std::string_view hvHailInstructions(HvHailMeasureKind kind) {
  switch (kind) {
    case HvHailMeasureKind::coin:
      return "Drag the blue handles to opposite edges of the coin, across its middle, and the orange ones to the ends "
             "of the stone's longest side. Pinch to zoom.";
    case HvHailMeasureKind::ruler:
      return "Drag the blue handles onto two marks on the ruler and enter the distance between them, then the orange "
             "ones to the ends of the stone's longest side. Pinch to zoom.";
    case HvHailMeasureKind::ar:
      return "The phone placed the orange handles on the stone. Drag them if they missed its ends, or use the size as "
             "it is.";
  }
  return {};
}

std::string_view hvHailSkipLabel(HvHailMeasureKind kind) {
  return kind == HvHailMeasureKind::ar ? "Do not use" : "Skip, give the size by hand";
}

std::string hvHailArLine(const HvArMeasurement& ar, bool adjusted) {
  std::string line = "Measured in AR ";
  line += ar.method == HvHailMethod::lidar     ? "with LiDAR"
          : ar.method == HvHailMethod::arDepth ? "with depth"
                                               : "on the surface";
  // A distance of 0, the field's default, leaves the phrase out; 0.42 m reads as 42 cm.
  if (ar.distanceM > 0) line += fmt::format(" from {} cm away", static_cast<long long>(roundDecimals(ar.distanceM * 100, 0)));
  line += ".";
  if (adjusted) line += " Adjusted by hand.";
  return line;
}

std::string_view hvHailHandleLabel(HvHailMeasureKind kind, int index) {
  static constexpr std::string_view kCoin[] = {"Coin, first edge", "Coin, second edge"};
  static constexpr std::string_view kRuler[] = {"Ruler, first mark", "Ruler, second mark"};
  static constexpr std::string_view kStone[] = {"Stone, first end", "Stone, second end"};
  // Indexes outside 0 to 3 are pulled to the nearest handle, so the arrays are not overrun. For
  // handles 0 and 1, AR shares the coin's names.
  if (index >= 2) return kStone[std::min(index, 3) - 2];
  return kind == HvHailMeasureKind::ruler ? kRuler[std::max(index, 0)] : kCoin[std::max(index, 0)];
}

std::optional<HvHailMeasurement> hvHailConfirm(const HvHailMeasureInput& in) {
  const auto state = hvHailMeasure(in);
  if (!state.measured()) return std::nullopt;
  const std::array<HvHailPoint, 2> stone{fraction(in.handles[2], in.width, in.height),
                                         fraction(in.handles[3], in.width, in.height)};
  const std::array<HvHailPoint, 2> reference{fraction(in.handles[0], in.width, in.height),
                                             fraction(in.handles[1], in.width, in.height)};
  switch (in.kind) {
    case HvHailMeasureKind::coin:
      return hvHailMeasurementFromEstimate(*state.estimate, HvHailMethod::coin, stone,
                                           {.reference = std::string(hailCoinSlug(in.coin)),
                                            .referenceMm = hailCoinMm(in.coin),
                                            .referencePoints = reference});
    case HvHailMeasureKind::ruler:
      return hvHailMeasurementFromEstimate(*state.estimate, HvHailMethod::ruler, stone,
                                           {.reference = "ruler", .referenceMm = state.rulerMm, .referencePoints = reference});
    case HvHailMeasureKind::ar:
      // An AR estimate exists only when in.ar is set, so measured() has already made this
      // dereference valid. The method comes from the AR measurement, and no reference is recorded.
      return hvHailMeasurementFromEstimate(*state.estimate, in.ar->method, stone,
                                           {.adjusted = in.adjusted,
                                            .ar = in.ar->context(),
                                            .device = in.ar->device.value_or("linux")});
  }
  return std::nullopt;
}

HvHailPoint hvHailDragged(HvHailPoint at, double dxScreen, double dyScreen, double displayScale, int width, int height) {
  // Written as a negation so that a NaN scale, like zero or a negative one, leaves the handle
  // where it was. At a display scale of 0.25, a movement of 10 on screen shifts the handle 40
  // photo pixels.
  if (!(displayScale > 0)) return at;
  return {std::clamp(at.x + dxScreen / displayScale, 0.0, static_cast<double>(width)),
          std::clamp(at.y + dyScreen / displayScale, 0.0, static_cast<double>(height))};
}

HvHailPoint hvHailLoupeCentre(double x, double y, double areaWidth, double areaTop) {
  const double half = kHvHailLoupeSize / 2;
  double cy = y - kLoupeLift;
  // With the area starting at 0, a handle at y = 150 would put the loupe's top at -18, so its
  // centre goes to 260 instead of 40. From y = 168 on it stays above.
  if (cy - half < areaTop) cy = y + kLoupeLift;
  // The inner max keeps the upper bound from falling below the lower one in an area narrower than
  // the loupe, where std::clamp would be undefined.
  const double cx = std::clamp(x, half, std::max(half, areaWidth - half));
  return {cx, cy};
}

}  // namespace hv
