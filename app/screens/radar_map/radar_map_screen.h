#pragma once
// The radar map destination: a thin host that owns the map's camera for as long as the screen
// lives, picks the layout by look and width class, and stops following the device position
// when it goes away. The layouts receive the same camera every time, so crossing the breakpoint
// or switching the look keeps the map where it was.
#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <map>
#include <memory>

#include "app/state/radar/radar_console.h"
#include "app/theme/refresh_palette.h"
#include "app/widgets/map/follow_location_button.h"
#include "toolkit/runtime/task.h"
#include "toolkit/kit/stack.h"
#include "toolkit/map/map_view.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

enum class MapLayoutKind { classicDesktop, classicPhone, refreshedWide, refreshedPhone };
MapLayoutKind mapLayoutKind(bool classic, bool wide);

struct MapLayoutInputs {
  RadarConsole& console;
  tk::map::MapView& camera;
  FollowState* follow;
  std::function<void()> openDrawer;  // none when wide
  bool wide;
  RefreshPalette palette;  // of the screen, for layouts built before they hang in the tree
};
using MapLayoutBuilder = std::function<Gtk::Widget*(MapLayoutKind, const MapLayoutInputs&)>;

// The camera's canvas, taken from wherever a previous layout had put it.
Gtk::Widget& mapCanvas(tk::map::MapView& camera);

// The canvas with controls pinned over it (as in a positioned stack); the pointer reaches the
// map wherever no control is.
class MapCanvasStack : public Gtk::Overlay {
 public:
  explicit MapCanvasStack(tk::map::MapView& camera);
  void put(Gtk::Widget& control, tk::Position p);

 private:
  std::map<Gtk::Widget*, tk::Position> positions_;
};

// What shows until the four layouts land: the canvas with the zoom and follow buttons of the
// look.
Gtk::Widget* bareMapLayout(MapLayoutKind kind, const MapLayoutInputs& in);

class RadarMapScreen : public Gtk::Box {
 public:
  RadarMapScreen(RadarConsole& console, FollowState* follow, MapLayoutBuilder layouts = bareMapLayout,
                 tk::Clock& clock = tk::Clock::system());
  ~RadarMapScreen() override;

  tk::map::MapView& camera() { return *camera_; }
  MapLayoutKind kind() const { return kind_; }
  Gtk::Widget* layout() const { return layout_; }
  // What draws on the camera (the console map); it goes before the camera does.
  void holdCanvas(std::shared_ptr<void> canvas) { canvas_ = std::move(canvas); }

 protected:
  void on_size_allocate(Gtk::Allocation& a) override;

 private:
  void choose();
  void build(MapLayoutKind kind);

  RadarConsole& console_;
  FollowState* follow_;
  MapLayoutBuilder layouts_;
  std::unique_ptr<tk::map::MapView> camera_;
  MapLayoutKind kind_ = MapLayoutKind::refreshedWide;
  bool built_ = false;
  bool wide_ = true;
  Gtk::Widget* layout_ = nullptr;
  tk::Subscription themeWatch_;
  tk::SourcePtr pending_;
  std::shared_ptr<void> canvas_;
};

}  // namespace hv
