#pragma once
// The slippy map: a GtkDrawingArea that draws a stack of layers under one camera and turns
// pointer input into camera moves (drag and fling, wheel and double-click zoom about the pointer,
// touchpad pinch), taps and hovers. Layers draw with Cairo in logical pixels; GTK scales the
// surface for HiDPI, and layers that cache pixels ask for the device scale.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/map/camera.h"
#include "toolkit/runtime/clock.h"

namespace tk::map {

class MapView;

struct PaintContext {
  cairo_t* cr;
  const Camera& camera;
  int deviceScale;
};

class Layer {
 public:
  virtual ~Layer() = default;
  virtual void paint(const PaintContext& ctx) = 0;
  // A tap at a screen point; true when the layer took it (the map's own tap then never fires).
  virtual bool tap(ScreenPoint, const Camera&) { return false; }
  // Called when the layer joins or leaves a view.
  virtual void attached(MapView*) {}
  virtual void detached() {}

  void setOpacity(double o);
  double opacity() const { return opacity_; }
  // Asks the view that shows this layer to draw again.
  void invalidate();

 protected:
  MapView* view_ = nullptr;

 private:
  friend class MapView;
  double opacity_ = 1;
};

enum class MapEventSource { Code, Drag, Fling, ScrollWheel, DoubleClick, Pinch };
enum class MapEventType { MoveStart, Move, MoveEnd };

struct MapEvent {
  MapEventSource source;
  MapEventType type;
  Camera camera;
  std::string id;  // the id given to moveTo; empty for gestures
};

// A list of listeners; removing happens through the returned id.
template <typename... Args>
class Signal {
 public:
  using Fn = std::function<void(Args...)>;
  int connect(Fn fn) {
    slots_.push_back({++next_, std::make_shared<Fn>(std::move(fn))});
    return next_;
  }
  void disconnect(int id) {
    std::erase_if(slots_, [id](const auto& s) { return s.first == id; });
  }
  void emit(Args... args) const {
    auto copy = slots_;
    for (auto& [id, fn] : copy) (*fn)(args...);
  }

 private:
  std::vector<std::pair<int, std::shared_ptr<Fn>>> slots_;
  int next_ = 0;
};

class MapView {
 public:
  explicit MapView(tk::Clock& clock = tk::Clock::system());
  ~MapView();
  MapView(const MapView&) = delete;
  MapView& operator=(const MapView&) = delete;

  GtkWidget* widget() const { return widget_; }
  const Camera& camera() const { return camera_; }

  // Moves the camera at once (zoom clamped to 2..19) and reports it with the given id.
  void moveTo(LatLng center, double zoom, const std::string& id = {});
  void fitTo(const GeoBox& box, const FitOptions& options, const std::string& id = {});

  // Layers draw bottom first; a tap goes to them top first.
  void setLayers(std::vector<std::shared_ptr<Layer>> layers);
  const std::vector<std::shared_ptr<Layer>>& layers() const { return layers_; }

  // The colour where no layer draws, 0xAARRGGBB.
  void setBackground(std::uint32_t argb);

  // Runs fn once after the next frame has been drawn (or at once when the map is not shown).
  void afterFrame(std::function<void()> fn);
  void redraw();

  Signal<const Camera&, bool> positionChanged;  // camera, caused by a gesture
  Signal<> ready;                                // first frame drawn
  Signal<LatLng, ScreenPoint> tapped;            // a tap no layer took
  Signal<LatLng, ScreenPoint> hovered;           // pointer moved with no button down
  Signal<const MapEvent&> events;

  tk::Clock& clock() const { return clock_; }

 private:
  struct Gesture;
  static gboolean onDraw(GtkWidget*, cairo_t*, gpointer);
  static gboolean onEvent(GtkWidget*, GdkEvent*, gpointer);
  static void onSizeAllocate(GtkWidget*, GdkRectangle*, gpointer);
  static gboolean onTick(GtkWidget*, GdkFrameClock*, gpointer);

  void setCamera(const Camera& c, MapEventSource source, bool gesture, const std::string& id = {});
  void emitEvent(MapEventSource source, MapEventType type, const std::string& id = {});
  bool handle(GdkEvent* e);
  void startFling(double vx, double vy);
  void stopFling();
  void deliverTap(ScreenPoint p);

  tk::Clock& clock_;
  GtkWidget* widget_;
  Camera camera_;
  std::vector<std::shared_ptr<Layer>> layers_;
  std::uint32_t background_ = 0xFFDDF0F2;
  bool readySent_ = false;
  std::vector<std::function<void()>> afterFrame_;
  std::unique_ptr<Gesture> gesture_;
  guint tickId_ = 0;
};

}  // namespace tk::map
