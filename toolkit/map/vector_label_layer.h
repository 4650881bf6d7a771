#pragma once
// The labels band of the vector basemap, placed for the whole view rather than tile by tile, so a
// label on a tile seam is drawn whole and labels of neighbouring tiles never overlap.
//
// Placing is too slow for every frame of a gesture: once the camera has been still for kQuiet,
// the labels of the visible tiles that are ready are placed and drawn on the worker pool into one
// surface the size of the view (at device scale). Until the next placement arrives, that surface
// is drawn moved and scaled from the camera it was made for to the current one, so labels travel
// with the map. Tiles that arrive later cause a new placement; a placement made for a camera or
// theme that has since changed is thrown away. Without a theme (loading or failed) nothing draws.
#include <cairo.h>

#include <memory>
#include <optional>
#include <set>

#include "toolkit/map/vector_band_layer.h"
#include "toolkit/runtime/cairo_handles.h"

namespace tk::map {

class VectorLabelLayer : public Layer {
 public:
  static constexpr tk::Duration kQuiet{150};

  VectorLabelLayer(std::shared_ptr<VectorTileSource> source, std::shared_ptr<const tk::vector::Theme> theme,
                   tk::Clock& clock = tk::Clock::system());
  ~VectorLabelLayer() override;

  void setTheme(std::shared_ptr<const tk::vector::Theme> theme);
  void paint(const PaintContext& ctx) override;

  // What placement has done so far (for tests and benchmarks).
  struct Stats {
    int started = 0;  // placements handed to the pool
    int shown = 0;    // placements that became the drawn surface
    int dropped = 0;  // placements thrown away: the camera or theme moved on meanwhile
  };
  const Stats& stats() const { return stats_; }
  // The camera the labels now drawn were placed for; none before the first placement.
  std::optional<Camera> placedFor() const;

 private:
  struct View {
    Camera camera;
    int scale = 1;
    bool operator==(const View& o) const;
  };
  void place();

  std::shared_ptr<VectorTileSource> source_;
  std::shared_ptr<const tk::vector::Theme> theme_;
  tk::Clock& clock_;
  std::optional<View> current_;  // the camera of the last frame
  tk::Timer quiet_;
  bool settled_ = false;  // the camera has been still for kQuiet
  bool busy_ = false;     // a placement is on the pool
  bool again_ = false;    // place again when it returns
  std::set<tk::vector::TileId> missing_;  // tiles the last placement went without
  tk::CairoSurface surface_;
  View surfaceView_;
  int generation_ = 0;  // a theme change drops placements in flight
  tk::Subscription listener_;
  Stats stats_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tk::map
