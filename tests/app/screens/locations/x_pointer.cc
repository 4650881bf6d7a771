/*
 * Fakes motion and button 1 over GDK's own display connection, which must be X11.
 */
#include "tests/app/screens/locations/x_pointer.h"

#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

namespace hv::testing {

namespace {
Display* display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }
}  // namespace

void pointerTo(int rootX, int rootY) {
  XTestFakeMotionEvent(display(), -1, rootX, rootY, 0);
  // Blocks until the server has processed the motion; False keeps queued events for GTK.
  XSync(display(), False);
}

void pointerButton(bool down) {
  XTestFakeButtonEvent(display(), 1, down ? True : False, 0);
  XSync(display(), False);
}

}  // namespace hv::testing
