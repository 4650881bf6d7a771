#pragma once
// The radar map in the classic look for narrow windows: the map under a floating header, the
// list of alerts and storm cells in a bottom sheet that rests at two or three stops, the open
// alert in a sheet of its own, the layer bar under the map. The sheet state lives as long as
// the layout.
#include "app/screens/radar_map/map_layout_base.h"
#include "app/screens/radar_map/sheet_motion.h"
#include "app/screens/radar_map/sheet_states.h"

namespace hv {

class PhoneLayout : public MapLayoutBase {
 public:
  PhoneLayout(const MapLayoutInputs& in, const MapLayoutParts& parts);
  KeyedStack& stack() { return *stack_; }
  PhoneSheetState& sheet() { return sheet_; }
  // Text scale of the collapsed height (tests fix it; none reads the desktop's).
  void setTextScale(std::optional<double> s) { scale_ = s; }

 protected:
  void sync() override;
  void restyle() override { stack_->sync({}); }
  Gtk::Widget& measured() override { return *stack_; }

 private:
  Gtk::Widget* listSheet(double topStop);
  Gtk::Widget* header();
  KeyedStack* stack_ = nullptr;
  PhoneSheetState sheet_;
  SheetMotion motion_;
  std::optional<double> scale_;
  std::string sheetKey_;
  bool headExpanded_ = false;  // what the list sheet's head last told screen readers
};

}  // namespace hv
