#pragma once
// Zoom buttons of both looks over one rule: a step of the camera's zoom, clamped to the map's
// range, about the same centre.
#include "app/theme/refresh_palette.h"
#include "toolkit/kit/widgets.h"

namespace tk::map {
class MapView;
}

namespace hv {

// True when the camera moved (a step that the clamp swallows does nothing).
bool zoomMapBy(tk::map::MapView& map, double step);

// Classic: "Zoom in", a rule, "Zoom out" in one bordered box. Without a side, 34 × 32 buttons
// with 14-px icons; with one, side × side buttons with 18-px icons.
Gtk::Widget* mapZoomButtons(tk::map::MapView& map, std::optional<double> side = std::nullopt);
// Refreshed: the same pair on the shell's floating surface, 48-px buttons.
Gtk::Widget* shellZoomButtons(const RefreshPalette& p, tk::map::MapView& map);

}  // namespace hv
