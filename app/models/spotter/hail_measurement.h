#pragma once
// A hail size measured on a photo: the record and its three JSON forms (sent with the report,
// kept in the outbox, sent with the photo upload).
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace hv {

enum class HvHailMethod { coin, ruler, arPlane, arDepth, lidar };
std::string_view hailMethodSlug(HvHailMethod m);
std::optional<HvHailMethod> hailMethodFromSlug(std::string_view slug);

struct HvHailArContext {
  bool depthUsed = false;
  std::string tracking;
  double distanceM = 0;
  nlohmann::ordered_json toJson() const;
  static std::optional<HvHailArContext> fromJson(const nlohmann::json& value);
};

// A handle's place as fractions (0 to 1) of the photo's width and height.
struct HvHailPoint {
  double x = 0, y = 0;
  friend bool operator==(const HvHailPoint&, const HvHailPoint&) = default;
};

// Half away from zero, so exact ties (0.125) go up as people expect, not to the even digit.
double roundDecimals(double value, int decimals);

struct HvHailMeasurement {
  HvHailMethod method = HvHailMethod::coin;
  std::optional<std::string> reference;
  std::optional<double> referenceMm;
  double stoneMm = 0;
  double inchesRaw = 0;
  double inches = 0;
  double uncertaintyIn = 0;
  bool adjusted = false;
  std::optional<std::string> device;
  std::optional<HvHailArContext> ar;
  std::array<HvHailPoint, 2> stonePoints{};
  std::optional<std::array<HvHailPoint, 2>> referencePoints;

  nlohmann::ordered_json toJson() const;
  nlohmann::ordered_json toUploadJson() const;
  nlohmann::ordered_json toStored() const;
  // None when the value does not hold a measurement; throws HvFormatError for a value of the
  // wrong kind under "reference", "device" or "reference_mm" (the draft's row then fails).
  static std::optional<HvHailMeasurement> fromStored(const nlohmann::json& value);
};

}  // namespace hv
