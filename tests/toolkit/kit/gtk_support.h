#pragma once
// What every window test needs: GTK set up once (with the application's fonts, animations off
// and core input events so simulated clicks arrive), and a way to let the loop settle.
#include <gtest/gtest.h>
#include <gtkmm/main.h>
#include <gtkmm/widget.h>

#include <functional>
#include <vector>

#include "toolkit/kit/animation.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/runtime/glib_quark_block.h"

namespace tk::testing {

// The families an application's tests fold before GTK is set up (set during static
// initialisation, before any test environment runs).
inline std::vector<FontFamilyFold>& fontFolds() {
  static std::vector<FontFamilyFold> folds;
  return folds;
}

inline void ensureGtk() {
  static bool done = false;
  if (done) return;
  done = true;
  // Simulated clicks and keys arrive as core X events; GTK reads them only with core devices.
  g_setenv("GDK_CORE_DEVICE_EVENTS", "1", TRUE);
  Gtk::Main::init_gtkmm_internals();
  gtk_init(nullptr, nullptr);
  registerAppFonts(fontsDir(), fontFolds());
  setAnimationsEnabled(false);
}

// GTK is set up once, before any test makes a widget.
struct GtkEnvironment : ::testing::Environment {
  void SetUp() override { ensureGtk(); }
};
[[maybe_unused]] inline const auto* const kGtkEnvironment =
    ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Tells whether the C++ widget it watches has been deleted (gtkmm keeps a managed widget taken
// out of its container alive until it is). Keep it alive as long as the widget may be: static.
struct DeleteWatch {
  bool deleted = false;
  void watch(Gtk::Widget& w) {
    deleted = false;
    w.add_destroy_notify_callback(this, [](void* self) -> void* {
      static_cast<DeleteWatch*>(self)->deleted = true;
      return nullptr;
    });
  }
};

// Shown and given its place: a widget made or moved since the last layout has none yet.
inline bool laidOut(const Gtk::Widget* w) {
  return w && w->get_mapped() && w->get_allocated_width() > 1 && w->get_allocated_height() > 1;
}

inline void pump() {
  // Runs the loop until it is quiet, then lays out every window at once instead of waiting for
  // the frame clock, which a loaded machine may run late.
  const gint64 end = g_get_monotonic_time() + 30000, limit = g_get_monotonic_time() + 2000000;
  int quiet = 0;
  do {
    if (gtk_events_pending()) {
      gtk_main_iteration_do(false);
      quiet = 0;
      continue;
    }
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next)
      if (gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_container_check_resize(GTK_CONTAINER(l->data));
    g_list_free(tops);
    ++quiet;
    g_usleep(2000);
  } while ((g_get_monotonic_time() < end || quiet < 5) && g_get_monotonic_time() < limit);
}

// Animations on for the life of the guard (tests normally run without them), on a pinned clock
// that only advance() moves, so what a test sees mid-animation does not depend on the machine's
// speed.
struct Animated {
  Animated() {
    setAnimationsEnabled(true);
    pinAnimationTime(now);
  }
  ~Animated() {
    pinAnimationTime(0);
    setAnimationsEnabled(false);
  }
  Animated(const Animated&) = delete;
  Animated& operator=(const Animated&) = delete;
  // Moves the animation clock and lets the frame clock run the animations at that time.
  void advance(int ms) {
    now += gint64(ms) * 1000;
    pinAnimationTime(now);
    const gint64 end = g_get_monotonic_time() + 60000;  // a few real frames
    while (g_get_monotonic_time() < end) {
      while (gtk_events_pending()) gtk_main_iteration_do(false);
      g_usleep(2000);
    }
  }
  gint64 now = g_get_monotonic_time();
};

// Runs the loop for a stretch of real time, so frame-clock motion happens; `eachTurn` samples.
inline void runFor(int ms, const std::function<void()>& eachTurn = nullptr) {
  const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end) {
    while (gtk_events_pending()) gtk_main_iteration_do(false);
    if (eachTurn) eachTurn();
    g_usleep(2000);
  }
}

}  // namespace tk::testing
