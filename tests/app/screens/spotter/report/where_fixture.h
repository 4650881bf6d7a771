#pragma once
// A where map in a real window under Xvfb: a wizard on a manual clock, a scripted GPS fix behind
// the locate action, synthetic pointer drags on the map, and reads by identity key.
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/models/spotter_wizard/report_wizard.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/map/map_view.h"
#include "toolkit/runtime/completion.h"

namespace hv::testing {

// The radar view a report was opened from, and a fix a few kilometres south of it.
inline const HvLatLng kTown{35.2226, -97.4395};
inline const HvLatLng kFix{35.1872, -97.4447};

using namespace std::chrono_literals;

inline HvReportWizard::Options whereOptions(HvReportMode mode, std::optional<HvLatLng> start, bool metric = false) {
  HvReportWizard::Options o;
  o.mode = mode;
  o.startPoint = start;
  o.metric = metric;
  o.zone = *HvTimeZone::named("America/Chicago");
  if (mode == HvReportMode::relay) {
    HvSpotterStanding s;
    s.canRelay = true;
    o.standing = s;
  }
  return o;
}

// The fix the locate action hands the wizard: none leaves it without one.
struct ScriptedFix {
  std::optional<HvLatLng> next;
  double accuracy = 8;
  int asked = 0;
  std::function<tk::Task<void>()> locateFor(HvReportWizard& w) {
    return [this, &w]() -> tk::Task<void> {
      ++asked;
      auto fix = next;
      const double acc = accuracy;
      auto call = w.locate([fix, acc]() -> tk::Task<HvReportWizard::Fix> { co_return HvReportWizard::Fix{fix, acc}; });
      co_await call;
    };
  }
};

inline void giveFix(HvReportWizard& w, HvLatLng at, double accuracy = 8) {
  tk::runUntilDone(
      w.locate([at, accuracy]() -> tk::Task<HvReportWizard::Fix> { co_return HvReportWizard::Fix{at, accuracy}; }));
}

struct WhereWindow {
  Gtk::Window window;
  guint32 t = 1000;

  WhereWindow(Gtk::Widget* content, int width, int height) {
    ensureGtk();
    window.set_default_size(width, height);
    window.add(*content);
    window.show_all();
  }
  ~WhereWindow() {
    window.hide();
    pump();
  }
  template <class T = Gtk::Widget>
  T* find(std::string_view key) {
    return dynamic_cast<T*>(tk::findByKey(window, key));
  }
  std::string text(std::string_view key) {
    auto* t = find<tk::Text>(key);
    EXPECT_NE(t, nullptr) << "no text " << key;
    return t ? t->text() : std::string();
  }
  void tap(std::string_view key) {
    auto* s = find<tk::Surface>(key);
    ASSERT_NE(s, nullptr) << "no control " << key;
    s->activate();
    settle();
  }
  // Runs the loop until it has nothing left to do (rebuilds, idles, layout and frames), a few
  // turns in a row, so that work scheduled by that work has run as well.
  // Then one whole frame (layout and paint) of the window, and the loop quiet again after it.
  void settle() {
    auto quiet = [] {
      int turns = 0;
      pumpUntil(
          [&] {
            turns = g_main_context_iteration(nullptr, FALSE) ? 0 : turns + 1;
            return turns >= 3;
          },
          10s);
    };
    quiet();
    GdkWindow* gdkw = gtk_widget_get_window(GTK_WIDGET(window.gobj()));
    GdkFrameClock* clock = gdkw ? gdk_window_get_frame_clock(gdkw) : nullptr;
    if (clock && gtk_widget_get_mapped(GTK_WIDGET(window.gobj()))) {
      bool painted = false;
      const gulong id = g_signal_connect_swapped(clock, "after-paint", G_CALLBACK(+[](bool* p) { *p = true; }), &painted);
      gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
      gdk_frame_clock_request_phase(clock, GDK_FRAME_CLOCK_PHASE_LAYOUT);
      pumpUntil([&] { return painted; }, 10s);
      g_signal_handler_disconnect(clock, id);
      quiet();
    }
  }
  // A pointer event delivered to the map as the window system would.
  void pointer(tk::map::MapView& map, GdkEventType type, double x, double y, guint32 time) {
    GdkEvent* e = gdk_event_new(type);
    GdkWindow* w = gtk_widget_get_window(map.widget());
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.window = GDK_WINDOW(g_object_ref(w));
      e->motion.x = x;
      e->motion.y = y;
      e->motion.time = time;
      e->motion.state = GDK_BUTTON1_MASK;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(w));
      e->button.x = x;
      e->button.y = y;
      e->button.time = time;
      e->button.button = 1;
    }
    gtk_widget_event(map.widget(), e);
    gdk_event_free(e);
  }
  // Presses, moves in steps (calling `during` after each) and lets go; `ms` long in event time.
  void drag(tk::map::MapView& map, double dx, double dy, guint32 ms, const std::function<void()>& during = {}) {
    const double x0 = map.camera().width / 2, y0 = map.camera().height / 2;
    pointer(map, GDK_BUTTON_PRESS, x0, y0, t);
    for (int i = 1; i <= 10; ++i) {
      pointer(map, GDK_MOTION_NOTIFY, x0 + dx * i / 10, y0 + dy * i / 10, t + ms * i / 10);
      if (during) during();
    }
    t += ms;
    pointer(map, GDK_BUTTON_RELEASE, x0 + dx, y0 + dy, t);
    t += 1000;
  }
};

}  // namespace hv::testing
