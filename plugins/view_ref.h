#pragma once
// The view a plugin serves, held without keeping it alive: the window may go first.
#include <gtk/gtk.h>

namespace hv::plugins {

class ViewRef {
 public:
  explicit ViewRef(GtkWidget* view) : view_(view) {
    if (view_ != nullptr) g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  ~ViewRef() {
    if (view_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  }
  ViewRef(const ViewRef&) = delete;
  ViewRef& operator=(const ViewRef&) = delete;

  GtkWidget* view() const { return view_; }
  // The top-level window holding the view, or null while it has none.
  GtkWindow* window() const {
    if (view_ == nullptr) return nullptr;
    GtkWidget* top = gtk_widget_get_toplevel(view_);
    return (top != nullptr && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top)) ? GTK_WINDOW(top) : nullptr;
  }

 private:
  GtkWidget* view_;
};

}  // namespace hv::plugins
