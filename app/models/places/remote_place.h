#pragma once
// The account's copy of a saved place with its notification settings, the page of the account's
// places, and the result of creating one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"
#include "app/models/places/outlook_prefs.h"

namespace hv {

// Storm-centre notification mode: "off", "alert" or "silent".
struct HvStormMode {
  static std::optional<std::string> read(const nlohmann::json* value);
};

struct HvRemotePlace {
  std::int64_t id = -1;
  std::string label;
  HvLatLng point;
  std::optional<std::string> displayName;
  std::vector<std::string> mutedPhenomena;  // upper case, no repeats
  std::optional<bool> smsEnabled;
  std::optional<std::vector<std::string>> smsSignificances;
  HvSkyPrefs sky;
  HvOutlookPrefs outlook;
  std::optional<std::string> tropical;
  std::optional<std::string> winterImpacts;
  std::optional<int> lightningRadiusKm;  // none: off
  bool hasLightningRadius = false;       // the answer carried the key, with a number or null

  // Missing keys and nulls take their defaults; a present value of another type throws HvFormatError.
  static HvRemotePlace parse(const nlohmann::json& object);
  static std::optional<HvRemotePlace> fromJson(const nlohmann::json& object) noexcept;

  // Each given value replaces the old one; lightningRadiusKm given as none clears the range.
  HvRemotePlace copyWith(std::optional<HvSkyPrefs> sky = std::nullopt,
                         std::optional<HvOutlookPrefs> outlook = std::nullopt,
                         std::optional<std::string> tropical = std::nullopt,
                         std::optional<std::string> winterImpacts = std::nullopt,
                         std::optional<std::optional<int>> lightningRadiusKm = std::nullopt) const;

  friend bool operator==(const HvRemotePlace&, const HvRemotePlace&) = default;
};

struct HvPlacesPage {
  std::vector<HvRemotePlace> places;

  static HvPlacesPage parse(const nlohmann::json& answer);
  static std::optional<HvPlacesPage> fromJson(const nlohmann::json& answer) noexcept;
};

// `unreadable`: the account took the place (201) but its answer cannot be read, so nothing is
// known of the copy it made.
enum class HvPlaceWriteKind { saved, refused, offline, unreadable };

struct HvPlaceWrite {
  HvPlaceWriteKind kind = HvPlaceWriteKind::offline;
  std::optional<HvRemotePlace> place;  // saved
  std::string detail;                  // refused: a text for the user

  static HvPlaceWrite saved(HvRemotePlace place) { return {HvPlaceWriteKind::saved, std::move(place), {}}; }
  static HvPlaceWrite refused(std::string detail) { return {HvPlaceWriteKind::refused, std::nullopt, std::move(detail)}; }
  static HvPlaceWrite offline() { return {}; }
  static HvPlaceWrite unreadable() { return {HvPlaceWriteKind::unreadable, std::nullopt, {}}; }
};

}  // namespace hv
