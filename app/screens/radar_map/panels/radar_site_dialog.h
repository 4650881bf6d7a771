#pragma once
// The radar site dialog: what to draw from one radar (a tile product of the site or a Level II
// product), its feed state and, under Level II, the elevations its volume offers. The choice is
// carried out by the console once "Draw this radar" has closed the dialog. In the classic
// colours in either look, as the site marks it opens from.
#include <gtkmm/widget.h>

#include <functional>
#include <optional>

#include "app/data/level2/level2_decoder.h"
#include "app/models/radar/radar_catalog.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/palette.h"
#include "toolkit/runtime/task.h"

namespace hv {

// The pending choice of the dialog: at most one of the two is set.
struct RadarSitePick {
  std::optional<Level2Product> level2;
  std::optional<RadarProduct> tile;
  bool empty() const { return !level2 && !tile; }
};

// What the dialog preselects: the console's product on its primary drawn site, else the site's
// first tile product, else Level II reflectivity when offered and signed in.
RadarSitePick openingPick(RadarConsole& console, const RadarSite& site);
// A NEXRAD radar that the Level II feed knows by a four-letter identifier.
bool level2Offered(RadarConsole& console, const RadarSite& site);

// Carries out a pick: the site becomes the one chosen, then the product is applied.
tk::Task<void> chooseRadarSite(RadarConsole* console, RadarSite site, RadarSitePick pick);

// Opens the dialog over the nearest overlay host of `anchor`, or as a full page on its navigator
// when the window is narrower than 860. `done` runs once it has closed. False when there is
// nowhere to show it. Keys: "radar-site/close", "radar-site/draw", "radar-site/cancel",
// "radar-site/feed", "radar-site/product/<slug>", "radar-site/level2/<moment>", "radar-site/tilt-note".
bool openRadarSiteDialog(Gtk::Widget& anchor, RadarConsole& console, const RadarSite& site,
                         std::function<void()> done = nullptr);

}  // namespace hv
