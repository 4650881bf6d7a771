/*
 * Turns a hail measurement into JSON and back. The report form carries the figures, the upload
 * form carries the handle points, and the stored form is the report form with the upload form
 * nested under "points". Reading accepts only the stored form, because a record without its stone
 * points is refused. Lengths are rounded on the way out, so a record that has been stored and read
 * back holds the rounded figures.
 */
#include "app/models/spotter/hail_measurement.h"

#include <cmath>

#include "app/models/json_read.h"

namespace hv {

namespace {

// Indexed by the enum's value in both directions, so the order must match HvHailMethod. Swapping
// two entries would relabel records already stored.
constexpr std::array<std::string_view, 5> kMethodSlugs{"coin", "ruler", "ar_plane", "ar_depth", "lidar"};

nlohmann::ordered_json pointsJson(const std::array<HvHailPoint, 2>& points) {
  auto out = nlohmann::ordered_json::array();
  // Five decimals keep a handle within a fraction of a pixel: on a photo 4000 pixels wide, 0.00001
  // is 0.04 pixel.
  for (const auto& p : points) out.push_back({roundDecimals(p.x, 5), roundDecimals(p.y, 5)});
  return out;
}

// Accepts exactly two [x, y] pairs of numbers and refuses the whole value otherwise, so a
// half-read pair of handles never gets out.
std::optional<std::array<HvHailPoint, 2>> readPoints(const nlohmann::json& value) {
  if (!value.is_array() || value.size() != 2) return std::nullopt;
  std::array<HvHailPoint, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& p = value[i];
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return std::nullopt;
    out[i] = {p[0].get<double>(), p[1].get<double>()};
  }
  return out;
}

std::optional<double> numberAt(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

}  // namespace

std::string_view hailMethodSlug(HvHailMethod m) { return kMethodSlugs[static_cast<std::size_t>(m)]; }

std::optional<HvHailMethod> hailMethodFromSlug(std::string_view slug) {
  for (std::size_t i = 0; i < kMethodSlugs.size(); ++i) {
    if (kMethodSlugs[i] == slug) return static_cast<HvHailMethod>(i);
  }
  return std::nullopt;
}

// With 1.005 and 2 decimals, the product is just under 100.5; rounding at the sixth decimal makes
// it 100.5, which then rounds to 101 and gives 1.01. Infinities and NaN come back unchanged.
double roundDecimals(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  const double scale = std::pow(10.0, decimals);
  const double scaled = value * scale;
  // Rounding the product first absorbs the binary error of ties such as 1.005 * 100.
  const double nearTie = std::round(scaled * 1e6) / 1e6;
  return std::round(nearTie) / scale;
}

nlohmann::ordered_json HvHailArContext::toJson() const {
  return {{"depth_used", depthUsed}, {"tracking", tracking}, {"distance_m", distanceM}};
}

std::optional<HvHailArContext> HvHailArContext::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto distance = numberAt(value, "distance_m");
  auto tracking = value.find("tracking");
  if (!distance || tracking == value.end() || !tracking->is_string()) return std::nullopt;
  auto depth = value.find("depth_used");
  // Comparing with true keeps a missing, null or non-boolean "depth_used" as false instead of
  // failing the context.
  return HvHailArContext{depth != value.end() && *depth == true, tracking->get<std::string>(), *distance};
}

nlohmann::ordered_json HvHailMeasurement::toJson() const {
  nlohmann::ordered_json out;
  out["method"] = hailMethodSlug(method);
  out["reference"] = reference ? nlohmann::ordered_json(*reference) : nullptr;
  out["reference_mm"] = referenceMm ? nlohmann::ordered_json(roundDecimals(*referenceMm, 2)) : nullptr;
  out["stone_mm"] = roundDecimals(stoneMm, 2);
  out["inches_raw"] = roundDecimals(inchesRaw, 3);
  // Written unrounded: the draft sends the measurement only while its magnitude equals this number
  // exactly, and rounding here could break that match after a reload.
  out["inches"] = inches;
  out["uncertainty_in"] = roundDecimals(uncertaintyIn, 3);
  out["adjusted"] = adjusted;
  out["device"] = device ? nlohmann::ordered_json(*device) : nullptr;
  out["ar"] = ar ? ar->toJson() : nullptr;
  return out;
}

nlohmann::ordered_json HvHailMeasurement::toUploadJson() const {
  nlohmann::ordered_json out;
  out["reference"] = referencePoints ? pointsJson(*referencePoints) : nullptr;
  out["stone"] = pointsJson(stonePoints);
  return out;
}

nlohmann::ordered_json HvHailMeasurement::toStored() const {
  auto out = toJson();
  out["points"] = toUploadJson();
  return out;
}

std::optional<HvHailMeasurement> HvHailMeasurement::fromStored(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  auto methodIt = value.find("method");
  if (methodIt == value.end() || !methodIt->is_string()) return std::nullopt;
  auto method = hailMethodFromSlug(methodIt->get_ref<const std::string&>());
  auto pointsIt = value.find("points");
  if (!method || pointsIt == value.end() || !pointsIt->is_object()) return std::nullopt;
  auto stoneIt = pointsIt->find("stone");
  if (stoneIt == pointsIt->end()) return std::nullopt;
  auto stone = readPoints(*stoneIt);
  auto stoneMm = numberAt(value, "stone_mm");
  auto inchesRaw = numberAt(value, "inches_raw");
  auto inches = numberAt(value, "inches");
  auto uncertainty = numberAt(value, "uncertainty_in");
  // These values and the method are required; missing any one of them drops the measurement rather
  // than filling in a zero size.
  if (!stone || !stoneMm || !inchesRaw || !inches || !uncertainty) return std::nullopt;
  HvHailMeasurement m;
  m.method = *method;
  m.reference = jsonread::text(value, "reference");
  m.referenceMm = jsonread::number(value, "reference_mm");
  m.device = jsonread::text(value, "device");
  m.stoneMm = *stoneMm;
  m.inchesRaw = *inchesRaw;
  m.inches = *inches;
  m.uncertaintyIn = *uncertainty;
  auto adjusted = value.find("adjusted");
  m.adjusted = adjusted != value.end() && *adjusted == true;
  if (auto ar = value.find("ar"); ar != value.end()) m.ar = HvHailArContext::fromJson(*ar);
  m.stonePoints = *stone;
  // Unlike the stone points, unreadable reference points only leave the field empty, and the
  // measurement is kept.
  if (auto ref = pointsIt->find("reference"); ref != pointsIt->end()) m.referencePoints = readPoints(*ref);
  return m;
}

}  // namespace hv
