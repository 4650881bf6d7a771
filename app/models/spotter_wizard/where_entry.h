#pragma once
// The rules behind the where step's controls that need no screen: the eight directions and the
// distance stepper of the direction-and-distance entry with how it reads the wizard back and
// writes the event point, the preview map's spoken label and typed coordinates.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/models/geo.h"
#include "app/models/spotter_wizard/report_wizard.h"

namespace hv {

struct HvWhereDirection {
  std::string_view abbreviation;
  double bearing;  // degrees clockwise from north
  std::string_view spoken;
};
inline constexpr std::array<HvWhereDirection, 8> kWhereDirections{{
    {"N", 0, "north"},
    {"NE", 45, "northeast"},
    {"E", 90, "east"},
    {"SE", 135, "southeast"},
    {"S", 180, "south"},
    {"SW", 225, "southwest"},
    {"W", 270, "west"},
    {"NW", 315, "northwest"},
}};

inline constexpr double kWhereDistanceMin = 0.5;
inline constexpr double kWhereDistanceMax = 25;
inline constexpr double kWhereDistanceStep = 0.5;

// The stepper's text: "3" for a whole value, else one decimal ("2.5").
std::string hvReportDistance(double value);
// The index of the nearest of the eight directions to a bearing in any range.
int hvNearestWhereDirection(double bearing);

// What the direction-and-distance entry holds between rebuilds.
struct HvDirectionEntry {
  std::optional<int> direction;  // index into kWhereDirections
  double distance = 1;           // in the display unit
  bool here = false;             // the hail fell where the spotter stands

  // Takes what the wizard already holds: `here` when its event point lies on the fix, else the
  // nearest direction and the distance to the nearest step of a point placed before.
  void readBack(const HvReportWizard& wizard);
  // Sets the wizard's event point from the entry; without a fix, or with no direction chosen and
  // `here` off, the point is left as it is.
  void write(HvReportWizard& wizard) const;
  bool canCloser() const { return !here && distance > kWhereDistanceMin; }
  bool canFarther() const { return !here && distance < kWhereDistanceMax; }
  void closer() { distance = std::max(kWhereDistanceMin, distance - kWhereDistanceStep); }
  void farther() { distance = std::min(kWhereDistanceMax, distance + kWhereDistanceStep); }
  std::string distanceText() const { return here ? "0" : hvReportDistance(distance); }
};

// The one-image label of the preview map.
std::string hvPreviewLabel(const std::optional<HvEventOffset>& offset, bool hasEventPoint);

// Typed coordinates. A pair typed into either field is split; numbers are read in the C locale.
struct HvTypedCoordinates {
  std::optional<HvLatLng> point;
  std::string error;  // empty when `point` is set
};
inline constexpr std::string_view kTypedCoordinatesUnreadable =
    "Enter both, in decimal degrees: 35.2201 and -97.4389.";
inline constexpr std::string_view kTypedLatitudeRange = "Latitude runs from -90 to 90.";
inline constexpr std::string_view kTypedLongitudeRange = "Longitude runs from -180 to 180.";
HvTypedCoordinates hvReadTypedCoordinates(std::string_view latitude, std::string_view longitude);
// Four decimals: the coordinate fields and the place cards.
std::string hvCoordinateText(double degrees);
// "<lat>, <lon>" with four decimals each.
std::string hvPointText(HvLatLng point);

}  // namespace hv
