#include "app/screens/radar_map/lightning_layer.h"

#include <algorithm>
#include <cmath>

#include "app/theme/palette.h"
#include "toolkit/map/fast_paint.h"

namespace hv {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr double kGrid = 24;  // the bolt's design grid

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
  feedWatch_ = const_cast<LightningFeed&>(feed_).listen([this] { markDirty(); });
}

LightningLayer::~LightningLayer() = default;

void LightningLayer::setReplayAt(std::optional<tk::TimePoint> at) {
  if (at == replayAt_) return;
  replayAt_ = at;
  markDirty();
}

void LightningLayer::screenChanged() { setAnimating(onScreen()); }

void LightningLayer::frame(std::int64_t elapsedUs) {
  // Pops move every frame; between them only the fade moves, which a repaint a second keeps up.
  bool popping = false;
  if (!replayAt_) {
    const tk::TimePoint now = clock_.now();
    for (const HvFlash& f : feed_.flashes()) {
      const auto h = duration_cast<milliseconds>(now - f.heardTime);
      if (h.count() >= 0 && h < kPop) {
        popping = true;
        break;
      }
    }
  }
  if (popping || lastRepaintUs_ < 0 || elapsedUs - lastRepaintUs_ >= 1'000'000 || elapsedUs < lastRepaintUs_) {
    lastRepaintUs_ = elapsedUs;
    markDirty();
  }
}

void LightningLayer::draw(cairo_t* cr, const tk::map::Camera& camera) {
  const tk::TimePoint t = replayAt_.value_or(clock_.now());
  const double ttl = static_cast<double>(duration_cast<milliseconds>(feed_.ttl()).count());
  order_.clear();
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
  for (const HvFlash* f : order_) {
    const double age = static_cast<double>(duration_cast<milliseconds>(t - f->time).count());
    if (age > ttl) continue;
    const tk::map::ScreenPoint p = camera.project({f->position.latitude, f->position.longitude});
    if (p.x < -kCull || p.y < -kCull || p.x > camera.width + kCull || p.y > camera.height + kCull) continue;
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
    tk::map::blitSprite(cr, bolt, p.x - box / 2, p.y - box / 2, 0xFFFFFFFF, fade);
    ++drawn_;
  }
}

}  // namespace hv
