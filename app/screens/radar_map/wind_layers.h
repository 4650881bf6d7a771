#pragma once
// The map's wind: barbs (from the stations on the map or from the wind grid) and the flow of
// particles over the grid, which becomes still streamlines when the desktop asks for reduced
// motion. Both paint into a surface of their own; the particles animate on the map's frame clock
// only while the application is shown, motion is allowed, a grid is loaded and the map is on
// screen.
#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/models/wind/barbs.h"
#include "app/models/wind/wind_particles.h"
#include "toolkit/map/fast_paint.h"
#include "toolkit/map/painter_layer.h"
#include "toolkit/platform/desktop/app_lifecycle.h"
#include "toolkit/runtime/cairo_handles.h"

namespace hv {

WindView windViewOf(const tk::map::Camera& camera);
// The station whose barb, placed and thinned exactly as drawn, lies under a view point.
std::optional<HvStation> barbStationAt(const std::vector<BarbPoint>& points, const tk::map::Camera& camera,
                                       tk::map::ScreenPoint at);

// Queues the particles' trails (or the still streamlines) on `strokes`: one batch per speed band
// and trail level, in the band's colour for the map's look.
void queueWindStrokes(tk::map::SegmentBatcher& strokes, const WindSegments& segments, bool light, bool still);

class WindBarbLayer : public tk::map::PainterLayer {
 public:
  static constexpr std::size_t kLabelCache = 512;

  WindBarbLayer();
  // Station barbs, already labelled; replaces any grid.
  void setPoints(std::vector<BarbPoint> points);
  // Barbs from the grid, labelled in the unit; replaces any points.
  void setGrid(std::shared_ptr<const WindGrid> grid, std::string unit);
  void setLight(bool light);
  bool light() const { return light_; }
  // The barbs placed by the last paint (for tests).
  const std::vector<PlacedBarb>& placed() const { return placed_; }
  std::size_t cachedLabels() const { return labels_.size(); }

 private:
  void draw(cairo_t* cr, const tk::map::Camera& camera);
  PangoLayout* label(cairo_t* cr, const std::string& text, std::uint32_t band, std::uint32_t halo);

  std::vector<BarbPoint> points_;
  std::shared_ptr<const WindGrid> grid_;
  std::string unit_ = "m/s";
  bool light_ = true;
  BarbBatch batch_;
  std::vector<BarbPoint> drawn_;  // the grid's points of the last paint
  std::vector<PlacedBarb> placed_;
  std::map<std::tuple<std::string, std::uint32_t, std::uint32_t>, tk::PangoLayoutPtr> labels_;
};

class WindLayer : public tk::map::AnimatedPainterLayer {
 public:
  // The lifecycle, when given, outlives the layer.
  explicit WindLayer(tk::desktop::AppLifecycle* lifecycle = nullptr);
  ~WindLayer() override;

  void setGrid(std::shared_ptr<const WindGrid> grid);
  void setLight(bool light);
  bool still() const { return still_; }
  bool active() const { return active_; }
  const WindParticles& particles() const { return particles_; }
  const WindSegments& segments() const { return segments_; }
  // How many times the particles have stepped.
  long steps() const { return steps_; }

 protected:
  void frame(std::int64_t elapsedUs) override;
  void screenChanged() override;

 private:
  void draw(cairo_t* cr, const tk::map::Camera& camera);
  void readMotionSetting();
  void redrawStill();
  void syncTicker();
  static void onSettingChanged(GObject*, GParamSpec*, gpointer self);

  WindParticles particles_;
  WindSegments segments_;
  WindStepThrottle throttle_;
  tk::map::SegmentBatcher strokes_;  // one batched stroke per band and level
  std::optional<WindView> view_;
  bool light_ = true;
  bool still_ = false;
  bool active_ = true;
  bool filled_ = false;  // the segments hold the view's drawing
  long steps_ = 0;
  tk::Subscription lifecycleWatch_;
  GtkSettings* settings_ = nullptr;
  gulong settingsId_ = 0;
};

}  // namespace hv
