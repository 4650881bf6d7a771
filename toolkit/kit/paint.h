#pragma once
// Cairo and Pango drawing shared by the painted controls: shapes, pre-blurred shadows and text.
#include <pango/pango.h>

#include <string>

#include "toolkit/kit/style.h"
#include "toolkit/runtime/backdrop.h"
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
// The same under a shape that will be covered whole (an opaque glass): the shadows are laid only
// where the shape does not cover them.
void paintShadowsAround(cairo_t* cr, double x, double y, double w, double h, Corners c, const Shadows& shadows);
// How far shadows reach beyond the shape (for clip and size calculations).
double shadowReach(const Shadows& shadows);
// An approximate Gaussian blur of an A8 or ARGB32 image in place; edges extend outwards.
void blurImage(cairo_surface_t* image, double sigma);

// Frosted glass: what a source shows under a glass, blurred, under the glass's tint. The part under
// the glass and a margin of one and a half sigma around it (beyond it the blur repeats the margin's
// edge) are painted by the source at their own size, averaged down to an eighth and blurred there
// (a blur of sigma at full size is one of sigma / 8 at an eighth), tinted, and laid back at full
// size within the glass's shape. The blurred picture is kept until the source changes or the glass
// moves over it; a new tint only tints it again.
class BackdropBlur {
 public:
  static constexpr double kDown = 8;
  // Paints into cr (the glass's own coordinates) the picture of what `source` shows under a glass
  // of w × h whose top-left corner lies at (x, y) of the source, within `shape`, `fill` over it.
  void paint(cairo_t* cr, BackdropSource& source, double x, double y, double w, double h, Corners shape, Color fill,
             double sigma);
  // The area of the source the picture reads: the glass and its margin.
  static BackdropArea reach(double x, double y, double w, double h, double sigma);
  // How many blurred pictures were made (a glass over an unchanged source makes none).
  int made() const { return made_; }

 private:
  CairoSurface painted_, blurred_, shown_, coverage_;
  Corners shape_;
  std::uint64_t generation_ = 0;
  double x_ = 0, y_ = 0, w_ = 0, h_ = 0, sigma_ = 0;
  Color fill_;
  int made_ = 0;
};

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
