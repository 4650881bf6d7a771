/*
 * Reads saved places and their notification settings from a server answer. The page parser passes
 * each object in the list to the place parser, which hands the sky and outlook parts to their own
 * parsers. An error thrown at any depth reaches the outer fromJson, which gives none for the whole
 * value. Several fields stay optional so that "not sent" can be told from a sent value.
 */
#include "app/models/places/remote_place.h"

#include <algorithm>
#include <limits>

#include "app/models/ascii_text.h"
#include "app/models/json_read.h"

namespace hv {

namespace {

using nlohmann::json;
using namespace jsonread;

// The pointer refers into obj and is valid only while obj lives unchanged. A key holding JSON null
// gives a non-null pointer; only an absent key gives nullptr.
const json* member(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

int clampInt(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

// Unlike the mistyped members read through jsonread, a wrong type or an unknown word here gives
// none and does not throw.
std::optional<std::string> HvStormMode::read(const json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  const auto& t = value->get_ref<const std::string&>();
  if (t == "off" || t == "alert" || t == "silent") return t;
  return std::nullopt;
}

HvRemotePlace HvRemotePlace::parse(const json& object) {
  if (!object.is_object()) throw HvFormatError("a place is not an object");
  HvRemotePlace p;
  p.id = integer(object, "id").value_or(-1);
  p.label = text(object, "label").value_or("");
  p.point = {number(object, "lat").value_or(0), number(object, "lon").value_or(0)};
  p.displayName = text(object, "display_name");
  if (const json* muted = member(object, "muted_phenomena"); muted && muted->is_array()) {
    for (const auto& e : *muted) {
      if (!e.is_string()) continue;
      std::string code = asciiUpper(e.get_ref<const std::string&>());
      // Compared after asciiUpper, so spellings that differ only in case are kept once, in order
      // of first appearance.
      if (std::find(p.mutedPhenomena.begin(), p.mutedPhenomena.end(), code) == p.mutedPhenomena.end()) {
        p.mutedPhenomena.push_back(std::move(code));
      }
    }
  }
  p.smsEnabled = flag(object, "sms_enabled");
  if (const json* sig = member(object, "sms_significances"); sig && sig->is_array()) {
    // Created before the loop so that an empty list stays distinct from an absent one.
    p.smsSignificances.emplace();
    for (const auto& e : *sig) {
      if (e.is_string()) p.smsSignificances->push_back(e.get<std::string>());
    }
  }
  // A key that is present but not an object, null included, still sets the field, with the default
  // settings.
  if (const json* sky = member(object, "sky")) p.sky = HvSkyPrefs::parse(*sky);
  if (const json* outlook = member(object, "outlook")) p.outlook = HvOutlookPrefs::parse(*outlook);
  p.tropical = HvStormMode::read(member(object, "tropical"));
  p.winterImpacts = HvStormMode::read(member(object, "winter_impacts"));
  // Records that the key was sent at all, even with null, which the optional radius alone could
  // not show.
  p.hasLightningRadius = object.contains("lightning_radius_km");
  if (auto km = integer(object, "lightning_radius_km")) p.lightningRadiusKm = clampInt(*km);
  return p;
}

std::optional<HvRemotePlace> HvRemotePlace::fromJson(const json& object) noexcept {
  return readable<HvRemotePlace>([&] { return parse(object); });
}

// The radius argument is doubly optional: absent keeps the current radius, while a present but
// empty inner value clears it. The other arguments can only replace a value, not clear it.
HvRemotePlace HvRemotePlace::copyWith(std::optional<HvSkyPrefs> sky_, std::optional<HvOutlookPrefs> outlook_,
                                      std::optional<std::string> tropical_, std::optional<std::string> winter_,
                                      std::optional<std::optional<int>> radius_) const {
  HvRemotePlace p = *this;
  if (sky_) p.sky = std::move(*sky_);
  if (outlook_) p.outlook = std::move(*outlook_);
  if (tropical_) p.tropical = std::move(*tropical_);
  if (winter_) p.winterImpacts = std::move(*winter_);
  if (radius_) p.lightningRadiusKm = *radius_;
  return p;
}

// A missing or non-array list gives an empty page. Entries that are not objects are skipped, but
// one place that throws rejects the whole page.
HvPlacesPage HvPlacesPage::parse(const json& answer) {
  HvPlacesPage page;
  if (!answer.is_object()) throw HvFormatError("the places answer is not an object");
  if (const json* places = member(answer, "places"); places && places->is_array()) {
    for (const auto& e : *places) {
      if (e.is_object()) page.places.push_back(HvRemotePlace::parse(e));
    }
  }
  return page;
}

std::optional<HvPlacesPage> HvPlacesPage::fromJson(const json& answer) noexcept {
  return readable<HvPlacesPage>([&] { return parse(answer); });
}

}  // namespace hv
