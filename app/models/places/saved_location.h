#pragma once
// One saved place as the user keeps it on this device, its stored JSON form, and the label
// rules that keep place names distinct without regard to case.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/geo.h"

namespace hv {

struct SavedLocation {
  // The device's own place; -(2^31 - 1), so it never meets a search id or a negated account id.
  static constexpr std::int64_t deviceId = -2147483647;
  static constexpr int kDefaultRadiusMi = 8;

  std::int64_t id = -1;
  std::string name;
  std::string displayName;
  HvLatLng point;
  std::string kind = "city";
  std::optional<std::string> state;
  bool primary = false;
  int alertRadiusMi = kDefaultRadiusMi;
  std::optional<std::int64_t> remoteId;

  std::string chipLabel() const;
  // Each given value replaces the old one; remoteId cannot be cleared through it.
  SavedLocation copyWith(std::optional<std::string> name = std::nullopt, std::optional<bool> primary = std::nullopt,
                         std::optional<int> alertRadiusMi = std::nullopt,
                         std::optional<std::int64_t> remoteId = std::nullopt) const;
  static SavedLocation device(HvLatLng point, int alertRadiusMi = kDefaultRadiusMi);

  // Every key always present, in a fixed order ("state" and "remote_id" null when absent).
  nlohmann::ordered_json toJson() const;
  // Absent keys and nulls take their defaults; a present value of another type throws
  // HvFormatError.
  static SavedLocation parse(const nlohmann::json& object);

  friend bool operator==(const SavedLocation&, const SavedLocation&) = default;
};

// Unicode lower case, for comparing names.
std::string lowerCase(std::string_view text);
// The first `count` characters; never splits a UTF-8 sequence. Invalid UTF-8 is cut at its first
// bad byte.
std::string firstCharacters(std::string_view text, std::size_t count);
std::size_t characterCount(std::string_view text);

// The texts a place may be saved under, in order of preference: name, chip label, display name,
// each non-empty, at most 80 characters and not repeating an earlier one; else the first 80
// characters of the name.
std::vector<std::string> labelCandidates(const SavedLocation& place);
// The first candidate no other place of the list (another id) answers to, compared in lower case.
std::optional<std::string> labelFor(const SavedLocation& place, const std::vector<SavedLocation>& list);
// Why the place cannot be added: it already answers to a name on the list.
std::string duplicateReason(const SavedLocation& place, const std::vector<SavedLocation>& list);

// The stored list: object elements read as places. An element that cannot be read is left out
// and counted in `dropped`; elements that are not objects are skipped silently.
std::vector<SavedLocation> readPlaceList(const nlohmann::json& array, int* dropped = nullptr);
std::string writePlaceList(const std::vector<SavedLocation>& places);

}  // namespace hv
