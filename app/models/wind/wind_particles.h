#pragma once
// The wind drawn as flow: particles that drift with the grid's wind and leave short trails, or,
// with reduced motion, still streamlines with arrowheads. Trail segments are batched by speed
// band and opacity level into 56 buffers, so a frame costs at most 56 strokes. Particle state
// lives in flat arrays sized by the view's area; a step and a paint allocate nothing. Pure.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "app/models/obs_field/wind_grid.h"
#include "app/models/wind/barbs.h"

namespace hv {

inline constexpr int kWindLevels = 4;
inline constexpr int kWindSlots = kWindBands * kWindLevels;

struct WindSegments {
  WindSegments();
  // x1, y1, x2, y2 in view pixels; slot = band × 4 + level.
  std::array<FloatBuffer, kWindSlots> slots;
  void clear();
  void add(int band, int level, double x1, double y1, double x2, double y2) {
    slots[band * kWindLevels + level].add(x1, y1, x2, y2);
  }
  std::size_t segmentCount() const;
};

struct WindStrokeStyle {
  std::array<double, kWindLevels> opacity;
  double width;
};
const WindStrokeStyle& windStrokeStyle(bool still);

int windParticleCount(double width, double height);
// Screen pixels per second that 1 m/s of wind moves at a zoom.
double windPixelsPerMs(double zoom);

class WindParticles {
 public:
  static constexpr int kTrail = 10;
  static constexpr int kMaxCount = 2000;
  static constexpr double kMaxStep = 0.1;  // s: a stalled frame does not fling particles
  static constexpr double kEdge = 12;      // px beyond the view a particle may drift

  WindParticles();
  void setGrid(std::shared_ptr<const WindGrid> grid);
  const std::shared_ptr<const WindGrid>& grid() const { return grid_; }
  void setView(const WindView& view);
  const std::optional<WindView>& view() const { return view_; }
  void step(double dt);
  void paintInto(WindSegments& segments) const;

  int count() const { return count_; }
  int liveCount() const;
  bool alive(int i) const { return alive_[i] != 0; }
  int validCount(int i) const { return valid_[i]; }
  double headX(int i) const { return xs_[i * kTrail + head_[i]]; }
  double headY(int i) const { return ys_[i * kTrail + head_[i]]; }
  // Starts particle i afresh at a world point; false (and dead) where the grid has no wind.
  bool placeAt(int i, double worldX, double worldY);

 private:
  bool read(int i, double x, double y);
  void kill();
  void spawn(int i);
  void resize(int n);

  std::shared_ptr<const WindGrid> grid_;
  std::optional<WindView> view_;
  int count_ = 0;
  std::minstd_rand random_;
  std::uniform_real_distribution<double> unit_{0.0, 1.0};
  WindSample sample_;
  std::vector<float> xs_, ys_;  // count × 10 ring of positions
  std::vector<std::uint8_t> head_, valid_, alive_;
  std::vector<float> age_, life_, u_, v_, speed_;
};

// The still drawing: short streamlines from seeds 34 px apart, each with an arrowhead.
void windStreamlinesInto(WindSegments& segments, const WindGrid* grid, const WindView& view);

// Steps at most about 30 times a second, whatever the display's frame rate.
class WindStepThrottle {
 public:
  static constexpr std::int64_t kMinGapUs = 33000;
  void restart() { lastUs_ = 0; }
  // The step in seconds for a frame at `elapsedUs` since the ticker started, or none.
  std::optional<double> frame(std::int64_t elapsedUs);

 private:
  std::int64_t lastUs_ = 0;
};

}  // namespace hv
