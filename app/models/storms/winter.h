#pragma once
// Winter products: the severity index (WSSI) for days 1 to 3, the snow and ice odds and the days 3
// to 7 hazards at a place, the areas of a winter map, the map request, and the names, colours and
// legend rows the winter layer and page show.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/storms/colour.h"
#include "app/models/storms/outlook.h"
#include "toolkit/runtime/clock.h"

namespace hv {

// The six component keys of a WSSI day, in table order, with their row labels.
extern const std::vector<std::pair<std::string, std::string>> kWssiComponents;

struct WinterWssiDay {
  int day = 1;  // 1..3
  std::optional<tk::TimePoint> validDate;
  std::optional<std::string> overall;
  std::map<std::string, std::optional<std::string>> components;  // every key, or empty

  // None for a non-object or a day outside 1..3; a mistyped "day" throws HvFormatError.
  static std::optional<WinterWssiDay> fromJson(const nlohmann::json& value);
};

struct WinterOdds {
  std::string label;
  int day = 1;
  int pct = 0;
  static std::optional<WinterOdds> fromJson(const nlohmann::json& value);
};

struct WinterHazard {
  std::string hazard;
  std::string category;
  std::optional<tk::TimePoint> start, end;
  static std::optional<WinterHazard> fromJson(const nlohmann::json& value);
  // "Tue, Jan 14 to Thu, Jan 16", in the local zone.
  std::string dates() const;
};

struct WinterAt {
  std::optional<tk::TimePoint> issuedAt, wssiAt, pwpfAt, hazardsAt;
  std::vector<WinterWssiDay> wssiDays;  // by day
  std::vector<WinterOdds> odds;
  std::vector<WinterHazard> hazards;
  std::optional<std::string> headline;

  // Throws HvFormatError when a member the reply must type is mistyped.
  static WinterAt fromJson(const nlohmann::json& object);
  std::vector<int> oddsDays() const;
  std::optional<std::string> headlineAt(const std::string& placeName) const;
};

struct WinterArea {
  std::vector<HvOutlookRings> shapes;
  std::optional<std::string> category;
  std::optional<int> pct;
  std::optional<std::string> hazard, label;

  // None for a non-object or a feature without shapes; a mistyped "pct" throws HvFormatError.
  static std::optional<WinterArea> fromFeature(const nlohmann::json& value);
};

std::vector<WinterArea> winterAreasFrom(const nlohmann::json& value);

struct WinterOddsProduct {
  std::string kind, threshold, label;
};
extern const std::vector<WinterOddsProduct> kWinterOddsProducts;

struct WinterMapQuery {
  std::string path;
  std::vector<std::pair<std::string, std::string>> params;
  std::string label;

  static WinterMapQuery wssi(int day);
  static WinterMapQuery odds(int day, const WinterOddsProduct& product);
  // "/winter/wssi?day=2&component=overall"
  std::string key() const;
  friend bool operator==(const WinterMapQuery& a, const WinterMapQuery& b) { return a.key() == b.key(); }
  friend bool operator<(const WinterMapQuery& a, const WinterMapQuery& b) { return a.key() < b.key(); }
};

// A WSSI category as the reply writes it, or none for anything else.
std::optional<std::string> wssiCategory(const nlohmann::json& value);
std::string wssiName(const std::optional<std::string>& category);
std::string wssiShort(const std::optional<std::string>& category);
HvRgba wssiColor(const std::optional<std::string>& category);
HvRgba winterOddsColor(int pct);
std::string winterLegendText(const WinterArea& area);
// The colour of a Days 3 to 7 hazard, opaque.
HvRgba winterHazardColor(const std::optional<std::string>& hazard);
// An area's colour on maps and in legends: its WSSI category's, else its odds', else its hazard's.
HvRgba winterAreaColor(const WinterArea& area);
std::vector<WinterArea> winterLegendRows(const std::vector<WinterArea>& areas);

}  // namespace hv

template <>
struct std::hash<hv::WinterMapQuery> {
  std::size_t operator()(const hv::WinterMapQuery& q) const noexcept { return std::hash<std::string>()(q.key()); }
};
