#pragma once
// Convective outlooks: the catalog of published products and one product's risk areas, with the
// GeoJSON polygon reader the winter areas share.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "app/models/storms/colour.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct HvOutlookRings {
  std::vector<HvLatLng> outer;
  std::vector<std::vector<HvLatLng>> holes;
};

struct HvOutlookSummary {
  std::string product;
  int day = 1;
  std::string hazard = "categorical";
  std::string label = "Outlook";
  std::optional<tk::TimePoint> issuedAt;
  std::optional<std::string> emptyLabel;
  bool expired = false;
  bool stale = false;

  // Throws HvFormatError for a member of a type the format does not allow.
  static HvOutlookSummary fromJson(const nlohmann::json& object);
  bool isCategorical() const { return hazard == "categorical"; }
  std::string issuedLabel(bool clock24) const;
  std::string plainLabel() const;
  std::string chipLabel() const;
};

struct HvOutlookArea {
  std::string level;
  double rank = 0;
  std::optional<std::string> label;
  std::optional<HvRgba> stroke, fill;
  bool significant = false;
  std::vector<HvOutlookRings> shapes;

  static HvOutlookArea fromFeature(const nlohmann::json& feature);
  static std::vector<HvOutlookRings> shapesOf(const nlohmann::json& geometry);
  std::string name() const;
  std::string legendLabel() const { return label ? *label : name(); }
};

struct HvOutlook {
  HvOutlookSummary outlook;
  std::vector<HvOutlookArea> areas;
  static HvOutlook fromJson(const nlohmann::json& object);
};

std::vector<HvOutlookArea> outlookLegendRows(const std::vector<HvOutlookArea>& areas);
// "^day[1-3]-[a-z]+$": the remembered map's product and a push message's outlook target must match.
bool outlookProductValid(const std::string& product);
// "#RRGGBB" or "RRGGBB" as an opaque colour; anything else none.
std::optional<HvRgba> outlookColour(const nlohmann::json& value);

}  // namespace hv
