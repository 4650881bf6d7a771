#pragma once
// One glyph of the icon font centred in a box: the map's markers and its cards draw their icons
// with it, so a marker and its card show the same glyph at the same place in their discs.
#include <pango/pango.h>

#include "toolkit/kit/style.h"

typedef struct _cairo cairo_t;

namespace hv {

// Centres the glyph's logical box in (0, 0, w, h). Without a context (a marker has no widget) the
// glyph is laid out on cr's own.
void paintCentredGlyph(cairo_t* cr, PangoContext* context, unsigned codepoint, double size, tk::Color ink, double w,
                       double h);

}  // namespace hv
