// Dragging the where map: the UI time the where map spends per camera event beyond the map's
// own drawing. Each iteration moves the map by one pointer motion (the live centre and the marks
// follow, nothing is committed) and paints the marks layer as the next frame would; the place
// card is rebuilt only when a gesture ends, so its cost is measured per commit beside it.
#include <benchmark/benchmark.h>

#include "app/screens/spotter/report/refresh/refresh_where_map.h"
#include "bench/display_bench.h"
#include "toolkit/runtime/completion.h"

namespace {

using hv::bench::ensureGtk;
using hv::bench::settle;

struct World {
  tk::ManualClock clock{tk::TimePoint{}};
  hv::HvReportWizard wizard;
  Gtk::Window window;
  hv::RefreshWhereMap* view;
  explicit World(hv::HvReportMode mode)
      : wizard(clock, [mode] {
          hv::HvReportWizard::Options o;
          o.mode = mode;
          o.startPoint = hv::HvLatLng{35.2226, -97.4395};
          if (mode == hv::HvReportMode::relay) {
            hv::HvSpotterStanding s;
            s.canRelay = true;
            o.standing = s;
          }
          return o;
        }()) {
    // An own report with a fix draws the fix's dot and the dashed line; a relay its spotter.
    if (mode == hv::HvReportMode::self) {
      tk::runUntilDone(wizard.locate([]() -> tk::Task<hv::HvReportWizard::Fix> {
        co_return hv::HvReportWizard::Fix{hv::HvLatLng{35.1872, -97.4447}, 8.0};
      }));
    } else {
      wizard.setRelaySpotterPoint(hv::HvLatLng{35.1872, -97.4447});
    }
    view = Gtk::make_managed<hv::RefreshWhereMap>(
        hv::RefreshPalette::standard(hv::RefreshPaletteName::halvane, hv::HvBrightness::dark), wizard, nullptr, false,
        [] {}, nullptr);
    window.set_default_size(400, 800);
    window.add(*view);
    window.show_all();
    for (int i = 0; i < 2000 && !view->placer().ready(); ++i) {
      settle();
      g_usleep(1000);
    }
  }
  void motion(double x, double y, guint32 time, GdkEventType type = GDK_MOTION_NOTIFY) {
    GdkEvent* e = gdk_event_new(type);
    GdkWindow* w = gtk_widget_get_window(view->map().widget());
    if (type == GDK_MOTION_NOTIFY) {
      e->motion.window = GDK_WINDOW(g_object_ref(w));
      e->motion.x = x, e->motion.y = y, e->motion.time = time, e->motion.state = GDK_BUTTON1_MASK;
    } else {
      e->button.window = GDK_WINDOW(g_object_ref(w));
      e->button.x = x, e->button.y = y, e->button.time = time, e->button.button = 1;
    }
    gtk_widget_event(view->map().widget(), e);
    gdk_event_free(e);
  }
};

void BM_DragEventWithMarks(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  World w(state.range(0) ? hv::HvReportMode::relay : hv::HvReportMode::self);
  if (!w.view->placer().ready()) return state.SkipWithError("the map never drew");
  auto* marks = w.view->map().layerByKey("where-marks").get();
  const auto& cam = w.view->map().camera();
  cairo_surface_t* frame = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(cam.width), int(cam.height));
  guint32 t = 1000;
  w.motion(200, 400, t, GDK_BUTTON_PRESS);
  double x = 200;
  for (auto _ : state) {
    x += (int(x) % 2 ? 3 : -2);
    w.motion(x, 400, t += 16);
    cairo_t* cr = cairo_create(frame);
    marks->paint({cr, w.view->map().camera(), 1});
    cairo_destroy(cr);
  }
  w.motion(x, 400, t + 5000, GDK_BUTTON_RELEASE);
  cairo_surface_destroy(frame);
}
BENCHMARK(BM_DragEventWithMarks)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CommitRebuildsTheCard(benchmark::State& state) {
  if (!ensureGtk()) return state.SkipWithError("no display");
  World w(hv::HvReportMode::self);
  double lat = 35.2;
  for (auto _ : state) {
    lat += 1e-4;
    w.wizard.placeAt({lat, -97.44});
    settle();
  }
}
BENCHMARK(BM_CommitRebuildsTheCard)->Unit(benchmark::kMicrosecond);

}  // namespace
