// One frame of the hail measuring screen while a handle is dragged, on a 2560 x 1920 photo in a
// 1280 x 720 window of either look: the pointer's movement reaches the handle, the estimate,
// readout and panel follow, the window lays out and everything is painted into an image (Cairo's
// software path, as under Xvfb). The goal is 8 ms a frame. The photo's decode is not timed.
#include <benchmark/benchmark.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/offscreenwindow.h>
#include <gtkmm/widget.h>

#include <filesystem>

#include "app/screens/spotter/hail_measure/hail_measure_screen.h"
#include "app/screens/spotter/hail_measure/hail_photo_view.h"
#include "app/theme/theme_host.h"
#include "bench/display_bench.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace {

using hv::bench::ensureGtk;
using hv::bench::settle;

std::string makePhoto() {
  const auto path = (std::filesystem::temp_directory_path() / "hv-hail-bench.jpg").string();
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2560, 1920);
  // A gradient, so the photo is not one flat colour to the scaler.
  guchar* px = gdk_pixbuf_get_pixels(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < 1920; ++y)
    for (int x = 0; x < 2560; ++x) {
      guchar* p = px + y * stride + x * 3;
      p[0] = guchar(x / 10);
      p[1] = guchar(y / 8);
      p[2] = guchar((x + y) / 18);
    }
  gdk_pixbuf_save(pb, path.c_str(), "jpeg", nullptr, "quality", "88", nullptr);
  g_object_unref(pb);
  return path;
}

void dragFrame(benchmark::State& state) {
  if (!ensureGtk()) {
    state.SkipWithError("needs an X display");
    return;
  }
  const bool classic = state.range(0) == 1;
  static const std::string photo = makePhoto();
  Gtk::OffscreenWindow window;
  window.set_size_request(1280, 720);
  Gtk::Box* base = nullptr;
  auto* host = Gtk::make_managed<hv::HvThemeHost>(
      hv::HvLookInputs{.choice = hv::HvThemeChoice::dark, .classic = classic},
      [&](tk::Rebuild&, const hv::HvPalette&) -> Gtk::Widget* {
        auto* overlay = Gtk::make_managed<tk::OverlayHost>();
        base = tk::column(0);
        overlay->setContent(*base);
        return overlay;
      });
  window.add(*host);
  window.show_all();
  settle();
  hv::measureHailPhoto(*base, hv::HvHailMeasureKind::coin, photo, [](auto) {});
  auto* screen = dynamic_cast<hv::HailMeasureScreen*>(tk::findByKey(window, "hv.hail.measure"));
  while (screen && !screen->loaded() && !screen->failed()) g_main_context_iteration(nullptr, TRUE);
  if (!screen || !screen->loaded()) {
    state.SkipWithError("the photo did not load");
    return;
  }
  settle();
  auto& view = *screen->photoView();
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1280, 720);
  view.beginDrag(3);
  int step = 0;
  for (auto _ : state) {
    // Back and forth across a few hundred photo pixels, so the readout keeps changing.
    const double dx = (step++ / 20) % 2 == 0 ? 4 : -4;
    view.dragBy(3, dx, 1);
    settle();
    window.check_resize();  // the layout a frame makes before it paints
    cairo_t* cr = cairo_create(image);
    gtk_widget_draw(GTK_WIDGET(window.gobj()), cr);
    cairo_destroy(cr);
    cairo_surface_flush(image);
  }
  view.endDrag();
  cairo_surface_destroy(image);
  screen->dismiss();
  settle();
}
BENCHMARK(dragFrame)->ArgName("classic")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(300);

}  // namespace
