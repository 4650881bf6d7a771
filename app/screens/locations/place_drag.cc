#include "app/screens/locations/place_drag.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>

#include "toolkit/runtime/task.h"

namespace hv {

namespace {

constexpr const char* kTarget = "application/x-halvane-place-id";

struct DragState {
  LocationsConsole* console;
  std::int64_t id;
  std::function<void(bool)> onHover;
  bool hovered = false;
  double pressRootX = 0, pressRootY = 0;  // where the card was grabbed, on the screen
};

// Where the card was grabbed, in the card's own coordinates (its middle when that is not known).
std::pair<double, double> grabPoint(GtkWidget* card, const DragState& state) {
  const int w = gtk_widget_get_allocated_width(card), h = gtk_widget_get_allocated_height(card);
  GtkWidget* top = gtk_widget_get_toplevel(card);
  GdkWindow* topWindow = gtk_widget_get_window(top);
  int ox = 0, oy = 0, cx = 0, cy = 0;
  if (!topWindow) return {w / 2.0, h / 2.0};
  gdk_window_get_origin(topWindow, &ox, &oy);
  const int tx = int(std::lround(state.pressRootX)) - ox, ty = int(std::lround(state.pressRootY)) - oy;
  if (!gtk_widget_translate_coordinates(top, card, tx, ty, &cx, &cy)) return {w / 2.0, h / 2.0};
  return {std::clamp(double(cx), 0.0, double(w)), std::clamp(double(cy), 0.0, double(h))};
}

// The card drawn to a surface scaled to the copy's width, at 90 %, held at the grab point.
cairo_surface_t* dragCopy(GtkWidget* card, std::pair<double, double> grab) {
  const int w = std::max(1, gtk_widget_get_allocated_width(card));
  const int h = std::max(1, gtk_widget_get_allocated_height(card));
  const double scale = double(kDragCopyWidth) / w;
  const int height = std::max(1, int(std::lround(h * scale)));
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kDragCopyWidth, height);
  cairo_t* cr = cairo_create(out);
  cairo_push_group(cr);
  cairo_scale(cr, scale, scale);
  gtk_widget_draw(card, cr);
  cairo_pop_group_to_source(cr);
  cairo_paint_with_alpha(cr, 0.9);
  cairo_destroy(cr);
  // The pointer holds the copy where it holds the card.
  cairo_surface_set_device_offset(out, -grab.first * scale, -grab.second * scale);
  return out;
}

}  // namespace

void makePlaceDraggable(tk::Surface& card, LocationsConsole& console, std::int64_t id,
                        std::function<void(bool)> onHover) {
  auto state = std::make_shared<DragState>(DragState{&console, id, std::move(onHover)});
  std::vector<Gtk::TargetEntry> targets{Gtk::TargetEntry(kTarget, Gtk::TARGET_SAME_APP)};
  card.drag_source_set(targets, Gdk::BUTTON1_MASK, Gdk::ACTION_MOVE);
  card.drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_MOVE);

  card.signal_button_press_event().connect(
      [state](GdkEventButton* e) {
        state->pressRootX = e->x_root;
        state->pressRootY = e->y_root;
        return false;
      },
      false);
  card.signal_drag_begin().connect([state, &card](const Glib::RefPtr<Gdk::DragContext>& context) {
    // The copy first: the console's notice renews the card's content.
    GtkWidget* widget = GTK_WIDGET(card.gobj());
    cairo_surface_t* copy = dragCopy(widget, grabPoint(widget, *state));
    gtk_drag_set_icon_surface(context->gobj(), copy);
    cairo_surface_destroy(copy);
    state->console->startDrag(state->id);
    card.set_opacity(0.45);
  });
  card.signal_drag_data_get().connect(
      [state](const Glib::RefPtr<Gdk::DragContext>&, Gtk::SelectionData& data, guint, guint) {
        data.set(kTarget, std::to_string(state->id));
      });
  card.signal_drag_end().connect([state, &card](const Glib::RefPtr<Gdk::DragContext>&) {
    card.set_opacity(1.0);
    // After the drop's reorder (posted too), and outside GTK's own handling of the drag.
    tk::post([state] { state->console->endDrag(); });
  });

  auto accepts = [state] {
    const auto dragged = state->console->draggingId();
    return dragged && *dragged != state->id;
  };
  card.signal_drag_motion().connect(
      [state, accepts](const Glib::RefPtr<Gdk::DragContext>&, int, int, guint) {
        const bool ok = accepts();
        if (ok != state->hovered) {
          state->hovered = ok;
          state->onHover(ok);
        }
        return false;  // the default handling answers the drag
      },
      false);
  card.signal_drag_leave().connect([state](const Glib::RefPtr<Gdk::DragContext>&, guint) {
    if (!state->hovered) return;
    state->hovered = false;
    state->onHover(false);
  });
  card.signal_drag_data_received().connect(
      [state](const Glib::RefPtr<Gdk::DragContext>& context, int, int, const Gtk::SelectionData& data, guint, guint time) {
        const std::string text = data.get_data_as_string();
        std::int64_t dragged = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), dragged);
        const bool read = ec == std::errc() && end == text.data() + text.size();
        // The drop reorders by the id the console remembers; the payload only confirms it.
        if (read && state->console->draggingId() == dragged && dragged != state->id) {
          // Reordering moves this very card: let GTK finish with it first.
          tk::post([state] { state->console->dropOn(state->id); });
        }
        context->drag_finish(read, false, time);
      });
}

}  // namespace hv
