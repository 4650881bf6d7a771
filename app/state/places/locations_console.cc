/*
 * Holds what the places screens have open, typed, dragged or armed, over a list that stays in the
 * shared saved places. Reads look the list up afresh, so only ids are kept here. Edits go to the
 * saved places, and their change notice returns through onPlacesChanged(), which drops a selection
 * whose place is gone before passing the notice on.
 */
#include "app/state/places/locations_console.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/models/geo.h"
#include "toolkit/runtime/task.h"

namespace hv {

LocationsConsole::LocationsConsole(SavedLocations& places, Feeds feeds, tk::Clock& clock)
    : places_(places), feeds_(std::move(feeds)), clock_(clock) {
  subscriptions_.push_back(places_.listen([this] { onPlacesChanged(); }));
  for (auto& listen : feeds_.changes) subscriptions_.push_back(listen([this] { notifier_.notify(); }));
}

std::vector<SavedLocation> LocationsConsole::visible() const {
  std::string q = query_;
  const auto first = q.find_first_not_of(" \t\n\r");
  // Trims both ends: in "  oak " the first kept index is 2 and the last 4, giving a length of 3. A
  // query of blanks alone becomes empty and so lists every place.
  q = first == std::string::npos ? "" : q.substr(first, q.find_last_not_of(" \t\n\r") - first + 1);
  q = lowerCase(q);
  if (q.empty()) return places_.items();
  std::vector<SavedLocation> out;
  for (const auto& p : places_.items()) {
    // The fields are joined by spaces, so a query can match across them: "home oak" finds the name
    // "Home" with the display name "Oak Street".
    if (lowerCase(p.name + " " + p.displayName + " " + p.kind).find(q) != std::string::npos) out.push_back(p);
  }
  return out;
}

std::string LocationsConsole::countLine() const {
  const auto& items = places_.items();
  const auto alerted = feeds_.hasAlerts ? std::count_if(items.begin(), items.end(), feeds_.hasAlerts) : 0;
  return fmt::format("{} saved · {} with active alerts", items.size(), alerted);
}

std::optional<SavedLocation> LocationsConsole::selected() const {
  if (!selectedId_) return std::nullopt;
  for (const auto& p : places_.items()) {
    if (p.id == *selectedId_) return p;
  }
  return std::nullopt;
}

std::optional<SavedLocation> LocationsConsole::selectedOrPrimary() const {
  if (auto s = selected()) return s;
  return places_.primary();
}

void LocationsConsole::disarm() {
  // Cancelled along with the flag, or the timer of an earlier arming could cut short a later one.
  disarmTimer_.cancel();
  removeArmed_ = false;
}

void LocationsConsole::open(std::int64_t id) {
  selectedId_ = id;
  // The armed flag carries no id, so it must fall when the open place changes; otherwise the next
  // remove() would delete the newly opened place without asking.
  disarm();
  notifier_.notify();
}

void LocationsConsole::close() {
  selectedId_.reset();
  disarm();
  notifier_.notify();
}

void LocationsConsole::toggleEditing() {
  editing_ = !editing_;
  notifier_.notify();
}

void LocationsConsole::setQuery(std::string text) {
  query_ = std::move(text);
  notifier_.notify();
}

void LocationsConsole::startDrag(std::int64_t id) {
  draggingId_ = id;
  notifier_.notify();
}

void LocationsConsole::endDrag() {
  draggingId_.reset();
  notifier_.notify();
}

void LocationsConsole::dropOn(std::int64_t targetId) {
  // The drag ends whatever the outcome, including a drop on the dragged place itself.
  const auto dragged = std::exchange(draggingId_, std::nullopt);
  if (!dragged || *dragged == targetId) {
    notifier_.notify();
    return;
  }
  const auto& items = places_.items();
  auto it = std::find_if(items.begin(), items.end(), [&](const SavedLocation& p) { return p.id == targetId; });
  // The index is counted with the dragged place still in the list: dropping the first of three on
  // the last passes 2. A target no longer listed passes -1.
  const int index = it == items.end() ? -1 : static_cast<int>(it - items.begin());
  places_.reorder(*dragged, index);
}

bool LocationsConsole::remove(std::int64_t id) {
  if (!removeArmed_) {
    removeArmed_ = true;
    disarmTimer_ = clock_.after(kConfirmWindow, [this] {
      removeArmed_ = false;
      notifier_.notify();
    });
    notifier_.notify();
    return false;
  }
  disarm();
  if (selectedId_ == id) selectedId_.reset();
  // The removal runs on as a detached task, so returning true means it was begun, not that it has
  // finished.
  places_.remove(id).detach("removing a place");
  return true;
}

void LocationsConsole::removeNow(std::int64_t id) { places_.remove(id).detach("removing a place"); }

std::string LocationsConsole::awayLine(const SavedLocation& place) const {
  const auto home = places_.primary();
  if (!home || home->id == place.id) return "at home";
  const auto offset = offsetBetween(home->point, place.point);
  if (!offset) return "at home";
  // One decimal, then the direction from the primary place: 12.34 miles reads "12.3 mi" and the
  // compass point.
  return fmt::format("{:.1f} mi {}", offset->miles, compassPoint(offset->bearing));
}

void LocationsConsole::onPlacesChanged() {
  const auto& items = places_.items();
  if (selectedId_ && std::none_of(items.begin(), items.end(), [&](const SavedLocation& p) { return p.id == *selectedId_; })) {
    selectedId_.reset();
    // The detail falls back to another place: a confirmation meant for the one that went must
    // not carry over to it.
    disarm();
  }
  if (items.empty()) editing_ = false;
  notifier_.notify();
}

// The timer and the listeners capture this, so both are dropped here. The destructor calls it
// again, which then finds nothing left to release.
void LocationsConsole::dispose() {
  disarmTimer_.cancel();
  subscriptions_.clear();
}

}  // namespace hv
