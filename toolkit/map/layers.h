#pragma once
// The map's vector overlay layers: polygons (with holes, solid or dotted borders), polylines
// (solid, dotted, dashed), circles (radius in pixels or metres), markers drawn in the canvas with
// their own hit test, custom painters with a cached surface, and a geo-referenced image.
#include <cairo.h>

#include <functional>
#include <string>
#include <vector>

#include "toolkit/map/map_view.h"
#include "toolkit/runtime/cairo_handles.h"

namespace tk::map {

void setSourceArgb(cairo_t* cr, std::uint32_t argb);

enum class StrokePattern { Solid, Dotted, Dashed };

struct Polygon {
  std::vector<LatLng> points;
  std::vector<std::vector<LatLng>> holes;
  std::uint32_t fill = 0;
  std::uint32_t border = 0;
  double borderWidth = 0;
  bool dotted = false;  // dots 2.5 × width apart, spaced to fit the ring exactly
  std::vector<double> dashes;  // on, off, …: stretched so whole periods fit each ring
};

class PolygonLayer : public Layer {
 public:
  void setPolygons(std::vector<Polygon> polygons);
  void paint(const PaintContext& ctx) override;

 private:
  std::vector<Polygon> polygons_;
};

struct Polyline {
  std::vector<LatLng> points;
  std::uint32_t color = 0xFF000000;
  double width = 1;
  StrokePattern pattern = StrokePattern::Solid;  // dotted: 1.5 × width; dashed: 4 on, 4 off
  std::vector<double> dashes;  // on, off, …: in place of the pattern, stretched to fit the line
};

class PolylineLayer : public Layer {
 public:
  void setPolylines(std::vector<Polyline> lines);
  void paint(const PaintContext& ctx) override;

 private:
  std::vector<Polyline> lines_;
};

struct Circle {
  LatLng center;
  double radius = 0;
  bool inMetres = false;  // otherwise screen pixels
  std::uint32_t fill = 0;
  std::uint32_t border = 0;
  double borderWidth = 0;
};

class CircleLayer : public Layer {
 public:
  void setCircles(std::vector<Circle> circles);
  void paint(const PaintContext& ctx) override;

 private:
  std::vector<Circle> circles_;
};

struct Marker {
  LatLng point;
  double width = 26, height = 26;
  // Which point of the box sits on the map point: (0.5, 0.5) is the centre, (0.5, 1) the bottom.
  double alignX = 0.5, alignY = 0.5;
  double offsetX = 0, offsetY = 0;
  bool takesTaps = true;   // opaque to taps; false lets them through
  std::string label;       // spoken name
  // Who this marker is across setMarkers calls (keeps its accessible object and keyboard focus);
  // empty means the label and point. Also reported as the accessible "id" attribute.
  std::string key;
  // What `draw` paints, in the words of whoever made it (the values it draws from). A list of
  // markers that all give one, each the same as the marker shown in its place, draws nothing
  // anew: a rebuild that changed nothing leaves the map alone. Empty: every new list draws again.
  std::string look;
  std::function<void(cairo_t*, double width, double height)> draw;  // box-local coordinates
  std::function<void()> onTap;
  // A marker that yields (a label) is left out where what it draws would cover one of the
  // layer's keep-clear areas or a yielding marker of the layer placed before it.
  bool yields = false;
  // What the marker draws within its box, box-local; no width: the whole box.
  ScreenBox footprint;
};

// A marker's box on screen, in view coordinates.
ScreenBox markerBox(const Marker& m, const Camera& camera);

// Thousands of markers as one layer: drawn in list order (later on top), hit top first.
class MarkerLayer : public Layer {
 public:
  void setMarkers(std::vector<Marker> markers);
  const std::vector<Marker>& markers() const { return markers_; }
  // Areas of the view that yielding markers keep clear of (what lies over the map there).
  void setKeepClear(std::vector<ScreenBox> areas);
  // Which markers this camera shows: on screen, and not yielded.
  std::vector<bool> shown(const Camera& camera) const;
  void paint(const PaintContext& ctx) override;
  bool tap(ScreenPoint p, const Camera& camera) override;
  // The index of the topmost marker whose box holds p and that takes taps, or −1.
  int hit(ScreenPoint p, const Camera& camera) const;
  // What a tap on marker i does (the keyboard and assistive technologies come in here).
  void activate(int i);

 private:
  std::vector<Marker> markers_;
  std::vector<ScreenBox> keepClear_;
  bool anyYields_ = false;
};

// A painter over the whole view with its own cached surface: it is repainted only when the
// camera or the view size changed, or when markDirty was called (animations call it per tick).
class PainterLayer : public Layer {
 public:
  using Painter = std::function<void(cairo_t*, const Camera&)>;
  explicit PainterLayer(Painter painter) : painter_(std::move(painter)) {}
  void markDirty();
  // What the painter draws changed within `area` alone: only that area of the cache is painted
  // again (the painter draws through a clip to it) and only that area of the view drawn.
  void markDirty(const ScreenBox& area);
  void paint(const PaintContext& ctx) override;
  int paints() const { return paints_; }

 private:
  Painter painter_;
  tk::CairoSurface cache_;
  Camera cached_;
  int cachedScale_ = 0;
  static constexpr std::size_t kMostAreas = 512;
  bool dirtyAll_ = true;
  std::vector<ScreenBox> dirtyAreas_;
  int paints_ = 0;
};

// What a painter's paint may change: the whole view, or the areas marked dirty. Shapes wholly
// outside can be passed over.
class PaintClip {
 public:
  explicit PaintClip(cairo_t* cr);
  bool misses(double x, double y, double w, double h) const;

 private:
  std::vector<ScreenBox> boxes_;
};

// Several layers that come and go as one row of the stack, drawn bottom to top each at its own
// opacity. The group does not own them: whoever does lets them go only after setLayers() has
// dropped them.
class LayerGroup : public Layer {
 public:
  void setLayers(std::vector<Layer*> layers);
  const std::vector<Layer*>& layers() const { return layers_; }
  void paint(const PaintContext& ctx) override;
  bool tap(ScreenPoint p, const Camera& camera) override;
  void attached(MapView* view) override;
  void detached() override;

 private:
  std::vector<Layer*> layers_;
};

// One image stretched over a box (its rows linear in Web Mercator).
class ImageOverlayLayer : public Layer {
 public:
  void setImage(cairo_surface_t* image, const GeoBox& box);  // takes a reference
  cairo_surface_t* image() const { return image_.get(); }
  // How the image is sampled when stretched, and an alpha it is painted with in one
  // paint-with-alpha (cheaper than the layer opacity, which paints through a group).
  void setFilter(cairo_filter_t filter) { filter_ = filter; }
  void setAlpha(double alpha) { alpha_ = alpha; }
  double shownOpacity() const override { return opacity() * alpha_; }
  void paint(const PaintContext& ctx) override;

 private:
  tk::CairoSurface image_;
  GeoBox box_;
  cairo_filter_t filter_ = CAIRO_FILTER_FAST;
  double alpha_ = 1;
};

}  // namespace tk::map
