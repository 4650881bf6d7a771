/*
 * Keeps the user's settings in memory, reads them from one JSON document and writes the whole
 * document back after a change. load() parses the stored text and apply() copies it into the
 * members field by field, with a fallback for a missing or mistyped value. Most setters compare
 * first and answer true without writing when nothing changes; otherwise they alter the member and
 * call commit(), which publishes the static display values, notifies listeners and stores
 * encode(). A key used in encode() must match the one in apply(), or that setting is lost at the
 * next start.
 */
#include "app/data/settings/settings.h"

#include <algorithm>
#include <cmath>

#include "app/data/settings/shared_preferences.h"
#include "app/models/ascii_text.h"
#include "app/data/settings/life_safety.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

using Json = nlohmann::ordered_json;

// The pointer leads into doc, so it is good only while doc lives unchanged. Null means a missing
// key; a JSON null gives a real pointer, which the type checks in text() and flag() turn down.
const Json* member(const Json& doc, const char* key) {
  auto it = doc.find(key);
  return it == doc.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json* v) {
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<bool> flag(const Json* v) {
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

// A named value from a text; anything else keeps the member as it is.
template <class E>
void readName(const Json& doc, const char* key, E& into) {
  // An unknown name leaves the member at its current value, so one odd entry does not spoil the
  // rest of the load.
  if (auto t = text(member(doc, key))) {
    if (auto v = enumByName<E>(*t)) into = *v;
  }
}

template <class E>
std::string nameOf(E v) {
  return std::string(enumName(v));
}

// The comparison is exact, so callers upper-case the code first; otherwise "to" and "TO" would
// both be kept.
void addCode(HvCodeSet& set, std::string code) {
  if (std::find(set.begin(), set.end(), code) == set.end()) set.push_back(std::move(code));
}

// Order does not count: {A, B} equals {B, A}. Looking in one direction is enough because the sizes
// match and a code set holds no repeats.
bool sameCodes(const HvCodeSet& a, const HvCodeSet& b) {
  return a.size() == b.size() &&
         std::all_of(a.begin(), a.end(), [&](const std::string& c) { return std::find(b.begin(), b.end(), c) != b.end(); });
}

}  // namespace

HvSettings::HvSettings(tk::PreferenceStore* prefs, tk::Clock& clock) : prefs_(prefs), clock_(clock) {
  // Every known type gets an entry here, and setType() relies on that: it ignores a key without
  // one.
  for (const auto& type : hvAlertTypes()) typePrefs_.set(std::string(type.key), HvTypePref::defaultsFor(type));
}

tk::PreferenceStore& HvSettings::store() {
  // The shared store is looked up once and then kept, so one installed after this first use does
  // not reach this instance.
  if (!prefs_) prefs_ = &hvSharedPreferences();
  return *prefs_;
}

void HvSettings::load() {
  if (auto stored = store().getString(std::string(kStoreKey))) {
    // With exceptions off, malformed text gives a discarded value that is no object, so it takes
    // the same path as valid JSON of another kind, such as a list.
    Json doc = Json::parse(*stored, nullptr, /*allow_exceptions=*/false);
    if (doc.is_object()) {
      apply(doc);
    } else {
      tk::log::warning("Settings document unreadable; defaults kept");
      unreadable_ = *stored;
    }
  }
  // Runs even when nothing was stored, so the static values and the GPU sink receive the defaults.
  publish();
  notifier_.notify();
}

// Fallbacks differ by field: silent mode, location sharing and the quiet-times switch become false
// when absent or mistyped, while the clock style, classic look and named values keep what the
// member held.
void HvSettings::apply(const Json& doc) {
  if (const Json* types = member(doc, "types"); types && types->is_object()) {
    // Goes through the known types, not the stored keys, so an entry for an unknown type is
    // ignored and is gone after the next write.
    for (const auto& type : hvAlertTypes()) {
      const Json* m = member(*types, std::string(type.key).c_str());
      if (m && m->is_object()) typePrefs_.set(std::string(type.key), HvTypePref::fromJson(*m, type));
    }
  }
  if (const Json* modes = member(doc, "modes")) {
    for (auto& [id, mode] : readPlaceModes(*modes)) placeModes_.set(id, mode);
  }
  if (const Json* mutes = member(doc, "place_mutes"); mutes && mutes->is_object()) {
    for (auto it = mutes->begin(); it != mutes->end(); ++it) {
      auto id = parsePlaceId(it.key());
      if (!id || !it->is_array()) continue;
      HvCodeSet set;
      for (const auto& e : *it) {
        if (e.is_string()) addCode(set, asciiUpper(e.get_ref<const std::string&>()));
      }
      // A place with no codes gets no entry; storeMutes() keeps the same rule by erasing.
      if (!set.empty()) placeMutes_.set(*id, std::move(set));
    }
  }
  readName(doc, "default_mode", defaultMode_);
  if (const Json* quiet = member(doc, "quiet_times"); quiet && quiet->is_object()) {
    quietTimesOn_ = flag(member(*quiet, "on")).value_or(false);
    // The window is read apart from the switch, so an unusable window keeps the current hours
    // while the switch still applies.
    if (auto window = HvQuietTimes::fromJson(*quiet)) quietTimes_ = *window;
  }
  silentMode_ = flag(member(doc, "silent_mode")).value_or(false);
  readName(doc, "audible", audibleLevel_);
  readName(doc, "units", units_);
  clock24_ = flag(member(doc, "clock_24")).value_or(clock24_);
  readName(doc, "theme", themeChoice_);
  readName(doc, "palette", palette_);
  readName(doc, "contrast", contrast_);
  classicLook_ = flag(member(doc, "classic_look")).value_or(classicLook_);
  locationSharing_ = flag(member(doc, "location_sharing")).value_or(false);
  serialGpsPort_ = text(member(doc, "serial_gps_port"));
  // A document without this key has the switch derived: on when sharing is on and a port is named.
  // It must therefore follow the two lines above, which read those members.
  serialGpsEnabled_ = flag(member(doc, "serial_gps_enabled")).value_or(locationSharing_ && serialGpsPort_.has_value());
  locationNoticesSeen_.clear();
  if (const Json* seen = member(doc, "location_notices_seen"); seen && seen->is_array()) {
    for (const auto& e : *seen) {
      if (e.is_string()) locationNoticesSeen_.insert(e.get<std::string>());
    }
  }
  serialGpsBaud_ = 9600;
  if (const Json* baud = member(doc, "serial_gps_baud"); baud && baud->is_number()) {
    // Only a listed rate is taken: 4800.7 is cut to 4800 and accepted, 5000 matches nothing and
    // leaves 9600. Comparing as a double avoids casting a number too large for int.
    const double b = std::trunc(baud->get<double>());
    for (int allowed : kBauds) {
      if (b == allowed) serialGpsBaud_ = allowed;
    }
  }
  level2Gpu_ = level2GpuSettingByName(text(member(doc, "level2_gpu")).value_or(""));
}

std::string HvSettings::encode() const {
  Json types = Json::object();
  for (const auto& [key, pref] : typePrefs_) types[key] = pref.toJson();
  Json modes = Json::object();
  // JSON keys must be text, so place 42 is written as "42" and apply() turns the key back into a
  // number.
  for (const auto& [id, mode] : placeModes_) modes[std::to_string(id)] = nameOf(mode);
  Json mutes = Json::object();
  for (const auto& [id, codes] : placeMutes_) mutes[std::to_string(id)] = codes;
  Json quiet = Json::object();
  quiet["on"] = quietTimesOn_;
  quiet["start"] = quietTimes_.start;
  quiet["end"] = quietTimes_.end;

  Json doc = Json::object();
  doc["types"] = std::move(types);
  doc["modes"] = std::move(modes);
  doc["place_mutes"] = std::move(mutes);
  doc["default_mode"] = nameOf(defaultMode_);
  doc["audible"] = nameOf(audibleLevel_);
  doc["quiet_times"] = std::move(quiet);
  doc["silent_mode"] = silentMode_;
  doc["units"] = nameOf(units_);
  doc["clock_24"] = clock24_;
  doc["theme"] = nameOf(themeChoice_);
  doc["palette"] = nameOf(palette_);
  doc["contrast"] = nameOf(contrast_);
  doc["classic_look"] = classicLook_;
  doc["location_sharing"] = locationSharing_;
  doc["serial_gps_enabled"] = serialGpsEnabled_;
  doc["location_notices_seen"] = std::vector<std::string>(locationNoticesSeen_.begin(), locationNoticesSeen_.end());
  // Without a port the key is left out, which apply() reads back as no port.
  if (serialGpsPort_) doc["serial_gps_port"] = *serialGpsPort_;
  doc["serial_gps_baud"] = serialGpsBaud_;
  doc["level2_gpu"] = nameOf(level2Gpu_);
  // A port name from the system need not be UTF-8; never let that stop the write.
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Runs before listeners are notified, so a listener that formats a time already gets the new clock
// style.
void HvSettings::publish() const {
  displayUnits = units_;
  displayClock24 = clock24_;
  if (level2GpuSink) level2GpuSink(level2Gpu_);
}

// The new value is in memory and announced before the write, so a false result means only that the
// document was not stored; the change itself stands.
bool HvSettings::commit() {
  publish();
  notifier_.notify();
  auto& prefs = store();
  // Has to come before the write below, which replaces that same stored text. The copy is dropped
  // from memory only once it was stored.
  if (unreadable_) {
    // Keep what could not be read instead of silently replacing it.
    if (prefs.setString(std::string(kUnreadableKey), *unreadable_)) unreadable_.reset();
  }
  return prefs.setString(std::string(kStoreKey), encode());
}

HvLocationMode HvSettings::modeFor(std::optional<HvPlaceId> id) const {
  if (!id) return defaultMode_;
  const HvLocationMode* mode = placeModes_.find(*id);
  return mode ? *mode : defaultMode_;
}

const HvCodeSet& HvSettings::mutedAt(HvPlaceId id) const {
  // Static, so that a reference can be returned for a place without mutes. A reference to a stored
  // set lasts only until that place's mutes change.
  static const HvCodeSet empty;
  const HvCodeSet* set = placeMutes_.find(id);
  return set ? *set : empty;
}

bool HvSettings::sawLocationNotice(HvLocationNotice notice) const {
  return locationNoticesSeen_.contains(std::string(enumName(notice)));
}

HvModeSnapshot HvSettings::modeSnapshot() const { return {defaultMode_, placeModes_}; }

bool HvSettings::setMode(HvPlaceId id, HvLocationMode mode) {
  // Compares with the mode in effect, so choosing the default for a place without its own entry
  // stores nothing and the place goes on following the default.
  if (mode == modeFor(id)) return true;
  placeModes_.set(id, mode);
  return commit();
}

bool HvSettings::setDefaultMode(HvLocationMode mode) { return change(defaultMode_, mode); }
bool HvSettings::setAudibleLevel(HvAudibleLevel level) { return change(audibleLevel_, level); }
bool HvSettings::setQuietTimes(HvQuietTimes window) { return change(quietTimes_, window); }
bool HvSettings::setQuietTimesOn(bool on) { return change(quietTimesOn_, on); }
bool HvSettings::setSilentMode(bool on) { return change(silentMode_, on); }
bool HvSettings::setUnits(HvUnitSystem units) { return change(units_, units); }
bool HvSettings::setClock24(bool on) { return change(clock24_, on); }
bool HvSettings::setThemeChoice(HvThemeChoice choice) { return change(themeChoice_, choice); }
bool HvSettings::setPalette(RefreshPaletteName name) { return change(palette_, name); }
bool HvSettings::setContrast(RefreshContrast contrast) { return change(contrast_, contrast); }
bool HvSettings::setSerialGpsEnabled(bool on) { return change(serialGpsEnabled_, on); }
bool HvSettings::setLocationSharing() { return change(locationSharing_, true); }

bool HvSettings::setLevel2Gpu(Level2GpuSetting setting) {
  if (setting == level2Gpu_) return true;
  level2Gpu_ = setting;
  if (level2GpuSink) level2GpuSink(setting);
  return commit();
}

bool HvSettings::setSerialGps(int baud, std::optional<std::string> port) {
  if (port == serialGpsPort_ && baud == serialGpsBaud_) return true;
  serialGpsPort_ = std::move(port);
  serialGpsBaud_ = baud;
  return commit();
}

bool HvSettings::markLocationNoticeSeen(HvLocationNotice notice) {
  std::string name(enumName(notice));
  if (locationNoticesSeen_.contains(name)) return true;
  locationNoticesSeen_.insert(std::move(name));
  return commit();
}

bool HvSettings::setType(std::string_view key, std::optional<bool> on, std::optional<HvAlertLevel> level,
                         std::optional<bool> critical, std::optional<bool> sound) {
  HvTypePref* pref = typePrefs_.find(std::string(key));
  // An unknown key counts as nothing to write. A known one is committed without comparing old and
  // new.
  if (!pref) return true;
  // A locked type cannot be switched off; the other fields still apply.
  if (const HvAlertType* type = hvAlertTypeByKey(key); type && on == false && typeLocked(*type)) on.reset();
  *pref = pref->copyWith(on, level, critical, sound);
  return commit();
}

// Both mute setters end here and must pass upper-case codes without repeats, as sameCodes() and
// the later lookups depend on it.
bool HvSettings::storeMutes(HvPlaceId id, HvCodeSet codes) {
  if (sameCodes(codes, mutedAt(id))) return true;
  if (codes.empty()) {
    placeMutes_.erase(id);
  } else {
    placeMutes_.set(id, std::move(codes));
  }
  return commit();
}

// Replaces the place's whole list. Life-safety codes are not filtered out here; sendableMutesAt()
// leaves them out and shouldAnnounce() tests coverage before mutes.
bool HvSettings::setMutedAt(HvPlaceId id, const std::vector<std::string>& codes) {
  HvCodeSet set;
  for (const auto& c : codes) addCode(set, asciiUpper(c));
  return storeMutes(id, std::move(set));
}

bool HvSettings::setTypeMutedAt(HvPlaceId id, const HvAlertType& type, bool muted) {
  if (typeLocked(type)) return true;
  const std::vector<std::string> codes(type.codes.begin(), type.codes.end());
  std::vector<std::string> mutable_ = HvLifeSafety::current()->withoutLocked(codes);
  if (mutable_.empty()) return true;
  // A copy, so typeMutedAt() below still judges the other types by the mutes stored before this
  // change.
  HvCodeSet set = mutedAt(id);
  // A code shared with another type that stays muted stays too, or unmuting one row would leave
  // the other reading muted while half its alerts arrive.
  std::vector<const HvAlertType*> othersOn;
  if (!muted) {
    for (const HvAlertType& other : hvAlertTypes()) {
      if (other.key != type.key && typeMutedAt(id, other)) othersOn.push_back(&other);
    }
  }
  // Suppose this type has codes A and B, another has B and C, and both are muted. Unmuting this
  // one erases A and keeps B, so the other still reads as muted and this one no longer does.
  for (const auto& c : mutable_) {
    std::string up = asciiUpper(c);
    if (muted) {
      addCode(set, std::move(up));
    } else if (std::none_of(othersOn.begin(), othersOn.end(), [&](const HvAlertType* o) { return o->hasCode(up); })) {
      std::erase(set, up);
    }
  }
  return storeMutes(id, std::move(set));
}

bool HvSettings::pruneTo(const std::set<HvPlaceId>& keep) {
  const bool stale = std::any_of(placeModes_.begin(), placeModes_.end(),
                                 [&](const auto& e) { return !keep.contains(e.first); });
  if (!stale) return true;
  placeModes_.eraseIf([&](HvPlaceId id, const auto&) { return !keep.contains(id); });
  placeMutes_.eraseIf([&](HvPlaceId id, const auto&) { return !keep.contains(id); });
  return commit();
}

// The old modes are not kept here, so modeSnapshot() has to be taken before this call for
// restoreModes() to work. Places that are off stay off.
bool HvSettings::raiseBasicToAdvance() {
  bool changed = false;
  if (defaultMode_ == HvLocationMode::basic) {
    defaultMode_ = HvLocationMode::advance;
    changed = true;
  }
  for (auto& [id, mode] : placeModes_) {
    if (mode == HvLocationMode::basic) {
      mode = HvLocationMode::advance;
      changed = true;
    }
  }
  return changed ? commit() : true;
}

// Only values that are advance now are put back, since that is all the raising produces; a place
// switched to basic or off in the meantime keeps that choice.
bool HvSettings::restoreModes(const HvModeSnapshot& snapshot) {
  if (defaultMode_ == HvLocationMode::advance) defaultMode_ = snapshot.defaultMode;
  HvPlaceModes restored;
  for (const auto& [id, mode] : placeModes_) {
    if (mode != HvLocationMode::advance) {
      restored.set(id, mode);
    } else if (const HvLocationMode* before = snapshot.modes.find(id)) {
      restored.set(id, *before);
    }
  }
  placeModes_ = std::move(restored);
  return commit();
}

std::string hvClock(HvTimeOfDay t) { return hvClock(t, HvSettings::displayClock24); }

}  // namespace hv
