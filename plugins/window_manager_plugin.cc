/*
 * Controls the GTK window that holds the plugin's view and reports what happens to it. Calls that
 * act on the window look it up through the view again and, when it has changed, move the signal
 * handlers from the old window to the new one. Those handlers turn GTK signals into events, which
 * emit() passes to the listeners. Callbacks waiting for the view to be realized are queued and run
 * together from one idle callback. The handlers carry the plugin's address, so they must be
 * disconnected before the plugin goes.
 */
#include "plugins/window_manager_plugin.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/runtime/task.h"
#include "plugins/view_ref.h"
#include "toolkit/platform/desktop/window_manager.h"
#include "toolkit/runtime/handles.h"

namespace {

using tk::desktop::WindowEvent;

class WindowManagerPlugin final : public tk::desktop::WindowManager {
 public:
  explicit WindowManagerPlugin(GtkWidget* view) : view_(view) { attach(); }

  // The weak pointers set window_ and the view reference to null when those objects go first, so
  // whatever is still non-null here can be disconnected. A handler left behind would run with a
  // dangling self.
  ~WindowManagerPlugin() override {
    if (window_ != nullptr) {
      g_signal_handlers_disconnect_by_data(window_, this);
      g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    }
    if (view_.view() != nullptr) g_signal_handlers_disconnect_by_data(view_.view(), this);
  }

  // The callback runs later from the main loop, not inside this call, even when the view is
  // already realized or gone. Several waits before the view is realized share one signal handler.
  void whenReadyToShow(std::function<void()> ready) override {
    waiting_.push_back(std::move(ready));
    GtkWidget* view = view_.view();
    if (view == nullptr || gtk_widget_get_realized(view)) {
      scheduleReady();
    } else if (!realize_connected_) {
      realize_connected_ = true;
      g_signal_connect_swapped(view, "realize", G_CALLBACK(+[](WindowManagerPlugin* self) { self->scheduleReady(); }),
                               this);
    }
  }

  void show() override {
    if (GtkWindow* w = window()) {
      gtk_widget_show(GTK_WIDGET(w));
      // Showing a window does not bring it back from the minimized state, so that is undone
      // separately.
      gtk_window_deiconify(w);
    }
  }

  void hide() override {
    if (GtkWindow* w = window()) gtk_widget_hide(GTK_WIDGET(w));
  }

  void minimize() override {
    if (GtkWindow* w = window()) gtk_window_iconify(w);
  }

  void focus() override {
    GtkWindow* w = window();
    if (w == nullptr) return;
    // The focus can only go to a window on screen: a hidden one takes it once it is mapped.
    focus_on_map_ = !gtk_widget_get_mapped(GTK_WIDGET(w));
    // For a hidden window this also shows it. The map-event handler set up in attach() then
    // presents it a second time, when it can take the focus.
    gtk_window_present_with_time(w, GDK_CURRENT_TIME);
  }

  void setActivationToken(const std::string& token) override {
    if (GtkWindow* w = window(); w != nullptr && !token.empty()) gtk_window_set_startup_id(w, token.c_str());
  }

  void setPreventClose(bool prevent) override { prevent_close_ = prevent; }
  bool isPreventClose() override { return prevent_close_; }

  // Destroying the widget directly sends no delete-event, so this closes the window even while
  // prevent_close_ is set.
  void destroy() override {
    if (GtkWindow* w = window()) gtk_widget_destroy(GTK_WIDGET(w));
  }

  // GTK still counts a minimized window as visible, so the iconified state is checked as well. A
  // window without a GdkWindow has no such state yet and goes by GTK's flag alone.
  bool isVisible() override {
    GtkWindow* w = window();
    if (w == nullptr || !gtk_widget_get_visible(GTK_WIDGET(w))) return false;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    return gdk == nullptr || (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED) == 0;
  }

  bool isFocused() override {
    GtkWindow* w = window();
    return w != nullptr && gtk_window_is_active(w);
  }

  ListenerId addListener(std::function<void(WindowEvent)> listener) override {
    // Ids count up from 1 and are not handed out again after a removal, so emit() cannot take a
    // new listener for a removed one.
    ListenerId id = ++last_id_;
    listeners_.push_back({id, std::make_shared<std::function<void(WindowEvent)>>(std::move(listener))});
    return id;
  }

  void removeListener(ListenerId id) override {
    std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
  }

 private:
  // The window is looked up again on each call: the view may have been moved or not placed yet.
  GtkWindow* window() {
    attach();
    return window_;
  }

  // Returns early for an unchanged window, which keeps the handlers from being connected twice. On
  // a change the old window is let go completely before the new one is stored, because the weak
  // pointer is tied to the address of window_.
  void attach() {
    GtkWindow* w = view_.window();
    if (w == window_) return;
    if (window_ != nullptr) {
      g_signal_handlers_disconnect_by_data(window_, this);
      g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    }
    window_ = w;
    if (window_ == nullptr) return;
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect_swapped(window_, "notify::is-active", G_CALLBACK(+[](WindowManagerPlugin* self) {
                               self->emit(gtk_window_is_active(self->window_) ? WindowEvent::focused
                                                                              : WindowEvent::blurred);
                             }),
                             this);
    g_signal_connect_swapped(window_, "show", G_CALLBACK(+[](WindowManagerPlugin* self) {
                               self->emit(WindowEvent::shown);
                             }),
                             this);
    g_signal_connect_swapped(window_, "map-event", G_CALLBACK(+[](WindowManagerPlugin* self) -> gboolean {
                               if (self->focus_on_map_) {
                                 self->focus_on_map_ = false;
                                 gtk_window_present_with_time(self->window_, GDK_CURRENT_TIME);
                               }
                               return FALSE;
                             }),
                             this);
    g_signal_connect_swapped(window_, "hide", G_CALLBACK(+[](WindowManagerPlugin* self) {
                               self->emit(WindowEvent::hidden);
                             }),
                             this);
    g_signal_connect(window_, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer d) -> gboolean {
                       // This signal also comes for other state changes, such as maximizing; only
                       // a flip of the iconified bit is passed on.
                       if (e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
                         static_cast<WindowManagerPlugin*>(d)->emit(
                             (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) ? WindowEvent::minimized
                                                                                : WindowEvent::restored);
                       }
                       return FALSE;
                     }),
                     this);
    g_signal_connect_swapped(window_, "destroy", G_CALLBACK(+[](WindowManagerPlugin* self) {
                               self->emit(WindowEvent::destroyed);
                             }),
                             this);
  }

  // FALSE lets GTK go on and destroy the window. TRUE stops it, and the listeners are told
  // instead; one that wants the window closed after all can call destroy().
  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    if (!self->prevent_close_) return FALSE;
    self->emit(WindowEvent::closeRequested);
    return TRUE;
  }

  void emit(WindowEvent event) {
    // A copy, so listeners may come and go meanwhile; one removed before its turn is skipped.
    auto snapshot = listeners_;
    // If listener 1 removes listener 2 during an event, 2 is still in the snapshot but no longer
    // in listeners_, so it is passed over and 3 runs next. The shared pointer in the copy keeps a
    // function alive even if it removes itself while running.
    for (const auto& [id, fn] : snapshot) {
      bool still = false;
      for (const auto& l : listeners_) still = still || l.first == id;
      if (still && *fn) (*fn)(event);
    }
  }

  void scheduleReady() {
    if (ready_source_) return;
    ready_source_ = tk::idle([this] {
      // Cleared before the callbacks run, so one that calls whenReadyToShow() again can schedule
      // another round. Its entry goes into the emptied waiting_, not into the list being walked.
      ready_source_.reset();
      auto waiting = std::move(waiting_);
      waiting_.clear();
      for (auto& fn : waiting) {
        if (fn) fn();
      }
    });
  }

  hv::plugins::ViewRef view_;
  // Not owned: the weak pointer sets it to null when the window goes.
  GtkWindow* window_ = nullptr;
  bool prevent_close_ = false;
  bool focus_on_map_ = false;
  bool realize_connected_ = false;
  tk::SourcePtr ready_source_;
  std::vector<std::function<void()>> waiting_;
  ListenerId last_id_ = 0;
  std::vector<std::pair<ListenerId, std::shared_ptr<std::function<void(WindowEvent)>>>> listeners_;
};

}  // namespace

void window_manager_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  registrar->registrar->registerPlugin(std::make_shared<WindowManagerPlugin>(registrar->view));
}
