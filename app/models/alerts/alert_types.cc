/*
 * A constant table of alert types drives everything here: matching an official alert to its type,
 * looking a type up by key, and filling in preferences. An alert goes through hvTypeFor, which
 * asks each row's matches in table order and stops at the first yes. A preference starts from its
 * row's defaults, is overlaid with whatever stored JSON members are usable, and is written back by
 * toJson with the same keys. The label, blurb and tint functions only map enum values to display
 * texts and colour tokens.
 */
#include "app/models/alerts/alert_types.h"

#include <algorithm>

#include "app/models/ascii_text.h"
#include "app/models/icon_glyphs.h"

namespace hv {

// The short label makes the same split: a level other than warning reads as covering watches too.
std::string_view label(HvAlertLevel level) {
  return level == HvAlertLevel::warning ? "Warnings" : "Watches + warnings";
}

std::string_view shortLabel(HvAlertLevel level) {
  return level == HvAlertLevel::warning ? "Warnings" : "Watches too";
}

std::string_view label(HvAlertGroup group) {
  switch (group) {
    case HvAlertGroup::lifeThreatening: return "Life threatening";
    case HvAlertGroup::stormTracking: return "Storm tracking";
    case HvAlertGroup::advanceOnly: return "Early signs";
    case HvAlertGroup::conditions: return "Conditions";
  }
  // Only a value outside the enumerators gets here; it yields an empty text.
  return {};
}

std::string_view blurb(HvAlertGroup group) {
  switch (group) {
    case HvAlertGroup::lifeThreatening:
      return "Delivered whenever the place is not silenced; critical types are drawn by the phone itself";
    case HvAlertGroup::stormTracking: return "Sent to places set to Basic Alerts or Advance Notification";
    case HvAlertGroup::advanceOnly: return "Only sent to places set to Advance Notification";
    case HvAlertGroup::conditions: return "Advisories and non-storm hazards";
  }
  return {};
}

HvGroupTint tint(HvAlertGroup group) {
  switch (group) {
    case HvAlertGroup::lifeThreatening: return HvGroupTint::warningInk;
    // Storm tracking and early signs share one tint on purpose of the fallthrough, so the colour
    // alone does not tell them apart.
    case HvAlertGroup::stormTracking:
    case HvAlertGroup::advanceOnly: return HvGroupTint::accent300;
    case HvAlertGroup::conditions: return HvGroupTint::neutral400;
  }
  return HvGroupTint::neutral400;
}

namespace {

using SV = std::string_view;
// Codes must be upper case and words lower case in all these lists, because matches converts the
// alert's text to that case and then compares as is.
constexpr SV kTornadoCodes[] = {"TO"};
constexpr SV kTornadoWords[] = {"tornado"};
constexpr SV kSevereCodes[] = {"SV"};
constexpr SV kSevereWords[] = {"severe thunderstorm"};
constexpr SV kFloodCodes[] = {"FF", "FA", "FL"};
constexpr SV kFloodWords[] = {"flood"};
constexpr SV kTropicalCodes[] = {"HU", "TR", "TY", "SS", "TI", "HI"};
constexpr SV kTropicalWords[] = {"hurricane", "tropical storm", "storm surge", "typhoon"};
constexpr SV kSpecialWords[] = {"special weather statement"};
// "BW" is also among the marine codes. The wind row comes first in kTypes, so hvTypeFor gives wind
// for it.
constexpr SV kWindCodes[] = {"HW", "WI", "DS", "DU", "EW", "LW", "BW"};
constexpr SV kWindWords[] = {"wind", "dust"};
constexpr SV kHeatCodes[] = {"EH", "HT", "XH", "FZ", "HZ", "FR", "EC", "WC", "XC"};
constexpr SV kHeatWords[] = {"heat", "freeze", "frost", "cold", "wind chill"};
constexpr SV kMarineCodes[] = {"MA", "SC", "SE", "SI", "SW", "RB", "GL", "HF", "SR",
                               "RP", "UP", "MF", "MS", "MH", "LO", "LS", "BW"};
constexpr SV kMarineWords[] = {"marine", "small craft", "rip current", "waterspout", "surf"};
constexpr SV kWinterCodes[] = {"WS", "WW", "IS", "SQ", "BZ", "LE", "LB", "ZR", "SN", "BS"};
constexpr SV kWinterWords[] = {"winter", "snow", "ice storm", "blizzard", "freezing rain"};
constexpr SV kFireCodes[] = {"FW"};
constexpr SV kFireWords[] = {"red flag", "fire weather"};

using G = HvAlertGroup;
using L = HvAlertLevel;
// Row order is the matching priority. The code and word spans refer to the arrays above, so those
// need static storage. Rows with both spans empty match no alert, and the special statement row,
// having words but no codes, can match only an alert without a code.
constexpr std::array<HvAlertType, 12> kTypes{{
    {"tornado", "Tornado", "Warning, PDS warning, tornado emergency", glyph::tornado, G::lifeThreatening,
     kTornadoCodes, kTornadoWords, true, L::both, true, true},
    {"severe", "Severe thunderstorm", "58 mph wind or 1\" hail", glyph::stormCell, G::lifeThreatening,
     kSevereCodes, kSevereWords, true, L::both, true, true},
    {"flood", "Flash flood", "Flash flood warning and emergency", glyph::drop, G::lifeThreatening,
     kFloodCodes, kFloodWords, true, L::warning, true, true},
    {"tropical", "Tropical", "Hurricane, tropical storm, storm surge", glyph::hurricane, G::lifeThreatening,
     kTropicalCodes, kTropicalWords, true, L::both, true, true},
    {"lightning", "Lightning proximity", "A GLM flash inside the place\u2019s alert radius", glyph::lightning,
     G::advanceOnly, {}, {}, true, L::warning, false, false},
    {"approach", "Storm approaching", "A radar-tracked cell on course for the place", glyph::target,
     G::stormTracking, {}, {}, true, L::warning, false, false},
    {"special", "Special weather statement", "Sub-severe storms, gusty wind, small hail", glyph::megaphone,
     G::advanceOnly, {}, kSpecialWords, false, L::warning, false, false},
    {"wind", "Wind and dust", "High wind, wind advisory, dust storm", glyph::wind, G::conditions,
     kWindCodes, kWindWords, true, L::warning, false, true},
    {"heat", "Heat and cold", "Excessive heat, freeze, hard freeze", glyph::thermometer, G::conditions,
     kHeatCodes, kHeatWords, true, L::both, false, true},
    {"marine", "Marine", "Small craft advisory, waterspout, rip current", glyph::anchor, G::conditions,
     kMarineCodes, kMarineWords, false, L::warning, false, true},
    {"winter", "Winter", "Winter storm, ice, snow squall", glyph::snowflake, G::conditions, kWinterCodes,
     kWinterWords, false, L::both, false, true},
    {"fire", "Fire weather", "Red flag warning, fire weather watch", glyph::fire, G::conditions,
     kFireCodes, kFireWords, false, L::both, false, true},
}};

// A template because nlohmann's json and ordered_json are different types; both fromJson overloads
// end here and so follow the same rules.
template <class Json>
HvTypePref prefFromJson(const Json& map, const HvAlertType& type) {
  HvTypePref pref = HvTypePref::defaultsFor(type);
  // Null, an array or any other non-object gives the plain defaults.
  if (!map.is_object()) return pref;
  auto boolOr = [&](const char* key, bool fallback) {
    auto it = map.find(key);
    // Only a real JSON boolean is taken: 1 or "true" falls back.
    return it != map.end() && it->is_boolean() ? it->template get<bool>() : fallback;
  };
  pref.on = boolOr("on", type.defaultOn);
  pref.critical = boolOr("critical", type.defaultCritical);
  // The fallback is the type's default, not the critical value just read. For wind, {"critical":
  // true} alone gives critical true and sound false.
  pref.sound = boolOr("sound", type.defaultCritical);
  // A string that names no level ends at the default too, just like a missing or mistyped member.
  if (auto it = map.find("level"); it != map.end() && it->is_string()) {
    pref.level = enumByName<HvAlertLevel>(it->template get_ref<const std::string&>())
                     .value_or(type.defaultLevel);
  }
  return pref;
}

}  // namespace

// Compares exactly, so the caller passes upper case, as matches does.
bool HvAlertType::hasCode(std::string_view upperCode) const {
  return std::find(codes.begin(), codes.end(), upperCode) != codes.end();
}

bool HvAlertType::matches(std::optional<std::string_view> phenomena, std::string_view event) const {
  // A non-empty code settles the matter, even against the words: an alert coded "WS" whose event
  // mentions wind is not of the wind type. An empty code counts as no code, and the event is
  // searched instead.
  if (phenomena && !phenomena->empty()) return hasCode(asciiUpper(*phenomena));
  if (words.empty()) return false;
  const std::string lower = asciiLower(event);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

const std::array<HvAlertType, 12>& hvAlertTypes() { return kTypes; }

// The key must match exactly, case included; an unknown one gives null. The pointer leads into the
// constant table, so it stays valid for the whole run and must not be deleted.
const HvAlertType* hvAlertTypeByKey(std::string_view key) {
  for (const auto& t : kTypes) {
    if (t.key == key) return &t;
  }
  return nullptr;
}

// The result depends on row order when several rows would match, and is null when none does.
const HvAlertType* hvTypeFor(std::optional<std::string_view> phenomena, std::string_view event) {
  for (const auto& t : kTypes) {
    if (t.matches(phenomena, event)) return &t;
  }
  return nullptr;
}

HvTypePref HvTypePref::defaultsFor(const HvAlertType& type) {
  // The members are filled by position: on, level, critical, sound. The last two share one
  // default.
  return {type.defaultOn, type.defaultLevel, type.defaultCritical, type.defaultCritical};
}

HvTypePref HvTypePref::fromJson(const nlohmann::json& map, const HvAlertType& type) {
  return prefFromJson(map, type);
}

HvTypePref HvTypePref::fromJson(const nlohmann::ordered_json& map, const HvAlertType& type) {
  return prefFromJson(map, type);
}

// All four members are written, even those equal to the defaults, so a later change of a type's
// defaults does not alter a stored preference. The level is stored by name rather than by number.
nlohmann::ordered_json HvTypePref::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["on"] = on;
  j["level"] = std::string(enumName(level));
  j["critical"] = critical;
  j["sound"] = sound;
  return j;
}

HvTypePref HvTypePref::copyWith(std::optional<bool> on_, std::optional<HvAlertLevel> level_,
                                std::optional<bool> critical_, std::optional<bool> sound_) const {
  // What counts is whether an argument is present, so passing false does switch a flag off, while
  // leaving it out keeps the current value.
  return {on_.value_or(on), level_.value_or(level), critical_.value_or(critical),
          sound_.value_or(sound)};
}

}  // namespace hv
