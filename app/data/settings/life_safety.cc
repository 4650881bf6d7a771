/*
 * Keeps the process-wide set of alerts that count as life-safety and answers whether an event, a
 * code or an alert type belongs to it. The current set is a constant object behind one shared
 * slot; adopting, restoring or resetting builds a new object and swaps the pointer, so a caller
 * still holding the old one keeps a consistent set. JSON becomes either a complete set or none,
 * and none leaves the slot as it was.
 */
#include "app/data/settings/life_safety.h"

#include <algorithm>

#include "app/data/settings/shared_preferences.h"
#include "app/models/ascii_text.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

// A function-local static is built on first use, so the slot holds the built-in set before
// anything is restored and is never null.
std::shared_ptr<const HvLifeSafety>& currentSlot() {
  static std::shared_ptr<const HvLifeSafety> slot =
      std::make_shared<const HvLifeSafety>(HvLifeSafety::builtIn());
  return slot;
}

// A list's text entries, trimmed, without empty ones; anything else gives an empty list.
std::vector<std::string> textList(const nlohmann::json* value) {
  std::vector<std::string> out;
  if (!value || !value->is_array()) return out;
  for (const auto& e : *value) {
    if (!e.is_string()) continue;
    auto t = asciiTrim(e.get_ref<const std::string&>());
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// The pointer refers into the given object and is valid only while that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::optional<std::string> nonBlankText(const nlohmann::json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  auto t = asciiTrim(value->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The set is wrapped under "life_safety" because that is the full form fromJson looks for when
// restore reads the text back.
void save(const HvLifeSafety& set, tk::PreferenceStore& store) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["life_safety"] = set.toJson();
  if (!store.setString(std::string(HvLifeSafety::kStoreKey), doc.dump())) {
    tk::log::debug("Life-safety set not kept: {}", "the preference store refused the write");
  }
}

}  // namespace

HvLifeSafety HvLifeSafety::builtIn() {
  return HvLifeSafety{
      .phenomena = {"TO", "SV", "FF", "EW", "HU", "SS", "TS", "SQ", "DS"},
      .significance = std::string(1, 'W'),
      .emergencies = true,
      .events = {"Tornado Warning", "Severe Thunderstorm Warning", "Flash Flood Warning", "Extreme Wind Warning",
                 "Hurricane Warning", "Storm Surge Warning", "Tsunami Warning", "Snow Squall Warning",
                 "Dust Storm Warning"},
      .reason = std::string(kDefaultReason),
  };
}

std::shared_ptr<const HvLifeSafety> HvLifeSafety::current() { return currentSlot(); }

// Only memory changes: the stored set remains, and a later restore brings it back.
void HvLifeSafety::resetToBuiltIn() { currentSlot() = std::make_shared<const HvLifeSafety>(builtIn()); }

bool HvLifeSafety::covers(std::optional<std::string_view> event,
                          std::optional<std::string_view> phenomena_,
                          std::optional<std::string_view> significance_) const {
  const std::string code = phenomena_ ? asciiUpper(asciiTrim(*phenomena_)) : std::string();
  const std::string sig = significance_ ? asciiUpper(asciiTrim(*significance_)) : std::string();
  const std::string ev = asciiLower(event ? asciiTrim(*event) : std::string_view());
  // An emergency counts whatever its code or significance, so this comes before the code can rule
  // the alert out.
  if (emergencies && ev.find("emergency") != std::string::npos) return true;
  // A known code outranks the event name. With the built-in set, "TO" with "W" is covered and "TO"
  // with "A" is not; "TO" without a significance is left to the event name, as is an alert without
  // a code. A code outside the set is refused even if its event name is listed.
  if (!code.empty()) {
    if (!phenomena.contains(code)) return false;
    if (!sig.empty()) return sig == significance;
  }
  return std::any_of(events.begin(), events.end(),
                     [&](const std::string& e) { return asciiLower(e) == ev; });
}

bool HvLifeSafety::coversCode(std::string_view code) const {
  return phenomena.contains(asciiUpper(code));
}

// One covered code is enough to lock the whole type, but only in the life-threatening group.
bool HvLifeSafety::locksType(const HvAlertType& type) const {
  if (type.group != HvAlertGroup::lifeThreatening) return false;
  return std::any_of(type.codes.begin(), type.codes.end(),
                     [&](std::string_view c) { return coversCode(c); });
}

std::vector<std::string> HvLifeSafety::withoutLocked(const std::vector<std::string>& codes) const {
  std::vector<std::string> out;
  for (const auto& c : codes) {
    if (!coversCode(c)) out.push_back(c);
  }
  return out;
}

// Reads two shapes: a full "life_safety" object, or a plain "life_safety_events" list that borrows
// the rest from the current set. A full object without phenomena and events is refused outright
// and does not fall back to the list.
std::optional<HvLifeSafety> HvLifeSafety::fromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  HvLifeSafety s;
  const nlohmann::json* full = member(value, "life_safety");
  if (full && full->is_object()) {
    for (auto& p : textList(member(*full, "phenomena"))) s.phenomena.insert(asciiUpper(p));
    s.events = textList(member(*full, "events"));
    if (s.phenomena.empty() && s.events.empty()) return std::nullopt;
    s.significance = asciiUpper(nonBlankText(member(*full, "significance")).value_or("W"));
    const nlohmann::json* em = member(*full, "emergencies");
    // Emergencies stay on unless the field is a real boolean false; a missing field or the text
    // "false" leaves them on.
    s.emergencies = !(em && em->is_boolean() && !em->get<bool>());
    s.reason = nonBlankText(member(*full, "reason")).value_or(std::string(kDefaultReason));
    return s;
  }
  s.events = textList(member(value, "life_safety_events"));
  if (s.events.empty()) return std::nullopt;
  // The list carries only event names, so codes, significance and reason come from the set in
  // force, and the result depends on what was adopted before.
  auto cur = current();
  s.phenomena = cur->phenomena;
  s.significance = cur->significance;
  s.reason = cur->reason;
  s.emergencies = std::any_of(s.events.begin(), s.events.end(), [](const std::string& e) {
    return e.find("Emergency") != std::string::npos;
  });
  return s;
}

nlohmann::ordered_json HvLifeSafety::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["phenomena"] = std::vector<std::string>(phenomena.begin(), phenomena.end());  // sorted
  j["significance"] = significance;
  j["emergencies"] = emergencies;
  j["events"] = events;
  j["reason"] = reason;
  return j;
}

void HvLifeSafety::adoptJson(const nlohmann::json& map, tk::PreferenceStore* store) {
  auto set = fromJson(map);
  if (!set) return;
  // The new set takes effect before it is saved, so a refused write costs only its survival past
  // this process.
  currentSlot() = std::make_shared<const HvLifeSafety>(*set);
  save(*set, store ? *store : hvSharedPreferences());
}

void HvLifeSafety::restore(const tk::PreferenceStore& store) {
  auto text = store.getString(std::string(kStoreKey));
  if (!text) return;
  // With exceptions off, malformed text gives a discarded value, and the current set stays in
  // force.
  auto doc = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return;
  if (auto set = fromJson(doc)) currentSlot() = std::make_shared<const HvLifeSafety>(*set);
}

}  // namespace hv
