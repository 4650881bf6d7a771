/*
 * Supplies the pieces a report conversation page is built from: reading the report and its thread
 * together, trimming text, showing a message's photo, and a text field that is limited, grows with
 * its lines and carries a hint. The field helpers work on a Gtk::TextView the caller made:
 * limitText guards its buffer, linesField wraps it in a scroller, and hintedLinesField lays the
 * hint over that. The field's key should be set before hintedLinesField, which derives the hint's
 * key from it.
 */
#include "app/screens/spotter/report_thread_kit.h"

#include <fmt/format.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/textview.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/screens/spotter/report_thread_screen.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/stack.h"
#include "toolkit/kit/style_sheet.h"

namespace hv::report_thread_detail {

// Both reads are started before the first wait, so they overlap instead of adding up. Each keeps
// its own result, so one can fail while the other is shown. `ref` is taken by value because the
// coroutine can outlive the caller's string; the session must outlive the task.
tk::Task<ReportAndThread> readReportAndThread(HvSpotterSession& s, std::string ref) {
  auto reportReading = s.ownReport(ref);
  auto threadReading = s.thread(ref);
  reportReading.start();
  threadReading.start();
  auto report = co_await std::move(reportReading);
  auto thread = co_await std::move(threadReading);
  co_return ReportAndThread{std::move(report), std::move(thread)};
}

Gtk::Widget* threadSpinner() {
  auto* s = Gtk::make_managed<Gtk::Spinner>();
  s->start();
  s->set_size_request(32, 32);
  s->set_halign(Gtk::ALIGN_CENTER), s->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*s, "spotter-loading");
  return s;
}

std::string threadTrimmed(const std::string& s) {
  std::string out = s;
  // g_strstrip works in place and ends the text with a NUL, leaving `out` at its old size.
  // Building a new string from the pointer stops at that NUL: " hi " gives "hi" with size 2.
  return std::string(g_strstrip(out.data()));
}

bool blank(const std::optional<std::string>& s) { return !s || threadTrimmed(*s).empty(); }

// Has three outcomes: the picture once the store has it, an empty box while it can still come, and
// the pending line when the url is not accepted or the store refused it.
Gtk::Widget* messagePhoto(Gtk::Widget& context, const HvThreadMessage& m, double height, Color pendingInk,
                          tk::TextStyle pendingStyle) {
  SpotterPhotos& photos = spotterPhotosOf(context);
  const auto url = hvTrustedPhotoUrl(m.photoUrl, photos.origin());
  cairo_surface_t* picture = url ? photos.photo(*url) : nullptr;
  if (picture) {
    // The drawing function holds its own reference, so the surface stays valid for as long as the
    // widget can paint, whatever the store does with its own.
    std::shared_ptr<cairo_surface_t> kept(cairo_surface_reference(picture), cairo_surface_destroy);
    auto* view = Gtk::make_managed<tk::Painted>(tk::Size{1, static_cast<int>(height)}, [kept](cairo_t* cr, double w, double h) {
      cairo_surface_t* ref = kept.get();
      const double pw = cairo_image_surface_get_width(ref), ph = cairo_image_surface_get_height(ref);
      // The larger scale fills the box and crops the rest. A 400 by 300 photo in a 200 by 160 box
      // takes max(0.5, 0.533), is drawn about 213 by 160, and loses some 7 px on each side.
      const double k = std::max(w / pw, h / ph);
      cairo_save(cr);
      tk::roundedRect(cr, 0, 0, w, h, tk::Corners::all(10));
      cairo_clip(cr);
      cairo_translate(cr, (w - pw * k) / 2, (h - ph * k) / 2);
      cairo_scale(cr, k, k);
      cairo_set_source_surface(cr, ref, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    });
    view->set_size_request(-1, static_cast<int>(height));
    tk::setSemantics(*view, {.key = "spotter-thread-photo-" + std::to_string(m.id), .label = "Photo sent with the reply"});
    return view;
  }
  if (url && !photos.refused(*url)) {
    auto* wait = Gtk::make_managed<tk::Surface>();
    wait->setLook({.fill = pendingInk.withOpacity(0.08), .corners = tk::Corners::all(10)});
    // As high as the picture will be, so the messages below do not jump when it arrives.
    wait->setFixedHeight(height);
    tk::setKey(*wait, "spotter-thread-photo-loading-" + std::to_string(m.id));
    return wait;
  }
  return spotterText(kPhotoPending, pendingStyle.withColor(pendingInk), "spotter-thread-photo-pending-" + std::to_string(m.id));
}

// Keeps the buffer to `most` characters, for typing and pasting alike, and calls `changed` with
// the full text after each change, deletions included.
void limitText(Gtk::TextView& field, long most, std::function<void(const std::string&)> changed) {
  struct Limit {
    long most;
    gulong handler = 0;
  };
  // Belongs to the signal connection: the destroy function given below deletes it when the handler
  // goes away.
  auto* limit = new Limit{most};
  GtkTextBuffer* buffer = field.get_buffer()->gobj();
  limit->handler = g_signal_connect_data(
      buffer, "insert-text",
      G_CALLBACK(+[](GtkTextBuffer* b, GtkTextIter* at, gchar* text, gint length, gpointer data) {
        auto* l = static_cast<Limit*>(data);
        // Room is counted in characters. With a limit of 1000 and 995 present, a paste of 8 is
        // stopped and its first 5 go in instead. A negative length means the text runs to its NUL.
        const long room = l->most - gtk_text_buffer_get_char_count(b);
        const gchar* end = length < 0 ? text + std::strlen(text) : text + length;
        if (g_utf8_strlen(text, end - text) <= room) return;
        g_signal_stop_emission_by_name(b, "insert-text");
        if (room <= 0) return;
        // The part that fits goes in instead; inserting it keeps the caller's place valid.
        g_signal_handler_block(b, l->handler);
        gtk_text_buffer_insert(b, at, text, static_cast<gint>(g_utf8_offset_to_pointer(text, room) - text));
        g_signal_handler_unblock(b, l->handler);
      }),
      limit, [](gpointer data, GClosure*) { delete static_cast<Limit*>(data); }, GConnectFlags(0));
  field.get_buffer()->signal_changed().connect([view = &field, changed] { changed(view->get_buffer()->get_text()); });
}

// Grows with its text between two heights at 22 px a line, then scrolls: 2 and 6 lines give 44 to
// 132 px.
Gtk::ScrolledWindow* linesField(Gtk::TextView& field, int fewest, int most) {
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->set_min_content_height(fewest * 22), scroll->set_max_content_height(most * 22);
  scroll->add(field);
  auto extent = std::make_shared<double>(-1);
  scroll->get_vadjustment()->signal_changed().connect([scroll, extent] {
    const double upper = scroll->get_vadjustment()->get_upper();
    // Asks for a new size only when the text's height has changed, so the adjustment's other
    // changes do not set off more layout. The start value of -1 makes the first real height count
    // as a change.
    if (upper == *extent) return;
    *extent = upper;
    scroll->queue_resize();
  });
  return scroll;
}

void styleLines(Gtk::TextView& field, const tk::TextStyle& style) {
  // Over the look's own field style, which gives every field one size.
  tk::addStyleSheet(field,
                    fmt::format("textview, textview text {{ font-family: {}; font-size: {}; }}", style.familyList(),
                                tk::cssFontSize(style.size)),
                    "thread lines", GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  if (style.lineHeight <= 0) return;
  auto natural = tk::makeTextLayout(field.get_pango_context()->gobj(), "Ag", style.withLineHeight(0));
  PangoRectangle line{};
  pango_layout_get_pixel_extents(natural.get(), nullptr, &line);
  // The gap that brings the font's own line up to the style's height: size 15 at 1.4 is 21 px, so
  // an 18 px line gets 3. It never goes below 0, and it is set both inside wrapped lines and below
  // paragraphs to space them alike.
  const int extra = std::max(0, static_cast<int>(std::lround(style.size * style.lineHeight)) - line.height);
  field.set_pixels_inside_wrap(extra);
  field.set_pixels_below_lines(extra);
}

Gtk::Widget* hintedLinesField(Gtk::TextView& field, int fewest, int most, const std::string& hint, tk::TextStyle style) {
  auto* holder = Gtk::make_managed<Gtk::Overlay>();
  holder->add(*linesField(field, fewest, most));
  auto* shown = Gtk::make_managed<tk::Text>(hint, style, tk::TextOptions{.ellipsize = true, .shrink = true});
  shown->set_halign(Gtk::ALIGN_START), shown->set_valign(Gtk::ALIGN_START);
  // Shown only while the field is empty, whatever shows the widgets around it.
  shown->set_no_show_all(true);
  shown->set_visible(field.get_buffer()->size() == 0);
  const tk::Semantics* named = tk::semanticsOf(field);
  tk::setSemantics(*shown, {.key = named && !named->key.empty() ? named->key + "-hint" : "", .role = tk::Role::hidden});
  holder->add_overlay(*shown);
  // Lets clicks on the hint through to the field beneath it.
  holder->set_overlay_pass_through(*shown, true);
  // The buffer can outlive the hint, so track_obj ties the connection to the label and drops it
  // when the label is destroyed.
  field.get_buffer()->signal_changed().connect(
      sigc::track_obj([view = &field, shown] { shown->set_visible(view->get_buffer()->size() == 0); }, *shown));
  // The hint label has the hidden role, so its words become the field's accessible name instead,
  // unless the field already has one.
  if (auto a = field.get_accessible(); a && a->get_name().empty()) a->set_name(hint);
  return holder;
}

}  // namespace hv::report_thread_detail
