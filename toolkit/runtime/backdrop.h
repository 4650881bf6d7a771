#pragma once
// What a widget shows, painted again on request for a see-through surface laid over it (a glass
// that blurs what lies behind it). GTK 3 cannot read back what lies behind a widget; a widget that
// draws its own picture (the map) registers itself here, and the glass asks it for the part it
// covers. The source and the glass meet only through the widget's object data, so neither library
// needs the other.
#include <cairo.h>
#include <glib-object.h>

#include <cstdint>

#include "toolkit/runtime/notifier.h"

namespace tk {

// An area in the source's own coordinates, logical pixels.
struct BackdropArea {
  double x = 0, y = 0, width = 0, height = 0;
  bool meets(const BackdropArea& o) const {
    return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
  }
};

class BackdropSource {
 public:
  virtual ~BackdropSource() = default;
  // Paints what the source shows within `area` into cr, whose user space is the source's own
  // (the caller may have scaled and moved it); nothing outside the area needs to be painted.
  virtual void paintBackdrop(cairo_t* cr, const BackdropArea& area) = 0;
  // Changes whenever anything the source shows may have changed.
  virtual std::uint64_t backdropGeneration() const = 0;
  // Told every area that changed (the whole source when everything did), so that a glass beside
  // a change that its blur reaches redraws too.
  NotifierOf<const BackdropArea&> backdropChanged;
};

inline constexpr const char* kBackdropSourceKey = "tk-backdrop-source";

inline void setBackdropSource(GObject* widget, BackdropSource* source) {
  g_object_set_data(widget, kBackdropSourceKey, source);
}
inline BackdropSource* backdropSourceOf(GObject* widget) {
  return widget ? static_cast<BackdropSource*>(g_object_get_data(widget, kBackdropSourceKey)) : nullptr;
}

}  // namespace tk
