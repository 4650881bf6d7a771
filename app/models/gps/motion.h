#pragma once
// One position sample, and the course and speed worked out for it.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "app/models/named_enum.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct HvFix {
  HvLatLng point;
  std::optional<double> accuracyM;
  tk::TimePoint at;  // UTC
  friend bool operator==(const HvFix&, const HvFix&) = default;
};

// platform: the location service's own heading and speed; track: worked out from two samples.
enum class HvMotionSource { platform, track };

template <>
struct EnumNames<HvMotionSource> {
  static constexpr std::string_view type = "HvMotionSource";
  static constexpr std::array<std::string_view, 2> names{"platform", "track"};
};

struct HvMotion {
  double courseDeg = 0;  // 0 inclusive to 360 exclusive
  double speedMps = 0;
  tk::TimePoint fixedAt;
  HvMotionSource source = HvMotionSource::track;

  // As sent to the backend: course, speed and the sample's time.
  nlohmann::ordered_json toJson() const;
  // As kept on the device: the same plus the source.
  nlohmann::ordered_json toStoredJson() const;
  // None unless every member of the stored form is there with its type.
  static std::optional<HvMotion> fromStoredJson(const nlohmann::json& value);

  friend bool operator==(const HvMotion&, const HvMotion&) = default;
};

}  // namespace hv
