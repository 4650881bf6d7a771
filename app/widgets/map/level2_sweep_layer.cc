#include "app/widgets/map/level2_sweep_layer.h"

namespace hv {

void Level2SweepLayer::setTexture(const std::shared_ptr<SweepTexture>& texture) {
  cairo_surface_t* image = texture ? texture->image() : nullptr;
  if (image == image_.get()) return;
  image_.reset(image ? cairo_surface_reference(image) : nullptr);
  if (texture) bounds_ = texture->bounds();
  invalidate();
}

void Level2SweepLayer::follow(SweepTextureHolder* holder) {
  following_.reset();
  if (!holder) return;
  following_ = holder->listen([this, holder] { setTexture(holder->texture()); });
  setTexture(holder->texture());
}

void Level2SweepLayer::paint(const tk::map::PaintContext& ctx) {
  if (!image_) return;
  const auto nw = ctx.camera.project({bounds_.north, bounds_.west});
  const auto se = ctx.camera.project({bounds_.south, bounds_.east});
  const double w = cairo_image_surface_get_width(image_.get()), h = cairo_image_surface_get_height(image_.get());
  if (w <= 0 || h <= 0 || se.x <= nw.x || se.y <= nw.y) return;
  // Nothing to draw when the box lies wholly off the view.
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  cairo_clip_extents(ctx.cr, &x1, &y1, &x2, &y2);
  if (se.x <= x1 || nw.x >= x2 || se.y <= y1 || nw.y >= y2) return;
  cairo_t* cr = ctx.cr;
  cairo_save(cr);
  cairo_translate(cr, nw.x, nw.y);
  cairo_scale(cr, (se.x - nw.x) / w, (se.y - nw.y) / h);
  cairo_set_source_surface(cr, image_.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(cr, kOpacity);
  cairo_restore(cr);
}

}  // namespace hv
