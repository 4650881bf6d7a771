/*
 * Places a report's points by moving a map under a fixed crosshair, so the camera's centre is the
 * point. The wizard holds the placed points, while the placer holds the live centre and remembers
 * whether the map is ready and has been moved on purpose. Camera steps update the live centre and
 * the marks; the end of a movement commits the centre to the wizard. Changes in the wizard come
 * back through onWizard, which may move the map once to a fix that arrived late. The free
 * functions derive the opening view, the texts and the line's ends from the wizard, and draw and
 * lay out what lies over the map.
 */
#include "app/screens/spotter/report/where/where_placer.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/data/basemap/basemap.h"
#include "app/models/place_view/place_view.h"
#include "app/screens/radar_map/search/location_search.h"
#include "toolkit/kit/semantics.h"
#include "app/widgets/storms/storm_preview_map.h"

namespace hv {

namespace {

using tk::map::LatLng;
using tk::map::MapEvent;
using tk::map::MapEventSource;
using tk::map::MapEventType;

LatLng toMap(HvLatLng p) { return {p.latitude, p.longitude}; }
HvLatLng fromMap(LatLng p) { return {p.lat, p.lon}; }

void setSource(cairo_t* cr, tk::Color c, double opacity = 1) {
  cairo_set_source_rgba(cr, c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.a() / 255.0 * opacity);
}

}  // namespace

// The better the start is known, the closer the map opens: zoom 13 on an event or spotter point,
// 10 on any other start, 4 on the default centre.
WhereStart whereStart(const HvReportWizard& wizard) {
  const auto start = wizard.mapStart();
  if (!start) return {kWhereDefaultCentre, 4};
  const bool known = wizard.eventPoint() || wizard.spotterPoint();
  return {*start, known ? 13.0 : 10.0};
}

std::string whereInstruction(const HvReportWizard& wizard, bool moved) {
  if (wizard.relay() && wizard.placing() == HvPlacingPoint::spotter) {
    return "Move the map until the crosshair sits where " + wizard.spotterName() + " said they were.";
  }
  // Without a radar view to start on the map opens on the whole country: it would not be true.
  if (!wizard.relay() && !wizard.deviceFix() && !wizard.locating() && !moved && wizard.startPoint()) {
    return "No location, so the map starts on your radar view.";
  }
  std::string thing = "what was seen";
  if (const auto type = wizard.type(); type && *type != HvEventType::other) {
    thing = "the " + std::string(eventLabel(*type));
    // Goes through unsigned char because tolower is undefined for negative values. A label "Hail"
    // ends as "the hail".
    std::transform(thing.begin(), thing.end(), thing.begin(), [](unsigned char c) { return std::tolower(c); });
  }
  return "Move the map until the crosshair sits on " + thing + ".";
}

// Offered only for one's own hail report with a device fix, and only while the event is unplaced
// or far enough from that fix to make a difference.
bool whereOffersFellHere(const HvReportWizard& wizard) {
  if (wizard.relay() || wizard.type() != HvEventType::hail || !wizard.deviceFix()) return false;
  const auto event = wizard.eventPoint();
  if (!event) return true;
  const auto metres = vincentyMetres(*wizard.deviceFix(), *event);
  // Where the iteration cannot settle the points are half a world apart.
  return !metres || std::round(*metres) > kWhereFellHereMetres;
}

// The live centre stands in for the end being placed, so a line between the two follows the map
// during a drag, before anything is committed. The other end comes from the wizard.
WhereEnds whereEnds(const HvReportWizard& wizard, const std::optional<HvLatLng>& liveCentre) {
  WhereEnds e;
  e.placingSpotter = wizard.relay() && wizard.placing() == HvPlacingPoint::spotter;
  if (e.placingSpotter) {
    e.spotter = liveCentre ? liveCentre : wizard.relaySpotterPoint();
    e.event = wizard.eventPoint();
  } else {
    e.spotter = wizard.spotterPoint();
    e.event = liveCentre ? liveCentre : wizard.eventPoint();
  }
  return e;
}

void paintWhereCrosshair(cairo_t* cr, double side, tk::Color ink, tk::Color halo, double haloWidth) {
  // Drawn on a grid of 56 units and scaled to the side, while the line widths stay fixed. At side
  // 56 the centre is 28 and the upper arm runs from y 14 to y 2, which leaves room for round caps
  // and halo.
  const double s = side / 56, c = side / 2;
  auto shape = [&] {
    cairo_new_path(cr);
    cairo_arc(cr, c, c, 14 * s, 0, 2 * M_PI);
    // Each arm starts with a move, or cairo would join it to the ring or to the arm before.
    cairo_move_to(cr, c, c - 14 * s);
    cairo_line_to(cr, c, c - 26 * s);
    cairo_move_to(cr, c, c + 14 * s);
    cairo_line_to(cr, c, c + 26 * s);
    cairo_move_to(cr, c - 14 * s, c);
    cairo_line_to(cr, c - 26 * s, c);
    cairo_move_to(cr, c + 14 * s, c);
    cairo_line_to(cr, c + 26 * s, c);
  };
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  shape();
  setSource(cr, halo);
  cairo_set_line_width(cr, haloWidth);
  cairo_stroke(cr);
  // The path is built again because stroking the halo cleared it. The ink comes second so that it
  // lies on top.
  shape();
  setSource(cr, ink);
  cairo_set_line_width(cr, 2.2);
  cairo_stroke(cr);
  cairo_new_path(cr);
  cairo_arc(cr, c, c, 2.5 * s, 0, 2 * M_PI);
  cairo_fill(cr);
  cairo_restore(cr);
}

void paintWhereDashes(cairo_t* cr, tk::map::ScreenPoint a, tk::map::ScreenPoint b, tk::Color color) {
  const double length = std::hypot(b.x - a.x, b.y - a.y);
  // Written as a negation so that a length that is not a number stops here too, along with two
  // equal points.
  if (!(length > 0)) return;
  const auto dashes = place_view::stretchedDashes(length, 5, 5);
  const double pattern[] = {dashes.dash, dashes.gap};
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_move_to(cr, a.x, a.y);
  cairo_line_to(cr, b.x, b.y);
  cairo_set_dash(cr, pattern, 2, 0);
  cairo_set_line_width(cr, 1.5);
  setSource(cr, color);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The map is moved to its start before the listeners are attached. Whether a fix existed at
// opening is noted, because only one that arrives later may move the map by itself.
WherePlacer::WherePlacer(HvReportWizard& wizard)
    : wizard_(wizard), map_(std::make_unique<tk::map::MapView>()), fixAtOpen_(wizard.deviceFix().has_value()) {
  map_->setZoomRange(kWhereMinZoom, kWhereMaxZoom);
  const WhereStart start = whereStart(wizard_);
  map_->moveTo(toMap(start.centre), start.zoom);
  eventSub_ = map_->events.listen([this](const MapEvent& e) { onEvent(e); });
  positionSub_ = map_->positionChanged.listen([this](const tk::map::Camera& camera, bool) {
    // Follows every camera step, while the wizard hears of the centre only on a commit.
    live_ = fromMap(camera.center);
    if (marks_) marks_->markDirty();
    changed.notify();
  });
  readySub_ = map_->ready.listen([this] {
    // Must be set first, as commit does nothing without it. The call to onWizard then catches up
    // with a fix that arrived before the map was ready.
    ready_ = true;
    // The map opens on the point being placed: it is placed there as soon as the map can show it.
    commit();
    onWizard();
  });
  wizardSub_ = wizard_.listen([this] { onWizard(); });
}

// The subscriptions' callbacks capture this placer, so they are dropped before its members go.
WherePlacer::~WherePlacer() {
  *alive_ = false;
  wizardSub_.reset();
  eventSub_.reset();
  positionSub_.reset();
  readySub_.reset();
}

// Either layer may be null and is then left out. The marks are kept as a member too, because
// camera and wizard changes have to mark them dirty.
void WherePlacer::setLayers(std::shared_ptr<tk::map::Layer> basemap, std::shared_ptr<tk::map::PainterLayer> marks) {
  marks_ = std::move(marks);
  std::vector<std::shared_ptr<tk::map::Layer>> layers;
  if (basemap) layers.push_back(std::move(basemap));
  if (marks_) layers.push_back(marks_);
  map_->setLayers(std::move(layers));
}

// Only a start that comes from neither code nor a fling counts as the user moving the map.
void WherePlacer::onEvent(const MapEvent& e) {
  if (e.type == MapEventType::MoveStart) {
    // A fling carries on the gesture that started it.
    if (e.source != MapEventSource::Code && e.source != MapEventSource::Fling) {
      moved_ = true;
      if (onGestureStart) onGestureStart();
    }
    return;
  }
  if (e.type != MapEventType::MoveEnd) return;
  // A drag handing over to a fling is not its end yet: the fling's end commits.
  if (e.source == MapEventSource::Drag && e.flingFollows) return;
  // Moves made by code commit here as well. picked and moveToFix rely on that, since they move the
  // map without placing the point themselves.
  commit();
}

void WherePlacer::commit() {
  if (!ready_) return;
  ++commits_;
  wizard_.placeAt(fromMap(map_->camera().center));
}

// Follows a late fix once, and only for one's own report on a map nobody has moved.
void WherePlacer::onWizard() {
  if (marks_) marks_->markDirty();
  changed.notify();
  if (wizard_.relay() || !ready_ || moved_ || !wizard_.deviceFix() || fixAtOpen_) return;
  // Set before moving: the move can end in a commit that brings the wizard's listeners back here,
  // and this keeps them from moving the map again.
  moved_ = true;
  // Zooms in at least to the follow zoom, but keeps a closer view.
  moveTo(*wizard_.deviceFix(), std::max(map_->camera().zoom, kWhereFollowZoom));
}

void WherePlacer::moveTo(HvLatLng point, double zoom) { map_->moveTo(toMap(point), zoom); }

// Leaves moved_ alone, so after mere zooming a late fix may still take the map along.
void WherePlacer::zoomBy(int step) {
  if (!ready_) return;
  moveTo(fromMap(map_->camera().center), map_->camera().zoom + step);
}

void WherePlacer::moveToFix(double minZoom) {
  if (!ready_ || !wizard_.deviceFix()) return;
  moved_ = true;
  moveTo(*wizard_.deviceFix(), std::max(map_->camera().zoom, minZoom));
}

// The placer may be destroyed while the locating is awaited. The weak pointer is taken before that
// and checked after it, so no member is touched once the placer is gone. If no fix came, moveToFix
// does nothing.
tk::Task<void> WherePlacer::toMyLocation(std::function<tk::Task<void>()> locate) {
  const std::weak_ptr<bool> alive = alive_;
  if (!ready_) co_return;
  if (!wizard_.deviceFix() && locate) {
    auto asking = locate();
    co_await asking;
    if (alive.expired()) co_return;
  }
  moveToFix(kWhereMyLocationZoom);
}

void WherePlacer::typed(HvLatLng point) {
  // Set before the point is placed, so that a notification from the wizard cannot send the map to
  // the device fix instead.
  moved_ = true;
  if (onGestureStart) onGestureStart();
  // Placed directly rather than through the map, so the wizard receives the point exactly as it
  // was read.
  wizard_.placeAt(point);
  if (ready_) moveTo(point, std::max(map_->camera().zoom, kWhereFollowZoom));
}

void WherePlacer::picked(HvLatLng point, double zoom) {
  if (!ready_) return;
  moved_ = true;
  moveTo(point, zoom);
}

// Switches which point is being placed and shows the one already held, at the present zoom.
// Without one the map stays where it is.
void WherePlacer::place(HvPlacingPoint kind) {
  wizard_.setPlacing(kind);
  const auto held = kind == HvPlacingPoint::spotter ? wizard_.relaySpotterPoint() : wizard_.eventPoint();
  if (held && ready_) moveTo(*held, map_->camera().zoom);
}

Gtk::Widget& whereMapWidget(WherePlacer& placer) {
  Gtk::Widget* w = Glib::wrap(placer.map().widget());
  tk::setKey(*w, "wizard-where-map");
  return *w;
}

void paintWhereCrosshairAtCentre(cairo_t* cr, const tk::map::Camera& camera, tk::Color ink, tk::Color halo,
                                 double haloWidth) {
  constexpr double kSide = 56;
  cairo_save(cr);
  // Rounded to whole pixels so the crosshair does not land on half ones: a width of 375 gives
  // 159.5, which becomes 160.
  cairo_translate(cr, std::round(camera.width / 2 - kSide / 2), std::round(camera.height / 2 - kSide / 2));
  paintWhereCrosshair(cr, kSide, ink, halo, haloWidth);
  cairo_restore(cr);
}

// The pick callback holds the placer by reference, so the placer has to outlive the search widget.
LocationSearch* whereSearch(HvApi& api, const WhereMapServices& services, WherePlacer& placer) {
  auto* search = Gtk::make_managed<LocationSearch>(LocationSearchArgs{
      .api = api,
      .clock = services.clock ? *services.clock : tk::Clock::system(),
      .onPick = [&placer](HvLatLng point, double zoom) { placer.picked(point, zoom); },
      .position = services.position});
  tk::setKey(*search, "wizard-where-search");
  return search;
}

namespace {

// Answers the overlay's question of where a child goes. FALSE hands the child back to GTK's own
// placing, which happens while there is no visible map widget.
gboolean placeOnTheMap(GtkOverlay* overlay, GtkWidget* child, GdkRectangle* at, gpointer) {
  GtkWidget* main = gtk_bin_get_child(GTK_BIN(overlay));
  if (!main || !gtk_widget_get_visible(main)) return FALSE;
  // The map's room in the overlay's own coordinates.
  GtkAllocation area, own;
  gtk_widget_get_allocation(main, &area);
  gtk_widget_get_allocation(GTK_WIDGET(overlay), &own);
  // An overlay at x 100 with its map at 120 gives 20.
  area.x -= own.x;
  area.y -= own.y;
  // Sizes with the child's margins, as GTK places it; never below its least.
  int minW = 0, natW = 0;
  gtk_widget_get_preferred_width(child, &minW, &natW);
  const GtkAlign h = gtk_widget_get_halign(child), v = gtk_widget_get_valign(child);
  // With a least width of 200 and a natural one of 400, a room of 300 gives 300 and a room of 150
  // still gives 200.
  const int width = h == GTK_ALIGN_FILL ? area.width : std::max(minW, std::min(area.width, natW));
  int minH = 0, natH = 0, leastH = 0;
  gtk_widget_get_preferred_height_for_width(child, width, &minH, &natH);
  // A scroller asks for little in general and more at a width: the lesser of the two holds.
  gtk_widget_get_preferred_height(child, &leastH, nullptr);
  // A scroller asking for at least 50 in general but 500 at this width, with a natural 600, gets
  // 300 in a room of 300. Taking 500 as its least would push it past the map.
  const int height = v == GTK_ALIGN_FILL ? area.height : std::max(std::min(minH, leastH), std::min(area.height, natH));
  // Start and fill both give 0, so such children begin at the map's own edge.
  const auto offset = [](GtkAlign a, int room, int size) {
    return a == GTK_ALIGN_END ? room - size : a == GTK_ALIGN_CENTER ? (room - size) / 2 : 0;
  };
  *at = GdkRectangle{area.x + offset(h, area.width, width), area.y + offset(v, area.height, height), width, height};
  return TRUE;
}

}  // namespace

// No user data is needed, as the handler reads everything from the overlay and the child it is
// given.
void keepWhereOverlaysOnTheMap(Gtk::Overlay& stack) {
  g_signal_connect(stack.gobj(), "get-child-position", G_CALLBACK(placeOnTheMap), nullptr);
}

void showWhereEntry(Gtk::Widget& entry, bool shown) {
  if (shown) {
    // The flag has to go first, because show_all skips a widget that still carries it.
    entry.set_no_show_all(false);
    entry.show_all();
  } else {
    entry.hide();
  }
}

tk::Text* whereText(const std::string& text, const tk::TextStyle& style, const std::string& key, bool wrap) {
  auto* t = Gtk::make_managed<tk::Text>(text, style, tk::TextOptions{.wrap = wrap, .shrink = true});
  t->set_halign(Gtk::ALIGN_START);
  if (!key.empty()) tk::setKey(*t, key);
  return t;
}

// Without a basemap the result is null, which setLayers accepts and leaves out.
std::shared_ptr<tk::map::Layer> whereBasemapBand(const std::shared_ptr<Basemap>& basemap, bool dark,
                                                 std::weak_ptr<bool> alive) {
  if (!basemap) return nullptr;
  auto band = previewBasemapBand(*basemap, false, dark, std::move(alive));
  if (band) band->setKey("basemap");
  return band;
}

}  // namespace hv
