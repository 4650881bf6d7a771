#pragma once
// The refreshed layouts' view of the menu bar's arranger, which lives with the menu bar: what
// they read to show or hide their own elements while the bar is rearranged, and the arranger's
// pieces they place over the map. Empty functions read as "never arranging".
#include <gtkmm/widget.h>

#include <functional>
#include <string>

#include "app/theme/refresh_palette.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

enum class MapMenuDrag { none, fromBar, fromLayers };

struct MapArrangement {
  std::function<bool()> arranging;
  std::function<MapMenuDrag()> drag;
  std::function<tk::Subscription(std::function<void()>)> listen;
  // Drags are measured against `area`; the remove band runs `removeDepth` deep along its top
  // (or its bottom). The toast and layer-placed hooks are the layout's while it is alive.
  std::function<void(Gtk::Widget* area, double removeDepth, bool removeAtBottom)> bindArea;
  std::function<void(std::function<void(const std::string&)> toast, std::function<void()> layerPlaced)> bindLayout;
  // The remove band and the dragged tile, laid over the whole map area while a drag lasts.
  std::function<Gtk::Widget*()> dragOverlay;
  // "Reset" and "Done" shown in the transport's place while arranging.
  // Over `behind`, the map.
  std::function<Gtk::Widget*(const RefreshPalette&, GtkWidget* behind)> editStrip;

  bool isArranging() const { return arranging && arranging(); }
  MapMenuDrag currentDrag() const { return drag ? drag() : MapMenuDrag::none; }
};

}  // namespace hv
