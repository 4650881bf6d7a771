#pragma once
// How much the user's text-size setting enlarges text: the desktop's font resolution over the
// 96 dpi that sizes are written for. Every measure that must fit text reads it here, so layouts
// agree with what Pango will draw.
#include <gtk/gtk.h>

namespace hv {

// gtk-xft-dpi is in 1024ths of a dot per inch; unset (or nonsense) reads as 1.
inline double textScaleOf(int xftDpi) { return xftDpi > 0 ? xftDpi / 98304.0 : 1.0; }

inline double textScale(GtkSettings* settings = gtk_settings_get_default()) {
  if (!settings) return 1.0;
  int dpi = -1;
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  return textScaleOf(dpi);
}

}  // namespace hv
