#pragma once
// The one way to open the map's layers. In the refreshed look, under a ShellLayersHost, it hands
// the key to the layout's layers panel; otherwise it opens the classic layers dialog over the
// window: the list and the pane side by side, or, below 860 px, a full-screen page showing one
// of them. Both are in-window layers of the nearest overlay host; a resize across 860 px turns
// one into the other.
#include <gtkmm/widget.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/screens/radar_map/layers/map_layers.h"
#include "app/screens/radar_map/layers/press_hold.h"
#include "app/screens/radar_map/layers/scroll_memory.h"
#include "toolkit/kit/animation.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace tk {
class OverlayHost;
}

namespace hv {

// Placed by the refreshed map layout around its content: opens its layers panel on a key (on
// the list with none).
struct ShellLayersHost {
  std::function<void(std::optional<std::string>)> openLayers;
  // The nearest host above the widget, or none.
  static ShellLayersHost* maybeOf(const Gtk::Widget& w);
};
void provideLayersHost(Gtk::Widget& w, std::function<void(std::optional<std::string>)> openLayers);

inline constexpr double kLayersFullScreenBelow = 860;

// Opens the layers for `console` from `context`; `done` runs once they close (at once when the
// refreshed panel is used). Returns what was opened (none when there was no overlay host).
enum class LayersOpened { none, panel, dialog, page };
LayersOpened openLayersDialog(Gtk::Widget& context, RadarConsole& console, std::optional<std::string> key = {},
                              std::function<void()> done = {});

// The classic dialog's content in either form; rebuilds on every console notification.
// The track of a layer's switch, 30 x 17. Its knob slides to its end over 120 ms from where the
// switch it replaces last stood (`from`, 0 off to 1 on), telling `moved` where it stands.
class LayerSwitchTrack : public tk::Painted {
 public:
  LayerSwitchTrack(bool on, double from, std::function<void(double)> moved);
  // 0 at the left end (off), 1 at the right end (on).
  double position() const { return position_; }

 private:
  bool on_;
  double position_;
  tk::Tween tween_;
};

class LayersDialog : public Gtk::Box {
 public:
  LayersDialog(RadarConsole& console, LayerPanes panes, std::string first, bool fullScreen, bool drilled,
               std::function<void()> close);

  const std::string& current() const { return current_; }
  bool drilled() const { return drilled_; }
  bool fullScreen() const { return fullScreen_; }
  void select(const std::string& key);
  void back();
  void rebuild();
  // Shown as layer `id` of `host`: a dialog keeps its margins when the host is resized; the form
  // chosen at opening stays.
  void follow(tk::OverlayHost& host);

 private:
  void hostResized(Gtk::Allocation&);
  void fit();
  Gtk::Widget* head(bool withBack);
  Gtk::Widget* master();
  Gtk::Widget* pane();
  Gtk::Widget* row(const std::string& key);

  RadarConsole& console_;
  LayerPanes panes_;
  std::string current_;
  bool fullScreen_, drilled_;
  std::function<void()> close_;
  tk::Subscription sub_;
  // Each pane's scroll position, for as long as the dialog is open.
  ScrollMemory scrolls_;
  std::unique_ptr<PressHold> hold_;
  // Where each switch's knob last stood, so the one a rebuild makes slides on from there.
  std::map<std::string, double> knobs_;
  tk::Tween fadeIn_;
  tk::Surface* frame_ = nullptr;
  Gtk::Box* headSlot_ = nullptr;
  Gtk::Box* bodySlot_ = nullptr;
  std::optional<bool> headWithBack_;
  tk::OverlayHost* host_ = nullptr;
  tk::SourcePtr fitPending_;
};

}  // namespace hv
