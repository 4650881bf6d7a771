#pragma once
// What the four map layouts share: the parts handed to them besides the console and camera,
// and the update cycle. A layout never builds itself again on a console notify: it works out
// its elements and hands them to its keyed stacks, which move kept widgets and make only new
// ones. A size change updates the same way, just after GTK has laid the window out.
#include <gtkmm/box.h>

#include <memory>
#include <optional>
#include <string>

#include "app/screens/radar_map/console_map.h"
#include "app/screens/radar_map/keyed_stack.h"
#include "app/screens/radar_map/map_arrangement.h"
#include "app/screens/radar_map/map_overlays.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/screens/radar_map/radar_map_screen.h"
#include "app/widgets/map/loop_controls.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/handles.h"

namespace hv {

class HvMapMenu;
class LiveMapPlaces;

struct MapLayoutParts {
  MapSlots slots;
  RadarLoopDriver* loop = nullptr;  // none: no loop to drive, no transport
  LiveMapPlaces* places = nullptr;
  HvMapMenu* menu = nullptr;        // drawer side and dark map; none reads as the defaults
  MapHaptics* haptics = nullptr;
  tk::Clock* clock = nullptr;       // toasts; none is the system clock
  MapArrangement arrangement;       // the refreshed menu bar's arranger
  // Makes the widget the host that routes every "open the layers" of the controls under it to
  // the layout's own layers panel (refreshed look).
  std::function<void(Gtk::Widget& host, std::function<void(std::optional<std::string>)> openLayers)> layersHost;
  // The expanded status sheet's height for a warning at a width (none: a fixed 125).
  std::function<double(const HvAlert& warning, double width)> statusHeight;
};

class MapLayoutBase : public Gtk::Box {
 public:
  MapLayoutBase(const MapLayoutInputs& in, const MapLayoutParts& parts);
  ~MapLayoutBase() override;
  // Brings every element up to date with the console and the size.
  void update();
  int updates() const { return updates_; }
  MapSlotArgs slotArgs() const;
  // The open alert's detail in the layout's frame, keyed "cap/<id>" so another alert gets a
  // fresh one; nothing while no detail is open.
  void addAlertDetail(std::vector<Placed>& out, tk::Position at, std::function<Gtk::Widget*(Gtk::Widget*)> frame,
                      bool compact) const;
  // The pick-one list over the map (it shows itself while the console's picker is open), kept
  // clear of the chrome along the map's edges.
  void addPicker(std::vector<Placed>& out, tk::Insets room = {}) const;
  // The one map over the camera takes this layout's insets, hover, warning labels and look
  // (none: the classic palette's brightness).
  void giveMap(const MapLayoutOptions& o, std::optional<HvBrightness> look) const;
  // Tells the map, each time the stack has laid its children out, where they cover it.
  void coverMapWith(KeyedStack& stack);
  void openChaseSheet() {
    if (parts_.slots.openChaseSheet) parts_.slots.openChaseSheet(*this);
  }

 protected:
  virtual void sync() = 0;
  // The look changed: elements that took colours when made are made again.
  virtual void restyle() = 0;
  // The box the measures are taken from.
  virtual Gtk::Widget& measured() = 0;
  void on_size_allocate(Gtk::Allocation& a) override;

  RadarConsole& console_;
  tk::map::MapView& camera_;
  FollowState* follow_;
  std::function<void()> openDrawer_;
  bool wide_;
  MapLayoutParts parts_;
  tk::Clock& clock_;
  double W_ = 0, H_ = 0;

 private:
  tk::Subscription consoleSub_, themeWatch_;
  // Shared with the picker, which may outlive the layout by a turn of the loop.
  std::shared_ptr<tk::Insets> pickerRoom_ = std::make_shared<tk::Insets>();
  tk::SourcePtr pending_;
  int updates_ = 0;
};

// The builder RadarMapScreen calls: the four layouts over the given parts. The refreshed
// layout's state lives as long as the builder, so crossing the breakpoint keeps its sheets.
MapLayoutBuilder mapLayouts(MapLayoutParts parts);

}  // namespace hv
