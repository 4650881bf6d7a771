/*
 * Turns radar sites into map markers and paints each one with cairo. radarSiteMarkers() asks its
 * source for a site's feed and selection and stores the answers in a RadarSiteMark, which the
 * marker's draw callback carries by value, so painting works from a snapshot and not from the
 * console. RadarSiteLayer supplies the console as that source: update() remakes the markers and
 * notes the detail step, and paint() calls it again when the camera's zoom has reached another
 * step. A change in feed or selection shows only after the next update().
 */
#include "app/screens/radar_map/layer_panes/site_marks.h"

#include <pango/pangocairo.h>

#include <cmath>

#include "app/theme/palette.h"
#include "toolkit/kit/paint.h"

namespace hv {

Color siteFeedInk(SiteFeedState state) {
  const bool dark = HvColors::palette().isDark();
  switch (state) {
    case SiteFeedState::feeding: return Color(dark ? 0xFF3FA66A : 0xFF007B43);
    case SiteFeedState::lagging: return Color(dark ? 0xFFD9A441 : 0xFF8C6200);
    case SiteFeedState::silent: return Color(dark ? 0xFFD1534A : 0xFFCB4E45);
    case SiteFeedState::unknown:
    case SiteFeedState::none: break;
  }
  return HvColors::neutral600();
}

int siteDetail(double zoom) { return zoom >= 8 ? 2 : zoom >= 6 ? 1 : 0; }

double siteMarkSize(int detail, bool terminal) {
  if (terminal) return detail == 2 ? 11 : detail == 1 ? 9 : 0;
  return detail == 2 ? 15 : detail == 1 ? 12 : 9;
}

bool terminalRadar(const RadarSite& site) { return site.network == "TWDR"; }

namespace {

// Leaves the path on cr for the caller to fill or stroke. grow counts on each side: a size of 15
// becomes 21 with grow 3 and 13 with grow -1, and a square's corner radius changes by the same
// amount.
void shapePath(cairo_t* cr, double cx, double cy, double size, bool terminal, double grow = 0) {
  const double s = size + 2 * grow;
  if (terminal) {
    tk::roundedRect(cr, cx - s / 2, cy - s / 2, s, s, tk::Corners::all(2 + grow));
  } else {
    // Without a new sub-path cairo_arc would join a current point left on cr to the start of the
    // circle with a line.
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, s / 2, 0, 2 * M_PI);
    cairo_close_path(cr);
  }
}

// The identifier in the mark's ink over two soft glows of the map's well colour.
void paintSiteLabel(cairo_t* cr, const std::string& id, double cx, double top, Color ink) {
  tk::TextStyle style;
  style.families = {"Newsreader"};
  style.size = 14;
  style.weight = 500;
  style.letterSpacing = 0.84;
  style.lineHeight = 1.0;
  PangoContext* context = pango_cairo_create_context(cr);
  auto layout = tk::makeTextLayout(context, id, style);
  g_object_unref(context);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout.get(), &w, &h);
  const double x = cx - w / 2.0;
  constexpr int pad = 4;
  // The 4 px pad on each side gives the blur room to spread, and is taken off again where the glow
  // is painted.
  cairo_surface_t* glow = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w + 2 * pad, h + 2 * pad);
  cairo_t* g = cairo_create(glow);
  tk::setColor(g, HvColors::well());
  cairo_move_to(g, pad, pad);
  pango_cairo_show_layout(g, layout.get());
  cairo_destroy(g);
  tk::blurImage(glow, 1.5);
  // Two passes strengthen the glow: where its alpha is 0.5 they add up to 0.75.
  for (int i = 0; i < 2; ++i) {
    cairo_set_source_surface(cr, glow, x - pad, top - pad);
    cairo_paint(cr);
  }
  cairo_surface_destroy(glow);
  tk::setColor(cr, ink);
  cairo_move_to(cr, x, top);
  pango_cairo_show_layout(cr, layout.get());
}

}  // namespace

void paintSiteShape(cairo_t* cr, double cx, double cy, double size, bool terminal, Color ink) {
  shapePath(cr, cx, cy, size, terminal);
  tk::setColor(cr, ink.withOpacity(0.26));
  cairo_fill(cr);
  // The ring lies inside the shape's edge.
  shapePath(cr, cx, cy, size, terminal, -1);
  tk::setColor(cr, ink);
  // The path is 1 px inside the edge, so the 2 px stroke ends on it: size 15 gives a 13 px path
  // and a ring from 11 to 15.
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

void paintSiteMark(cairo_t* cr, const RadarSiteMark& mark) {
  const bool terminal = terminalRadar(mark.site);
  const double size = siteMarkSize(mark.detail, terminal);
  if (size <= 0) return;
  const Color ink = siteFeedInk(mark.feed.state);
  const double c = kSiteBox / 2;
  // Spread shadows without blur: the outer one first, each a grown copy of the shape.
  const Color well = HvColors::well().withOpacity(0.7);
  if (mark.drawn) {
    shapePath(cr, c, c, size, terminal, 3);
    tk::setColor(cr, well);
    cairo_fill(cr);
    shapePath(cr, c, c, size, terminal, 2);
    tk::setColor(cr, HvColors::accent());
    cairo_fill(cr);
  } else {
    shapePath(cr, c, c, size, terminal, 1);
    tk::setColor(cr, well);
    cairo_fill(cr);
  }
  // Shadows lie under the whole shape, so the translucent fill shows them through.
  paintSiteShape(cr, c, c, size, terminal, ink);
  // At size 15 the label starts at 24 + 7.5 + 2 = 33.5, which leaves 14.5 px of the 48 px box for
  // its 14 px line.
  if (mark.detail == 2) paintSiteLabel(cr, mark.site.id, c, c + size / 2 + 2, ink);
}

std::string siteSpokenLabel(const RadarSiteMark& mark) {
  const RadarSite& s = mark.site;
  std::string state = s.state;
  const auto first = state.find_first_not_of(" \t\n");
  std::string label = s.id + ", " + s.name;
  if (first != std::string::npos) label += " " + s.state;
  label += ". ";
  label += terminalRadar(s) ? "Terminal Doppler" : "NEXRAD";
  label += ". " + mark.feed.text + ".";
  if (mark.drawn) label += " Currently drawn.";
  label += " Choose this radar.";
  return label;
}

std::vector<tk::map::Marker> radarSiteMarkers(const std::vector<RadarSite>& sites, double zoom,
                                              const SiteMarkSource& source, const SiteAction& onSite) {
  std::vector<tk::map::Marker> out;
  const int detail = siteDetail(zoom);
  for (const RadarSite& site : sites) {
    if (!radarSiteShown(site, zoom)) continue;
    RadarSiteMark mark{site, detail, source.feedOf ? source.feedOf(site) : SiteFeed{},
                       source.drawn && source.drawn(site)};
    tk::map::Marker m;
    m.point = {site.lat, site.lon};
    m.width = m.height = kSiteBox;
    m.key = "site/" + site.id;
    m.label = siteSpokenLabel(mark);
    // Sums up what paintSiteMark() varies for a given site: the detail step, the feed state and a
    // star when drawn.
    m.look = std::to_string(detail) + "|" + std::to_string(static_cast<int>(mark.feed.state)) + (mark.drawn ? "*" : "");
    m.draw = [mark](cairo_t* cr, double, double) { paintSiteMark(cr, mark); };
    m.onTap = [onSite, site] {
      if (onSite) onSite(site);
    };
    out.push_back(std::move(m));
  }
  return out;
}

RadarSiteLayer::RadarSiteLayer(RadarConsole& console, SiteAction onSite)
    : console_(console), onSite_(std::move(onSite)) {}

// detail_ starts at -1, which siteDetail() never returns, so a layer painted before its first
// update() fills itself then.
void RadarSiteLayer::update(double zoom) {
  detail_ = siteDetail(zoom);
  // These lambdas are called only inside radarSiteMarkers(), so no marker keeps a pointer to the
  // layer.
  SiteMarkSource source{[this](const RadarSite& s) { return console_.siteFeed(s); },
                        [this](const RadarSite& s) { return console_.siteSelected(s); }};
  setMarkers(radarSiteMarkers(console_.catalog().sites, zoom, source, onSite_));
}

void RadarSiteLayer::paint(const tk::map::PaintContext& ctx) {
  // The map rebuilds on the console's notices, which trail the camera; the marks follow it here.
  if (siteDetail(ctx.camera.zoom) != detail_) update(ctx.camera.zoom);
  MarkerLayer::paint(ctx);
}

std::shared_ptr<tk::map::Layer> radarSiteLayer(RadarConsole& console, tk::map::MapView& view, const std::string& key,
                                               SiteAction onSite) {
  auto layer = view.keep<RadarSiteLayer>(key, [&] { return std::make_shared<RadarSiteLayer>(console, onSite); });
  layer->update(view.camera().zoom);
  return layer;
}

ConsoleMapRows::Factory radarSiteRow(RadarConsole& console, SiteAction onSite) {
  // The console is held by reference and must outlive the factory.
  return [&console, onSite = std::move(onSite)](const MapRow& row, tk::map::MapView& view) {
    return radarSiteLayer(console, view, row.key, onSite);
  };
}

}  // namespace hv
