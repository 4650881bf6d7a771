#pragma once
// Cairo and Pango drawing shared by the painted controls: shapes, pre-blurred shadows and text.
#include <pango/pango.h>

#include <string>

#include "toolkit/kit/style.h"
#include "toolkit/runtime/cairo_handles.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tk {

struct Corners {
  double tl = 0, tr = 0, br = 0, bl = 0;
  static Corners all(double r) { return {r, r, r, r}; }
  static Corners stadium() { return all(1e9); }
  bool operator==(const Corners&) const = default;
};

// Appends a rounded rectangle; radii are clamped to half the shorter side (a stadium at most).
void roundedRect(cairo_t* cr, double x, double y, double w, double h, Corners c);
void setColor(cairo_t* cr, Color c);
void fillRounded(cairo_t* cr, double x, double y, double w, double h, Corners c, Color fill);
// A border of `width` drawn inside the shape's edge.
void strokeRounded(cairo_t* cr, double x, double y, double w, double h, Corners c, double width,
                   Color color);
// Shadows under a rounded shape. The blurred mask is made once per shape size and blur and kept,
// so repaints only composite it.
void paintShadows(cairo_t* cr, double x, double y, double w, double h, Corners c,
                  const Shadows& shadows);
// How far shadows reach beyond the shape (for clip and size calculations).
double shadowReach(const Shadows& shadows);
// An approximate Gaussian blur of an A8 or ARGB32 image in place; edges extend outwards.
void blurImage(cairo_surface_t* image, double sigma);

struct TextLayoutOptions {
  int width = -1;        // wrap or ellipsize width in pixels; -1 = none
  int maxLines = 0;      // 0 = no limit
  bool ellipsize = false;
  PangoAlignment align = PANGO_ALIGN_LEFT;
};

// A layout of plain text (never markup) in the style.
PangoLayoutPtr makeTextLayout(PangoContext* context, const std::string& text, const TextStyle& style,
                            const TextLayoutOptions& options = {});
// A layout of one glyph of the icon font at `size` pixels.
PangoLayoutPtr makeIconLayout(PangoContext* context, unsigned codepoint, double size);
// The family of the icon font as registered with fontconfig.
const char* iconFontFamily();

}  // namespace tk
