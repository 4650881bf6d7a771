#pragma once
// Painting for animated layers that Cairo makes too slow at frame rate: thousands of tiny
// stroked segments and hundreds of small sprites. Both write straight into an ARGB32 image
// target (premultiplied, OVER) and fall back to Cairo for any other target or a rotated
// transform. Positions are taken in the context's user space.
#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "toolkit/map/camera.h"
#include "toolkit/map/sprites.h"

namespace tk::map {

// Strokes segments (x1, y1, x2, y2, …) in one colour with round ends. Segments joined end to
// start form a run that is laid as one stroke of it would be: where they overlap, the colour is
// laid once, not twice. (Separate runs that cross blend as two strokes.)
class SegmentBatcher {
 public:
  // How pixel coverage is worked out: four pixels at a time where the processor has the
  // instructions (the scalar loop elsewhere). Both give the same bytes.
  enum class Kernel { scalar, vector };
  explicit SegmentBatcher(Kernel kernel = Kernel::vector) : kernel_(kernel) {}

  // Queues a batch (its floats must stay put until flush); flush paints the queue. Where runs of
  // different batches overlap, the one queued first lies under, unless they start in different
  // bands of 16 rows, when the upper one does (the image is walked once, top to bottom).
  void add(std::span<const float> segments, std::uint32_t argb, double alpha, double width);
  void flush(cairo_t* cr);
  void stroke(cairo_t* cr, std::span<const float> segments, std::uint32_t argb, double alpha, double width);

 private:
  struct Batch {
    std::span<const float> f;
    std::uint32_t argb;
    double alpha, width;
  };
  struct Run {
    int band;
    std::uint32_t batch, first, count;
  };
  Kernel kernel_;
  std::vector<Batch> batches_;
  std::vector<Run> runs_, sorted_;
  std::vector<std::size_t> starts_;
  std::vector<std::uint8_t> coverage_;  // one run's tile, reused
};

// The context's clip as boxes in user space. Not exact when Cairo cannot list it as rectangles
// (no clip at all, or a shaped one): the one box is then its extents.
struct ClipBoxes {
  std::vector<ScreenBox> boxes;
  bool exact = true;
};
ClipBoxes clipBoxes(cairo_t* cr);

// Paints a sprite at an extra alpha (an A8 one tinted with the colour), its origin on the device
// pixel nearest (x, y). Only within the context's clip.
void blitSprite(cairo_t* cr, const Sprite& sprite, double x, double y, std::uint32_t argb, double alpha);

// The same for many sprites into one context: its image and clip are read once.
class SpriteBlitter {
 public:
  explicit SpriteBlitter(cairo_t* cr);
  ~SpriteBlitter();
  SpriteBlitter(const SpriteBlitter&) = delete;
  SpriteBlitter& operator=(const SpriteBlitter&) = delete;
  void blit(const Sprite& sprite, double x, double y, std::uint32_t argb, double alpha);

 private:
  struct Raw;
  cairo_t* cr_;
  std::unique_ptr<Raw> raw_;
  bool wrote_ = false;
};

}  // namespace tk::map
