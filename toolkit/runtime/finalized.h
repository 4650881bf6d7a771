#pragma once
// Runs a function once when a GObject is finalized: for a watcher that may outlive the object
// and must not keep it alive. The function must not touch the object.
#include <glib-object.h>

#include <functional>

namespace tk {

inline void onFinalized(GObject* object, std::function<void()> fn) {
  g_object_weak_ref(
      object,
      [](gpointer data, GObject*) {
        auto* f = static_cast<std::function<void()>*>(data);
        (*f)();
        delete f;
      },
      new std::function<void()>(std::move(fn)));
}

}  // namespace tk
