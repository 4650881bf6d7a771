#pragma once
// The state of the map's bottom sheets, apart from their widgets: where they rest, how a drag
// moves them and where a release or a tap sends them. The layouts rebuild from these on every
// change; the states outlive console notifications and resizes.
#include <optional>
#include <string>
#include <vector>

#include "app/screens/radar_map/map_layout_rules.h"

namespace hv {

// The classic phone's list sheet, resting at one of its stops.
class PhoneSheetState {
 public:
  // Stops are recomputed on every build; a resting index beyond the new list is clamped.
  void setStops(std::vector<double> stops);
  const std::vector<double>& stops() const { return stops_; }
  int index() const { return index_; }
  double height() const;
  bool dragging() const { return dragHeight_.has_value(); }

  void tap() { cycle(); }
  void dragStart();
  void dragUpdate(double dy);  // downwards positive
  void dragEnd();
  void snap(double height);
  void cycle();
  void raiseFull();
  void collapse() { index_ = 0, dragHeight_.reset(); }
  // A newly opened alert collapses the list; the same alert again does not.
  void showAlert(const std::optional<std::string>& openAlertId);

 private:
  std::vector<double> stops_{38};
  int index_ = 0;
  std::optional<double> dragHeight_;
  double dragDistance_ = 0;
  std::optional<std::string> shownAlert_;
};

// The refreshed phone's alert list sheet: closed, half or full, or following a drag.
class ListSheetState {
 public:
  ListSheet state() const { return state_; }
  void set(ListSheet s) { state_ = s, dragHeight_.reset(); }
  double height(const ListHeights& l) const;
  bool dragging() const { return dragHeight_.has_value(); }

  void tap() { set(tapListSheet(state_)); }
  void dragStart(const ListHeights& l) { dragHeight_ = height(l); }
  void dragUpdate(double dy, const ListHeights& l);
  void dragEnd(const ListHeights& l);

 private:
  ListSheet state_ = ListSheet::closed;
  std::optional<double> dragHeight_;
};

}  // namespace hv
