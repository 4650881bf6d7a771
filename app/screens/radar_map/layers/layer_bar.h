#pragma once
// The strip of layer buttons under the classic map: "Alerts", the radar source and playback,
// then every other layer that applies, in table order; at the right the report button (when one
// is offered) and "All layers", whose badge counts the layers that are on but scrolled out of
// sight. The strip fades out at both ends. The loop transport stands above it while shown.
#include <gtkmm/scrolledwindow.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/screens/radar_map/layers/map_layers.h"
#include "app/screens/radar_map/map_slots.h"
#include "app/widgets/map/radar_transport.h"
#include "toolkit/kit/animation.h"

namespace hv {

// The fade mask's stops for a strip `w` wide: 0, min(14/w, .5), max(1 - 20/w, .5), 1.
std::array<double, 4> layerBarFadeStops(double w);

struct LayerBarArgs {
  bool compact = false;
  // What drives the loop transport; none: no transport.
  RadarLoopDriver* loop = nullptr;
  // The report button for the view's centre, or null when reporting is not offered.
  std::function<Gtk::Widget*()> reportButton;
  // Opens the layers on a key (none: the last pane); the layers dialog when not set.
  std::function<void(std::optional<std::string>)> open;
};

class LayerBar : public Gtk::Box {
 public:
  LayerBar(RadarConsole& console, LayerBarArgs args);
  ~LayerBar() override;

  int hiddenOn() const { return hiddenOn_; }
  Gtk::ScrolledWindow& strip() { return *strip_; }
  // Counts the layers on and scrolled out of view; rebuilds when the count changed.
  void measure();

 private:
  void refresh();
  void build();
  // What the buttons show, to tell whether a notice of the console changed any of it.
  std::string signature() const;
  void syncTransport();
  void open(std::optional<std::string> key);
  void measureAfterFrame();
  Gtk::Widget* layerButton(const MapLayer& row);

  RadarConsole& console_;
  LayerBarArgs args_;
  Gtk::ScrolledWindow* strip_ = nullptr;
  Gtk::Box* transportSlot_ = nullptr;
  Gtk::Box* fixedSlot_ = nullptr;
  RadarTransport* transport_ = nullptr;
  std::map<std::string, Gtk::Widget*> buttons_;
  int hiddenOn_ = 0;
  std::string shown_;
  tk::Subscription sub_, themeSub_;
  sigc::connection realized_;
  tk::AfterNextFrame frame_;
};

// The `layerBar` slot: the bar in the slot's compactness.
Gtk::Widget* buildLayerBar(const MapSlotArgs& a, RadarLoopDriver* loop = nullptr,
                           std::function<Gtk::Widget*(const MapSlotArgs&)> reportButton = {});

}  // namespace hv
