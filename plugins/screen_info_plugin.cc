/*
 * Reports the monitors GDK knows and the one the application's window is on. Each call asks GDK
 * afresh and copies the answers into plain values, so nothing is cached here and callers hold no
 * GDK objects. Without a display the list is empty and the window's monitor is absent.
 */
#include "plugins/screen_info_plugin.h"

#include <memory>

#include "plugins/view_ref.h"
#include "toolkit/platform/desktop/screen_info.h"

namespace {

using tk::desktop::Monitor;
using tk::desktop::Rect;

Rect rectOf(const GdkRectangle& r) { return {r.x, r.y, r.width, r.height}; }

Monitor describe(GdkMonitor* m) {
  Monitor out;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);
  out.geometry = rectOf(r);
  gdk_monitor_get_workarea(m, &r);
  out.workArea = rectOf(r);
  out.scaleFactor = gdk_monitor_get_scale_factor(m);
  out.primary = gdk_monitor_is_primary(m);
  // GDK counts in thousandths of a hertz, so a 60 Hz monitor reads 60000.
  out.refreshRateMilliHz = gdk_monitor_get_refresh_rate(m);
  // The maker and the model may be null; the field then keeps its default.
  if (const char* s = gdk_monitor_get_manufacturer(m)) out.manufacturer = s;
  if (const char* s = gdk_monitor_get_model(m)) out.model = s;
  return out;
}

class ScreenInfoPlugin final : public tk::desktop::ScreenInfo {
 public:
  explicit ScreenInfoPlugin(GtkWidget* view) : view_(view) {}

  std::vector<Monitor> monitors() override {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
      if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(describe(m));
    }
    return out;
  }

  std::optional<Monitor> windowMonitor() override {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* m = nullptr;
    GtkWindow* window = view_.window();
    // A window that is not realized has no GdkWindow yet, and the search then starts at the
    // primary monitor.
    GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
    if (gdk != nullptr) m = gdk_display_get_monitor_at_window(display, gdk);
    if (m == nullptr) m = gdk_display_get_primary_monitor(display);
    // A display may name no primary monitor, so the first one stands in.
    if (m == nullptr && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (m == nullptr) return std::nullopt;
    return describe(m);
  }

 private:
  hv::plugins::ViewRef view_;
};

}  // namespace

void screen_info_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  registrar->registrar->registerPlugin(std::make_shared<ScreenInfoPlugin>(registrar->view));
}
