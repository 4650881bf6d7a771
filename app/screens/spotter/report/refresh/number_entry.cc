/*
 * Filters what is inserted into the box and passes each resulting text to the wizard as a parsed
 * number. The wizard holds the answer: value() reads it from there, and sync() brings the text
 * back into line with it. syncing_ is set around the class's own set_text calls, so that showing
 * an answer is neither filtered nor sent back as a new one.
 */
#include "app/screens/spotter/report/refresh/number_entry.h"

#include <cstring>

#include "app/screens/spotter/report/refresh/notes_field.h"
#include "app/screens/spotter/report/refresh/report_number.h"
#include "toolkit/kit/style_sheet.h"

namespace hv {

NumberEntry::NumberEntry(HvReportWizard& wizard, HvReportField field, const tk::TextStyle& style, tk::Color caret)
    : Glib::ObjectBase("HvNumberEntry"), wizard_(wizard), field_(std::move(field)) {
  set_has_frame(false);
  set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
  set_placeholder_text("0");
  set_width_chars(5);
  css_ = tk::addStyleSheet(*this, reportFieldCss("entry", style, caret), "number field",
                          GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
  syncing_ = true;
  set_text(reportNumberShown(value()));
  syncing_ = false;
  // The handler's id is kept because onInsert has to block this very handler while it inserts the
  // filtered text.
  insertHandler_ = g_signal_connect(gobj(), "insert-text", G_CALLBACK(&NumberEntry::onInsert), this);
  signal_changed().connect([this] {
    if (syncing_) return;
    const auto typed = reportNumberParse(std::string(get_text()));
    wizard_.answer(field_.key, typed ? std::optional<HvAnswer>(*typed) : std::nullopt);
  });
}

NumberEntry::~NumberEntry() = default;

std::optional<double> NumberEntry::value() const { return reportNumberAnswer(wizard_.answers(), field_.key); }

void NumberEntry::onInsert(GtkEditable* editable, gchar* text, gint length, gint* position, gpointer self) {
  auto* entry = static_cast<NumberEntry*>(self);
  if (entry->syncing_) return;
  // GTK passes a negative length for text that ends at its terminating zero.
  const std::string given(text, length < 0 ? std::strlen(text) : static_cast<std::size_t>(length));
  std::string kept;
  for (char c : given) {
    if (reportNumberAccepts(static_cast<unsigned char>(c))) kept += c;
  }
  if (kept == given) return;
  // The original insertion is stopped and the kept part goes in instead: pasting "1a2" leaves
  // "12". Handing on position lets GTK move it past what was really inserted.
  g_signal_stop_emission_by_name(editable, "insert-text");
  if (kept.empty()) return;
  g_signal_handler_block(editable, entry->insertHandler_);
  gtk_editable_insert_text(editable, kept.c_str(), static_cast<gint>(kept.size()), position);
  g_signal_handler_unblock(editable, entry->insertHandler_);
}

void NumberEntry::sync() {
  const auto answer = value();
  if (reportNumberKeepsText(std::string(get_text()), answer)) return;
  syncing_ = true;
  set_text(reportNumberShown(answer));
  set_position(-1);
  syncing_ = false;
}

}  // namespace hv
