/*
 * Builds a still map from the caller's shapes and decides when an existing one can be used again.
 * StormPreviewMap stacks the map, an input shield and the credit, and sets its camera at the first
 * real allocation; update() then swaps the overlays under that camera. StormPreviewKeeper compares
 * the key and the brightness in take(): a match is unpacked and updated, anything else is released
 * and built anew. Between builds its own reference keeps the map, and two signal handlers follow
 * the container it is packed in.
 */
#include "app/widgets/storms/storm_preview_map.h"

#include <gtkmm/eventbox.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/data/basemap/basemap.h"
#include "app/refresh/controls.h"
#include "app/widgets/map/map_chrome.h"
#include "app/widgets/storms/storm_fit.h"
#include "toolkit/map/vector_band_layer.h"

namespace hv {
namespace {

using tk::map::LatLng;

// Swallows every pointer and scroll event over the map: the preview is an illustration.
class InputShield : public Gtk::EventBox {
 public:
  InputShield() {
    // With no visible window the map shows through, while the input window set above the child
    // still catches the events.
    set_visible_window(false);
    set_above_child(true);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::SCROLL_MASK |
               Gdk::SMOOTH_SCROLL_MASK | Gdk::TOUCH_MASK);
  }

 protected:
  // Returning true ends the event here, so it does not travel on to the containers around the
  // preview.
  bool on_button_press_event(GdkEventButton*) override { return true; }
  bool on_button_release_event(GdkEventButton*) override { return true; }
  bool on_motion_notify_event(GdkEventMotion*) override { return true; }
  bool on_scroll_event(GdkEventScroll*) override { return true; }
};

// The basemap's credit behind the map's own toggle, in the corner the gestures never reach.
Gtk::Widget* creditToggle() {
  auto* toggle = Gtk::make_managed<MapCreditToggle>(std::string(kPreviewCredit), false);
  toggle->set_halign(Gtk::ALIGN_START);
  toggle->set_valign(Gtk::ALIGN_END);
  toggle->set_margin_start(10);
  toggle->set_margin_bottom(10);
  tk::setKey(*toggle, "preview-map/credit");
  return toggle;
}

}  // namespace

std::shared_ptr<tk::map::Layer> previewBasemapBand(Basemap& basemap, bool bright, bool dark, std::weak_ptr<bool> alive) {
  auto tiles = basemap.stillMapTiles();
  if (!tiles) return nullptr;
  auto band = std::make_shared<tk::map::VectorBandLayer>(std::move(tiles), nullptr);
  // Holds the band strongly, so it exists until the load reports back, but the flag weakly, so a
  // pending load does not make a destroyed map look alive. A null theme leaves the band as it was.
  auto done = [alive, band](Basemap::ThemePtr theme) {
    if (!alive.expired() && theme) band->setTheme(std::move(theme));
  };
  // `bright` wins over `dark`, which then has no effect.
  if (bright) {
    basemap.brightTheme(done);
  } else {
    basemap.theme(dark ? Brightness::Dark : Brightness::Light, done);
  }
  return band;
}

PreviewView previewView(const StormPreviewMapArgs& a) {
  const LatLng centre = a.centre ? *a.centre : a.placePoint ? *a.placePoint : kPreviewDefaultCentre;
  const auto fit = stormFitPoints(a.fitPoints);
  // A single fitted point gives no box, and the view falls back to the centre chosen above, not to
  // that point.
  if (fit.size() < 2) return {std::nullopt, centre, a.zoom};
  // Starts as an empty box on the first point and grows. The longitudes are already unrolled, so
  // west never exceeds east, though east may pass 180: 179 and -179 give 179 to 181.
  tk::map::GeoBox box{fit[0].lon, fit[0].lat, fit[0].lon, fit[0].lat};
  for (const auto& p : fit) {
    box.west = std::min(box.west, p.lon);
    box.east = std::max(box.east, p.lon);
    box.south = std::min(box.south, p.lat);
    box.north = std::max(box.north, p.lat);
  }
  return {box, centre, a.zoom};
}

StormPreviewMap::StormPreviewMap(const RefreshPalette& p, StormPreviewMapArgs args)
    : Glib::ObjectBase("HvStormPreviewMap"), args_(std::move(args)), map_(std::make_unique<tk::map::MapView>()) {
  map_->setBackground(args_.bright ? 0xFFAFD4F0 : p.mapBackdrop.argb);
  // Must come before setOverlays(), which puts this layer first in the list.
  if (args_.basemap) basemapLayer_ = previewBasemapBand(*args_.basemap, args_.bright, p.isDark(), alive_);
  setOverlays(p);

  Gtk::Widget* mapWidget = Glib::wrap(map_->widget());
  mapWidget->set_can_focus(false);
  auto* overlay = Gtk::make_managed<Gtk::Overlay>();
  overlay->add(*mapWidget);
  auto* shield = Gtk::make_managed<InputShield>();
  overlay->add_overlay(*shield);
  // Added after the shield and so above it; under the shield the toggle would get no clicks.
  overlay->add_overlay(*creditToggle());
  add(*overlay);

  setLook({.corners = tk::Corners::all(28)}, false);
  setClipChild(true);
  setFixedHeight(args_.height);
  tk::setSemantics(*this, {.label = args_.label, .role = tk::Role::image});
  // The size is known only once laid out: the camera opens then and keeps to it. What the map
  // shows moving makes a new map.
  mapWidget->signal_size_allocate().connect([this](Gtk::Allocation& a) {
    // A first allocation can be a 1x1 placeholder, which must not settle the camera. With 1x1,
    // then 360x240, then 400x240, the first two apply the camera and the third is ignored.
    if (appliedW_ > 1 && appliedH_ > 1) return;
    appliedW_ = a.get_width();
    appliedH_ = a.get_height();
    applyCamera();
  });
  applyCamera();
}

StormPreviewMap::~StormPreviewMap() = default;

void StormPreviewMap::setOverlays(const RefreshPalette& p) {
  ++overlayRuns_;
  // Built from scratch and handed over whole, so shapes that the new arguments no longer have
  // disappear. The basemap goes in first and the markers last.
  std::vector<std::shared_ptr<tk::map::Layer>> layers;
  if (basemapLayer_) layers.push_back(basemapLayer_);
  if (!args_.polygons.empty()) {
    auto l = std::make_shared<tk::map::PolygonLayer>();
    l->setPolygons(args_.polygons);
    layers.push_back(l);
  }
  if (!args_.lines.empty()) {
    auto l = std::make_shared<tk::map::PolylineLayer>();
    l->setPolylines(args_.lines);
    layers.push_back(l);
  }
  if (args_.placePoint) {
    auto l = std::make_shared<tk::map::CircleLayer>();
    l->setCircles({{*args_.placePoint, 6, false, p.primary.argb, 0xFFFFFFFF, 2}});
    layers.push_back(l);
  }
  if (!args_.markers.empty()) {
    auto l = std::make_shared<tk::map::MarkerLayer>();
    l->setMarkers(args_.markers);
    layers.push_back(l);
  }
  map_->setLayers(std::move(layers));
}

void StormPreviewMap::update(const RefreshPalette& p, StormPreviewMapArgs args) {
  // The camera stays where it opened; the basemap band (and its tiles) stays too.
  const bool bright = args_.bright;
  // Saved before args_ is overwritten: the band was made from this basemap and this brightness, so
  // the values in the new arguments are passed over.
  auto basemap = args_.basemap;
  args_ = std::move(args);
  args_.bright = bright;
  args_.basemap = std::move(basemap);
  map_->setBackground(args_.bright ? 0xFFAFD4F0 : p.mapBackdrop.argb);
  setOverlays(p);
  tk::setSemantics(*this, {.label = args_.label, .role = tk::Role::image});
}

std::string stormPreviewKey(const StormPreviewMapArgs& a, const std::string& own) {
  const auto fit = stormFitPoints(a.fitPoints);
  if (!fit.empty()) {
    return fmt::format("{}|{}|{:.6f},{:.6f}|{:.6f},{:.6f}", own, fit.size(), fit.front().lat, fit.front().lon, fit.back().lat,
                       fit.back().lon);
  }
  const PreviewView v = previewView(a);
  // With no points, centre or place point and the default zoom, an empty `own` gives
  // "|38.500000,-96.500000|4.6".
  return fmt::format("{}|{:.6f},{:.6f}|{}", own, v.centre.lat, v.centre.lon, v.zoom);
}

StormPreviewKeeper::~StormPreviewKeeper() { release(); }

void StormPreviewKeeper::release() {
  // Both handlers carry `this` as their data, so they are disconnected before the map is let go; a
  // map that is still packed would otherwise call into a dead keeper.
  if (parent_ && parentHandler_) g_signal_handler_disconnect(parent_, parentHandler_);
  parent_ = nullptr;
  parentHandler_ = 0;
  if (!map_) return;
  if (parentSetHandler_) g_signal_handler_disconnect(map_->gobj(), parentSetHandler_);
  parentSetHandler_ = 0;
  // Still packed, its container keeps it; taken out and not packed again, it goes now.
  map_->unreference();
  map_ = nullptr;
}

// The container the preview sits in is being destroyed (the page built anew): the preview comes
// out first, so that the next build can pack it again.
void StormPreviewKeeper::rescue(GtkWidget* parent, gpointer self) {
  auto* keeper = static_cast<StormPreviewKeeper*>(self);
  if (!keeper->map_ || parent != keeper->parent_) return;
  // Disconnected and cleared before the removal below, which emits "parent-set": that handler
  // would otherwise disconnect the same id a second time.
  g_signal_handler_disconnect(parent, keeper->parentHandler_);
  keeper->parent_ = nullptr;
  keeper->parentHandler_ = 0;
  if (GTK_IS_CONTAINER(parent)) gtk_container_remove(GTK_CONTAINER(parent), GTK_WIDGET(keeper->map_->gobj()));
}

StormPreviewMap* StormPreviewKeeper::take(const RefreshPalette& p, StormPreviewMapArgs args, const std::string& own) {
  const std::string key = stormPreviewKey(args, own);
  // Brightness is compared beside the key because the band's theme is chosen in the constructor
  // and update() does not change it.
  if (map_ && key == key_ && p.isDark() == dark_) {
    // A GTK widget has one parent at a time, so the map must leave the old container before the
    // caller packs it again.
    if (auto* parent = map_->get_parent()) parent->remove(*map_);
    map_->update(p, std::move(args));
    return map_;
  }
  release();
  key_ = key;
  dark_ = p.isDark();
  map_ = Gtk::make_managed<StormPreviewMap>(p, std::move(args));
  // Our own reference: the preview outlives the content it is packed in.
  map_->reference();
  // Moves the "destroy" handler along with the map: off the old parent, then onto the new one.
  // When the map is unpacked the new parent is null and the handler id goes back to 0.
  parentSetHandler_ = g_signal_connect(map_->gobj(), "parent-set", G_CALLBACK(+[](GtkWidget* w, GtkWidget*, gpointer self) {
                                         auto* keeper = static_cast<StormPreviewKeeper*>(self);
                                         if (keeper->parent_ && keeper->parentHandler_) {
                                           g_signal_handler_disconnect(keeper->parent_, keeper->parentHandler_);
                                         }
                                         keeper->parent_ = gtk_widget_get_parent(w);
                                         keeper->parentHandler_ =
                                             keeper->parent_ ? g_signal_connect(keeper->parent_, "destroy", G_CALLBACK(rescue), self) : 0;
                                       }),
                                       this);
  return map_;
}

// Runs in the constructor, where there may be no size yet, and again on allocation. The upper zoom
// limit keeps points that lie close together from being magnified without bound.
void StormPreviewMap::applyCamera() {
  const PreviewView v = previewView(args_);
  // Fitting needs the view's size: until it is laid out the map waits on the centre.
  if (v.fit && map_->camera().width > 0 && map_->camera().height > 0) {
    const double m = args_.fitMargin;
    map_->fitTo(*v.fit, {.padding = {m, m, m, m}, .minZoom = 0, .maxZoom = args_.fitMaxZoom});
  } else {
    map_->moveTo(v.centre, v.zoom);
  }
}

}  // namespace hv
