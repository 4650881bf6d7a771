#include "app/screens/locations/place_drag.h"

#include <gtk/gtk.h>

#include <charconv>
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
};

// The card drawn to a surface scaled to the copy's width, at 90 %.
cairo_surface_t* dragCopy(GtkWidget* card) {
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
  return out;
}

}  // namespace

void makePlaceDraggable(tk::Surface& card, LocationsConsole& console, std::int64_t id,
                        std::function<void(bool)> onHover) {
  auto state = std::make_shared<DragState>(DragState{&console, id, std::move(onHover)});
  std::vector<Gtk::TargetEntry> targets{Gtk::TargetEntry(kTarget, Gtk::TARGET_SAME_APP)};
  card.drag_source_set(targets, Gdk::BUTTON1_MASK, Gdk::ACTION_MOVE);
  card.drag_dest_set(targets, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_MOVE);

  card.signal_drag_begin().connect([state, &card](const Glib::RefPtr<Gdk::DragContext>& context) {
    // The copy first: the console's notice renews the card's content.
    cairo_surface_t* copy = dragCopy(GTK_WIDGET(card.gobj()));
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
