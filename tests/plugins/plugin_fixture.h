#pragma once
// Registers one plugin the way the runner does and drives the GTK main loop in tests.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>

#include "toolkit/engine/engine.h"
#include "toolkit/runtime/glib_quark_block.h"

namespace hv::plugins::testing {

inline void initGtk() {
  static bool ok = gtk_init_check(nullptr, nullptr);
  ASSERT_TRUE(ok) << "no display";
}

// A hidden top-level window holding a stand-in for the engine's view; returns the view.
inline GtkWidget* newWindowWithView(GtkWidget** window) {
  *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(*window), 320, 200);
  GtkWidget* view = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(*window), view);
  gtk_widget_show(view);
  return view;
}

// The plugin registered under name, cast to its interface.
template <typename T>
std::shared_ptr<T> registerPlugin(tk::engine::PluginRegistry& registry, const char* name,
                                  void (*registerWith)(TkPluginRegistrar*), GtkWidget* view = nullptr) {
  TkPluginRegistrar registrar{registry.registrarFor(name), view};
  registerWith(&registrar);
  return registry.get<T>(name);
}

// Runs the default main context until done() holds or the time is up; returns done().
inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return true;
}

// Lets pending events and idle work run for a while.
inline void settle(std::chrono::milliseconds span = std::chrono::milliseconds(200)) {
  runUntil([] { return false; }, span);
}

}  // namespace hv::plugins::testing
