/*
 * Converts saved places to and from their stored JSON and picks a text for a place that no other
 * entry in a list already uses. parse and toJson handle one place, and readPlaceList and
 * writePlaceList wrap them for the whole array. Label choice starts in chipLabel, gathers options
 * in labelCandidates and ends in labelFor, which compares lower-cased names. duplicateReason
 * rebuilds the same candidates to name the entry they clash with. No state is kept between calls.
 */
#include "app/models/places/saved_location.h"

#include <glib.h>

#include <algorithm>

#include "app/models/json_read.h"

namespace hv {

namespace {
constexpr std::size_t kMaxLabel = 80;
}

// The test for the state is a case-sensitive substring search: "Salem" with state "OR" becomes
// "Salem, OR", while a name that already reads "Salem, OR" is returned unchanged.
std::string SavedLocation::chipLabel() const {
  if (!state || state->empty() || name.find(*state) != std::string::npos) return name;
  return name + ", " + *state;
}

SavedLocation SavedLocation::copyWith(std::optional<std::string> newName, std::optional<bool> newPrimary,
                                      std::optional<int> newRadius, std::optional<std::int64_t> newRemoteId) const {
  SavedLocation c = *this;
  if (newName) c.name = std::move(*newName);
  if (newPrimary) c.primary = *newPrimary;
  if (newRadius) c.alertRadiusMi = *newRadius;
  if (newRemoteId) c.remoteId = *newRemoteId;
  return c;
}

SavedLocation SavedLocation::device(HvLatLng point, int alertRadiusMi) {
  SavedLocation d;
  d.id = deviceId;
  d.name = "My location";
  d.displayName = "The position this device is reporting";
  d.point = point;
  d.kind = "device";
  d.alertRadiusMi = alertRadiusMi;
  return d;
}

nlohmann::ordered_json SavedLocation::toJson() const {
  nlohmann::ordered_json j;
  j["id"] = id;
  j["name"] = name;
  j["display_name"] = displayName;
  j["lat"] = point.latitude;
  j["lon"] = point.longitude;
  j["kind"] = kind;
  // A default-constructed ordered_json is null, so the key is still written when there is no
  // state.
  j["state"] = state ? nlohmann::ordered_json(*state) : nlohmann::ordered_json();
  j["primary"] = primary;
  j["alert_radius_mi"] = alertRadiusMi;
  j["remote_id"] = remoteId ? nlohmann::ordered_json(*remoteId) : nlohmann::ordered_json();
  return j;
}

SavedLocation SavedLocation::parse(const nlohmann::json& o) {
  using namespace jsonread;
  if (!o.is_object()) throw HvFormatError("a place is not an object");
  SavedLocation p;
  p.id = integer(o, "id").value_or(-1);
  p.name = text(o, "name").value_or("");
  // Falls back to the name read just above, so the name has to be read first.
  p.displayName = text(o, "display_name").value_or(p.name);
  p.point = {number(o, "lat").value_or(0), number(o, "lon").value_or(0)};
  p.kind = text(o, "kind").value_or("city");
  p.state = text(o, "state");
  p.primary = flag(o, "primary").value_or(false);
  // The stored number may be wider than an int. Clamping it first keeps the cast from changing its
  // value: 3000000000 becomes 1000000.
  const auto radius = integer(o, "alert_radius_mi").value_or(kDefaultRadiusMi);
  p.alertRadiusMi = static_cast<int>(std::clamp<std::int64_t>(radius, -1000000, 1000000));
  p.remoteId = integer(o, "remote_id");
  return p;
}

std::string lowerCase(std::string_view text) {
  // g_utf8_strdown needs valid UTF-8. Other input is folded byte by byte, which changes only A to
  // Z and leaves the remaining bytes as they are.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
    return out;
  }
  gchar* lower = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(lower);
  // GLib hands over ownership of the returned buffer, so it is copied and then released here.
  g_free(lower);
  return out;
}

std::string firstCharacters(std::string_view text, std::size_t count) {
  const char* end = nullptr;
  // The result is ignored because only `end` matters: it points at the first bad byte, or at the
  // end of the text when all of it is valid.
  g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &end);
  const std::string_view valid(text.data(), static_cast<std::size_t>(end - text.data()));
  const char* p = valid.data();
  const char* stop = valid.data() + valid.size();
  for (std::size_t n = 0; n < count && p < stop; ++n) p = g_utf8_next_char(p);
  return std::string(valid.data(), static_cast<std::size_t>(p - valid.data()));
}

std::size_t characterCount(std::string_view text) {
  return static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())));
}

std::vector<std::string> labelCandidates(const SavedLocation& place) {
  std::vector<std::string> kept;
  for (const std::string& c : {place.name, place.chipLabel(), place.displayName}) {
    if (c.empty() || characterCount(c) > kMaxLabel) continue;
    // The comparison is exact, so candidates that differ only in case both stay. Without a state
    // the chip label equals the name and is dropped here.
    if (std::find(kept.begin(), kept.end(), c) != kept.end()) continue;
    kept.push_back(c);
  }
  // Guarantees at least one entry, though it is an empty string when the name is empty.
  if (kept.empty()) kept.push_back(firstCharacters(place.name, kMaxLabel));
  return kept;
}

std::optional<std::string> labelFor(const SavedLocation& place, const std::vector<SavedLocation>& list) {
  for (const auto& candidate : labelCandidates(place)) {
    const auto lower = lowerCase(candidate);
    const bool taken = std::any_of(list.begin(), list.end(), [&](const SavedLocation& other) {
      // Skipping the place's own id lets an entry already on the list keep its name.
      return other.id != place.id && lowerCase(other.name) == lower;
    });
    if (!taken) return candidate;
  }
  return std::nullopt;
}

std::string duplicateReason(const SavedLocation& place, const std::vector<SavedLocation>& list) {
  std::vector<std::string> lowered;
  for (const auto& c : labelCandidates(place)) lowered.push_back(lowerCase(c));
  // Stays in the message if no entry on the list matches a candidate.
  std::string name = place.name;
  for (const auto& other : list) {
    if (std::find(lowered.begin(), lowered.end(), lowerCase(other.name)) != lowered.end()) {
      name = other.name;
      break;
    }
  }
  return "You already watch " + name + ", which is this same place under a name it already answers to.";
}

std::vector<SavedLocation> readPlaceList(const nlohmann::json& array, int* dropped) {
  std::vector<SavedLocation> out;
  // Reset before the array check, so input that is not an array reports zero dropped.
  if (dropped) *dropped = 0;
  if (!array.is_array()) return out;
  for (const auto& element : array) {
    if (!element.is_object()) continue;
    auto place = jsonread::readable<SavedLocation>([&] { return SavedLocation::parse(element); });
    if (place) {
      out.push_back(std::move(*place));
    } else if (dropped) {
      ++*dropped;
    }
  }
  return out;
}

std::string writePlaceList(const std::vector<SavedLocation>& places) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const auto& p : places) array.push_back(p.toJson());
  // dump throws on strings that are not valid UTF-8, so the places must hold valid text by now.
  return array.dump();
}

}  // namespace hv
