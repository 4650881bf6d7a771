/*
 * Shows the sweep a holder currently has, reading its texture once when following starts and again
 * on each notice; a picture already on screen is not set again.
 */
#include "app/widgets/map/level2_sweep_layer.h"

namespace hv {

void Level2SweepLayer::setTexture(const std::shared_ptr<SweepTexture>& texture) {
  cairo_surface_t* picture = texture ? texture->image() : nullptr;
  if (picture == image()) return;
  const auto b = texture ? texture->bounds() : SweepTextureBounds{};
  setImage(picture, {b.west, b.south, b.east, b.north});
}

void Level2SweepLayer::follow(SweepTextureHolder* holder) {
  following_.reset();
  if (!holder) return;
  following_ = holder->listen([this, holder] { setTexture(holder->texture()); });
  setTexture(holder->texture());
}

}  // namespace hv
