#pragma once
// The pick-one card over the map: when a tap fell on two or more things at once, the console
// opens the picker and this card lists them beside the tapped point. A row acts on its one
// candidate; a tap anywhere else closes the card. It keeps no state: it follows the console.
#include <optional>
#include <string>
#include <vector>

#include "app/screens/radar_map/map_slots.h"
#include "app/state/radar/radar_console.h"
#include "toolkit/kit/stack.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

inline constexpr double kPickerWidth = 236;

struct PickerBox {
  double left = 0, top = 0, height = 0;
};
// Where the card of `count` rows goes in a map area of width × height, kept clear of `insets`.
PickerBox pickerPlacement(double width, double height, const tk::Insets& insets, tk::map::ScreenPoint at,
                          std::size_t count, double textScale);
// "3 alerts here", "2 cells here", "3 here".
std::string pickerHeading(const std::vector<MapPick>& picks);
// The row texts of one candidate.
struct PickerRowText {
  std::string title, subtitle;
};
PickerRowText pickerRowText(const MapPick& pick);

class MapPicker : public tk::PositionedStack {
 public:
  MapPicker(RadarConsole& console, tk::Insets insets, double width = kPickerWidth);
  bool open() const { return card_ != nullptr; }
  Gtk::Widget* card() const { return card_; }
  // The chrome moved (a sheet rose, the search row's height changed): the card keeps clear of it.
  void setInsets(tk::Insets insets);

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;
  void on_parent_changed(Gtk::Widget* previous) override;

 private:
  void sync();
  void place();
  // Placed as a pass-through overlay, taps reach nothing inside: while open it takes them.
  void takeInputWhileOpen();
  RadarConsole& console_;
  tk::Insets insets_;
  double width_;
  tk::Subscription sub_;
  Gtk::Widget* backdrop_ = nullptr;
  Gtk::Widget* card_ = nullptr;
  std::size_t shown_ = 0;
};

// The map layouts' picker slot: it keeps clear of the room the layout gives it (MapSlotArgs::room)
// on every update of the layout, else of `insets`.
MapSlots::Factory mapPickerSlot(tk::Insets insets = {});

}  // namespace hv
