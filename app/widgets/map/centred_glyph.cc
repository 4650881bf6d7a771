/*
 * Lays out one icon glyph with Pango and paints it in the given ink, centred by its logical size.
 */
#include "app/widgets/map/centred_glyph.h"

#include <pango/pangocairo.h>

#include "toolkit/kit/paint.h"

namespace hv {

void paintCentredGlyph(cairo_t* cr, PangoContext* context, unsigned codepoint, double size, tk::Color ink, double w,
                       double h) {
  // Made only when the caller has no context, and released below; a caller's own context is never
  // released here.
  PangoContext* own = context ? nullptr : pango_cairo_create_context(cr);
  const auto layout = tk::makeIconLayout(context ? context : own, codepoint, size);
  PangoRectangle inked, logical;
  pango_layout_get_pixel_extents(layout.get(), &inked, &logical);
  cairo_save(cr);
  tk::setColor(cr, ink);
  cairo_move_to(cr, (w - logical.width) / 2.0, (h - logical.height) / 2.0);
  pango_cairo_show_layout(cr, layout.get());
  cairo_restore(cr);
  if (own) g_object_unref(own);
}

}  // namespace hv
