#pragma once
// A real window under the X server with the navigation shell in it, and pixel reads of what it
// draws.
#include <gtest/gtest.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/theme/text.h"
#include "app/widgets/shell_root.h"
#include "tests/support/scratch_dir.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/scope.h"

namespace hv::testing {

using tk::testing::ensureGtk;
using tk::testing::laidOut;
using tk::testing::pump;

// The application's weight-named families fold in tests as they do at start.
[[maybe_unused]] inline const bool kAppFontFolds = (tk::testing::fontFolds() = kFontFolds, true);

class Snapshot {
 public:
  explicit Snapshot(Gtk::Widget& w) {
    // GTK refuses to draw a widget still waiting for its allocation (a change just made on a
    // loaded machine): the window is laid out first, as its next frame would.
    if (auto* top = w.get_toplevel(); top && top->get_is_toplevel() && top->get_visible())
      gtk_container_check_resize(GTK_CONTAINER(top->gobj()));
    // Read after the layout above, which may still change the size.
    const int width = w.get_allocated_width(), height = w.get_allocated_height();
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface_);
    // Draws the widget tree straight into the image and reads nothing from the screen, so windows
    // lying on top do not show.
    gtk_widget_draw(w.gobj(), cr);
    cairo_destroy(cr);
    // Cairo must finish its pending drawing before the pixels are read through the raw pointer.
    cairo_surface_flush(surface_);
  }
  ~Snapshot() { cairo_surface_destroy(surface_); }
  tk::Color at(int x, int y) const {
    // A point outside the picture is the test's mistake (or a window not laid out yet): never a
    // read past the image.
    if (x < 0 || y < 0 || x >= width() || y >= height()) {
      ADD_FAILURE() << "pixel (" << x << ", " << y << ") lies outside the " << width() << "x" << height()
                    << " snapshot";
      // The failure is recorded and the test goes on with this value, so one wrong point does not
      // end the run.
      return tk::Color(0u);
    }
    const auto* data = cairo_image_surface_get_data(surface_);
    // Rows are stride bytes apart and a pixel takes 4. In a 1280 wide window the stride is 5120,
    // so (600, 700) starts at byte 700 * 5120 + 600 * 4 = 3586400. Each pixel is one native 32-bit
    // word with alpha in its top byte.
    const int stride = cairo_image_surface_get_stride(surface_);
    const auto px = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return tk::Color(px | 0xFF000000u);  // the window is opaque
  }
  // Nothing drawn at all: GTK skips a window still waiting for its allocation.
  bool blank() const {
    // Looks at every seventh pixel each way for a non-zero alpha, since a new image starts fully
    // transparent. at() would not do here: it forces alpha to opaque. An image without pixels
    // counts as blank.
    const auto* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < height(); y += 7) {
      for (int x = 0; x < width(); x += 7) {
        if (*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4) >> 24) return false;
      }
    }
    return true;
  }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  void save(const std::string& name) const {
    const auto dir = caseOutputDir();
    cairo_surface_write_to_png(surface_, (dir / (name + ".png")).c_str());
  }

  // Compares with tests/app/widgets/references/NAME.png, both reduced to 1/kReduce each way by
  // averaging: a moved, missing or recoloured part shows, the anti-aliasing of glyph edges hardly
  // does. HV_UPDATE_REFERENCES=1 writes the reference from this snapshot instead.
  static constexpr int kReduce = 4;
  ::testing::AssertionResult matchesReference(const std::string& name, int tolerance = 12,
                                              double allowedFraction = 0.002) const {
    const auto path = std::filesystem::path(HV_SOURCE_DIR) / "tests/app/widgets/references" / (name + ".png");
    cairo_surface_t* got = reduced();
    const int w = cairo_image_surface_get_width(got), h = cairo_image_surface_get_height(got);
    // After writing, the function goes on to load and compare the new file, so an update run still
    // checks that the reference can be read back.
    if (const char* update = std::getenv("HV_UPDATE_REFERENCES"); update && std::string(update) == "1") {
      std::filesystem::create_directories(path.parent_path());
      cairo_surface_write_to_png(got, path.c_str());
    }
    // Saved before any comparison, so the drawn picture is there to look at even when the
    // reference is missing or of another size.
    const auto actualDir = caseOutputDir();
    cairo_surface_write_to_png(got, (actualDir / (name + "-reduced.png")).c_str());
    // On failure cairo returns an error surface and not null, so the status is checked below and
    // the surface is destroyed like any other.
    cairo_surface_t* want = cairo_image_surface_create_from_png(path.c_str());
    // Frees both images; each return from here on has to go through it.
    auto done = [&](::testing::AssertionResult r) {
      cairo_surface_destroy(want);
      cairo_surface_destroy(got);
      return r;
    };
    if (cairo_surface_status(want) != CAIRO_STATUS_SUCCESS)
      return done(::testing::AssertionFailure() << "no reference " << path << " (HV_UPDATE_REFERENCES=1 writes it)");
    // Must come before the loops: pixel() does not check its coordinates, and they run over both
    // images with one size.
    if (cairo_image_surface_get_width(want) != w || cairo_image_surface_get_height(want) != h)
      return done(::testing::AssertionFailure() << "reference is " << cairo_image_surface_get_width(want) << "x"
                                                << cairo_image_surface_get_height(want) << ", drawn " << w << "x" << h);
    int off = 0, worst = 0, worstX = 0, worstY = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const tk::Color a = pixel(got, x, y), b = pixel(want, x, y);
        // The largest difference of the three channels. (10, 20, 30) against (10, 35, 28) gives
        // 15, which is above the default tolerance of 12 and counts as off.
        const int d = std::max({std::abs(a.r() - b.r()), std::abs(a.g() - b.g()), std::abs(a.b() - b.b())});
        if (d > tolerance) ++off;
        if (d > worst) worst = d, worstX = x, worstY = y;
      }
    }
    // A 1280x720 window reduces to 320x180 = 57600 pixels, and 0.002 of that is 115.2: 115 pixels
    // off still pass, 116 fail. The worst place is multiplied back to full-size coordinates for
    // the message.
    if (off > allowedFraction * w * h)
      return done(::testing::AssertionFailure()
                  << off << " of " << w * h << " reduced pixels differ by more than " << tolerance << "; worst "
                  << worst << " at (" << worstX * kReduce << ", " << worstY * kReduce << "); drawn: "
                  << (actualDir / (name + "-reduced.png")));
    return done(::testing::AssertionSuccess());
  }

 private:
  // Alpha is forced to opaque because the top byte of an RGB24 image carries no meaning.
  static tk::Color pixel(cairo_surface_t* s, int x, int y) {
    const auto* data = cairo_image_surface_get_data(s);
    return tk::Color(*reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(s) + x * 4) |
                     0xFF000000u);
  }
  cairo_surface_t* reduced() const {
    // The division drops up to 3 columns and rows at the right and bottom edges, which also keeps
    // the at() calls below inside the picture. The caller owns the returned surface.
    const int w = width() / kReduce, h = height() / kReduce;
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    auto* data = cairo_image_surface_get_data(out);
    const int stride = cairo_image_surface_get_stride(out);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int r = 0, g = 0, b = 0;
        for (int dy = 0; dy < kReduce; ++dy) {
          for (int dx = 0; dx < kReduce; ++dx) {
            const tk::Color c = at(x * kReduce + dx, y * kReduce + dy);
            r += c.r(), g += c.g(), b += c.b();
          }
        }
        // Adding half of n rounds to the nearest value: with n = 16 a sum of 200 gives (200 + 8) /
        // 16 = 13, where plain division would give 12.
        const int n = kReduce * kReduce;
        *reinterpret_cast<std::uint32_t*>(data + y * stride + x * 4) =
            0xFF000000u | std::uint32_t((r + n / 2) / n) << 16 | std::uint32_t((g + n / 2) / n) << 8 |
            std::uint32_t((b + n / 2) / n);
      }
    }
    // The pixels were written behind cairo's back, so it has to be told before the surface is used
    // again.
    cairo_surface_mark_dirty(out);
    return out;
  }

  cairo_surface_t* surface_;
};

// Compares channel by channel and ignores alpha. The default tolerance leaves room for rounding:
// 0x80 against 0x82 passes, 0x83 does not.
inline ::testing::AssertionResult near(tk::Color got, tk::Color want, int tolerance = 2) {
  if (std::abs(got.r() - want.r()) <= tolerance && std::abs(got.g() - want.g()) <= tolerance &&
      std::abs(got.b() - want.b()) <= tolerance)
    return ::testing::AssertionSuccess();
  char buf[96];
  std::snprintf(buf, sizeof buf, "got 0x%08X, want 0x%08X", got.argb, want.argb);
  return ::testing::AssertionFailure() << buf;
}

// A destination's page for shells tested without the application's screens: its name as a
// heading on the look's page colour, which it follows as the screens do.
inline Gtk::Widget* standInScreen(tk::Rebuild& ctx, HvDestination d) {
  const std::string name(labelOf(d));
  auto* title = Gtk::make_managed<tk::Text>(name, HvText::panelTitle());
  tk::setSemantics(*title, {.label = name, .role = tk::Role::heading});
  title->set_halign(Gtk::ALIGN_START);
  title->set_valign(Gtk::ALIGN_START);
  auto* page = Gtk::make_managed<tk::Surface>(title);
  // Asks for the look each time it runs, so the same function serves after a switch between
  // classic and refreshed. It keeps a reference to ctx, which must live as long as the page
  // follows the theme.
  auto paint = [page, &ctx] {
    page->setLook({.fill = RefreshTheme::classicOf(ctx) ? HvColors::bg() : RefreshTheme::of(ctx).surface}, false);
  };
  paint();
  // Without a theme scope above it the page keeps the colour of its first paint.
  if (auto* t = RefreshTheme::scopeOf(ctx)) page->follow(t->changed, paint);
  page->setPadding(tk::Insets::all(28));
  // The page fills the room beside the rail and the title stays in its top left corner, so a pixel
  // further down, such as (600, 700), shows the bare page colour.
  page->set_hexpand(true);
  page->set_vexpand(true);
  return page;
}

struct ShellWindow {
  explicit ShellWindow(HvLookInputs look, ShellScopes scopes = {}, int width = 1280, int height = 720) {
    ensureGtk();
    window = std::make_unique<Gtk::Window>();
    window->set_default_size(width, height);
    // The window owns the managed root once it is added; the root pointer is valid only as long as
    // the window.
    root = Gtk::make_managed<HvShellRoot>(look, console, std::move(scopes), standInScreen);
    window->add(*root);
    window->show_all();
    pump();
  }
  ~ShellWindow() {
    // Runs before the members are destroyed, so work still queued by the shell finishes while the
    // window and the console exist.
    window->hide();
    pump();
  }
  // For keys that must be present. A test that expects a widget to be gone calls tk::findByKey
  // itself.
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
    // Cuts the widget's rectangle down to that of each ancestor below the window. A row from y =
    // 700 to 756 in a scroller ending at 720 is clicked at 710, where its own centre, 728, would
    // miss it.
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
    // The simulated input goes through the X server to whatever lies under the pointer, so this
    // window has to be on top first.
    window->present();
    window->get_window()->raise();
    pump();
    auto gdkw = window->get_window();
    // Waits for the server to map the window, for 200 turns of the loop at most, so a window that
    // never appears cannot hang the test.
    for (int i = 0; i < 200 && !gdk_window_is_viewable(gdkw->gobj()); ++i) pump();
    gdk_test_simulate_button(gdkw->gobj(), x, y, button, GdkModifierType(0), GDK_BUTTON_PRESS);
    gdk_test_simulate_button(gdkw->gobj(), x, y, button, GdkModifierType(0), GDK_BUTTON_RELEASE);
    // Makes sure the server has handled the press and release before the loop is run to deliver
    // them.
    gdk_display_sync(gdkw->get_display()->gobj());
    pump();
  }
  void key(guint keyval, GdkModifierType mods = GdkModifierType(0)) {
    window->present();
    window->get_window()->raise();
    pump();
    // With -1, -1 GDK places the pointer at the window's centre, so a key press can also move the
    // hover.
    gdk_test_simulate_key(window->get_window()->gobj(), -1, -1, keyval, mods, GDK_KEY_PRESS);
    gdk_test_simulate_key(window->get_window()->gobj(), -1, -1, keyval, mods, GDK_KEY_RELEASE);
    gdk_display_sync(window->get_window()->get_display()->gobj());
    pump();
  }
  Snapshot snap() {
    pump();
    return Snapshot(*window);
  }

  // Declared before the window so that it is destroyed after it: the shell root refers to this
  // history until the window is gone.
  HvDestinationHistory console;
  std::unique_ptr<Gtk::Window> window;
  HvShellRoot* root = nullptr;
};

}  // namespace hv::testing
