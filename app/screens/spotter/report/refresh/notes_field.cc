#include "app/screens/spotter/report/refresh/notes_field.h"

#include <cmath>
#include <cstring>
#include <optional>

#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/style_sheet.h"

namespace hv {
namespace {

Gdk::RGBA rgba(tk::Color c) {
  Gdk::RGBA out;
  out.set_rgba(c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.a() / 255.0);
  return out;
}

}  // namespace

std::string reportFieldCss(const char* node, const tk::TextStyle& style, tk::Color caret) {
  std::string s = std::string(node) +
                  " { background: none; border: none; box-shadow: none; outline: none; padding: 0; min-height: 0;"
                  " font-family: " +
                  style.familyList() + "; font-size: " + tk::cssFontSize(style.size) + "; font-weight: " + std::to_string(style.weight) +
                  "; color: " + tk::cssColor(style.color) + "; caret-color: " + tk::cssColor(caret) + "; }";
  // A text view paints its own background under the text node as well.
  if (std::string(node) == "textview") s += " textview text { background: none; color: " + tk::cssColor(style.color) + "; }";
  return s;
}

NotesField::NotesField(HvReportWizard& wizard, const NotesFieldLook& look)
    : Glib::ObjectBase("HvNotesField"), wizard_(wizard) {
  set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  set_accepts_tab(false);
  // Sentence capitals; spell checking is the wizard's own (its hints), not the platform's.
  set_input_hints(Gtk::INPUT_HINT_UPPERCASE_SENTENCES | Gtk::INPUT_HINT_NO_SPELLCHECK);
  set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
  const double line = look.text.size * (look.text.lineHeight > 0 ? look.text.lineHeight : 1.4);
  // Line height: the extra space of the style's line height split between wrapped lines and
  // paragraphs, since GTK 3 text has no line-height of its own.
  const int extra = std::max(0, static_cast<int>(std::lround(line - look.text.size * 1.2)));
  set_pixels_inside_wrap(extra);
  set_pixels_below_lines(extra);
  css_ = tk::addStyleSheet(*this, reportFieldCss("textview", look.text, look.caret), "notes field",
                          GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);

  auto buffer = get_buffer();
  buffer_ = buffer;
  // A tag's underline is as thin as the font says (about a pixel): the findings' 2 px line is
  // drawn over the text instead (on_draw).
  finding_ = buffer->create_tag("notes-finding");
  finding_->property_background_rgba() = rgba(look.findingFill);
  findingLine_ = look.findingLine;
  spelling_ = buffer->create_tag("notes-spelling");
  spelling_->property_underline() = Pango::UNDERLINE_ERROR;
  g_object_set(spelling_->gobj(), "underline-rgba", rgba(look.spellingLine).gobj(), nullptr);

  syncing_ = true;
  buffer->set_text(hvUtf8(wizard_.notes()));
  syncing_ = false;
  insertHandler_ = g_signal_connect(buffer->gobj(), "insert-text", G_CALLBACK(&NotesField::onInsert), this);
  changed_ = buffer->signal_changed().connect([this] { onChanged(); });
  preeditHandler_ = g_signal_connect(gobj(), "preedit-changed", G_CALLBACK(+[](GtkTextView*, gchar* preedit, gpointer self) {
                                       auto* field = static_cast<NotesField*>(self);
                                       field->composing_ = preedit && *preedit;
                                       field->layMarks();
                                     }),
                                     this);

  // A line's pitch as the view lays it: the font's own line height (a text view knows no
  // line-height of its own) and the space added under it.
  tk::TextStyle plain = look.text;
  plain.lineHeight = 0;
  const auto sample = tk::makeTextLayout(get_pango_context()->gobj(), "Ag", plain);
  int sampleWidth = 0, sampleHeight = 0;
  pango_layout_get_pixel_size(sample.get(), &sampleWidth, &sampleHeight);
  lineBox_ = sampleHeight + extra;
  minLines_ = look.minLines;
  maxLines_ = look.maxLines;
  layMarks();
}

NotesField::~NotesField() {
  changed_.disconnect();
  // The buffer may outlive the view; the view's own handlers go with its instance.
  if (insertHandler_ && buffer_) g_signal_handler_disconnect(buffer_->gobj(), insertHandler_);
}

Gtk::ScrolledWindow* NotesField::scroller() {
  if (!scroll_) {
    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_->set_propagate_natural_height(true);
    scroll_->set_min_content_height(minLines_ * lineBox_);
    scroll_->set_max_content_height(maxLines_ * lineBox_);
    scroll_->add(*this);
  }
  return scroll_;
}

std::u16string NotesField::bufferText() const { return hvUtf16(std::string(get_buffer()->get_text(true))); }

void NotesField::onInsert(GtkTextBuffer* buffer, GtkTextIter* at, gchar* text, gint length, gpointer self) {
  auto* field = static_cast<NotesField*>(self);
  if (field->syncing_ || field->cutting_) return;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* before = gtk_text_buffer_get_text(buffer, &start, at, TRUE);
  gchar* after = gtk_text_buffer_get_text(buffer, at, &end, TRUE);
  const auto inserted = hvUtf16(std::string_view(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length)));
  const auto room = notesInsertRoom(hvUtf16(before), inserted, hvUtf16(after));
  g_free(before);
  g_free(after);
  if (room.size() == inserted.size()) return;
  // Only what fits goes in; the iterator is revalidated by the insertion, as callers expect.
  g_signal_stop_emission_by_name(buffer, "insert-text");
  if (room.empty()) return;
  field->cutting_ = true;
  const auto part = hvUtf8(room);
  gtk_text_buffer_insert(buffer, at, part.c_str(), static_cast<gint>(part.size()));
  field->cutting_ = false;
}

void NotesField::onChanged() {
  if (syncing_) return;
  const int synced = syncs_;
  wizard_.setNotes(bufferText());
  // A wizard that did not change (the same text) tells no one: the marks follow here then.
  if (synced == syncs_) layMarks();
}

void NotesField::sync() {
  ++syncs_;
  const auto& notes = wizard_.notes();
  auto text = bufferText();
  if (text != notes) {
    syncing_ = true;
    auto buffer = get_buffer();
    buffer->set_text(hvUtf8(notes));
    buffer->place_cursor(buffer->end());
    syncing_ = false;
    text = bufferText();
  }
  // The text just read serves the marks too, instead of being read and converted again.
  layMarks(text);
}

void NotesField::layMarks() { layMarks(bufferText()); }

void NotesField::layMarks(const std::u16string& text) {
  auto buffer = get_buffer();
  // No marks while composing, and none on a buffer that holds other text than the wizard's (its
  // findings are about the wizard's text).
  if (composing_ || text != wizard_.notes()) {
    pieces_.clear();
  } else {
    pieces_ = notesMarkedPieces(static_cast<int>(text.size()), notesMarksFor(wizard_.notesProblems(), wizard_.spellingHints()));
  }
  std::vector<std::pair<int, int>> want[2];
  for (const auto& p : pieces_) {
    if (p.mark) want[*p.mark == NotesMarkKind::finding ? 0 : 1].emplace_back(notesBufferOffset(text, p.start), notesBufferOffset(text, p.end));
  }
  // Tags already where they belong stay: laying them again lays out the whole text again.
  if (want[0] == tagged(NotesMarkKind::finding) && want[1] == tagged(NotesMarkKind::spelling)) return;
  buffer->remove_tag(finding_, buffer->begin(), buffer->end());
  buffer->remove_tag(spelling_, buffer->begin(), buffer->end());
  for (int k = 0; k < 2; ++k) {
    for (const auto& [from, to] : want[k]) {
      buffer->apply_tag(k == 0 ? finding_ : spelling_, buffer->get_iter_at_offset(from), buffer->get_iter_at_offset(to));
    }
  }
}

bool NotesField::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const bool stop = Gtk::TextView::on_draw(cr);
  if (gtk_cairo_should_draw_window(cr->cobj(), get_window(Gtk::TEXT_WINDOW_TEXT)->gobj())) paintFindingLines(cr->cobj());
  return stop;
}

void NotesField::paintFindingLines(cairo_t* cr) {
  const auto spans = tagged(NotesMarkKind::finding);
  if (spans.empty()) return;
  auto context = get_pango_context();
  const Pango::FontMetrics metrics = context->get_metrics(context->get_font_description());
  const int ascent = metrics.get_ascent() / PANGO_SCALE;
  const int below = std::max(1, static_cast<int>(std::lround(-metrics.get_underline_position() / double(PANGO_SCALE))));
  auto buffer = get_buffer();
  tk::setColor(cr, findingLine_);
  // Character by character (at most 280): a span that wraps gets a line on each of its rows.
  for (const auto& [from, to] : spans) {
    std::optional<Gdk::Rectangle> row;
    auto flush = [&] {
      if (!row) return;
      int x = 0, y = 0;
      buffer_to_window_coords(Gtk::TEXT_WINDOW_WIDGET, row->get_x(), row->get_y() + ascent + below, x, y);
      cairo_rectangle(cr, x, y, row->get_width(), 2);
      cairo_fill(cr);
      row.reset();
    };
    for (auto it = buffer->get_iter_at_offset(from); it.get_offset() < to; it.forward_char()) {
      if (it.ends_line()) continue;
      Gdk::Rectangle r;
      get_iter_location(it, r);
      if (row && row->get_y() == r.get_y()) {
        const int right = std::max(row->get_x() + row->get_width(), r.get_x() + r.get_width());
        const int left = std::min(row->get_x(), r.get_x());
        *row = Gdk::Rectangle(left, row->get_y(), right - left, row->get_height());
      } else {
        flush();
        row = r;
      }
    }
    flush();
  }
}

std::vector<std::pair<int, int>> NotesField::tagged(NotesMarkKind kind) const {
  auto tag = kind == NotesMarkKind::finding ? finding_ : spelling_;
  std::vector<std::pair<int, int>> out;
  auto buffer = const_cast<NotesField*>(this)->get_buffer();
  auto it = buffer->begin();
  if (it.has_tag(tag)) out.emplace_back(it.get_offset(), -1);
  while (it.forward_to_tag_toggle(tag)) {
    if (it.starts_tag(tag)) {
      out.emplace_back(it.get_offset(), -1);
    } else if (!out.empty() && out.back().second < 0) {
      out.back().second = it.get_offset();
    }
  }
  if (!out.empty() && out.back().second < 0) out.back().second = buffer->end().get_offset();
  return out;
}

}  // namespace hv
