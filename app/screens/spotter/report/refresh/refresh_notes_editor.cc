/*
 * Shows the notes field with its hint, outline and running count, and below it a card for each
 * finding and a row for each spelling hint. The field is made in build() and not by refresh(), so
 * typing is not interrupted when the lines below change. The hint follows the text buffer, the
 * outline follows the focus and the findings, and the rest is read from the wizard in refresh().
 * The buttons of the lines act on the wizard alone, and refresh() begins by syncing the field with
 * it.
 */
#include "app/screens/spotter/report/refresh/refresh_notes_editor.h"

#include <gtkmm/overlay.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

constexpr Color kRed{0xFFF04A46};
constexpr Color kAmber{0xFFE79C3C};
constexpr const char* kHint = "What you saw, in your own words";
constexpr const char* kNote =
    "Notes are public. Profanity, slurs, phone numbers, emails and links are removed from the public copy, and the "
    "report is flagged for staff.";

// With 265 remaining this gives "15 / 280". The 280 has to equal the limit that notesRemaining()
// counts down from, or the count would be off.
std::string countText(const HvReportWizard& w) { return std::to_string(280 - w.notesRemaining()) + " / 280"; }

}  // namespace

// The step's slug is taken once and ends up in the widget keys, so editors on different steps have
// different keys.
RefreshNotesEditor::RefreshNotesEditor(HvReportWizard& wizard)
    : Glib::ObjectBase("HvRefreshNotesEditor"), WizardView(wizard), step_(wizardStepSlug(wizard.step())) {}

Gtk::Widget* RefreshNotesEditor::build() {
  const auto& p = RefreshTheme::of(*this);
  field_ = Gtk::make_managed<NotesField>(wizard(), NotesFieldLook{.text = refreshSans(15, 400, 1.45, p.onSurface),
                                                                  .caret = p.primary,
                                                                  .findingFill = kAmber.withOpacity(0.28),
                                                                  .findingLine = kRed,
                                                                  .spellingLine = kRed,
                                                                  .minLines = 4,
                                                                  .maxLines = 8});
  tk::setKey(*field_, "wizard-notes-" + step_);
  if (auto acc = field_->get_accessible()) acc->set_name("Notes");
  // The hint on the first line while the notes are empty; presses go through it to the field.
  auto* holder = Gtk::make_managed<Gtk::Overlay>();
  holder->add(*field_->scroller());
  hint_ = Gtk::make_managed<tk::Text>(kHint, refreshSans(15, 400, 1.45, p.onSurfaceMuted),
                                      tk::TextOptions{.wrap = true});
  tk::setKey(*hint_, "wizard-notes-hint-" + step_);
  hint_->set_halign(Gtk::ALIGN_START);
  hint_->set_valign(Gtk::ALIGN_START);
  // Without this a show_all() on a parent would bring the hint up over notes already written.
  hint_->set_no_show_all(true);
  holder->add_overlay(*hint_);
  holder->set_overlay_pass_through(*hint_, true);
  field_->get_buffer()->signal_changed().connect(sigc::mem_fun(*this, &RefreshNotesEditor::showHint));
  // Called once by hand, because text that is already in the buffer sends no change signal.
  showHint();
  frame_ = Gtk::make_managed<tk::Surface>(holder);
  frame_->setPadding(tk::Insets::symmetric(16, 12));
  // The window's focus widget, whether or not the window itself is active.
  field_->property_is_focus().signal_changed().connect([this] { outline(); });

  auto* content = tk::column(0);
  content->pack_start(*frame_, false, false);
  lines_ = Gtk::make_managed<tk::KeyedBox>();
  content->pack_start(*lines_, false, false);
  auto* group = refreshGroup(p, {.title = "Notes", .child = content, .note = std::string(kNote), .aside = countText(wizard())});
  // The count is the last text of the heading line; it changes in place as the spotter types.
  auto rows = group->get_children();
  if (!rows.empty()) {
    if (auto* head = dynamic_cast<Gtk::Box*>(rows.front())) {
      for (auto* c : head->get_children()) {
        // The count's widget is found by its text, so this relies on the group having been given
        // the very same countText() just above. If the heading is laid out in another way, nothing
        // is found; the later uses test count_ first.
        if (auto* t = dynamic_cast<tk::Text*>(c); t && t->text() == countText(wizard())) count_ = t;
      }
    }
  }
  if (count_) tk::setKey(*count_, "wizard-notes-count-" + step_);
  return group;
}

void RefreshNotesEditor::showHint() {
  if (hint_ && field_) hint_->set_visible(field_->get_buffer()->size() == 0);
}

void RefreshNotesEditor::outline() {
  if (!frame_) return;
  const auto& p = RefreshTheme::of(*this);
  // While the field has the focus the outline stays plain, even with findings, and turns red on
  // leaving it. Spelling hints do not affect it.
  const bool marked = !wizard().notesProblems().empty() && !field_->is_focus();
  const tk::SurfaceLook look{.fill = p.surface,
                            .border = marked ? kRed : p.outline,
                            .borderWidth = marked ? 2.0 : 1.0,
                            .corners = tk::Corners::all(20)};
  // refresh() calls this on every notice, so an unchanged look is not set again.
  if (!(frame_->look() == look)) frame_->setLook(look, false);
}

void RefreshNotesEditor::refresh() {
  const auto& p = RefreshTheme::of(*this);
  auto& w = wizard();
  // The field comes first, so that its text matches the wizard before the rest is drawn around it.
  field_->sync();
  outline();
  // Counting the notes' characters walks them with a break iterator: once per change is enough.
  if (auto count = countText(w); count_ && count_->text() != count) count_->set(std::move(count), count_->style());

  std::vector<tk::KeyedBox::Item> items;
  int n = 0;
  HvReportWizard* wz = &w;
  for (const auto& problem : w.notesProblems()) {
    // The number tells several findings apart. It is the finding's place in the list, so after the
    // first one is removed the next takes over its key.
    const std::string key = "wizard-notes-fix-" + step_ + "-" + std::to_string(n++);
    // The button hands back the finding it captured, offsets included, so the offsets must be in
    // the key. Typing one character ahead of a finding at 10-14 moves it to 11-15, and the card is
    // made anew with the new range.
    items.push_back({key + ":" + std::string(notesProblemCodeName(problem.code)) + ":" + std::to_string(problem.start) + ":" +
                         std::to_string(problem.end) + ":" + problem.message,
                     [p, wz, problem, key] {
                       auto* col = tk::column(10);
                       auto* top = tk::row(10);
                       auto* icon = Gtk::make_managed<tk::IconGlyph>(glyph::warning, 18, kRed);
                       icon->set_valign(Gtk::ALIGN_START);
                       top->pack_start(*icon, false, false);
                       top->pack_start(*Gtk::make_managed<tk::Text>(problem.message, refreshSans(14, 400, 1.4, p.onSurface),
                                                                    tk::TextOptions{.wrap = true}),
                                       true, true);
                       col->pack_start(*top, false, false);
                       col->pack_start(*refreshButton(p, {.label = std::string(problem.fixLabel()),
                                                          .onPressed = [wz, problem] { wz->removeProblem(problem); },
                                                          .variant = RefreshButtonVariant::outline,
                                                          .expand = true,
                                                          .key = key}),
                                       false, false);
                       auto* card = refreshCard(p, {.child = col,
                                                    .tone = RefreshCardTone::container,
                                                    .radius = 20,
                                                    .padding = {16, 14, 16, 12}});
                       card->set_margin_top(10);
                       return card;
                     }});
  }
  for (const auto& hint : w.spellingHints()) {
    const std::string word = hvUtf8(hint.word);
    const std::string replacement = hvUtf8(hint.replacement);
    // The start is in the key because the same misspelling can occur twice, and because the chip
    // passes on the captured hint with its position.
    items.push_back({"hint:" + std::to_string(hint.start) + ":" + word + ":" + replacement, [this, p, wz, hint, word, replacement] {
                       auto* wrap = Gtk::make_managed<tk::Wrap>(8, 8);
                       auto* lead = Gtk::make_managed<tk::Text>("Did you mean", refreshSans(13, 400, 1.3, p.onSurfaceMuted));
                       lead->set_valign(Gtk::ALIGN_CENTER);
                       wrap->append(*lead);
                       auto* take = refreshFilterChip(p, replacement, true, [wz, hint] { wz->applySuggestion(hint); });
                       // The chip shows only the replacement, so the spoken label also names the
                       // word it stands for.
                       tk::setSemantics(*take, {.key = "wizard-notes-suggest-" + step_ + "-" + word,
                                                .label = "Did you mean " + replacement + ", for " + word,
                                                .role = tk::Role::button});
                       wrap->append(*take);
                       // The wizard gets hint.word as it came; the outer word is its UTF-8 copy,
                       // meant for keys and labels.
                       auto* keep = refreshFilterChip(p, "Keep", false, [wz, word = hint.word] { wz->keepWord(word); });
                       tk::setKey(*keep, "wizard-notes-keep-" + step_ + "-" + word);
                       wrap->append(*keep);
                       wrap->set_margin_top(6);
                       return wrap;
                     }});
  }
  // Runs with an empty list as well, which clears the lines once nothing is left to report.
  lines_->update(items);
}

}  // namespace hv
