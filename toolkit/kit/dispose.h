#pragma once
// gtkmm 3 keeps a managed widget that is taken out of its container alive (the container only
// deletes the children it still holds), and with it every timer, animation and subscription in
// it. What is taken out for good is handed here.
#include <gtkmm/widget.h>

namespace tk {

// Deletes a managed widget once the current event is over: one of its own handlers may be what
// took it out. A widget put somewhere again (or deleted by its owner) by then is left alone, and
// one that is not managed belongs to someone else.
void disposeLater(Gtk::Widget* w);

// Deletes what waits now. For owners that go away with the services those widgets reach (an
// application window closing), so nothing outlives them; never from inside a waiting widget.
void disposeWaiting();

// How many widgets wait to be deleted.
int disposalsWaiting();

}  // namespace tk
