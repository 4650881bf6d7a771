/*
 * Keeps received notifications as one JSON list under a single preference key, newest first.
 * record is the full path: read the stored list, put the new entry in front, prune by age and
 * count, and write everything back. Entries that cannot be read are skipped on the way in, so they
 * are gone after the next successful record.
 */
#include "app/data/notification_history/notification_history.h"

#include <algorithm>

#include "app/models/local_time.h"
#include "toolkit/runtime/log.h"

namespace hv {

nlohmann::ordered_json HvReceivedNotification::toJson() const {
  nlohmann::ordered_json j{{"title", title}, {"body", body}, {"at", formatIso8601Utc(at)}};
  if (kind) j["kind"] = *kind;
  if (payload) j["payload"] = *payload;
  // Written only when true; fromJson reads an absent flag as false.
  if (lifeSafety) j["life_safety"] = true;
  return j;
}

std::optional<HvReceivedNotification> HvReceivedNotification::fromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
  };
  auto atText = text("at");
  auto at = atText ? parseIso8601(*atText, HvTimeZone::utc()) : std::nullopt;
  // The time is the one required field, since prune ages and sorts by it; a missing title or body
  // becomes empty text.
  if (!at) return std::nullopt;
  auto ls = j.find("life_safety");
  return HvReceivedNotification{text("title").value_or(""), text("body").value_or(""), *at, text("kind"),
                                text("payload"), ls != j.end() && ls->is_boolean() && ls->get<bool>()};
}

std::vector<HvReceivedNotification> HvNotificationHistory::read(const tk::PreferenceStore& store) {
  std::vector<HvReceivedNotification> out;
  auto stored = store.getString(kStoreKey);
  if (!stored) return out;
  auto j = nlohmann::json::parse(*stored, nullptr, false);
  // Broken JSON parses to a discarded value, which is no array either, so both cases give an empty
  // list.
  if (!j.is_array()) return out;
  for (const auto& e : j) {
    if (auto n = HvReceivedNotification::fromJson(e)) out.push_back(std::move(*n));
  }
  return out;
}

std::vector<HvReceivedNotification> HvNotificationHistory::prune(std::vector<HvReceivedNotification> list,
                                                                 tk::TimePoint now) {
  const auto cutoff = now - kKeepFor;
  // An entry exactly kKeepFor old is already dropped.
  std::erase_if(list, [&](const HvReceivedNotification& n) { return !(n.at > cutoff); });
  // Stable, so entries with equal times keep their order and the one record just put in front
  // stays ahead. Sorting comes before the cut to kMaxEntries, so the oldest fall off.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.at > b.at; });
  if (list.size() > kMaxEntries) list.resize(kMaxEntries);
  return list;
}

void HvNotificationHistory::record(tk::PreferenceStore& store, HvReceivedNotification n, tk::TimePoint now) {
  auto list = read(store);
  list.insert(list.begin(), std::move(n));
  // The new entry is pruned like the others: if its own time is too old, it is not stored.
  list = prune(std::move(list), now);
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& e : list) out.push_back(e.toJson());
  if (!store.setString(kStoreKey, out.dump())) tk::log::debug("{}{}", kNotKept, "the preference store refused the write");
}

}  // namespace hv
