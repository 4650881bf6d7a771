/*
 * Decides which alerts pass by two lists: the kinds shown and the hazard keys hidden. The changing
 * methods edit these lists and end in saveAndNotify, which stores both and then tells the
 * listeners. restore fills them from the map memory instead, and leaves them alone when nothing is
 * stored.
 */
#include "app/state/alerts/alert_type_filter.h"

#include <algorithm>
#include <cctype>

#include "app/models/alerts/alert_hazards.h"

namespace hv {
namespace {

// Its order is the order of the words in summary, and its size is the measure for wide.
const std::vector<AlertKind> kAllKinds{AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement};

template <class T>
bool has(const std::vector<T>& list, const T& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

}  // namespace

AlertTypeFilter::AlertTypeFilter(MapMemory& memory) : memory_(memory), kinds_(kAllKinds) {}

bool AlertTypeFilter::matches(const HvAlert& alert) const {
  // With no kinds selected nothing matches, whatever the hazards.
  return has(kinds_, hvKindOf(alert)) && !has(hidden_, std::string(hvHazardKeyOf(alert)));
}

// Comparing sizes is enough because toggleKind, setKinds and restore let no kind in twice.
bool AlertTypeFilter::wide() const { return kinds_.size() == kAllKinds.size() && hidden_.empty(); }

bool AlertTypeFilter::onlyKind(AlertKind kind) const { return kinds_.size() == 1 && kinds_[0] == kind; }

// The difference is right as long as hidden_ holds known keys, once each.
int AlertTypeFilter::shownTypes() const {
  return static_cast<int>(hvHazardKeys().size()) - static_cast<int>(hidden_.size());
}

std::string AlertTypeFilter::summary() const {
  if (wide()) return "Every alert type";
  if (kinds_.empty()) return "No warning, watch, advisory or statement selected";
  std::vector<std::string> parts;
  // A part appears only where something is left out. With all kinds shown and 3 of 20 keys hidden,
  // the text is just "17 of 20 types".
  if (kinds_.size() < kAllKinds.size()) {
    std::string words;
    for (auto kind : kAllKinds) {
      if (!has(kinds_, kind)) continue;
      std::string word(plural(kind));
      std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
      words += (words.empty() ? "" : " and ") + word;
    }
    parts.push_back(words);
  }
  if (!hidden_.empty()) {
    parts.push_back(std::to_string(shownTypes()) + " of " + std::to_string(hvHazardKeys().size()) + " types");
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  // A text that starts with a digit passes through toupper unchanged.
  if (!out.empty()) out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
  return out;
}

// Turning off the last kind is allowed and leaves an empty list, which is saved as such.
void AlertTypeFilter::toggleKind(AlertKind kind) {
  if (has(kinds_, kind)) {
    std::erase(kinds_, kind);
  } else {
    kinds_.push_back(kind);
  }
  saveAndNotify();
}

void AlertTypeFilter::setKinds(std::vector<AlertKind> kinds) {
  kinds_.clear();
  for (auto k : kinds) {
    if (!has(kinds_, k)) kinds_.push_back(k);
  }
  saveAndNotify();
}

void AlertTypeFilter::setHazards(const std::vector<std::string>& keys, bool shown) {
  for (const auto& key : keys) {
    if (shown) {
      std::erase(hidden_, key);
    } else if (!has(hidden_, key)) {
      hidden_.push_back(key);
    }
  }
  // Outside the loop, so a whole group of keys costs one save and one notice.
  saveAndNotify();
}

void AlertTypeFilter::reset() {
  kinds_ = kAllKinds;
  hidden_.clear();
  saveAndNotify();
}

void AlertTypeFilter::restore() {
  auto stored = memory_.loadAlertTypes();
  if (disposed_ || !stored) return;
  kinds_.clear();
  for (const auto& name : stored->kinds) {
    for (auto kind : kAllKinds) {
      // The enum value is the index into the names table, here and in saveAndNotify, so the two
      // must stay in the same order.
      if (EnumNames<AlertKind>::names[static_cast<std::size_t>(kind)] == name && !has(kinds_, kind)) kinds_.push_back(kind);
    }
  }
  hidden_ = hvKnownHazards(stored->hidden);
  notifier_.notify();
}

void AlertTypeFilter::saveAndNotify() {
  std::vector<std::string> names;
  for (auto k : kinds_) names.emplace_back(EnumNames<AlertKind>::names[static_cast<std::size_t>(k)]);
  memory_.saveAlertTypes(hidden_, names);
  notifier_.notify();
}

}  // namespace hv
