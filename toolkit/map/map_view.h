#pragma once
// The slippy map: a GtkDrawingArea that draws a stack of layers under one camera and turns
// pointer and touch input into camera moves (drag and fling, wheel and double-click zoom about the
// pointer, a double tap held and dragged up or down to zoom, touchpad and two-finger pinch), taps
// and hovers. Layers draw with Cairo in logical pixels; GTK scales the surface for HiDPI, and
// layers that cache pixels ask for the device scale.
//
// Keyboard, once Tab has brought focus to the map:
//   arrows            pan by 64 px (with Shift, by half the view)
//   + / −             zoom in or out by one level about the centre
//   Ctrl+Right/Down   focus the next reachable marker in hit order (wrapping)
//   Ctrl+Left/Up      focus the previous one
//   Enter, space      do what a tap on the focused marker does
//   Escape            leave the marker (focus stays on the map)
// Reachable markers are those the accessible object lists (map_accessible.h): labelled, taking
// taps, on screen, at most kMaxReachableMarkers of them. The focused one gets a ring.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/map/camera.h"
#include "toolkit/runtime/backdrop.h"
#include "toolkit/runtime/cairo_handles.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"

namespace tk::map {

class MapView;
class MarkerAccessibility;

struct PaintContext {
  cairo_t* cr;
  const Camera& camera;
  int deviceScale;
};

class Layer {
 public:
  virtual ~Layer() = default;
  virtual void paint(const PaintContext& ctx) = 0;
  // Instead of paint() while the layer is transparent: a layer that must have its content in
  // before it is shown (a frame of a loop) asks for it here; the rest do nothing.
  virtual void paintHidden(const PaintContext&) {}
  // A tap at a screen point; true when the layer took it (the map's own tap then never fires).
  virtual bool tap(ScreenPoint, const Camera&) { return false; }
  // Called when the layer joins or leaves a view.
  virtual void attached(MapView*) {}
  virtual void detached() {}

  void setOpacity(double o);
  double opacity() const { return opacity_; }
  // The opacity the layer is seen at, counting an alpha it paints with itself.
  virtual double shownOpacity() const { return opacity_; }
  // Who this layer is across rebuilds of the stack: a layer given the key of one already shown is
  // that same layer, loaded tiles and all (MapView::keep). Empty: not swappable.
  const std::string& key() const { return key_; }
  void setKey(std::string key) { key_ = std::move(key); }
  // Asks the view that shows this layer to draw again: all of it, or the area alone.
  void invalidate();
  void invalidateArea(const ScreenBox& area);
  // A layer that changes often on its own (an animation) is its own repaint boundary: while
  // nothing but such layers changes, the view draws the layers under and over them from
  // pictures it keeps, instead of painting them again.
  bool repaintBoundary() const { return repaintBoundary_; }

 protected:
  // For layers made of layers: `child` joins (or, with none, leaves) the view this layer is in.
  static void attachChild(Layer& child, MapView* view);
  void setRepaintBoundary(bool on) { repaintBoundary_ = on; }

  MapView* view_ = nullptr;

 private:
  friend class MapView;
  double opacity_ = 1;
  bool repaintBoundary_ = false;
  std::string key_;
};

// Paints the layer as the view does: only paintHidden() when transparent, through a group when
// translucent.
void paintAtOpacity(Layer& l, const PaintContext& ctx);

enum class MapEventSource { Code, Drag, Fling, ScrollWheel, DoubleClick, Pinch, Keyboard };
enum class MapEventType { MoveStart, Move, MoveEnd };

struct MapEvent {
  MapEventSource source;
  MapEventType type;
  Camera camera;
  std::string id;  // the id given to moveTo; empty for gestures
  // On a drag's MoveEnd: a fling carries the move on, and its own MoveEnd closes the gesture.
  bool flingFollows = false;
};

// The map is also the backdrop of the glass controls laid over it: it paints its own picture of
// any part of itself for them (tk::BackdropSource, registered on its widget).
class MapView final : public tk::BackdropSource {
 public:
  explicit MapView(tk::Clock& clock = tk::Clock::system());
  ~MapView() override;
  MapView(const MapView&) = delete;
  MapView& operator=(const MapView&) = delete;

  GtkWidget* widget() const { return widget_.get(); }
  const Camera& camera() const { return camera_; }

  // Moves the camera at once (zoom clamped to the view's range) and reports it with the given id.
  void moveTo(LatLng center, double zoom, const std::string& id = {});
  // The zooms this view keeps to, within the map's 2..19; a camera outside moves in at once.
  void setZoomRange(double minZoom, double maxZoom);
  double minZoom() const { return minZoom_; }
  double maxZoom() const { return maxZoom_; }
  void fitTo(const GeoBox& box, const FitOptions& options, const std::string& id = {});

  // Layers draw bottom first; a tap goes to them top first.
  void setLayers(std::vector<std::shared_ptr<Layer>> layers);
  const std::vector<std::shared_ptr<Layer>>& layers() const { return layers_; }

  // The shown layer with that key when it is a T, else a new one from make() carrying the key:
  // a rebuild that asks for the same keys keeps its layers and whatever they loaded.
  template <class T, class Make>
  std::shared_ptr<T> keep(const std::string& key, Make make) {
    if (auto held = std::dynamic_pointer_cast<T>(layerByKey(key))) return held;
    std::shared_ptr<T> made = make();
    made->setKey(key);
    return made;
  }
  std::shared_ptr<Layer> layerByKey(const std::string& key) const;

  // The stack, bottom first, as (key, opacity): what a rebuild laid out.
  struct StackEntry {
    std::string key;
    double opacity;
    bool operator==(const StackEntry&) const = default;
  };
  std::vector<StackEntry> stack() const;

  // The colour where no layer draws, 0xAARRGGBB.
  void setBackground(std::uint32_t argb);

  // The background and the layers within `area`, as a draw paints them, with no focus ring and
  // nothing of a frame's own work (ready, after-frame, kept pictures).
  void paintBackdrop(cairo_t* cr, const tk::BackdropArea& area) override;
  std::uint64_t backdropGeneration() const override { return generation_; }

  // Runs fn once after the next frame has been drawn (or at once when the map is not shown).
  void afterFrame(std::function<void()> fn);
  void redraw();

  tk::NotifierOf<const Camera&, bool> positionChanged;  // camera, caused by a gesture
  tk::Notifier ready;                                   // first frame drawn
  tk::NotifierOf<LatLng, ScreenPoint> tapped;           // a tap no layer took
  tk::NotifierOf<LatLng, ScreenPoint> hovered;          // pointer moved with no button down
  tk::NotifierOf<const MapEvent&> events;

  tk::Clock& clock() const { return clock_; }

  // Marker focus, by marker identity (markerIdentity in map_accessible.h); empty when none.
  const std::string& focusedMarker() const { return focusedId_; }
  // Focuses a labelled marker that takes taps; false when there is none with that identity.
  bool focusMarker(const std::string& id);
  // Moves focus by step (+1 or −1) through the reachable markers in hit order, wrapping around.
  void focusNextMarker(int step);
  void clearMarkerFocus();
  // Does what a tap on the marker does (its onTap, never the map's tap); false when it is gone.
  bool activateMarker(const std::string& id);

  // Marker layers call this when their markers are replaced.
  void markersChanged();
  std::uint64_t markerGeneration() const { return markerGeneration_; }
  // The marker children of the accessible object; null until something asked for that object.
  MarkerAccessibility* accessibility() const { return a11y_.get(); }
  void attachAccessible(AtkObject* map);

 private:
  friend class Layer;
  struct Gesture;
  // What Layer::invalidate tells: the layer changed, within `area` when given.
  void layerChanged(const Layer& layer, const ScreenBox* area);
  // Something shown changed: within `area`, or everywhere.
  void changed(const ScreenBox* area = nullptr);
  static gboolean onDraw(GtkWidget*, cairo_t*, gpointer);
  static gboolean onEvent(GtkWidget*, GdkEvent*, gpointer);
  static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer);
  static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer);

  void setCamera(const Camera& c, MapEventSource source, bool gesture, const std::string& id = {});
  void emitEvent(MapEventSource source, MapEventType type, const std::string& id = {});
  bool handle(GdkEvent* e);
  bool handleKey(const GdkEventKey& k);
  // One way for the mouse button and a finger: down, move and up (a cancelled touch taps nothing).
  void pointerDown(double x, double y, guint32 time);
  void pointerMove(double x, double y, guint32 time);
  void pointerUp(double x, double y, guint32 time, bool taps);
  void handleTouch(const GdkEventTouch& t);
  void drawFocus(cairo_t* cr);
  void setFocused(std::string id);
  void startFling(double vx, double vy);
  void stopFling();
  void deliverTap(ScreenPoint p);
  double viewZoom(double zoom) const;
  bool paintThroughPlanes(const PaintContext& ctx);

  tk::Clock& clock_;
  tk::GObjectPtr<GtkWidget> widget_;
  Camera camera_;
  double minZoom_ = kMinZoom, maxZoom_ = kMaxZoom;
  std::vector<std::shared_ptr<Layer>> layers_;
  std::uint32_t background_ = 0xFFDDF0F2;
  std::uint64_t generation_ = 0;
  // Pictures of the runs of layers between repaint boundaries, bottom first: made when a draw
  // follows changes of boundary layers alone, used until anything else changes.
  std::vector<tk::CairoSurface> planes_;
  bool planesValid_ = false;
  int planesWidth_ = 0, planesHeight_ = 0, planesScale_ = 0;
  bool changedOutside_ = true;    // since the last draw, something other than a boundary layer
  bool boundaryChanged_ = false;  // since the last draw, a boundary layer
  bool readySent_ = false;
  std::vector<std::function<void()>> afterFrame_;
  std::unique_ptr<Gesture> gesture_;
  guint tickId_ = 0;
  tk::SourcePtr frameIdle_;  // ready and after-frame work, once the frame is out
  std::uint64_t markerGeneration_ = 0;
  std::string focusedId_;
  std::unique_ptr<MarkerAccessibility> a11y_;
};

}  // namespace tk::map
