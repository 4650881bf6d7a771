/*
 * Lays out one piece of plain text with Pango, and either paints it or just measures it. Both ways
 * run through the same layout steps, so a size measured first with a null context fits the later
 * painting when style and maxWidth are the same.
 */
#include "app/screens/radar_map/map_paint.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "toolkit/map/layers.h"

namespace hv {

TextExtent mapText(cairo_t* cr, const std::string& text, const MapTextStyle& style, double x, double y,
                   double maxWidth) {
  cairo_surface_t* scratch = nullptr;
  cairo_t* target = cr;
  if (!target) {
    // Pango needs a cairo context to lay out against; this one-pixel surface serves for measuring
    // and is never drawn on.
    scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    target = cairo_create(scratch);
  }
  PangoLayout* layout = pango_cairo_create_layout(target);
  PangoFontDescription* font = pango_font_description_new();
  pango_font_description_set_family(font, style.family);
  // An absolute size is in device units, not points, so 12 stays 12 whatever the font resolution;
  // Pango counts it as 12 × 1024.
  pango_font_description_set_absolute_size(font, style.size * PANGO_SCALE);
  pango_font_description_set_weight(font, static_cast<PangoWeight>(style.weight));
  pango_layout_set_font_description(layout, font);
  pango_font_description_free(font);
  if (style.tabular || style.lineHeight > 0) {
    PangoAttrList* attrs = pango_attr_list_new();
    if (style.tabular) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    if (style.lineHeight > 0)
      pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(int(style.size * style.lineHeight * PANGO_SCALE)));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  // Line breaks inside the text do not start new paragraphs, so a name with a newline stays on one
  // line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, text.c_str(), -1);  // plain text: a record's "<b>" stays "<b>"
  if (maxWidth > 0) {
    pango_layout_set_width(layout, static_cast<int>(maxWidth * PANGO_SCALE));
    if (style.wrap) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    else pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  int w = 0, h = 0;
  // Whole pixels, measured after any ellipsis or wrapping.
  pango_layout_get_pixel_size(layout, &w, &h);
  if (cr) {
    cairo_save(cr);
    tk::map::setSourceArgb(cr, style.argb);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
  }
  g_object_unref(layout);
  if (scratch) {
    cairo_destroy(target);
    cairo_surface_destroy(scratch);
  }
  return {static_cast<double>(w), static_cast<double>(h)};
}

}  // namespace hv
