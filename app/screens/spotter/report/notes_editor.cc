/*
 * Builds an editing card for the wizard's notes and keeps it in step with the wizard. build()
 * creates the fixed parts and stores pointers to them, and refresh() uses those pointers
 * unchecked, so build() must run first. Each refresh() reads the findings, the remaining budget
 * and the spelling hints from the wizard and updates the border, the count and the lines under the
 * field. The buttons in those lines change nothing here: they call the wizard, which holds the
 * text.
 */
#include "app/screens/spotter/report/notes_editor.h"

#include <glibmm/main.h>

#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

constexpr const char* kHint = "Anything the questions did not ask: how long it lasted, which way it moved";

// Returns the widget it was given, so the margin can be set inside a pack_start call or a return.
Gtk::Widget* spaced(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}

}  // namespace

// The step's slug is taken once, here, so the widget keys keep the step the editor was made for
// even if the wizard moves on. Glib::ObjectBase is a virtual base, so this constructor has to
// initialise it itself.
ReportNotesEditor::ReportNotesEditor(HvReportWizard& wizard, bool takesFocus, std::string label)
    : Glib::ObjectBase("HvReportNotesEditor"),
      WizardView(wizard),
      takesFocus_(takesFocus),
      label_(std::move(label)),
      step_(wizardStepSlug(wizard.step())) {}

Gtk::Widget* ReportNotesEditor::build() {
  auto* col = tk::column(0);
  head_ = tk::column(0);
  // The old count belongs to the previous head. Clearing it makes the next refresh() put a new
  // label into the new head.
  count_ = nullptr;
  col->pack_start(*head_, false, false);
  const auto body = HvText::body().withSize(15).withLineHeight(1.5).withColor(HvColors::text());
  field_ = Gtk::make_managed<NotesField>(
      wizard(), NotesFieldLook{.text = body,
                               .caret = HvColors::accent(),
                               .findingFill = reportWarningAmber().withOpacity(0.22),
                               .findingLine = reportWarningAmber(),
                               .spellingLine = reportDangerRed(),
                               .minLines = 2,
                               .maxLines = 5});
  tk::setKey(*field_, "wizard-notes-" + step_);
  // Two to five lines shown; longer notes scroll inside the frame.
  col->pack_start(*spaced(hvReportInput(*field_, kHint, nullptr, field_->scroller()), 8), false, false);
  lines_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*lines_, false, false);
  card_ = Gtk::make_managed<ReportCard>(col, tk::Insets::symmetric(12, 10));
  if (takesFocus_) {
    // Cleared on first use, so a second build() does not pull the focus back to the notes.
    takesFocus_ = false;
    // The field is not yet in a window while build() runs, so the focus waits for the main loop to
    // be idle. The editor may be gone by then, which is why the weak pointer is checked before any
    // member is touched.
    Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
      if (auto a = alive.lock(); a && *a && field_) field_->grab_focus();
    });
  }
  return card_;
}

void ReportNotesEditor::refresh() {
  auto& w = wizard();
  field_->sync();
  const auto problems = w.notesProblems();
  auto look = card_->look();
  look.border = problems.empty() ? HvColors::neutral800() : reportWarningAmber();
  if (!(look == card_->look())) card_->setLook(look, false);

  // The wizard reports what is left and the label shows what is used: with 268 remaining it reads
  // "12 / 280".
  const std::string count = std::to_string(280 - w.notesRemaining()) + " / 280";
  if (!count_) {
    // The count is the label's trailing text; it changes in place as the spotter types.
    auto* label = Gtk::make_managed<ReportLabel>(label_, count);
    head_->pack_start(*label, false, false);
    label->show_all();
    const auto texts = label->get_children();
    count_ = texts.empty() ? nullptr : dynamic_cast<tk::Text*>(texts.back());
    if (count_) tk::setKey(*count_, "wizard-notes-count-" + step_);
  } else if (count_->text() != count) {
    // Passes the current style back in, so only the string changes.
    count_->set(count, count_->style());
  }

  std::vector<tk::KeyedBox::Item> items;
  int n = 0;
  for (const auto& problem : problems) {
    const std::string key = "wizard-notes-fix-" + step_ + "-" + std::to_string(n++);
    // The item's identity holds the position, code, range and message, so a finding that moves or
    // changes gets a new identity instead of matching a line built from old values.
    items.push_back({key + ":" + std::string(notesProblemCodeName(problem.code)) + ":" + std::to_string(problem.start) + ":" +
                         std::to_string(problem.end) + ":" + problem.message,
                     [this, problem, key] {
                       // The finding is captured by value because the list it came from ends with
                       // refresh(), while the button may be pressed much later.
                       auto* line = tk::column(0);
                       auto* top = tk::row(8);
                       auto* icon = Gtk::make_managed<tk::IconGlyph>(kReportAttentionGlyph, 16, reportWarningAmber());
                       icon->set_valign(Gtk::ALIGN_START);
                       top->pack_start(*icon, false, false);
                       top->pack_start(*Gtk::make_managed<tk::Text>(problem.message,
                                                                    HvText::note().withSize(14).withLineHeight(1.45),
                                                                    tk::TextOptions{.wrap = true}),
                                       true, true);
                       line->pack_start(*top, false, false);
                       HvReportWizard* wz = &wizard();
                       auto* fix = Gtk::make_managed<ReportOutlineButton>(ReportOutlineButtonArgs{
                           .label = std::string(problem.fixLabel()),
                           .onPressed = [wz, problem] { wz->removeProblem(problem); },
                           .color = reportWarningAmber(),
                           .key = key});
                       line->pack_start(*spaced(fix, 8), false, false);
                       return spaced(line, 10);
                     }});
  }
  for (const auto& hint : w.spellingHints()) {
    const std::string word = hvUtf8(hint.word);
    const std::string replacement = hvUtf8(hint.replacement);
    // The start offset tells apart two hints for the same word. A hint at 14 from "hial" to "hail"
    // gives "hint:14:hial:hail".
    items.push_back({"hint:" + std::to_string(hint.start) + ":" + word + ":" + replacement, [this, hint, word, replacement] {
                       HvReportWizard* wz = &wizard();
                       auto* wrap = Gtk::make_managed<tk::Wrap>(6, 6);
                       auto* lead = Gtk::make_managed<tk::Text>("Did you mean", HvText::note().withSize(14));
                       lead->set_valign(Gtk::ALIGN_CENTER);
                       wrap->append(*lead);
                       auto* take = Gtk::make_managed<ReportChip>(ReportChipArgs{
                           .label = replacement,
                           .chosen = true,
                           .onPressed = [wz, hint] { wz->applySuggestion(hint); },
                           .minHeight = 40,
                           .key = "wizard-notes-suggest-" + step_ + "-" + word});
                       // The chip shows only the replacement, so the semantic label also names the
                       // word it would replace.
                       tk::setSemantics(*take, {.key = "wizard-notes-suggest-" + step_ + "-" + word,
                                                .label = "Did you mean " + replacement + ", for " + word,
                                                .role = tk::Role::button});
                       wrap->append(*take);
                       wrap->append(*Gtk::make_managed<ReportChip>(ReportChipArgs{
                           .label = "Keep",
                           .onPressed = [wz, word = hint.word] { wz->keepWord(word); },
                           .minHeight = 40,
                           .key = "wizard-notes-keep-" + step_ + "-" + word}));
                       return spaced(wrap, 8);
                     }});
  }
  // Findings come first, then hints, in the wizard's order. With neither, the list passed is
  // empty.
  lines_->update(items);
}

}  // namespace hv
