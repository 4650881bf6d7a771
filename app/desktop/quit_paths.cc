/*
 * Routes a key handler on the window and two Unix signal sources into fire, which runs the stored
 * action, and undoes these connections in the destructor.
 */
#include "app/desktop/quit_paths.h"

#include <glib-unix.h>

#include <csignal>

namespace hv {

QuitPaths::QuitPaths(GtkWidget* window, std::function<void()> quit) : window_(window), quit_(std::move(quit)) {
  if (window_ != nullptr) {
    // GLib nulls window_ if the widget goes first, and the destructor then skips the disconnect.
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    keyHandler_ = g_signal_connect(window_, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer d) {
                                     // The mask drops the lock keys, so Ctrl+Q works with Caps
                                     // Lock on, while Ctrl+Shift+Q leaves a second modifier and
                                     // does not match.
                                     const auto mods = e->state & gtk_accelerator_get_default_mod_mask();
                                     if (mods != GDK_CONTROL_MASK || gdk_keyval_to_lower(e->keyval) != GDK_KEY_q) {
                                       return gboolean(FALSE);
                                     }
                                     static_cast<QuitPaths*>(d)->fire();
                                     return gboolean(TRUE);
                                   }),
                                   this);
  }
  // The signal sources run the action on the main loop, never inside the signal handler.
  auto onSignal = +[](gpointer d) {
    static_cast<QuitPaths*>(d)->fire();
    // Keeps the source installed, so its id is still valid when the destructor removes it.
    return gboolean(G_SOURCE_CONTINUE);
  };
  term_ = g_unix_signal_add(SIGTERM, onSignal, this);
  interrupt_ = g_unix_signal_add(SIGINT, onSignal, this);
}

QuitPaths::~QuitPaths() {
  if (window_ != nullptr) {
    g_signal_handler_disconnect(window_, keyHandler_);
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  if (term_ != 0) g_source_remove(term_);
  if (interrupt_ != 0) g_source_remove(interrupt_);
}

void QuitPaths::fire() {
  if (quit_) quit_();
}

}  // namespace hv
