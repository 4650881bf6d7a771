#pragma once
// One map layer in a real 800×600 window under Xvfb on a manual clock, and pixel reads of what
// the map draws.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <memory>

#include "tests/toolkit/map/map_window.h"
#include "toolkit/map/map_view.h"
#include "toolkit/runtime/clock.h"

namespace hv::testing {

class LayerWindow : public tk::map::MapWindowTest {
 protected:
  static constexpr std::uint32_t kGround = 0xFF808080;

  void SetUp() override {
    MapWindowTest::SetUp();
    if (HasFatalFailure()) return;
    view = std::make_unique<tk::map::MapView>(clock);
    view->setBackground(kGround);
    open();
    if (HasFatalFailure()) return;
    ASSERT_EQ(view->camera().width, 800);
  }
  void TearDown() override {
    if (view) view->setLayers({});
    MapWindowTest::TearDown();
  }

 public:
  // What the map draws now, as the window shows it.
  struct Shot {
    explicit Shot(GtkWidget* w) {
      surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gtk_widget_get_allocated_width(w),
                                           gtk_widget_get_allocated_height(w));
      cairo_t* cr = cairo_create(surface);
      gtk_widget_draw(w, cr);
      cairo_destroy(cr);
      cairo_surface_flush(surface);
    }
    ~Shot() { cairo_surface_destroy(surface); }
    std::uint32_t at(int x, int y) const {
      const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
      return reinterpret_cast<const std::uint32_t*>(row)[x] | 0xFF000000u;
    }
    int differing(std::uint32_t from) const {
      int n = 0;
      for (int y = 0; y < cairo_image_surface_get_height(surface); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(surface); ++x) n += at(x, y) != (from | 0xFF000000u);
      }
      return n;
    }
    cairo_surface_t* surface;
  };

 protected:
  Shot shot() { return Shot(view->widget()); }

  tk::ManualClock clock;
};

// Largest channel difference of two colours.
inline int colourDistance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int s : {0, 8, 16}) d = std::max(d, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
  return d;
}

// `top` at alpha over an opaque `under`.
inline std::uint32_t over(std::uint32_t top, double alpha, std::uint32_t under) {
  std::uint32_t out = 0xFF000000u;
  for (int s : {0, 8, 16}) {
    const double c = ((top >> s) & 255) * alpha + ((under >> s) & 255) * (1 - alpha);
    out |= static_cast<std::uint32_t>(std::lround(c)) << s;
  }
  return out;
}

}  // namespace hv::testing
