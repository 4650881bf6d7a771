#pragma once
// A real window under the X server with the navigation shell in it, and pixel reads of what it
// draws.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "app/theme/text.h"
#include "app/widgets/shell_root.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/scope.h"

namespace hv::testing {

using tk::testing::ensureGtk;
using tk::testing::pump;

// The application's weight-named families fold in tests as they do at start.
[[maybe_unused]] inline const bool kAppFontFolds = (tk::testing::fontFolds() = kFontFolds, true);

class Snapshot {
 public:
  explicit Snapshot(Gtk::Widget& w) {
    const int width = w.get_allocated_width(), height = w.get_allocated_height();
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface_);
    gtk_widget_draw(w.gobj(), cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
  }
  ~Snapshot() { cairo_surface_destroy(surface_); }
  tk::Color at(int x, int y) const {
    const auto* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return tk::Color(px | 0xFF000000u);  // the window is opaque
  }
  void save(const std::string& name) const {
    const auto dir = std::filesystem::path(HV_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    cairo_surface_write_to_png(surface_, (dir / (name + ".png")).c_str());
  }

 private:
  cairo_surface_t* surface_;
};

inline ::testing::AssertionResult near(tk::Color got, tk::Color want, int tolerance = 2) {
  if (std::abs(got.r() - want.r()) <= tolerance && std::abs(got.g() - want.g()) <= tolerance &&
      std::abs(got.b() - want.b()) <= tolerance)
    return ::testing::AssertionSuccess();
  char buf[96];
  std::snprintf(buf, sizeof buf, "got 0x%08X, want 0x%08X", got.argb, want.argb);
  return ::testing::AssertionFailure() << buf;
}

// Test programs share one X server and their windows overlap at the same place, while clicks
// move the one pointer: a window that takes clicks and keys holds the screen to itself.
struct InputLock {
  int fd = ::open("/tmp/hv-test-x11-input.lock", O_CREAT | O_RDWR, 0666);
  InputLock() { if (fd >= 0) flock(fd, LOCK_EX); }
  ~InputLock() {
    if (fd >= 0) {
      flock(fd, LOCK_UN);
      ::close(fd);
    }
  }
};

struct ShellWindow {
  explicit ShellWindow(HvLookInputs look, ShellScopes scopes = {}, int width = 1280, int height = 720) {
    ensureGtk();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    root = Gtk::make_managed<HvShellRoot>(look, console, std::move(scopes));
    window->add(*root);
    window->show_all();
    pump();
  }
  ~ShellWindow() {
    window->hide();
    pump();
  }
  Gtk::Widget& byKey(std::string_view key) {
    Gtk::Widget* w = tk::findByKey(*window, key);
    EXPECT_NE(w, nullptr) << "no widget with key " << key;
    return *w;
  }
  // A real click at the centre of the part of the widget that its ancestors leave visible.
  void click(std::string_view key, unsigned button = 1) {
    Gtk::Widget& w = byKey(key);
    int x0 = 0, y0 = 0;
    w.translate_coordinates(*window, 0, 0, x0, y0);
    int x1 = x0 + w.get_allocated_width(), y1 = y0 + w.get_allocated_height();
    for (Gtk::Widget* p = w.get_parent(); p && p != window.get(); p = p->get_parent()) {
      int px = 0, py = 0;
      p->translate_coordinates(*window, 0, 0, px, py);
      x0 = std::max(x0, px);
      y0 = std::max(y0, py);
      x1 = std::min(x1, px + p->get_allocated_width());
      y1 = std::min(y1, py + p->get_allocated_height());
    }
    clickAt((x0 + x1) / 2, (y0 + y1) / 2, button);
  }
  void clickAt(int x, int y, unsigned button = 1) {
    window->present();
    window->get_window()->raise();
    pump();
    auto gdkw = window->get_window();
    for (int i = 0; i < 200 && !gdk_window_is_viewable(gdkw->gobj()); ++i) pump();
    gdk_test_simulate_button(gdkw->gobj(), x, y, button, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), x, y, button, GdkModifierType(0), GDK_BUTTON_RELEASE);
    gdk_display_sync(gdkw->get_display()->gobj());
    pump();
  }
  void key(guint keyval, GdkModifierType mods = GdkModifierType(0)) {
    window->present();
    window->get_window()->raise();
    pump();
    gdk_test_simulate_key(window->get_window()->gobj(), -1, -1, keyval, mods, GDK_KEY_PRESS);
    gdk_test_simulate_key(window->get_window()->gobj(), -1, -1, keyval, mods, GDK_KEY_RELEASE);
    gdk_display_sync(window->get_window()->get_display()->gobj());
    pump();
  }
  Snapshot snap() {
    pump();
    return Snapshot(*window);
  }

  InputLock screen;  // first member: held from before the window exists until after it is gone
  HvDestinationHistory console;
  std::unique_ptr<Gtk::Window> window;
  HvShellRoot* root = nullptr;
};

}  // namespace hv::testing
