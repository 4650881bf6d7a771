/*
 * Keeps the menu bar's state in memory and mirrors it to one preference key. load replaces the
 * defaults with what was stored; after that place, remove, reset and setDarkMap each change the
 * state, save it whole and then notify, so a listener that reads the store sees the new state
 * unless the write was refused. A refused write is logged and the change stays in memory.
 */
#include "app/data/map_menu/map_menu.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/data/settings/shared_preferences.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

// Entries of an older bar that this one no longer offers.
bool dropped(std::string_view key) { return key == "storm-center" || key == "notifications" || key == "settings"; }

}  // namespace

const std::vector<std::string>& HvMapMenu::defaultOrder() {
  static const std::vector<std::string> order{"polygons", "radar",      "places", "lightning", "lsr",    "storms",
                                              "conditions", "forecast", "report", "chase",     "follow", "layers"};
  return order;
}

HvMapMenu::HvMapMenu(tk::PreferenceStore* prefs) : prefs_(prefs), order_(defaultOrder()) {}

tk::PreferenceStore& HvMapMenu::store() const { return prefs_ ? *prefs_ : hvSharedPreferences(); }

bool HvMapMenu::contains(const std::string& key) const {
  return std::find(order_.begin(), order_.end(), key) != order_.end();
}

// Parts are applied in sequence: order, then removedAt, then the rest. With nothing stored the
// state stays as it was and nobody is notified.
void HvMapMenu::load() {
  const auto text = store().getString(kKey);
  if (!text) return;
  // What was applied before a failure stays; listeners hear nothing then.
  auto fail = [](const std::string& why) { tk::log::debug("map menu not read: {}", why); };
  // With exceptions off, broken text comes back as a discarded value, tested next.
  const auto doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded()) return fail("not JSON");
  if (!doc.is_object()) return fail("not an object");
  if (auto it = doc.find("order"); it != doc.end()) {
    if (!it->is_array()) return fail("order is not a list");
    std::vector<std::string> order;
    for (const auto& item : *it) {
      if (item.is_string() && !dropped(item.get<std::string>())) order.push_back(item.get<std::string>());
    }
    // Pinned entries cannot be removed, so a stored order without them gets them at its end:
    // radar, settings becomes radar, layers, follow.
    for (const char* pinned : {"layers", "follow"}) {
      if (std::find(order.begin(), order.end(), pinned) == order.end()) order.emplace_back(pinned);
    }
    order_ = std::move(order);
  }
  // Collected apart and swapped in whole, so an absent removedAt clears the old positions.
  std::map<std::string, int> removed;
  if (auto it = doc.find("removedAt"); it != doc.end()) {
    if (!it->is_object()) return fail("removedAt is not an object");
    for (const auto& [key, value] : it->items()) {
      if (value.is_number_integer() && !dropped(key)) removed[key] = value.get<int>();
    }
  }
  removedAt_ = std::move(removed);
  auto name = [&doc](const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // An absent or unknown name falls back to the default, while darkMap below keeps its current
  // value.
  position_ = enumByName<HvMenuPosition>(name("position")).value_or(HvMenuPosition::bottom);
  drawerSide_ = enumByName<HvMenuDrawerSide>(name("drawerSide")).value_or(HvMenuDrawerSide::left);
  if (auto it = doc.find("darkMap"); it != doc.end() && it->is_boolean()) darkMap_ = it->get<bool>();
  notify();
}

void HvMapMenu::save() {
  nlohmann::ordered_json doc;
  doc["order"] = order_;
  // Set as an object up front: with no removed entries it would otherwise be written as null,
  // which load rejects.
  doc["removedAt"] = nlohmann::ordered_json::object();
  for (const auto& [key, index] : removedAt_) doc["removedAt"][key] = index;
  doc["position"] = std::string(enumName(position_));
  doc["drawerSide"] = std::string(enumName(drawerSide_));
  doc["darkMap"] = darkMap_;
  if (!store().setString(kKey, doc.dump())) tk::log::debug("map menu not saved: the store refused the write");
}

void HvMapMenu::notify() {
  // dispose silences listeners only; changes made afterwards are still saved.
  if (!disposed_) notifier_.notify();
}

void HvMapMenu::place(const std::string& key, int index) {
  // Taken out before the clamp, so index counts positions among the other entries. With a, b, c,
  // placing a at 2 gives b, c, a; any larger index also appends.
  std::erase(order_, key);
  const int at = std::clamp(index, 0, static_cast<int>(order_.size()));
  order_.insert(order_.begin() + at, key);
  removedAt_.erase(key);
  save();
  notify();
}

bool HvMapMenu::remove(const std::string& key) {
  if (isPinned(key)) return false;
  auto it = std::find(order_.begin(), order_.end(), key);
  if (it == order_.end()) return false;
  // The position is noted before erase, which invalidates the iterator.
  removedAt_[key] = static_cast<int>(it - order_.begin());
  order_.erase(it);
  save();
  notify();
  return true;
}

void HvMapMenu::nudge(const std::string& key, int delta) {
  auto it = std::find(order_.begin(), order_.end(), key);
  // As place counts without the key, position plus delta moves it by exactly delta: b in a, b, c
  // with +1 goes to 2, giving a, c, b. Past either end it stops there.
  if (it != order_.end()) place(key, static_cast<int>(it - order_.begin()) + delta);
}

// Position, drawer side and dark map are left as they are.
void HvMapMenu::reset() {
  removedAt_.clear();
  order_ = defaultOrder();
  save();
  notify();
}

void HvMapMenu::setDarkMap(bool value) {
  if (value == darkMap_) return;
  darkMap_ = value;
  save();
  notify();
}

}  // namespace hv
