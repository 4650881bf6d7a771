// The rules that turn the settings into decisions about one alert: announced or not, tone or not.
// Life-safety alerts are always announced and never hushed; quiet times and silent mode only
// keep the tone silent.
#include <algorithm>

#include "app/data/settings/settings.h"
#include "app/models/ascii_text.h"
#include "app/data/settings/life_safety.h"

namespace hv {

namespace {

// Asks for the current set at each call, so a newly adopted set applies from the next alert on.
bool coveredByLifeSafety(const HvAlertFacts& a) {
  return HvLifeSafety::current()->covers(a.event, a.phenomena, a.significance);
}

// The codes keep the case of the type table, so they must be upper-cased before a lookup in the
// stored mutes.
std::vector<std::string> mutableCodes(const HvAlertType& type) {
  return HvLifeSafety::current()->withoutLocked(std::vector<std::string>(type.codes.begin(), type.codes.end()));
}

bool holds(const HvCodeSet& set, const std::string& code) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

}  // namespace

bool HvSettings::typeLocked(const HvAlertType& type) const { return HvLifeSafety::current()->locksType(type); }

HvTypePref HvSettings::prefFor(std::string_view key) const {
  const HvTypePref* stored = typePrefs_.find(std::string(key));
  // An unknown key gets the defaults of the first type in the table, so callers always receive a
  // usable value.
  HvTypePref pref = stored ? *stored : HvTypePref::defaultsFor(hvAlertTypes().front());
  const HvAlertType* type = hvAlertTypeByKey(key);
  // Only the returned copy is switched on. The stored choice stays off and counts again if the
  // type is no longer locked.
  if (type && !pref.on && typeLocked(*type)) pref.on = true;
  return pref;
}

std::vector<const HvAlertType*> HvSettings::enabledTypes() const {
  std::vector<const HvAlertType*> out;
  for (const auto& type : hvAlertTypes()) {
    if (prefFor(type.key).on) out.push_back(&type);
  }
  return out;
}

bool HvSettings::typeMutedAt(HvPlaceId id, const HvAlertType& type) const {
  if (typeLocked(type)) return false;
  const auto codes = mutableCodes(type);
  // all_of() is true for an empty list, so without this check a type with nothing to mute would
  // read as muted.
  if (codes.empty()) return false;
  const HvCodeSet& muted = mutedAt(id);
  // Every mutable code has to be muted: with A muted and B not, the type reads as not muted.
  return std::all_of(codes.begin(), codes.end(), [&](const std::string& c) { return holds(muted, asciiUpper(c)); });
}

HvCodeSet HvSettings::sendableMutesAt(HvPlaceId id) const {
  return HvLifeSafety::current()->withoutLocked(mutedAt(id));
}

bool HvSettings::hushed() const {
  if (silentMode_) return true;
  if (!quietTimesOn_) return false;
  const HvTimeZone zone = zone_ ? *zone_ : HvTimeZone::local();
  return quietTimes_.contains(zone.timeOfDay(clock_.now()));
}

bool HvSettings::hushes(const HvAlertFacts& alert) const {
  return hushed() && !coveredByLifeSafety(alert);
}

bool HvSettings::shouldAnnounce(const HvAlertFacts& alert, std::optional<HvPlaceId> place) const {
  // Must stay first, since each later step can answer false on account of a mode, mute or type
  // switch.
  if (coveredByLifeSafety(alert)) return true;
  const HvLocationMode mode = modeFor(place);
  if (mode == HvLocationMode::off) return false;
  if (place && alert.phenomena && !alert.phenomena->empty() && holds(mutedAt(*place), asciiUpper(*alert.phenomena))) {
    return false;
  }
  // An alert that matches no type skips the type checks, and in advance mode its level counts as
  // both.
  const HvAlertType* type = hvTypeFor(alert.phenomena, alert.event);
  std::optional<HvTypePref> pref;
  if (type) pref = prefFor(type->key);
  if (pref && !pref->on) return false;
  // Advance-only types (lightning proximity, special statements) wait for advance mode.
  if (type && type->key != "approach" && type->group == HvAlertGroup::advanceOnly && mode != HvLocationMode::advance) {
    return false;
  }
  // Basic mode announces warnings only, whatever the type's level.
  HvAlertLevel level = HvAlertLevel::warning;
  if (mode == HvLocationMode::advance) level = pref ? pref->level : HvAlertLevel::both;
  // Only a watch can be held back here: in basic mode always, in advance mode when its type's
  // level is not both.
  return !(alert.isWatch() && level != HvAlertLevel::both);
}

// Place modes and mutes play no part in the tone; shouldAnnounce() judges those.
bool HvSettings::shouldSound(const HvAlertFacts& alert) const {
  if (hushes(alert)) return false;
  if (audibleLevel_ == HvAudibleLevel::off) return false;
  const HvAlertType* type = hvTypeFor(alert.phenomena, alert.event);
  if (!type) return false;
  const HvTypePref pref = prefFor(type->key);
  if (!pref.on || !pref.sound) return false;
  // A warning sounds at any audible level but off, a watch only at watchesToo, and other alerts
  // stay silent.
  if (alert.isWarning()) return true;
  return alert.isWatch() && audibleLevel_ == HvAudibleLevel::watchesToo;
}

}  // namespace hv
