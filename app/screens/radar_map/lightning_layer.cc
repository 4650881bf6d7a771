#include "app/screens/radar_map/lightning_layer.h"

#include <algorithm>
#include <cmath>

#include "app/theme/palette.h"
#include "toolkit/map/fast_paint.h"

namespace hv {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr double kGrid = 24;  // the square the bolt's path is drawn in, scaled to the marker's size

void appendBolt(cairo_t* cr) {
  // Built once, shared by every flash and frame.
  static cairo_path_t* path = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* c = cairo_create(s);
    cairo_move_to(c, 13, 2);
    cairo_line_to(c, 4, 14);
    cairo_line_to(c, 10, 14);
    cairo_line_to(c, 9, 22);
    cairo_line_to(c, 18, 10);
    cairo_line_to(c, 12, 10);
    cairo_close_path(c);
    cairo_path_t* p = cairo_copy_path(c);
    cairo_destroy(c);
    cairo_surface_destroy(s);
    return p;
  }();
  cairo_append_path(cr, path);
}

void boltShape(cairo_t* c, double size) {
  cairo_scale(c, size / kGrid, size / kGrid);
  appendBolt(c);
  cairo_fill(c);
}

tk::map::Sprite boltSprite(double size, double blur, std::uint32_t core, std::uint32_t glow, int deviceScale) {
  const tk::map::Sprite mask =
      tk::map::makeBlurredSprite([size](cairo_t* c) { boltShape(c, size); }, size, size, blur, deviceScale);
  tk::map::Sprite out;
  out.originX = mask.originX;
  out.originY = mask.originY;
  out.mask.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(mask.mask.get()),
                                            cairo_image_surface_get_height(mask.mask.get())));
  cairo_surface_set_device_scale(out.mask.get(), deviceScale, deviceScale);
  tk::CairoContext c(cairo_create(out.mask.get()));
  mask.paint(c.get(), mask.originX, mask.originY, glow, 0.4);
  cairo_translate(c.get(), mask.originX, mask.originY);
  cairo_set_source_rgba(c.get(), ((core >> 16) & 255) / 255.0, ((core >> 8) & 255) / 255.0, (core & 255) / 255.0, 1);
  boltShape(c.get(), size);
  return out;
}

bool sameBox(const tk::map::ScreenBox& a, const tk::map::ScreenBox& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

double popPhase(milliseconds heard) { return std::clamp(heard.count() / 900.0, 0.0, 1.0); }

BoltPop popAt(double e) {
  if (e >= 1) return {};
  BoltPop p;
  if (e < 0.35) p.scale = 0.4 + 1.1 * e / 0.35;
  else if (e < 0.7) p.scale = 1.5 - 0.55 * (e - 0.35) / 0.35;
  else p.scale = 0.95 + 0.05 * (e - 0.7) / 0.3;
  p.glow = 1 - e;
  return p;
}


}  // namespace

BoltPop boltPop(milliseconds sinceHeard) {
  if (sinceHeard.count() < 0 || sinceHeard >= LightningLayer::kPop) return {};
  return popAt(popPhase(sinceHeard));
}

LightningLayer::LightningLayer(const LightningFeed& feed, tk::Clock& clock)
    : AnimatedPainterLayer([this](cairo_t* cr, const tk::map::Camera& c) { draw(cr, c); }), feed_(feed), clock_(clock) {
  feedWatch_ = const_cast<LightningFeed&>(feed_).listen([this] {
    // Where flashes were and where they are now: a sweep that dropped none repaints only them.
    auto areas = boxes(false);
    for (const auto& was : drawnBoxes_) {
      if (std::none_of(areas.begin(), areas.end(), [&](const tk::map::ScreenBox& b) { return sameBox(b, was); }))
        areas.push_back(was);
    }
    damage(areas);
    syncFrames();
  });
}

LightningLayer::~LightningLayer() = default;

void LightningLayer::setReplayAt(std::optional<tk::TimePoint> at) {
  if (at == replayAt_) return;
  replayAt_ = at;
  markDirty();
  syncFrames();
}

void LightningLayer::screenChanged() { syncFrames(); }

tk::Duration LightningLayer::fadeStep(tk::Duration ttl) {
  return std::max<tk::Duration>(std::chrono::milliseconds(100), ttl / 255);
}

bool LightningLayer::popping(const HvFlash& f, tk::TimePoint now) const {
  if (replayAt_) return false;
  const auto h = duration_cast<milliseconds>(now - f.heardTime);
  return h.count() >= 0 && h < kPop;
}

bool LightningLayer::popping() const {
  const tk::TimePoint now = clock_.now();
  return std::any_of(feed_.flashes().begin(), feed_.flashes().end(), [&](const HvFlash& f) { return popping(f, now); });
}

std::optional<tk::map::ScreenBox> LightningLayer::boxOf(const HvFlash& f, tk::TimePoint t,
                                                        const tk::map::Camera& camera) const {
  const auto ttl = duration_cast<milliseconds>(feed_.ttl());
  if (duration_cast<milliseconds>(t - f.time) > ttl) return std::nullopt;
  const tk::map::ScreenPoint p = camera.projectNear({f.position.latitude, f.position.longitude});
  if (p.x < -kCull || p.y < -kCull || p.x > camera.width + kCull || p.y > camera.height + kCull) return std::nullopt;
  // The largest the bolt gets (1.5 at the height of its pop) with its widest glow (three blur
  // radii of s × 0.09 × 3.2), and a pixel of rounding each way.
  const double s = f.sizePx();
  const double half = s * 1.5 / 2 + std::ceil(3 * s * 0.09 * 3.2) + 2;
  return tk::map::ScreenBox{p.x - half, p.y - half, 2 * half, 2 * half};
}

std::vector<tk::map::ScreenBox> LightningLayer::boxes(bool poppingOnly) const {
  std::vector<tk::map::ScreenBox> out;
  const tk::map::MapView* view = mapView();
  if (!view) return out;
  const tk::TimePoint t = replayAt_.value_or(clock_.now());
  for (const HvFlash& f : feed_.flashes()) {
    if (poppingOnly && !popping(f, t)) continue;
    if (auto box = boxOf(f, t, view->camera())) out.push_back(*box);
  }
  return out;
}

void LightningLayer::damage(const std::vector<tk::map::ScreenBox>& boxes) {
  // Past a few hundred boxes one redraw of everything costs less than as many small ones.
  if (boxes.size() > kMostBoxes) {
    markDirty();
    return;
  }
  for (const auto& b : boxes) markDirty(b);
}

// Frames run only while a flash pops. Between pops only the fade moves, over the feed's lifetime:
// a timer repaints it each time it moves by a step, so a map with lightning and no new flash
// leaves the display's frame clock alone.
void LightningLayer::syncFrames() {
  const bool shown = onScreen();
  const bool pop = shown && popping();
  setAnimating(pop);
  const bool fading = shown && !pop && !replayAt_ && !feed_.flashes().empty();
  if (!fading) {
    fadeTimer_.cancel();
  } else if (!fadeTimer_.active()) {
    fadeTimer_ = clock_.every(fadeStep(feed_.ttl()), [this] { damage(boxes(false)); });
  }
}

void LightningLayer::frame(std::int64_t) {
  // Each frame repaints where a bolt pops, and where one popped on the frame before (its last
  // frame settles it at full size).
  auto now = boxes(true);
  damage(popBoxes_);
  damage(now);
  popBoxes_ = std::move(now);
  if (popBoxes_.empty()) syncFrames();
}

void LightningLayer::draw(cairo_t* cr, const tk::map::Camera& camera) {
  const tk::TimePoint t = replayAt_.value_or(clock_.now());
  const double ttl = static_cast<double>(duration_cast<milliseconds>(feed_.ttl()).count());
  order_.clear();
  drawnBoxes_.clear();
  drawn_ = 0;
  if (replayAt_) {
    for (const HvFlash& f : feed_.heardAt(t)) order_.push_back(&f);
  } else {
    for (const HvFlash& f : feed_.flashes()) order_.push_back(&f);
  }
  // The strongest on top.
  std::stable_sort(order_.begin(), order_.end(),
                   [](const HvFlash* a, const HvFlash* b) { return a->energy.value_or(0) < b->energy.value_or(0); });
  const std::uint32_t accent300 = HvColors::accent300().argb, accent400 = HvColors::accent400().argb;
  if (accent300 != spriteColours_.first || accent400 != spriteColours_.second) {
    sprites_ = tk::map::SpriteCache(kSprites);  // sprites carry the look's colours
    spriteColours_ = {accent300, accent400};
  }
  int deviceScale = 1;
  {
    double sx = 1, sy = 1;
    cairo_surface_get_device_scale(cairo_get_target(cr), &sx, &sy);
    deviceScale = std::max(1, static_cast<int>(std::lround(sx)));
  }
  // Painting only the areas that changed, the flashes away from them are passed over.
  const tk::map::PaintClip clip(cr);
  tk::map::SpriteBlitter blitter(cr);
  for (const HvFlash* f : order_) {
    const double age = static_cast<double>(duration_cast<milliseconds>(t - f->time).count());
    if (age > ttl) continue;
    const tk::map::ScreenPoint p = camera.projectNear({f->position.latitude, f->position.longitude});
    if (p.x < -kCull || p.y < -kCull || p.x > camera.width + kCull || p.y > camera.height + kCull) continue;
    const auto where = boxOf(*f, t, camera);
    if (where) drawnBoxes_.push_back(*where);
    ++drawn_;
    if (where && clip.misses(where->x, where->y, where->width, where->height)) continue;
    const double s = f->sizePx();
    double e = 1;
    if (!replayAt_) {
      const auto h = duration_cast<milliseconds>(t - f->heardTime);
      if (h.count() >= 0 && h < kPop) e = popPhase(h);
    }
    const BoltPop pop = e >= 1 ? BoltPop{} : popAt(e);
    const double fade = std::max(0.18, 1 - age / ttl);
    const bool hot = pop.hot();
    const std::uint32_t core = hot ? 0xFFFFFFFF : accent300, glowColour = hot ? 0xFFFFFFFF : accent400;
    const double box = s * pop.scale;  // the 24-unit grid on screen
    // Glow (blurred by s × 0.09 × (1 + 2.2 g) on screen, at 0.4) and core in one sprite, made
    // once per quarter pixel of size and blur and painted at the fade.
    const double sigma = s * 0.09 * (1 + 2.2 * pop.glow);
    const tk::map::Sprite& bolt = sprites_.get(hot ? 1 : 0, box, sigma, deviceScale, [&](double size, double blur) {
      return boltSprite(size, blur, core, glowColour, deviceScale);
    });
    blitter.blit(bolt, p.x - box / 2, p.y - box / 2, 0xFFFFFFFF, fade);
  }
}

}  // namespace hv
