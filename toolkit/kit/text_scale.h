#pragma once
// How much the user's text-size setting enlarges text: the screen's font resolution over the
// 96 dpi that sizes are written for. It carries both the desktop's text scaling (gtk-xft-dpi) and
// GDK_DPI_SCALE, which GTK folds into the resolution. Text widgets draw at it, and every measure
// that must fit text reads it here, so layouts agree with what Pango will draw.
#include <gdk/gdk.h>

namespace tk {

// Unset (or nonsense) reads as 1.
inline double textScaleOf(double dpi) { return dpi > 0 ? dpi / 96.0 : 1.0; }

inline double textScale(GdkScreen* screen = gdk_screen_get_default()) {
  return screen ? textScaleOf(gdk_screen_get_resolution(screen)) : 1.0;
}

}  // namespace tk
