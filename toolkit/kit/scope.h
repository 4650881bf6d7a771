#pragma once
// Values carried down the widget tree: a widget provides a value; any descendant finds the
// nearest one by walking up its parents. Used for themes, registries and services.
#include <gtkmm/widget.h>

#include <memory>
#include <string>
#include <typeinfo>

namespace tk {

namespace detail {
void provideRaw(GtkWidget* w, const char* key, std::shared_ptr<void> value);
void* lookupRaw(GtkWidget* w, const char* key);
std::shared_ptr<void> lookupShared(GtkWidget* w, const char* key);
}  // namespace detail

template <class T>
void provide(Gtk::Widget& w, std::shared_ptr<T> value) {
  detail::provideRaw(w.gobj(), typeid(T).name(), std::static_pointer_cast<void>(std::move(value)));
}

// The nearest value above (or on) the widget, or null.
template <class T>
T* lookup(const Gtk::Widget& w) {
  return static_cast<T*>(detail::lookupRaw(const_cast<GtkWidget*>(w.gobj()), typeid(T).name()));
}

// The same, sharing ownership: for holders that may outlive the provider (keep a weak_ptr).
template <class T>
std::shared_ptr<T> lookupShared(const Gtk::Widget& w) {
  return std::static_pointer_cast<T>(detail::lookupShared(const_cast<GtkWidget*>(w.gobj()), typeid(T).name()));
}

// The nearest ancestor (or the widget itself) of a given widget class.
template <class W>
W* ancestor(Gtk::Widget& w) {
  for (GtkWidget* p = w.gobj(); p; p = gtk_widget_get_parent(p)) {
    if (auto* found = dynamic_cast<W*>(Glib::wrap(p))) return found;
  }
  return nullptr;
}

}  // namespace tk
