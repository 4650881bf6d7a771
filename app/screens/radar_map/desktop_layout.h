#pragma once
// The radar map in the classic look for wide windows: a header, the 340-px list panel and the
// map with its buttons, the selection cards at the lower right and the alert detail panel along
// the right edge. It keeps nothing of its own: the console's selections decide every card.
#include "app/screens/radar_map/map_layout_base.h"

namespace hv {

class DesktopLayout : public MapLayoutBase {
 public:
  DesktopLayout(const MapLayoutInputs& in, const MapLayoutParts& parts);
  KeyedStack& stack() { return *stack_; }

 protected:
  void sync() override;
  void restyle() override;
  Gtk::Widget& measured() override { return *stack_; }

 private:
  Gtk::Widget* header();
  Gtk::Box* headerSlot_ = nullptr;
  tk::Surface* listPanel_ = nullptr;
  KeyedStack* stack_ = nullptr;
};

// The classic panel of the alert detail and the header and list surfaces: the classic surface
// at 96 %, its border.
tk::Surface* classicPanel(Gtk::Widget* child, double radius, bool shadow);

}  // namespace hv
