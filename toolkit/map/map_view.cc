/*
 * Shows a stack of layers through one camera on a GTK widget, and turns pointer, touch, touchpad,
 * wheel and key input into camera moves. Input enters at onEvent, the Gesture state decides what
 * it means, and setCamera applies the new centre and zoom, tells listeners and queues a draw.
 * onDraw paints the layers bottom first, either directly or from cached pictures of the layers
 * between repaint boundaries. The two halves meet in changedOutside_, boundaryChanged_ and
 * planesValid_: a change that alters the picture has to set them, or a draw would reuse a stale
 * picture. Moves are reported as MoveStart, Move and MoveEnd, in that order.
 */
#include "toolkit/map/map_view.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>

#include "toolkit/runtime/task.h"
#include "toolkit/map/map_accessible.h"

namespace tk::map {

namespace {
constexpr double kTapSlop = 8;            // px a press may wander and still be a tap
constexpr double kFlingMinSpeed = 250;    // px/s at release that starts a fling
constexpr double kFlingStopSpeed = 20;    // px/s at which a fling ends
constexpr double kFlingFriction = 4;      // 1/s: the speed decays by e^(−4·t)
constexpr double kWheelStep = 0.5;        // zoom levels per wheel notch
constexpr double kKeyPanStep = 64;        // px an arrow key pans
constexpr double kDragZoomPx = 100;       // px of a double-tap drag per zoom level (down zooms in)
constexpr double kTouchDoubleTapSlop = 40;  // px between the two taps of a finger's double tap

// Falls back to 400 ms when there is no default GtkSettings. The floor of 1 keeps a negative
// setting from turning into a huge unsigned interval.
guint32 doubleClickMs() {
  gint ms = 400;
  if (GtkSettings* s = gtk_settings_get_default()) g_object_get(s, "gtk-double-click-time", &ms, nullptr);
  return static_cast<guint32>(std::max(ms, 1));
}
}  // namespace

// Compares after clamping, so asking for 1.5 on a layer already at 1 repaints nothing.
void Layer::setOpacity(double o) {
  const double clamped = std::clamp(o, 0.0, 1.0);
  if (clamped == opacity_) return;
  opacity_ = clamped;
  invalidate();
}

// A layer that is in no view has nothing to repaint, so both invalidate calls do nothing then. The
// null area stands for the whole layer.
void Layer::invalidate() {
  if (view_) view_->layerChanged(*this, nullptr);
}

void Layer::invalidateArea(const ScreenBox& area) {
  if (view_) view_->layerChanged(*this, &area);
}

// An invisible layer still gets a call, paintHidden instead of paint. A translucent one is painted
// into a group first and blended once as a whole: at 0.5, two overlapping opaque shapes fade
// together instead of showing through each other.
void paintAtOpacity(Layer& l, const PaintContext& ctx) {
  if (l.opacity() <= 0) {
    l.paintHidden(ctx);
    return;
  }
  cairo_save(ctx.cr);
  if (l.opacity() < 1) {
    cairo_push_group(ctx.cr);
    l.paint(ctx);
    cairo_pop_group_to_source(ctx.cr);
    cairo_paint_with_alpha(ctx.cr, l.opacity());
  } else {
    l.paint(ctx);
  }
  cairo_restore(ctx.cr);
}

// For layers that hold other layers. The old view is told goodbye while view_ still points at it,
// and attached runs once view_ is the new one, so both hooks can use view_. A null view just
// detaches.
void Layer::attachChild(Layer& child, MapView* view) {
  if (child.view_ == view) return;
  if (child.view_) child.detached();
  child.view_ = view;
  if (view) child.attached(view);
}

// What the input handlers remember between events. Mouse and single-finger input share the press
// fields through pointerDown, pointerMove and pointerUp; the touch and pinch fields decide which
// finger may drive them.
struct MapView::Gesture {
  bool pressed = false;
  bool moved = false;
  double startX = 0, startY = 0, lastX = 0, lastY = 0;
  std::deque<std::tuple<guint32, double, double>> samples;  // time (ms), x, y
  // The press is the second of a double tap: let go where it was, it zooms in one level; dragged
  // up or down, it zooms about where it went down.
  bool doubleTap = false;
  // The zoom when the second press came. A double-tap drag is measured from here and not from the
  // last move, so steps cut off at a zoom limit don't add up.
  double dragZoomStart = 0;
  // Pinch (touchpad, or two fingers on a touch screen)
  bool pinching = false;
  // Used by the touchpad pinch; two fingers on a screen start from pinchStartCamera instead.
  double pinchStartZoom = 0;
  // Touch: the fingers down, the one that pans, the two that pinch and where they started.
  std::map<GdkEventSequence*, ScreenPoint> touches;
  // Null when no finger pans, which is also the case once a second finger has turned the touch
  // into a pinch.
  GdkEventSequence* panFinger = nullptr;
  GdkEventSequence* pinchA = nullptr;
  GdkEventSequence* pinchB = nullptr;
  double pinchStartDistance = 0;
  ScreenPoint pinchStartMid;
  // Each pinch update is worked out afresh from this camera, so the result depends on where the
  // fingers are now and not on the updates in between.
  Camera pinchStartCamera;
  bool touchSpent = false;  // a pinch ended: the finger left down does nothing until all lift
  // The last finger tap, for a double tap (the pointer's comes from GDK).
  std::optional<std::tuple<guint32, double, double>> lastTouchTap;
  // Fling
  double vx = 0, vy = 0;
  // 0 means that the fling has not seen a frame yet.
  gint64 lastFrameUs = 0;
};

// The widget is created floating; ref_sink turns that into a real reference, which widget_ adopts
// and so owns.
MapView::MapView(tk::Clock& clock) : clock_(clock), gesture_(std::make_unique<Gesture>()) {
  widget_ = tk::GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(g_object_new(mapAreaType(), nullptr))));
  g_object_set_data(G_OBJECT(widget_.get()), kMapViewKey, this);  // how its accessible object finds the view
  gtk_widget_set_can_focus(widget_.get(), TRUE);
  gtk_widget_add_events(widget_.get(), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK | GDK_TOUCHPAD_GESTURE_MASK |
                                     GDK_TOUCH_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                     GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(widget_.get(), "draw", G_CALLBACK(onDraw), this);
  // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast. a11y_ is
  // looked up at each signal because it is made later, if at all.
  auto shownOrHidden = +[](GtkWidget*, gpointer self) {
    if (auto* a = static_cast<MapView*>(self)->a11y_.get()) a->changed();
  };
  g_signal_connect(widget_.get(), "map", G_CALLBACK(shownOrHidden), this);
  g_signal_connect(widget_.get(), "unmap", G_CALLBACK(shownOrHidden), this);
  g_signal_connect(widget_.get(), "event", G_CALLBACK(onEvent), this);
  g_signal_connect(widget_.get(), "size-allocate", G_CALLBACK(onSizeAllocate), this);
  tk::setBackdropSource(G_OBJECT(widget_.get()), this);
  // The view shown until someone moves the camera. Its width and height come from size-allocate.
  camera_.center = {39.5, -98.35};
  camera_.zoom = 4;
}

MapView::~MapView() {
  frameIdle_.reset();  // it points at this view
  // Needs the widget, and sends a last MoveEnd if a fling was running, so it comes before anything
  // is taken apart.
  stopFling();
  // Holds a reference to this view, so it goes while the layers and the widget are still in place.
  a11y_.reset();
  g_object_set_data(G_OBJECT(widget_.get()), kMapViewKey, nullptr);
  tk::setBackdropSource(G_OBJECT(widget_.get()), nullptr);
  for (auto& l : layers_) {
    l->detached();
    l->view_ = nullptr;
  }
  // Someone else may still hold a reference to the widget; without this, its signals would call
  // into a destroyed view.
  g_signal_handlers_disconnect_by_data(widget_.get(), this);
}

void MapView::setLayers(std::vector<std::shared_ptr<Layer>> layers) {
  // The same stack again (kept layers, rebuilt on every change of the console): nothing to draw.
  if (layers == layers_) return;
  // Layers that leave are detached with view_ still set. Those in both stacks are left alone and
  // keep their state.
  for (auto& l : layers_) {
    if (std::find(layers.begin(), layers.end(), l) == layers.end()) {
      l->detached();
      l->view_ = nullptr;
    }
  }
  // view_ is set before attached runs, so the hook can reach the view; layers_ is still the old
  // stack at that moment. A layer listed twice is attached once, since view_ already matches the
  // second time.
  for (auto& l : layers) {
    if (l->view_ != this) {
      l->view_ = this;
      l->attached(this);
    }
  }
  layers_ = std::move(layers);
  // Another stack means other markers, so lists built from the earlier generation are out of date.
  ++markerGeneration_;
  redraw();
}

std::shared_ptr<Layer> MapView::layerByKey(const std::string& key) const {
  // Layers without a key can't be looked up; otherwise an empty key would find the first of them.
  if (key.empty()) return nullptr;
  for (const auto& l : layers_) {
    if (l->key() == key) return l;
  }
  return nullptr;
}

std::vector<MapView::StackEntry> MapView::stack() const {
  std::vector<StackEntry> out;
  out.reserve(layers_.size());
  for (const auto& l : layers_) out.push_back({l->key(), l->shownOpacity()});
  return out;
}

// Only advances the count; it queues no draw and notifies nobody.
void MapView::markersChanged() { ++markerGeneration_; }

// The first object stays; later calls change nothing.
void MapView::attachAccessible(AtkObject* map) {
  if (!a11y_) a11y_ = std::make_unique<MarkerAccessibility>(*this, map);
}

void MapView::setBackground(std::uint32_t argb) {
  if (argb == background_) return;
  background_ = argb;
  redraw();
}

// For changes that can touch the whole picture: the cached planes are dropped, a full draw is
// queued, and both the backdrop listeners and the accessible object hear of it.
void MapView::redraw() {
  changedOutside_ = true;
  planesValid_ = false;
  gtk_widget_queue_draw(widget_.get());
  changed();
  if (a11y_) a11y_->changed();
}

// Tells those who show the map as a backdrop which part is out of date, the whole view when area
// is null. It queues no draw itself; that is up to the caller.
void MapView::changed(const ScreenBox* area) {
  ++generation_;
  if (area) {
    backdropChanged.notify(tk::BackdropArea{area->x, area->y, area->width, area->height});
  } else {
    backdropChanged.notify(tk::BackdropArea{0, 0, camera_.width, camera_.height});
  }
}

// Paints the area afresh into someone else's context, without the planes and without the focus
// ring. It leaves the changed flags alone, because they belong to the widget's own draws.
void MapView::paintBackdrop(cairo_t* cr, const tk::BackdropArea& area) {
  cairo_save(cr);
  cairo_rectangle(cr, area.x, area.y, area.width, area.height);
  cairo_clip(cr);
  const std::uint32_t bg = background_;
  // background_ holds alpha, red, green and blue from the top byte down: 0x80FF0000 gives red 1.0
  // at an alpha of 128/255, about 0.5.
  cairo_set_source_rgba(cr, ((bg >> 16) & 255) / 255.0, ((bg >> 8) & 255) / 255.0, (bg & 255) / 255.0,
                        ((bg >> 24) & 255) / 255.0);
  cairo_paint(cr);
  const PaintContext ctx{cr, camera_, gtk_widget_get_scale_factor(widget_.get())};
  for (const auto& l : layers_) paintAtOpacity(*l, ctx);
  cairo_restore(cr);
}

// Sorts a layer's change into one that leaves the planes valid and one that doesn't. A boundary
// layer is painted live between the planes, so its change only sets boundaryChanged_; any other
// layer is part of a plane, which then has to be made again.
void MapView::layerChanged(const Layer& layer, const ScreenBox* area) {
  // A boundary layer of the stack itself (not one inside a group) leaves the pictures standing.
  const bool boundary = layer.repaintBoundary() &&
                        std::any_of(layers_.begin(), layers_.end(), [&](const auto& l) { return l.get() == &layer; });
  if (!area) {
    if (!boundary) {
      redraw();
      return;
    }
    boundaryChanged_ = true;
    gtk_widget_queue_draw(widget_.get());
    changed();
    return;
  }
  if (!area->intersects(camera_.width, camera_.height)) return;
  if (boundary) {
    boundaryChanged_ = true;
  } else {
    changedOutside_ = true;
    planesValid_ = false;
  }
  // Rounded outwards so that partly covered pixels are redrawn too: x 10.6 with width 5 ends at
  // 15.6, which gives pixels 10 to 16, a width of 6.
  const int x = static_cast<int>(std::floor(area->x)), y = static_cast<int>(std::floor(area->y));
  gtk_widget_queue_draw_area(widget_.get(), x, y, static_cast<int>(std::ceil(area->x + area->width)) - x,
                             static_cast<int>(std::ceil(area->y + area->height)) - y);
  changed(area);
}

// Runs fn once the next frame has been drawn. An unmapped widget draws no frames, so there fn runs
// at once instead of waiting. Otherwise the redraw makes sure that a draw comes, whose idle
// callback then runs fn.
void MapView::afterFrame(std::function<void()> fn) {
  if (!gtk_widget_get_mapped(widget_.get())) {
    fn();
    return;
  }
  afterFrame_.push_back(std::move(fn));
  redraw();
}

void MapView::emitEvent(MapEventSource source, MapEventType type, const std::string& id) {
  events.notify(MapEvent{source, type, camera_, id});
}

// Takes only centre and zoom from c; the size stays the widget's own. The camera is final before
// anyone is told: first the Move event, then positionChanged, then the redraw.
void MapView::setCamera(const Camera& c, MapEventSource source, bool gesture, const std::string& id) {
  camera_.center = c.center;
  camera_.zoom = viewZoom(c.zoom);
  camera_.center.lat = clampLatitude(camera_.center.lat);
  // Past the 180th meridian the world starts again: the same view, on the first copy.
  camera_.center.lon = wrapLongitude(camera_.center.lon);
  emitEvent(source, MapEventType::Move, id);
  positionChanged.notify(camera_, gesture);
  redraw();
}

// A running fling is stopped first, so its MoveEnd comes before this move's MoveStart and no later
// tick carries the camera away from the target.
void MapView::moveTo(LatLng center, double zoom, const std::string& id) {
  stopFling();
  Camera c = camera_;
  c.center = center;
  c.zoom = zoom;
  emitEvent(MapEventSource::Code, MapEventType::MoveStart, id);
  setCamera(c, MapEventSource::Code, false, id);
  emitEvent(MapEventSource::Code, MapEventType::MoveEnd, id);
}

// First the limits that hold for every map, then this view's range. std::clamp needs minZoom_ to
// be no greater than maxZoom_, which setZoomRange sees to.
double MapView::viewZoom(double zoom) const { return std::clamp(clampZoom(zoom), minZoom_, maxZoom_); }

// The limits may come in either order: (12, 3) means 3 to 12. The camera moves only if its zoom
// now lies outside the range; setCamera does the clamping.
void MapView::setZoomRange(double minZoom, double maxZoom) {
  minZoom_ = clampZoom(std::min(minZoom, maxZoom));
  maxZoom_ = clampZoom(std::max(minZoom, maxZoom));
  if (camera_.zoom != viewZoom(camera_.zoom)) moveTo(camera_.center, camera_.zoom);
}

// The zoom range still applies to the result, so a high minimum zoom can leave the box larger than
// the view.
void MapView::fitTo(const GeoBox& box, const FitOptions& options, const std::string& id) {
  const Camera c = fitBounds(box, camera_.width, camera_.height, options);
  moveTo(c.center, c.zoom, id);
}

gboolean MapView::onDraw(GtkWidget* w, cairo_t* cr, gpointer self) {
  auto* v = static_cast<MapView*>(self);
  const std::uint32_t bg = v->background_;
  cairo_set_source_rgba(cr, ((bg >> 16) & 255) / 255.0, ((bg >> 8) & 255) / 255.0, (bg & 255) / 255.0,
                        ((bg >> 24) & 255) / 255.0);
  cairo_paint(cr);
  const PaintContext ctx{cr, v->camera_, gtk_widget_get_scale_factor(w)};
  if (!v->paintThroughPlanes(ctx)) {
    for (const auto& l : v->layers_) paintAtOpacity(*l, ctx);
  }
  // The flags describe what changed since the last draw, so they are cleared only after
  // paintThroughPlanes has read them.
  v->changedOutside_ = v->boundaryChanged_ = false;
  // Painted last and straight to the widget, so the ring lies over all layers and is never part of
  // a cached plane.
  v->drawFocus(cr);
  // Ready and after-frame work run once the frame is out, never inside the draw.
  if ((!v->readySent_ || !v->afterFrame_.empty()) && !v->frameIdle_) {
    // One idle callback at a time serves all that is waiting. The list is moved out before it
    // runs, so a function that calls afterFrame again waits for the next frame instead of
    // extending this loop.
    v->frameIdle_ = tk::idle([view = v] {
      view->frameIdle_.reset();
      auto pending = std::move(view->afterFrame_);
      view->afterFrame_.clear();
      if (!view->readySent_) {
        view->readySent_ = true;
        view->ready.notify();
      }
      for (auto& fn : pending) fn();
    });
  }
  return FALSE;
}

// Keeps each run of neighbouring layers that aren't boundaries as one picture, so a change to a
// boundary layer alone repaints that layer and copies the rest. With B as the boundary in a stack
// A, B, C, D, plane 0 holds A and plane 1 holds C and D; a draw lays down plane 0, B, plane 1.
// False means that nothing was painted and the caller has to paint the layers itself.
bool MapView::paintThroughPlanes(const PaintContext& ctx) {
  if (std::none_of(layers_.begin(), layers_.end(), [](const auto& l) { return l->repaintBoundary(); })) {
    planes_.clear();
    planesValid_ = false;
    return false;
  }
  const int w = std::max(1, static_cast<int>(std::ceil(camera_.width))),
            h = std::max(1, static_cast<int>(std::ceil(camera_.height)));
  if (!planesValid_ || planesWidth_ != w || planesHeight_ != h || planesScale_ != ctx.deviceScale) {
    // Made only for a draw that follows changes of boundary layers alone: a draw after any other
    // change (a pan, a new stack) paints straight away, as it would with no boundary at all.
    if (changedOutside_ || !boundaryChanged_) return false;
    planes_.clear();
    GdkWindow* window = gtk_widget_get_window(widget_.get());
    auto plane = [&] {
      // Like the window's own surface (on the display's side under X), so that laying a picture
      // over the window is as cheap as the display makes it.
      cairo_surface_t* s = window ? gdk_window_create_similar_surface(window, CAIRO_CONTENT_COLOR_ALPHA, w, h)
                                  : cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * ctx.deviceScale, h * ctx.deviceScale);
      // A surface made from the window already carries its scale; the plain image has to be told,
      // or the layers would fill only part of it at scale 2.
      if (!window) cairo_surface_set_device_scale(s, ctx.deviceScale, ctx.deviceScale);
      return tk::CairoSurface(s);
    };
    tk::CairoContext cr;
    // A boundary layer closes the current plane, and the next one is made when another layer needs
    // it. Two boundaries in a row therefore leave no empty plane between them.
    for (const auto& l : layers_) {
      if (l->repaintBoundary()) {
        cr.reset();
        continue;
      }
      if (!cr) {
        planes_.push_back(plane());
        cr.reset(cairo_create(planes_.back().get()));
      }
      paintAtOpacity(*l, PaintContext{cr.get(), camera_, ctx.deviceScale});
    }
    planesValid_ = true;
    planesWidth_ = w, planesHeight_ = h, planesScale_ = ctx.deviceScale;
  }
  // Splits the stack by the same rule as the loop that made the planes, which keeps next in step
  // with planes_.
  std::size_t next = 0;
  bool inPlane = false;
  for (const auto& l : layers_) {
    if (l->repaintBoundary()) {
      inPlane = false;
      paintAtOpacity(*l, ctx);
    } else if (!inPlane) {
      inPlane = true;
      cairo_set_source_surface(ctx.cr, planes_[next++].get(), 0, 0);
      cairo_paint(ctx.cr);
    }
  }
  return true;
}

// GTK can allocate the same size again, which is ignored. A new size shows a different part of the
// world even though the centre stays, so positionChanged is told, but no move event is sent.
void MapView::onSizeAllocate(GtkWidget*, GdkRectangle* a, gpointer self) {
  auto* v = static_cast<MapView*>(self);
  if (v->camera_.width == a->width && v->camera_.height == a->height) return;
  v->camera_.width = a->width;
  v->camera_.height = a->height;
  v->changed();
  v->positionChanged.notify(v->camera_, false);
  if (v->a11y_) v->a11y_->changed();
}

gboolean MapView::onEvent(GtkWidget*, GdkEvent* e, gpointer self) {
  return static_cast<MapView*>(self)->handle(e) ? TRUE : FALSE;
}

// Asks the layers from the top down, skipping invisible ones; the first that takes the tap ends
// the search. If none does, it is a tap on the map itself.
void MapView::deliverTap(ScreenPoint p) {
  for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
    if ((*it)->opacity() > 0 && (*it)->tap(p, camera_)) return;
  }
  tapped.notify(camera_.unproject(p), p);
}

// True means that the event was used up here; false lets GTK and the parent widgets go on with it.
bool MapView::handle(GdkEvent* e) {
  Gesture& g = *gesture_;
  switch (e->type) {
    case GDK_BUTTON_PRESS: {
      if (e->button.button != 1) return false;
      pointerDown(e->button.x, e->button.y, e->button.time);
      return true;
    }
    // GDK sends this after the second ordinary press, so pointerDown has already run and this only
    // turns that press into a double tap. The first click has been delivered as a tap by then.
    case GDK_2BUTTON_PRESS: {
      if (e->button.button != 1 || !g.pressed) return false;
      g.doubleTap = true;
      g.dragZoomStart = camera_.zoom;
      return true;
    }
    case GDK_MOTION_NOTIFY: {
      const double x = e->motion.x, y = e->motion.y;
      if (!g.pressed) {
        hovered.notify(camera_.unproject({x, y}), ScreenPoint{x, y});
        return false;
      }
      pointerMove(x, y, e->motion.time);
      return true;
    }
    case GDK_BUTTON_RELEASE: {
      if (e->button.button != 1 || !g.pressed) return false;
      pointerUp(e->button.x, e->button.y, e->button.time, true);
      return true;
    }
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
      handleTouch(e->touch);
      return true;
    case GDK_SCROLL: {
      double steps = 0;
      // Smooth scrolling reports downward as positive, hence the minus. Sideways scrolling gives
      // no steps and is passed on.
      if (e->scroll.direction == GDK_SCROLL_UP) steps = 1;
      else if (e->scroll.direction == GDK_SCROLL_DOWN) steps = -1;
      else if (e->scroll.direction == GDK_SCROLL_SMOOTH) steps = -e->scroll.delta_y;
      if (steps == 0) return false;
      stopFling();
      const ScreenPoint at{e->scroll.x, e->scroll.y};
      emitEvent(MapEventSource::ScrollWheel, MapEventType::MoveStart);
      // The zoom is limited before zoomedAbout, not just in setCamera: otherwise the centre would
      // still shift towards the pointer when the zoom is at its limit.
      setCamera(camera_.zoomedAbout(at, viewZoom(camera_.zoom + steps * kWheelStep)), MapEventSource::ScrollWheel, true);
      emitEvent(MapEventSource::ScrollWheel, MapEventType::MoveEnd);
      return true;
    }
    case GDK_KEY_PRESS:
      return handleKey(e->key);
    case GDK_FOCUS_CHANGE:
      // The focus ring comes or goes with the keyboard focus.
      redraw();
      if (a11y_) a11y_->focusChanged();
      return false;
    case GDK_TOUCHPAD_PINCH: {
      const auto& p = e->touchpad_pinch;
      const ScreenPoint at{p.x, p.y};
      if (p.phase == GDK_TOUCHPAD_GESTURE_PHASE_BEGIN) {
        stopFling();
        g.pinching = true;
        g.pinchStartZoom = camera_.zoom;
        emitEvent(MapEventSource::Pinch, MapEventType::MoveStart);
      } else if (g.pinching && p.phase == GDK_TOUCHPAD_GESTURE_PHASE_UPDATE && p.scale > 0) {
        // dx and dy are the movement since the last event, so they pan the current camera; scale
        // counts from the start of the pinch, so it is added to the starting zoom. A scale of 2 is
        // one level in, 0.5 one level out.
        Camera c = camera_.panned(p.dx, p.dy);
        setCamera(c.zoomedAbout(at, viewZoom(g.pinchStartZoom + std::log2(p.scale))), MapEventSource::Pinch, true);
      } else if (g.pinching) {
        g.pinching = false;
        emitEvent(MapEventSource::Pinch, MapEventType::MoveEnd);
      }
      return true;
    }
    default:
      return false;
  }
}

// Starts a press for the mouse or the panning finger, and catches a map that is still flinging. It
// clears doubleTap, so callers that know of a second tap set it afterwards.
void MapView::pointerDown(double x, double y, guint32 time) {
  Gesture& g = *gesture_;
  stopFling();
  gtk_widget_grab_focus(widget_.get());
  g.pressed = true;
  g.moved = false;
  g.doubleTap = false;
  g.startX = g.lastX = x;
  g.startY = g.lastY = y;
  g.samples.clear();
  g.samples.emplace_back(time, x, y);
}

// Within the slop nothing happens and lastX and lastY stay at the press. The first real move thus
// pans the full way: pressed at 100, ignored at 105, panned by 10 at 110, which keeps the same
// place under the pointer.
void MapView::pointerMove(double x, double y, guint32 time) {
  Gesture& g = *gesture_;
  if (!g.moved && std::hypot(x - g.startX, y - g.startY) < kTapSlop) return;
  const MapEventSource source = g.doubleTap ? MapEventSource::DoubleClick : MapEventSource::Drag;
  if (!g.moved) {
    g.moved = true;
    emitEvent(source, MapEventType::MoveStart);
  }
  if (g.doubleTap) {
    // Counted from the press: 50 px down from zoom 4 gives 4.5. The pressed point stays put while
    // the zoom changes.
    const double zoom = g.dragZoomStart + (y - g.startY) / kDragZoomPx;
    setCamera(camera_.zoomedAbout({g.startX, g.startY}, viewZoom(zoom)), source, true);
    return;
  }
  const double dx = x - g.lastX, dy = y - g.lastY;
  g.lastX = x;
  g.lastY = y;
  // The samples feed the release speed. Old ones are dropped as new ones arrive, but at least two
  // stay.
  g.samples.emplace_back(time, x, y);
  while (g.samples.size() > 2 && time - std::get<0>(g.samples.front()) > 100) g.samples.pop_front();
  setCamera(camera_.panned(dx, dy), source, true);
}

// Ends a press as a tap, a zoom step, a drag or a fling. With taps false, as for a cancelled
// touch, the first two and the fling don't happen, but a drag already reported as started still
// gets its MoveEnd.
void MapView::pointerUp(double x, double y, guint32 time, bool taps) {
  Gesture& g = *gesture_;
  g.pressed = false;
  if (g.doubleTap) {
    g.doubleTap = false;
    if (!g.moved && taps) {
      emitEvent(MapEventSource::DoubleClick, MapEventType::MoveStart);
      setCamera(camera_.zoomedAbout({x, y}, viewZoom(camera_.zoom + 1)), MapEventSource::DoubleClick, true);
    }
    // Sent only if a MoveStart went out, either from pointerMove when the press moved or just
    // above for a zoom step.
    if (g.moved || taps) emitEvent(MapEventSource::DoubleClick, MapEventType::MoveEnd);
    return;
  }
  if (!g.moved) {
    if (taps) deliverTap({x, y});
    return;
  }
  // Speed over the last 100 ms of the drag.
  const auto& [t0, x0, y0] = g.samples.front();
  // Holding still before letting go lowers the speed: 60 px in 100 ms is 600 px/s and flings, but
  // released 300 ms later it is 60 px in 400 ms, 150 px/s, and doesn't.
  const double dt = (static_cast<double>(time) - t0) / 1000.0;
  double vx = 0, vy = 0;
  // A very short interval would give a wild speed from a tiny movement.
  if (dt > 0.005 && taps) {
    vx = (x - x0) / dt;
    vy = (y - y0) / dt;
  }
  const bool fling = std::hypot(vx, vy) >= kFlingMinSpeed;
  // Told before the fling starts, so a listener committing at a gesture's end waits for it.
  events.notify(MapEvent{MapEventSource::Drag, MapEventType::MoveEnd, camera_, {}, fling});
  if (fling) startFling(vx, vy);
}

// One finger acts like the mouse, two pinch, and further fingers are tracked but do nothing. After
// a pinch, the remaining finger is ignored until all are up, so the map doesn't jump to it.
void MapView::handleTouch(const GdkEventTouch& t) {
  Gesture& g = *gesture_;
  const ScreenPoint at{t.x, t.y};
  const bool ending = t.type == GDK_TOUCH_END || t.type == GDK_TOUCH_CANCEL;
  if (t.type == GDK_TOUCH_BEGIN) {
    // Recorded even when the finger is ignored, because an empty map is what ends touchSpent.
    g.touches[t.sequence] = at;
    if (g.touchSpent || g.pinching) return;
    if (g.touches.size() == 1) {
      g.panFinger = t.sequence;
      bool second = false;
      if (g.lastTouchTap) {
        const auto& [when, x, y] = *g.lastTouchTap;
        second = t.time - when <= doubleClickMs() && std::hypot(t.x - x, t.y - y) <= kTouchDoubleTapSlop;
      }
      // Forgotten whether or not it counted, so a third quick tap starts a new pair.
      g.lastTouchTap.reset();
      pointerDown(t.x, t.y, t.time);
      // Has to follow pointerDown, which clears doubleTap.
      if (second) g.doubleTap = true, g.dragZoomStart = camera_.zoom;
      return;
    }
    // A second finger: what the first did ends, and the two pinch from here.
    if (g.pressed) {
      // The press ends without pointerUp, so putting down a second finger causes neither a tap nor
      // a fling.
      g.pressed = false;
      if (g.moved) emitEvent(g.doubleTap ? MapEventSource::DoubleClick : MapEventSource::Drag, MapEventType::MoveEnd);
      g.doubleTap = false;
    }
    g.panFinger = nullptr;
    // The map is ordered by sequence pointer, not by time, so the earlier finger may be on either
    // side of the new one.
    g.pinchA = g.touches.begin()->first == t.sequence ? std::next(g.touches.begin())->first : g.touches.begin()->first;
    g.pinchB = t.sequence;
    const ScreenPoint a = g.touches[g.pinchA];
    g.pinchStartDistance = std::hypot(at.x - a.x, at.y - a.y);
    g.pinchStartMid = {(at.x + a.x) / 2, (at.y + a.y) / 2};
    g.pinchStartCamera = camera_;
    // Two fingers on the same point give no distance to compare with, so the touch is spent
    // instead.
    g.pinching = g.pinchStartDistance > 0;
    if (g.pinching) emitEvent(MapEventSource::Pinch, MapEventType::MoveStart);
    else g.touchSpent = true;
    return;
  }
  if (!g.touches.count(t.sequence)) return;
  if (!ending) g.touches[t.sequence] = at;
  const bool pinchFinger = g.pinching && (t.sequence == g.pinchA || t.sequence == g.pinchB);
  if (pinchFinger && !ending) {
    const ScreenPoint a = g.touches[g.pinchA], b = g.touches[g.pinchB];
    const double distance = std::hypot(b.x - a.x, b.y - a.y);
    if (distance > 0) {
      const ScreenPoint mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
      // What lay under the fingers' midpoint stays under it, scaled by how far they spread.
      const Camera moved = g.pinchStartCamera.panned(mid.x - g.pinchStartMid.x, mid.y - g.pinchStartMid.y);
      // Each doubling of the distance is one level: from 100 px to 200 px adds 1, to 50 px takes 1
      // away.
      setCamera(moved.zoomedAbout(mid, viewZoom(g.pinchStartCamera.zoom + std::log2(distance / g.pinchStartDistance))),
                MapEventSource::Pinch, true);
    }
  } else if (pinchFinger) {
    g.pinching = false;
    g.touchSpent = true;
    emitEvent(MapEventSource::Pinch, MapEventType::MoveEnd);
  } else if (t.sequence == g.panFinger && g.pressed) {
    if (!ending) {
      pointerMove(t.x, t.y, t.time);
    } else {
      // Read before pointerUp, which clears doubleTap. The second tap of a pair is not remembered,
      // nor is a cancelled one.
      const bool tap = !g.moved && !g.doubleTap && t.type == GDK_TOUCH_END;
      pointerUp(t.x, t.y, t.time, t.type == GDK_TOUCH_END);
      if (tap) g.lastTouchTap = std::tuple{t.time, t.x, t.y};
    }
  }
  if (ending) {
    g.touches.erase(t.sequence);
    if (t.sequence == g.panFinger) g.panFinger = nullptr;
    if (g.touches.empty()) g.touchSpent = false;
  }
}

// A nonzero tickId_ means that a fling is running. The speed is in px/s, and onTick moves the
// camera from the next frames on.
void MapView::startFling(double vx, double vy) {
  Gesture& g = *gesture_;
  g.vx = vx;
  g.vy = vy;
  g.lastFrameUs = 0;
  emitEvent(MapEventSource::Fling, MapEventType::MoveStart);
  tickId_ = gtk_widget_add_tick_callback(widget_.get(), onTick, this, nullptr);
}

// Does nothing without a fling, so every other kind of move can call it first. tickId_ is cleared
// before the event, so a listener that moves the map, and so comes back here, finds nothing left
// to stop.
void MapView::stopFling() {
  if (!tickId_) return;
  gtk_widget_remove_tick_callback(widget_.get(), tickId_);
  tickId_ = 0;
  emitEvent(MapEventSource::Fling, MapEventType::MoveEnd);
}

gboolean MapView::onTick(GtkWidget*, GdkFrameClock* clock, gpointer self) {
  auto* v = static_cast<MapView*>(self);
  Gesture& g = *v->gesture_;
  const gint64 now = gdk_frame_clock_get_frame_time(clock);
  // The first frame only sets the starting time; there is no interval to move by yet.
  if (g.lastFrameUs == 0) {
    g.lastFrameUs = now;
    return G_SOURCE_CONTINUE;
  }
  // Capped so that a stall doesn't throw the map: at 1000 px/s, a frame half a second late moves
  // it 100 px, not 500.
  const double dt = std::min(0.1, (now - g.lastFrameUs) / 1e6);
  g.lastFrameUs = now;
  // Decays with time and not per frame, so a fling feels the same at any frame rate. From 1000
  // px/s it takes about a second to fall to the stopping speed.
  const double decay = std::exp(-kFlingFriction * dt);
  v->setCamera(v->camera_.panned(g.vx * dt, g.vy * dt), MapEventSource::Fling, true);
  g.vx *= decay;
  g.vy *= decay;
  if (std::hypot(g.vx, g.vy) < kFlingStopSpeed) {
    // Cleared by hand because returning G_SOURCE_REMOVE drops the callback; stopFling must not
    // remove it again.
    v->tickId_ = 0;
    v->emitEvent(MapEventSource::Fling, MapEventType::MoveEnd);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// Plain arrows pan, Ctrl with an arrow steps through the markers, and plus and minus zoom about
// the middle. False passes the key on, as for Escape with no marker focused, so a surrounding
// window can use it.
bool MapView::handleKey(const GdkEventKey& k) {
  const bool ctrl = k.state & GDK_CONTROL_MASK;
  const bool shift = k.state & GDK_SHIFT_MASK;
  double dx = 0, dy = 0;
  switch (k.keyval) {
    case GDK_KEY_Right: case GDK_KEY_KP_Right: dx = 1; break;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: dx = -1; break;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: dy = 1; break;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: dy = -1; break;
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add:
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract: {
      if (ctrl) return false;
      const bool in = k.keyval != GDK_KEY_minus && k.keyval != GDK_KEY_KP_Subtract;
      stopFling();
      emitEvent(MapEventSource::Keyboard, MapEventType::MoveStart);
      setCamera(camera_.zoomedAbout({camera_.width / 2, camera_.height / 2}, viewZoom(camera_.zoom + (in ? 1 : -1))),
                MapEventSource::Keyboard, true);
      emitEvent(MapEventSource::Keyboard, MapEventType::MoveEnd);
      return true;
    }
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: case GDK_KEY_space: case GDK_KEY_KP_Space: {
      // Only a marker the user can see: focus stays on one that was panned away.
      auto ref = findMarker(layers_, camera_, focusedId_);
      if (focusedId_.empty() || !ref || !markerBox(ref->marker(), camera_).intersects(camera_.width, camera_.height)) {
        return false;
      }
      ref->layer->activate(ref->index);
      return true;
    }
    case GDK_KEY_Escape:
      if (focusedId_.empty()) return false;
      clearMarkerFocus();
      return true;
    default:
      return false;
  }
  if (ctrl) {
    // Just one of dx and dy is set here, so their sum is 1 for right and down, the next marker,
    // and -1 for left and up, the previous one.
    focusNextMarker(dx + dy > 0 ? 1 : -1);
    return true;
  }
  const double stepX = shift ? camera_.width / 2 : kKeyPanStep, stepY = shift ? camera_.height / 2 : kKeyPanStep;
  stopFling();
  emitEvent(MapEventSource::Keyboard, MapEventType::MoveStart);
  // Negated because panned moves the map's content: the right arrow shifts it left to show what
  // lies to the right.
  setCamera(camera_.panned(-dx * stepX, -dy * stepY), MapEventSource::Keyboard, true);
  emitEvent(MapEventSource::Keyboard, MapEventType::MoveEnd);
  return true;
}

// The one place where the focused marker changes, so the ring and the accessible object stay in
// step with it. An empty id means that no marker is focused.
void MapView::setFocused(std::string id) {
  if (id == focusedId_) return;
  focusedId_ = std::move(id);
  redraw();
  if (a11y_) a11y_->focusChanged();
}

// An unknown marker leaves the focus where it was. One outside the view is accepted.
bool MapView::focusMarker(const std::string& id) {
  if (!findMarker(layers_, camera_, id)) return false;
  setFocused(id);
  return true;
}

void MapView::clearMarkerFocus() { setFocused({}); }

void MapView::focusNextMarker(int step) {
  const auto list = reachableMarkers(layers_, camera_);
  if (list.empty()) return;
  const int n = static_cast<int>(list.size());
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (list[i].id == focusedId_) at = i;
  }
  // Wraps at both ends: with 5 markers, a step of -1 from 0 gives (-1 + 5) % 5 = 4. If the focused
  // marker isn't in the list, say because it was panned away, it starts at the first or the last,
  // depending on direction.
  at = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
  setFocused(list[at].id);
}

// Unlike the Enter key, this also works for a marker outside the view.
bool MapView::activateMarker(const std::string& id) {
  auto ref = findMarker(layers_, camera_, id);
  if (!ref) return false;
  ref->layer->activate(ref->index);
  return true;
}

void MapView::drawFocus(cairo_t* cr) {
  if (!gtk_widget_has_visible_focus(widget_.get())) return;
  const auto ref = focusedId_.empty() ? std::nullopt : findMarker(layers_, camera_, focusedId_);
  if (!ref) {
    // Nothing inside focused: the map as a whole shows it has the keyboard.
    gtk_render_focus(gtk_widget_get_style_context(widget_.get()), cr, 0, 0, camera_.width, camera_.height);
    return;
  }
  const ScreenBox b = markerBox(ref->marker(), camera_);
  // The marker keeps the focus while out of view, so neither ring is drawn then.
  if (!b.intersects(camera_.width, camera_.height)) return;
  // Light outside, dark inside: visible on both map looks and over any marker.
  cairo_save(cr);
  cairo_new_path(cr);
  // A stroke is centred on its path. 3 px out, the white line covers 1 to 5 px from the marker's
  // box and the blue one 2 to 4, which leaves 1 px of white on either side and the box itself
  // clear.
  cairo_rectangle(cr, b.x - 3, b.y - 3, b.width + 6, b.height + 6);
  cairo_set_line_width(cr, 4);
  setSourceArgb(cr, 0xFFFFFFFF);
  // Keeps the path for the second, narrower stroke.
  cairo_stroke_preserve(cr);
  cairo_set_line_width(cr, 2);
  setSourceArgb(cr, 0xFF0B57D0);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace tk::map
