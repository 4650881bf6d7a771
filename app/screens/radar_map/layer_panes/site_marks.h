#pragma once
// The radar sites on the map: a circle for each NEXRAD radar and a small square for each terminal
// Doppler radar, coloured by how the radar is doing on the Level II feed, growing with the zoom
// and naming itself when zoomed in. A tap hands the site on; what it opens is the caller's.
#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/models/radar/radar_catalog.h"
#include "app/screens/radar_map/console_map.h"
#include "app/theme/palette.h"
#include "app/state/radar/radar_console.h"
#include "toolkit/map/layers.h"

namespace hv {

// The colour of a feed state in the classic palette's brightness.
Color siteFeedInk(SiteFeedState state);

struct RadarSiteMark {
  RadarSite site;
  int detail = 0;  // 0 below zoom 6, 1 below 8, else 2
  SiteFeed feed;
  bool drawn = false;
};

inline constexpr double kSiteBox = 48;
int siteDetail(double zoom);
// The mark's side or diameter; 0 where a terminal radar is not shown.
double siteMarkSize(int detail, bool terminal);
bool terminalRadar(const RadarSite& site);
// The shape alone, centred on (cx, cy): the ink at alpha 0.26 inside a 2 px ring of it.
void paintSiteShape(cairo_t* cr, double cx, double cy, double size, bool terminal, Color ink);
// The whole mark in its 48 px box: halo, shape and, at the closest detail, the identifier below.
void paintSiteMark(cairo_t* cr, const RadarSiteMark& mark);
std::string siteSpokenLabel(const RadarSiteMark& mark);

using SiteAction = std::function<void(const RadarSite&)>;
struct SiteMarkSource {
  std::function<SiteFeed(const RadarSite&)> feedOf;
  std::function<bool(const RadarSite&)> drawn;
};
// One marker per site shown at the zoom, in catalog order.
std::vector<tk::map::Marker> radarSiteMarkers(const std::vector<RadarSite>& sites, double zoom,
                                              const SiteMarkSource& source, const SiteAction& onSite);

// The marker layer of the radar sites row. update() reads the console (the map calls it at each
// rebuild); a zoom that crosses a detail step lays the marks out again at the next paint.
class RadarSiteLayer : public tk::map::MarkerLayer {
 public:
  RadarSiteLayer(RadarConsole& console, SiteAction onSite);
  void update(double zoom);
  void paint(const tk::map::PaintContext& ctx) override;
  int detail() const { return detail_; }

 private:
  RadarConsole& console_;
  SiteAction onSite_;
  int detail_ = -1;
};

// The radar sites row's layer on `view`, kept under `key` across rebuilds and brought up to date.
// The row table's factory is this call: `onSite` opens the site dialog.
std::shared_ptr<tk::map::Layer> radarSiteLayer(RadarConsole& console, tk::map::MapView& view, const std::string& key,
                                               SiteAction onSite);
// The same as an entry of the canvas's row table:
//   rows.factories[MapRowKind::radarSites] = radarSiteRow(console, onSite);
ConsoleMapRows::Factory radarSiteRow(RadarConsole& console, SiteAction onSite);

}  // namespace hv
