#pragma once
// Local storm reports as the backend serves them, and the plain-language texts every view of a
// report shows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "app/models/local_time.h"
#include "app/models/storms/colour.h"
#include "toolkit/runtime/clock.h"

namespace hv {

enum class LsrCategory { tornado, funnel, hail, wind, flood, rain, winter, lightning, fire, landslide, other };
enum class LsrMethod { measured, estimated, unstated };

LsrCategory lsrCategoryFromSlug(const std::optional<std::string>& slug);
LsrMethod lsrMethodFromSlug(const std::optional<std::string>& slug);
std::string_view lsrCategorySlug(LsrCategory c);
std::string_view lsrCategoryLabel(LsrCategory c);
HvRgba lsrCategoryColor(LsrCategory c);
// The category's icon, a code point of the application's icon font (drawn on its colour).
unsigned lsrCategoryGlyph(LsrCategory c);
std::string_view lsrMethodLabel(LsrMethod m);
// "LsrCategory.hail", "LsrMethod.unstated".
std::string toString(LsrCategory c);
std::string toString(LsrMethod m);

struct HvLsrReport {
  std::int64_t id = 0;
  tk::TimePoint validAt;
  std::string event;
  LsrCategory category = LsrCategory::other;
  std::string office;
  HvLatLng position;
  std::optional<std::string> city, county, state, source;
  std::optional<double> magnitude;
  std::optional<std::string> magnitudeUnit;
  LsrMethod magnitudeMethod = LsrMethod::unstated;
  bool magnitudeTrace = false;
  std::optional<std::string> remarks;

  // None when the report lacks what identifies it; throws HvFormatError when "category",
  // "office" or "magnitude_method" is not a text.
  static std::optional<HvLsrReport> fromJson(const nlohmann::json& object);

  std::string localWhen(tk::TimePoint now, bool clock24, const HvTimeZone& zone = HvTimeZone::local()) const;
  std::string place() const;
  std::string eventLabel() const;
  std::string headline() const;
  std::string magnitudeText() const;
  std::optional<std::string> unitLabel() const;
  std::string provenance() const;
};

std::string hvLsrPlainEvent(std::string_view text);
// The storm center's magnitude line: "2 in, measured", "Trace in, estimated"; none without a value.
std::optional<std::string> stormLsrMagnitude(const HvLsrReport& report);
std::optional<std::string> hvLsrPlainUnit(const std::optional<std::string>& text);

// Text helpers shared by the product records.
std::string trimmed(std::string_view s);
std::string upperFirst(std::string s);
// A whole value as an integer ("2"), else the shortest text that reads back the same ("1.75").
std::string shortestNumber(double v);

}  // namespace hv
