/*
 * Keeps a map view in step with the radar console. A notice from the console runs rebuild, which
 * queues any camera request, turns the console's switches into an ordered list of rows, finds or
 * makes a layer for each and hands the stack to the view. Taps, hover and camera changes go the
 * other way, from the view to the console. The view outlives the ConsoleMap over it, so marks kept
 * on its widget carry the look, whether a camera was placed and which map is current. The device
 * position has a shorter path that refills its two layers without a rebuild.
 */
#include "app/screens/radar_map/console_map.h"

#include <cmath>

#include "app/data/gps/device_location.h"
#include "app/screens/radar_map/area_layers.h"
#include "app/screens/radar_map/couplet_layers.h"
#include "app/screens/radar_map/map_paint.h"
#include "app/screens/radar_map/marker_layers.h"
#include "app/screens/radar_map/spotter_layers.h"
#include "app/screens/radar_map/storm_layers.h"
#include "app/state/radar/map_follow.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/level2_sweep_layer.h"
#include "toolkit/map/vector_band_layer.h"
#include "toolkit/map/vector_label_layer.h"

namespace hv {

namespace {
// These keys name data hung on GTK widgets, which lasts as long as the widget and not as long as
// one ConsoleMap.
constexpr const char* kLookKey = "hv-map-look";
constexpr const char* kPlacedKey = "hv-console-map-placed";
constexpr const char* kMapKey = "hv-console-map";
constexpr double kFollowZoom = 9;
// About a tenth of a millimetre on the ground, so only rounding noise falls below it.
constexpr double kMovedDegrees = 1e-9;
}  // namespace

// Stores 1 for dark and 2 for light. Zero cannot be used for a look, because GObject returns null
// for a key that was never set; storing null therefore means no look of its own.
void MapLook::set(GtkWidget* w, std::optional<HvBrightness> b) {
  g_object_set_data(G_OBJECT(w), kLookKey, b ? GINT_TO_POINTER(*b == HvBrightness::light ? 2 : 1) : nullptr);
}

// Climbs from the widget through its parents and takes the first mark it meets, so a map marked
// dark stays dark inside a light window. With no mark on the way, the brightness of the palette in
// force decides.
HvBrightness MapLook::of(GtkWidget* w) {
  for (GtkWidget* at = w; at; at = gtk_widget_get_parent(at)) {
    const int v = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(at), kLookKey));
    if (v) return v == 2 ? HvBrightness::light : HvBrightness::dark;
  }
  return HvColors::palette().brightness;
}

// The palette in force has colours for its own brightness only. When the map's look is the other
// one, its ground comes from the two fixed colours.
std::uint32_t mapBackground(HvBrightness look) {
  if (HvColors::palette().brightness == look) return HvColors::well().argb;
  return look == HvBrightness::dark ? 0xFF071517 : 0xFFDDF0F2;
}

namespace {
// Joins the device's location and the follow switch into the one source the map listens to. It
// holds plain references, so both have to outlive it.
class DeviceAndFollow : public MapDeviceSource {
 public:
  DeviceAndFollow(HvDeviceLocation& d, MapFollow& f) : device_(d), follow_(f) {}
  std::optional<DeviceFix> fix() const override {
    auto p = device_.point();
    // Without a point there is no fix at all, whatever accuracy or heading the device may still
    // report.
    if (!p) return std::nullopt;
    return DeviceFix{*p, device_.accuracyM(), device_.headingDeg()};
  }
  bool following() const override { return follow_.engaged(); }
  void stopFollowing() override { follow_.disengage(); }
  tk::Subscription listenFix(std::function<void()> fn) override { return device_.listen(std::move(fn)); }
  tk::Subscription listenFollow(std::function<void()> fn) override { return follow_.listen(std::move(fn)); }

 private:
  HvDeviceLocation& device_;
  MapFollow& follow_;
};
}  // namespace

std::unique_ptr<MapDeviceSource> mapDeviceSource(HvDeviceLocation& device, MapFollow& follow) {
  return std::make_unique<DeviceAndFollow>(device, follow);
}

// device, basemap and photos may each be null, and the map then goes without what they feed. The
// listeners are attached before the closing calls to rebuildPosition and rebuild, which fill the
// map for the first time.
ConsoleMap::ConsoleMap(RadarConsole& console, tk::map::MapView& view, MapDeviceSource* device,
                       ConsoleMapOptions options, ConsoleMapRows rows, std::shared_ptr<Basemap> basemap,
                       std::shared_ptr<SpotterPhotos> photos)
    : console_(console), view_(view), device_(device), options_(std::move(options)), hooks_(std::move(rows)),
      basemap_(std::move(basemap)), photos_(std::move(photos)) {
  accuracy_->setKey("position/accuracy");
  position_->setKey("position");
  if (basemap_) {
    const auto providers = basemap_->providers();
    if (auto it = providers.find(Basemap::kSourceNames[0]); it != providers.end()) {
      // One tile source serves every basemap band. If it is not made, band returns null and
      // rebuild leaves those rows out.
      basemapSource_ = std::make_shared<tk::map::VectorTileSource>(it->second, view_.clock());
    }
  }
  // The screen keeps its view across layouts; only a view no map has placed yet starts here: where
  // the console's last map was left (the user went elsewhere and came back), else the start.
  if (!g_object_get_data(G_OBJECT(view_.widget()), kPlacedKey)) {
    // Nothing here clears this mark, so a later ConsoleMap over the same widget leaves the camera
    // where it is.
    g_object_set_data(G_OBJECT(view_.widget()), kPlacedKey, GINT_TO_POINTER(1));
    if (const auto last = console_.lastCamera()) {
      // A restored camera counts as placed, so an opening focus that arrives later will not
      // replace it. The plain start below does not set this and can still give way to the focus.
      cameraPlaced_ = true;
      view_.moveTo({last->center.latitude, last->center.longitude}, last->zoom);
    } else {
      view_.moveTo({options_.center.latitude, options_.center.longitude}, options_.zoom);
    }
  }
  subs_.push_back(console_.listen([this] { rebuild(); }));
  subs_.push_back(view_.positionChanged.listen([this](const tk::map::Camera& c, bool) {
    console_.onCameraChanged(c);
    regroupStations();
  }));
  subs_.push_back(view_.ready.listen([this] { console_.onCameraChanged(view_.camera()); }));
  subs_.push_back(view_.tapped.listen([this](tk::map::LatLng, tk::map::ScreenPoint p) { onTap(p); }));
  subs_.push_back(view_.events.listen([this](const tk::map::MapEvent& e) { onMapEvent(e); }));
  // Hover is read always and acted on while the layout wants it.
  subs_.push_back(view_.hovered.listen([this](tk::map::LatLng, tk::map::ScreenPoint p) { onHover(p); }));
  // GTK wants a C function pointer: the plus turns the lambda into one, which works only without
  // captures, so the object travels as user data. Returning FALSE lets other handlers see the
  // event.
  leaveHandler_ = g_signal_connect(view_.widget(), "leave-notify-event",
                                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                                     static_cast<ConsoleMap*>(self)->onHover(std::nullopt);
                                     return FALSE;
                                   }),
                                   this);
  // A newer map over the same view overwrites this pointer, so of() finds the latest one.
  g_object_set_data(G_OBJECT(view_.widget()), kMapKey, this);
  // The theme is looked up from the widget's place in the window, so it has to be looked up again
  // when that place changes. The direct call below covers a widget that is already in a window.
  hierarchyHandler_ = g_signal_connect(view_.widget(), "hierarchy-changed",
                                       G_CALLBACK(+[](GtkWidget*, GtkWidget*, gpointer self) {
                                         static_cast<ConsoleMap*>(self)->followTheme();
                                       }),
                                       this);
  followTheme();
  if (device_) {
    subs_.push_back(device_->listenFix([this] { rebuildPosition(); }));
    subs_.push_back(device_->listenFollow([this] { onFollow(); }));
  }
  // The spotter markers hold the same photo store, so a photo that arrives needs only another
  // paint and no new markers.
  if (photos_) subs_.push_back(photos_->listen([this] { view_.redraw(); }));
  rebuildPosition();
  rebuild();
}

ConsoleMap::~ConsoleMap() {
  *alive_ = false;
  GObject* w = G_OBJECT(view_.widget());
  // Cleared only while it still points here: when a new layout has put its own map over the view
  // first, that map's entry has to stay.
  if (g_object_get_data(w, kMapKey) == this) g_object_set_data(w, kMapKey, nullptr);
  // A canvas already destroyed has dropped its handlers.
  for (gulong handler : {leaveHandler_, hierarchyHandler_}) {
    if (handler && g_signal_handler_is_connected(view_.widget(), handler)) g_signal_handler_disconnect(view_.widget(), handler);
  }
  // Listeners go before the members do, so no notice can reach a half-destroyed map.
  themeSub_.reset();
  subs_.clear();
}

// The console speaks only of its own changes: without this the map took a new brightness at the
// console's next notice, seconds after the rest of the window.
void ConsoleMap::followTheme() {
  RefreshTheme* theme = RefreshTheme::scopeOf(*Glib::wrap(view_.widget()));
  // Assigning drops the subscription to the earlier theme. With no theme around the widget the map
  // hears only the console.
  themeSub_ = theme ? theme->changed.listen([this] { rebuild(); }) : tk::Subscription{};
}

// Null when no map is over the view or the last one has gone.
ConsoleMap* ConsoleMap::of(tk::map::MapView& view) {
  return static_cast<ConsoleMap*>(g_object_get_data(G_OBJECT(view.widget()), kMapKey));
}

// Only the label ids cause a rebuild. The insets are read when a queued camera move runs, so
// storing them is enough. The start centre and zoom are not taken over.
void ConsoleMap::setLayoutOptions(const MapLayoutOptions& o) {
  options_.openingInsets = o.openingInsets;
  options_.fitInsets = o.fitInsets;
  // Compares the old setting with the new, so it comes before the assignment. Once hover is off,
  // onHover returns at once and would never clear an alert that is still marked.
  if (options_.hoverEnabled && !o.hoverEnabled && console_.hoveredAlertId()) console_.hoverAlert(std::nullopt);
  options_.hoverEnabled = o.hoverEnabled;
  if (o.labelAlertIds == options_.labelAlertIds) return;
  options_.labelAlertIds = o.labelAlertIds;
  rebuild();
}

// Reaches the label layer directly if it still exists, without a rebuild. The areas are also kept,
// because the next rebuild sets them on the layer again.
void ConsoleMap::setControlAreas(std::vector<tk::map::ScreenBox> areas) {
  controlAreas_ = std::move(areas);
  if (auto l = labels_.lock()) l->setKeepClear(controlAreas_);
}

void ConsoleMap::setLook(std::optional<HvBrightness> look) {
  const int held = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view_.widget()), kLookKey));
  // The same numbers as MapLook::set, with 0 for no look, so that asking for the look already held
  // does not cost a rebuild.
  const int want = look ? (*look == HvBrightness::light ? 2 : 1) : 0;
  if (held == want) return;
  MapLook::set(view_.widget(), look);
  rebuild();
}

// Gathers the switches into one plain value, from which mapRows decides the rows. The radarState
// hook runs last, on a state that is otherwise filled.
MapStackState ConsoleMap::stackState() {
  MapStackState s;
  s.satelliteOn = console_.satelliteOn();
  s.satelliteHasFrame = hooks_.satelliteHasFrame && hooks_.satelliteHasFrame();
  auto& obs = console_.obsFields();
  const std::pair<const char*, bool> fields[] = {{"temperature", console_.temperatureOn()},
                                                 {"rainfall", console_.rainfallOn()},
                                                 {"gust", console_.gustOn()},
                                                 {"pressure", console_.pressureOn()}};
  for (const auto& [field, on] : fields) {
    if (!on) continue;
    ObsFieldRow r;
    r.field = field;
    // Rainfall tiles are named after the chosen window; the other fields use their own name.
    r.tileName = r.field == "rainfall" ? obs.rainWindow() : r.field;
    if (const auto* e = obs.entryOf(field)) r.manifestOpacity = e->opacity;
    r.hasUnderlay = obs.manifest().underlay.has_value();
    r.cycle = obs.manifest().cycle;
    s.obsFields.push_back(std::move(r));
  }
  s.outlookOn = console_.outlookOn();
  s.winterOn = console_.winterOn();
  s.radarOn = console_.radarOn();
  s.level2Product = console_.level2Product().has_value();
  s.productSlug = console_.productSlug();
  s.radarLayerKey = console_.productSlug();
  s.windOn = console_.windOn();
  s.stormsOn = console_.storms().enabled();
  s.polygonsOn = console_.polygonsOn();
  s.warningLabelsWanted = !options_.labelAlertIds.empty();
  s.hasCouplets = !console_.couplets().empty();
  s.radarSitesOn = console_.radarSitesOn();
  s.spotterPositionsOn = console_.spotterPositionsOn();
  s.spotterReportsOn = console_.spotterReportsOn();
  s.lsrOn = console_.lsrOn();
  s.stationsOn = console_.stations().enabled();
  s.buoysOn = console_.buoys().enabled();
  s.lightningOn = console_.lightningOn();
  s.placesOn = console_.placesOn();
  s.replay = replayAt().has_value();
  if (hooks_.radarState) hooks_.radarState(s);
  return s;
}

// keep returns the layer already held under the key or makes one without a theme. The theme is
// asked for separately and may arrive later.
std::shared_ptr<tk::map::Layer> ConsoleMap::band(const MapRow& row, HvBrightness look) {
  if (!basemap_ || !basemapSource_) return nullptr;
  std::shared_ptr<tk::map::Layer> layer;
  std::function<void(Basemap::ThemePtr)> apply;
  std::weak_ptr<tk::map::Layer> weak;
  if (row.kind == MapRowKind::labels) {
    auto l = view_.keep<tk::map::VectorLabelLayer>(row.key, [&] {
      return std::make_shared<tk::map::VectorLabelLayer>(basemapSource_, nullptr, view_.clock());
    });
    layer = l;
    // Holds the layer weakly: if it has been dropped by the time the theme comes, the answer is
    // ignored.
    apply = [w = std::weak_ptr(l)](Basemap::ThemePtr t) { if (auto p = w.lock()) p->setTheme(std::move(t)); };
  } else {
    auto l = view_.keep<tk::map::VectorBandLayer>(row.key, [&] {
      return std::make_shared<tk::map::VectorBandLayer>(basemapSource_, nullptr);
    });
    layer = l;
    apply = [w = std::weak_ptr(l)](Basemap::ThemePtr t) { if (auto p = w.lock()) p->setTheme(std::move(t)); };
  }
  auto held = bandLooks_.find(row.key);
  // Asks for a theme on the first pass of this map, on a change of look, or when the layer is not
  // yet in the view's stack and so was just made. Other rebuilds leave the theme alone.
  if (held == bandLooks_.end() || held->second != look || view_.layerByKey(row.key) != layer) {
    // Noted before the answer comes, so a rebuild in between does not ask twice.
    bandLooks_[row.key] = look;
    const Brightness b = look == HvBrightness::light ? Brightness::Light : Brightness::Dark;
    switch (row.kind) {
      case MapRowKind::ground: basemap_->groundTheme(b, apply); break;
      case MapRowKind::roads: basemap_->roadTheme(b, apply); break;
      case MapRowKind::borders: basemap_->borderTheme(b, apply); break;
      default: basemap_->labelTheme(b, apply); break;
    }
  }
  return layer;
}

// Returns the layer for one row, or null when there is nothing to show, in which case rebuild
// leaves the row out. Layers are kept by row key, so a rebuild refills the one already on the
// view.
std::shared_ptr<tk::map::Layer> ConsoleMap::layerFor(const MapRow& row, HvBrightness look) {
  using namespace tk::map;
  auto polygons = [&] { return view_.keep<PolygonLayer>(row.key, [] { return std::make_shared<PolygonLayer>(); }); };
  auto markers = [&] { return view_.keep<MarkerLayer>(row.key, [] { return std::make_shared<MarkerLayer>(); }); };
  auto lines = [&] { return view_.keep<PolylineLayer>(row.key, [] { return std::make_shared<PolylineLayer>(); }); };
  auto circles = [&] { return view_.keep<CircleLayer>(row.key, [] { return std::make_shared<CircleLayer>(); }); };
  const auto replay = replayAt();
  switch (row.kind) {
    case MapRowKind::ground:
    case MapRowKind::roads:
    case MapRowKind::borders:
    case MapRowKind::labels:
      return band(row, look);
    case MapRowKind::outlook: {
      // Layers outlive this map on the screen's view (a new layout makes a new map over it), so
      // what they call reaches the console, never this object.
      auto l = view_.keep<PainterLayer>(row.key, [console = &console_] {
        return std::make_shared<PainterLayer>([console](cairo_t* cr, const Camera& cam) {
          paintOutlook(cr, cam, console->outlooks().areas());
        });
      });
      // Painted again only for another outlook (a new answer, another product) or other colours.
      const auto& feed = console_.outlooks();
      // The painter reads the areas when it paints, so the layer only has to be told that its
      // picture is out of date. The palette is compared by address, not by its colours.
      OutlookShown shown{feed.fetchedAt(), feed.product(), feed.areas().size(), &HvColors::palette(), look};
      if (shown != outlookShown_ || view_.layerByKey(row.key) != l) {
        outlookShown_ = shown;
        l->markDirty();
      }
      return l;
    }
    case MapRowKind::winter: {
      auto l = polygons();
      l->setPolygons(winterPolygons(console_.winter().areas()));
      return l;
    }
    case MapRowKind::level2: {
      auto l = view_.keep<Level2SweepLayer>(row.key, [&] { return std::make_shared<Level2SweepLayer>(row.key); });
      // An empty detail stands for the mosaic.
      if (hooks_.level2Holder) l->follow(hooks_.level2Holder(row.detail.empty() ? "mosaic" : row.detail));
      return l;
    }
    case MapRowKind::storms: {
      // Made by the first storm row of a rebuild and shared by the rest.
      if (!stormData_) {
        std::optional<std::map<std::int64_t, HvLatLng>> offsets;
        // Live, offsets holds nothing. In replay without a hook it holds an empty map, so
        // stormLayers is still told that this is a replay.
        if (replay) offsets = hooks_.stormOffsetsAt ? hooks_.stormOffsetsAt(*replay) : std::map<std::int64_t, HvLatLng>{};
        stormData_ = stormLayers(console_.storms().scan(), console_.selectedStormId(), offsets);
      }
      const StormLayerData& d = *stormData_;
      if (row.detail == "cones" || row.detail == "cells") {
        auto l = polygons();
        l->setPolygons(row.detail == "cones" ? d.cones : d.cells);
        return l;
      }
      if (row.detail == "ticks") {
        auto l = circles();
        l->setCircles(d.ticks);
        return l;
      }
      auto l = lines();
      // A detail that is none of those named above gets the forecast lines.
      l->setPolylines(row.detail == "tracks" ? d.tracks : d.forecasts);
      return l;
    }
    case MapRowKind::alertPolygons: {
      auto l = polygons();
      // True only for a dark map under a light palette.
      const bool baseOutline = look == HvBrightness::dark && !HvColors::palette().isDark();
      std::optional<std::int64_t> selected;
      if (console_.selectedAlert()) selected = console_.selectedAlert()->id;
      l->setPolygons(alertPolygons(console_.painted(), selected, console_.hoveredAlertId(), baseOutline));
      return l;
    }
    case MapRowKind::warningLabels: {
      std::vector<HvAlert> labelled;
      for (const auto& a : console_.painted()) {
        // Chosen from the painted alerts, so an id that is asked for but not painted gets no
        // label.
        if (options_.labelAlertIds.count(a.id)) labelled.push_back(a);
      }
      auto l = markers();
      l->setMarkers(warningLabelMarkers(labelled));
      l->setKeepClear(controlAreas_);
      labels_ = l;
      return l;
    }
    case MapRowKind::couplets: {
      auto l = markers();
      l->setMarkers(coupletMarkers(console_.couplets(), console_.selectedCoupletKey(),
                                   [console = &console_](const HvCouplet& c) { console->showCouplet(c.key()); }));
      return l;
    }
    case MapRowKind::spotterPositions: {
      auto l = markers();
      l->setMarkers(spotterPositionMarkers(console_.spotterPositions().drawn(), console_.selectedSpotter(),
                                           [console = &console_](const HvSpotterPosition& p) { console->showSpotterPosition(p); },
                                           photos_));
      return l;
    }
    case MapRowKind::spotterReports: {
      if (!reportData_) {
        reportData_ = spotterReportLayers(spotterReportsShown(console_.spotterReports().drawn(), replay),
                                          console_.selectedReportRef(),
                                          [console = &console_](const HvSpotterReport& r) { console->showReport(r.ref); });
      }
      auto& d = *reportData_;
      if (row.detail == "rays") {
        auto l = lines();
        // Moved out, not copied as the storm data is: each part can be taken once per rebuild, and
        // rebuild makes the set afresh next time.
        l->setPolylines(std::move(d.rays));
        return l;
      }
      if (row.detail == "origins") {
        auto l = circles();
        l->setCircles(std::move(d.origins));
        return l;
      }
      auto l = markers();
      l->setMarkers(std::move(d.markers));
      return l;
    }
    case MapRowKind::lsr: {
      auto l = markers();
      l->setMarkers(lsrMarkers(lsrShown(console_.lsr().drawn(), replay), console_.selectedLsrId(),
                               [console = &console_](const HvLsrReport& r) { console->showLsr(r.id); }));
      return l;
    }
    case MapRowKind::stations:
    case MapRowKind::buoys: {
      auto l = markers();
      l->setMarkers(stationMarkersFor(row.kind));
      return l;
    }
    case MapRowKind::places: {
      auto l = markers();
      l->setMarkers(placeMarkers(console_.savedPlaces()));
      return l;
    }
    case MapRowKind::accuracy:
      // This layer and the position belong to the map and are filled by rebuildPosition; a rebuild
      // only puts them in their place in the stack.
      return accuracy_;
    case MapRowKind::position:
      return position_;
    default: {
      auto it = hooks_.factories.find(row.kind);
      if (it == hooks_.factories.end() || !it->second) return nullptr;
      auto l = it->second(row, view_);
      // Lookups such as layerByKey go by the row's key, so a layer made without one is given it. A
      // key set by the factory stays.
      if (l && l->key().empty()) l->setKey(row.key);
      return l;
    }
  }
}

void ConsoleMap::rebuild() {
  if (console_.disposed()) return;
  ++rebuilds_;
  requestCamera();
  const HvBrightness look = MapLook::of(view_.widget());
  view_.setBackground(mapBackground(look));
  // Markers that show what they showed draw nothing anew, though the colours they draw in are the
  // look's and the palette's: a change of either draws the map again.
  const std::pair<const HvPalette*, HvBrightness> colours{&HvColors::palette(), look};
  if (colours != coloursShown_) {
    coloursShown_ = colours;
    view_.redraw();
  }
  rows_ = mapRows(stackState());
  // Storm and report data are worked out once per rebuild. They are dropped here so the rows start
  // from the console's present state, and again at the end so no used-up set is left behind.
  stormData_.reset();
  reportData_.reset();
  std::vector<std::shared_ptr<tk::map::Layer>> layers;
  for (const auto& row : rows_) {
    auto layer = layerFor(row, look);
    if (!layer) continue;
    // A sweep carries its radar opacity in its own paint (ImageOverlayLayer::shownOpacity).
    layer->setOpacity(row.kind == MapRowKind::level2 ? 1.0 : row.opacity);
    layers.push_back(std::move(layer));
  }
  view_.setLayers(std::move(layers));
  stormData_.reset();
  reportData_.reset();
}

std::vector<tk::map::Marker> ConsoleMap::stationMarkersFor(MapRowKind kind) {
  StationFeed& feed = kind == MapRowKind::stations ? console_.stations() : console_.buoys();
  const bool sea = feed.reportsSea();
  std::optional<std::string> selected;
  if (console_.selectedStation()) selected = console_.selectedStation()->stationId;
  // A tap on a group shows its first station. The groups depend on the camera, so the markers hold
  // for the present view only.
  return stationMarkers(groupStations(feed.stations(), view_.camera(), sea), feed.unit(), sea, selected,
                        [console = &console_](const StationGroup& g) { console->showStation(g.first); });
}

void ConsoleMap::regroupStations() {
  // Groups are made from screen distances, so they follow every camera change.
  for (const auto& row : rows_) {
    if (row.kind != MapRowKind::stations && row.kind != MapRowKind::buoys) continue;
    // Swaps the markers inside the existing layer, which spares a full rebuild on every step of a
    // pan. A row whose layer is absent or of another type is passed over.
    if (auto l = std::dynamic_pointer_cast<tk::map::MarkerLayer>(view_.layerByKey(row.key))) {
      l->setMarkers(stationMarkersFor(row.kind));
    }
  }
}

// Without a device or a fix both layers are still written, so marks of an earlier fix do not
// linger.
void ConsoleMap::rebuildPosition() {
  ++positionRebuilds_;
  const auto fix = device_ ? device_->fix() : std::nullopt;
  accuracy_->setCircles(accuracyCircles(fix));
  position_->setMarkers(positionMarkers(fix));
}

void ConsoleMap::requestCamera() {
  // Everything runs after the frame, in this order, so a fit wins over a move and both over the
  // opening focus.
  if (!cameraPlaced_ && console_.openingFocus() && !console_.openingFocus()->isEmpty()) {
    // Copied, because the closure runs later, when the console may hold something else.
    const HvFocus focus = *console_.openingFocus();
    view_.afterFrame([this, alive = std::weak_ptr(alive_), focus] {
      // Asked again here, since the user or a move may have placed the camera before the frame
      // ended. It also stops the second closure when two rebuilds queued the same focus.
      if (alive.expired() || cameraPlaced_) return;
      cameraPlaced_ = true;
      const auto& cam = view_.camera();
      if (cam.width <= 0 || cam.height <= 0) return;
      tk::map::FitOptions o;
      o.padding = fittingInsets(options_.openingInsets, cam.width, cam.height);
      o.minZoom = 0;
      // Keeps a small focus area from zooming in further than 10.
      o.maxZoom = 10;
      view_.fitTo({focus.bbox[0], focus.bbox[1], focus.bbox[2], focus.bbox[3]}, o);
    });
  }
  if (console_.pendingMove()) {
    const PendingMove move = *console_.pendingMove();
    // Copied first, then consumed at once, so that the next rebuild does not queue the same move
    // again.
    console_.consumePendingMove();
    // Set now and not in the closure: a focus queued a few lines above then finds the camera
    // placed and returns.
    cameraPlaced_ = true;
    view_.afterFrame([this, alive = std::weak_ptr(alive_), move] {
      if (alive.expired()) return;
      tk::map::LatLng centre{move.center.latitude, move.center.longitude};
      if (move.inView) centre = centreInView(view_.camera(), centre, move.zoom, options_.openingInsets);
      view_.moveTo(centre, move.zoom);
    });
  }
  if (console_.pendingFit()) {
    const HvAlert alert = *console_.pendingFit();
    console_.consumePendingFit();
    cameraPlaced_ = true;
    // The insets as the layout has them after the frame: the detail that the fit keeps clear
    // of may have opened with the same notification.
    view_.afterFrame([this, alive = std::weak_ptr(alive_), alert] {
      if (alive.expired()) return;
      zoomToAlert(view_, alert, options_.fitInsets);
    });
  }
}

// A wind barb drawn from a station is tried first and ends the tap. Otherwise the number of things
// under the point decides: one is opened, none closes every detail and the selection, and several
// bring up the picker.
void ConsoleMap::onTap(tk::map::ScreenPoint p) {
  const auto& cam = view_.camera();
  if (console_.barbsFromStations() && hooks_.barbStationAt) {
    if (auto station = hooks_.barbStationAt(cam, p)) {
      console_.showStation(*station);
      return;
    }
  }
  auto picks = console_.picksAt(cam, p);
  if (picks.size() == 1) {
    console_.choosePick(picks[0]);
  } else if (picks.empty()) {
    console_.showStation(std::nullopt);
    console_.showCell(std::nullopt);
    console_.showReport(std::nullopt);
    console_.showLsr(std::nullopt);
    console_.showSpotterPosition(std::nullopt);
    console_.showCouplet(std::nullopt);
    console_.clearSelection();
  } else {
    console_.showPicker(std::move(picks), p);
  }
}

// An empty point means the pointer has left the map.
void ConsoleMap::onHover(std::optional<tk::map::ScreenPoint> p) {
  if (!options_.hoverEnabled) return;
  if (!p) {
    console_.hoverAlert(std::nullopt);
    return;
  }
  const auto& cam = view_.camera();
  if (cam.width <= 0 || cam.height <= 0) return;
  // Takes the first alert among the picks and passes over other kinds, so an alert under a storm
  // cell is still marked.
  for (const auto& pick : console_.picksAt(cam, *p)) {
    if (const auto* a = std::get_if<AlertPick>(&pick)) {
      console_.hoverAlert(a->alert.id);
      return;
    }
  }
  console_.hoverAlert(std::nullopt);
}

void ConsoleMap::onFollow() {
  if (!device_ || !device_->following()) {
    // Forgotten when following stops, so that following again moves the camera even if the device
    // has not moved.
    lastFollowed_.reset();
    return;
  }
  const auto fix = device_->fix();
  if (!fix) return;
  // A repeated notice for the same point leaves the camera alone.
  if (lastFollowed_ && *lastFollowed_ == fix->point) return;
  const auto& cam = view_.camera();
  // Returns before lastFollowed_ is set, so the move still counts as the first one once the view
  // has a size.
  if (cam.width <= 0 || cam.height <= 0) return;
  const bool first = !lastFollowed_;
  lastFollowed_ = fix->point;
  cameraPlaced_ = true;
  // The first move zooms in to at least 9: from 5 it goes to 9, while 12 stays 12. Later moves
  // keep the user's zoom. The "follow" id lets onMapEvent tell these moves from the user's own.
  view_.moveTo(toMap(fix->point), first ? std::max(cam.zoom, kFollowZoom) : cam.zoom, "follow");
}

void ConsoleMap::onMapEvent(const tk::map::MapEvent& e) {
  // Whoever moves the camera first has placed it: the opening focus, answered late on a slow
  // network, must not pull the view away from where the user took it.
  if (e.type == tk::map::MapEventType::MoveStart) cameraPlaced_ = true;
  const tk::map::LatLng centre = e.camera.center;
  const auto before = lastCentre_;
  // Kept up on every event, following or not, so the comparison is with the event just before.
  lastCentre_ = centre;
  if (!device_ || !device_->following()) return;
  // Only a move that did not come from following can end it, and only when there is an earlier
  // centre to compare with.
  if (e.type != tk::map::MapEventType::Move || e.id == "follow" || !before) return;
  // Zooming about the same centre leaves following on; a drag from latitude 35.0 to 35.001 ends
  // it.
  if (std::abs(centre.lat - before->lat) >= kMovedDegrees || std::abs(centre.lon - before->lon) >= kMovedDegrees) {
    device_->stopFollowing();
  }
}

}  // namespace hv
