#pragma once
// The map layer that draws one Level II picture over its box: bilinear (a 1024² sweep shrinks
// in a few milliseconds, where the best filter takes ten), at 0.88 opacity in one
// paint-with-alpha. It keeps its own reference to the picture, so the old sweep stays on screen
// after its holder let it go and until a new one is set: no blank frame between two sweeps.
#include <memory>
#include <string>

#include "app/data/level2/sweep_texture.h"
#include "toolkit/map/layers.h"

namespace hv {

class Level2SweepLayer : public tk::map::ImageOverlayLayer {
 public:
  static constexpr double kOpacity = 0.88;

  explicit Level2SweepLayer(std::string key) : key_(std::move(key)) {
    setFilter(CAIRO_FILTER_BILINEAR);
    setAlpha(kOpacity);
  }
  const std::string& key() const { return key_; }

  // Null: nothing is drawn from now on.
  void setTexture(const std::shared_ptr<SweepTexture>& texture);
  // Shows whatever the holder holds, now and after every change; null stops following.
  void follow(SweepTextureHolder* holder);
  bool hasPicture() const { return image() != nullptr; }

  bool tap(tk::map::ScreenPoint, const tk::map::Camera&) override { return false; }

 private:
  std::string key_;
  tk::Subscription following_;
};

}  // namespace hv
