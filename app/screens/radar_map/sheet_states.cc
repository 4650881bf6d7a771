/*
 * Holds the resting place of two kinds of sheet and a temporary height while one is dragged. A
 * drag height, when set, wins over the resting one until a release turns it into a stop or state.
 */
#include "app/screens/radar_map/sheet_states.h"

#include <algorithm>
#include <cmath>

namespace hv {

void PhoneSheetState::setStops(std::vector<double> stops) {
  stops_ = stops.empty() ? std::vector<double>{38} : std::move(stops);
  index_ = std::clamp(index_, 0, int(stops_.size()) - 1);
}

double PhoneSheetState::height() const { return dragHeight_.value_or(stops_[index_]); }

void PhoneSheetState::dragStart() {
  dragHeight_ = height();
  dragDistance_ = 0;
}

void PhoneSheetState::dragUpdate(double dy) {
  if (!dragHeight_) dragStart();
  dragDistance_ += std::abs(dy);
  // Dragging down is positive and lowers the sheet, hence the minus. The stops must run from
  // lowest to highest for these bounds.
  dragHeight_ = clampSafe(*dragHeight_ - dy, stops_.front(), stops_.back());
}

void PhoneSheetState::dragEnd() {
  if (!dragHeight_) return;
  // A short wobble counts as a tap.
  if (!sheetDragIsTap(dragDistance_)) {
    snap(*dragHeight_);
  } else {
    // Dropped first, or the sheet would stay at the wobble's height instead of the next stop.
    dragHeight_.reset();
    cycle();
  }
  dragDistance_ = 0;
}

void PhoneSheetState::snap(double height) {
  index_ = snapStop(stops_, height);
  dragHeight_.reset();
}

// With three stops the index runs 0, 1, 2 and back to 0.
void PhoneSheetState::cycle() { index_ = (index_ + 1) % int(stops_.size()); }

void PhoneSheetState::raiseFull() { index_ = int(stops_.size()) - 1; }

void PhoneSheetState::showAlert(const std::optional<std::string>& openAlertId) {
  if (openAlertId && openAlertId != shownAlert_) index_ = 0;
  // Closing an alert stores none, so opening the same one again collapses the list once more.
  shownAlert_ = openAlertId;
}

double ListSheetState::height(const ListHeights& l) const {
  if (dragHeight_) return *dragHeight_;
  switch (state_) {
    case ListSheet::full: return l.full;
    case ListSheet::half: return l.half;
    case ListSheet::closed: break;
  }
  return 0;
}

void ListSheetState::dragUpdate(double dy, const ListHeights& l) {
  if (!dragHeight_) dragStart(l);
  dragHeight_ = clampSafe(*dragHeight_ - dy, 0, l.full);
}

void ListSheetState::dragEnd(const ListHeights& l) {
  const double x = height(l);
  set(snapListSheet(x, l));
}

}  // namespace hv
