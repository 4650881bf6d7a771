/*
 * Lets the spotter fill in the details of a report: the answers its type asks for, the time and
 * the notes. build() lays out a slot for each field and empty keyed boxes, and refresh() fills
 * them from the wizard, so build() has to come first. The answers live in the wizard: a tap writes
 * there, and the next refresh() shows the result. Each box is updated under a key made from the
 * state it shows. A changed type sends refresh() back to a new layout.
 */
#include "app/screens/spotter/report/details_step.h"

#include "toolkit/kit/wrap.h"

#include <gtkmm/scrolledwindow.h>

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/report/notes_editor.h"
#include "app/screens/spotter/report/refresh/report_number.h"
#include "app/screens/settings/notifications/time_picker_dialog.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/models/settings/settings_values.h"
#include "toolkit/runtime/log.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/rebuild.h"

namespace hv {
namespace {

constexpr unsigned kMinusGlyph = glyph::minus, kPlusGlyph = glyph::plus, kCheckGlyph = glyph::check;

// Widgets keyed through this helper share one prefix, which keeps short names such as "observed"
// apart from those of other steps.
std::string key(const std::string& rest) { return "wizard-details-" + rest; }

Gtk::Widget* spacedBy(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}

// A field caption: the label in capitals and the hint after it where it fits, else under it.
Gtk::Widget* caption(const std::string& label, const std::string& hint) {
  auto* r = Gtk::make_managed<tk::Wrap>(8, 2);
  r->add(*Gtk::make_managed<ReportLabel>(label));
  if (!hint.empty()) {
    r->add(*Gtk::make_managed<tk::Text>(hint, HvText::note().withSize(14), tk::TextOptions{.wrap = true}));
  }
  r->set_margin_bottom(8);
  return r;
}

// 56 by 56, outlined, a 22 px glyph.
tk::Surface* stepButton(unsigned glyph, const std::string& tooltip, std::function<void()> onPress, const std::string& k) {
  auto* icon = Gtk::make_managed<tk::IconGlyph>(glyph, 22, HvColors::neutral200());
  auto* b = Gtk::make_managed<tk::Surface>(icon);
  b->setLook({.border = HvColors::neutral700(), .borderWidth = 1, .corners = tk::Corners::all(10)});
  b->setFixedWidth(56);
  b->setFixedHeight(56);
  b->setOnTap(std::move(onPress));
  b->setTooltip(tooltip);
  // The button shows only a glyph, so the tooltip doubles as the name a screen reader says.
  tk::setSemantics(*b, {.key = k, .label = tooltip, .role = tk::Role::button});
  return b;
}

// "14:05 · 5 min ago", the clock as the settings draw it.
std::string observedLine(const HvReportWizard& w) {
  // The time of day is worked out in the zone the wizard gives, not in that of the computer.
  return hvClock(w.zone().timeOfDay(w.occurredAt()), w.clock24()) + " · " + hvReportAgo(w.occurredAgo());
}

}  // namespace

// A number entry between a minus and a plus button. Both buttons read the answer from the wizard
// at each press, so they step from the current value and not from one remembered here. The frame
// gets its look from update(), which therefore has to run once before the control looks finished.
ReportNumberStepper::ReportNumberStepper(HvReportWizard& wizard, HvReportField field)
    : Glib::ObjectBase("HvReportNumberStepper"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), wizard_(wizard),
      field_(std::move(field)) {
  // The press handlers hold this pointer and a copy of the field rather than the stepper itself,
  // so the wizard has to outlive the buttons.
  HvReportWizard* wz = &wizard_;
  const auto f = field_;
  // The space belongs to the unit, so a field without one reads "Less by 5" with nothing trailing,
  // and one in inches could read "Less by 5 in".
  const std::string unit = f.unit.empty() ? "" : " " + f.unit;
  pack_start(*stepButton(kMinusGlyph, "Less by " + hvNum(f.step) + unit,
                         [wz, f] {
                           // The step may yield no value, and then the answer stays as it was.
                           if (auto v = reportNumberStep(reportNumberAnswer(wz->answers(), f.key), -1, f)) wz->answer(f.key, *v);
                         },
                         key(f.key + "-minus")),
             false, false);
  entry_ = Gtk::make_managed<NumberEntry>(wizard_, field_, tk::TextStyle{.size = 24, .weight = 500, .color = HvColors::text()},
                                          HvColors::accent());
  // Aligned to the right, so that the digits stand next to the unit that follows.
  entry_->set_alignment(1.0);
  entry_->set_hexpand(true);
  tk::setKey(*entry_, key(f.key));
  auto* inner = tk::row(6);
  inner->pack_start(*entry_, true, true);
  if (!f.unit.empty()) {
    auto* u = Gtk::make_managed<tk::Text>(reportUnitWord(f.unit), HvText::note());
    u->set_valign(Gtk::ALIGN_CENTER);
    inner->pack_start(*u, false, false);
  }
  inner->set_valign(Gtk::ALIGN_CENTER);
  frame_ = Gtk::make_managed<tk::Surface>(inner);
  frame_->setPadding(tk::Insets::symmetric(14, 0));
  frame_->setFixedHeight(56);
  tk::setKey(*frame_, key(f.key + "-box"));
  pack_start(*frame_, true, true);
  pack_start(*stepButton(kPlusGlyph, "More by " + hvNum(f.step) + unit,
                         [wz, f] {
                           if (auto v = reportNumberStep(reportNumberAnswer(wz->answers(), f.key), +1, f)) wz->answer(f.key, *v);
                         },
                         key(f.key + "-plus")),
             false, false);
}

void ReportNumberStepper::update(bool attempted) {
  // The entry is synced before its value is read, because the border below is chosen from that
  // value.
  entry_->sync();
  const auto value = entry_->value();
  // Invalid comes first, then the accent for a value that is there, then neutral for none. The
  // attempted flag is passed on, so the same value can be judged differently before and after an
  // attempt to go on.
  const tk::Color border = reportNumberInvalid(field_, value, attempted) ? reportDangerRed()
                           : value                                          ? HvColors::accent500()
                                                                            : HvColors::neutral700();
  const tk::SurfaceLook look{.fill = HvColors::well(), .border = border, .borderWidth = 1, .corners = tk::Corners::all(10)};
  // update() runs on each refresh, so the look is set only when it really differs.
  if (!(frame_->look() == look)) frame_->setLook(look, false);
}

DetailsStep::DetailsStep(HvReportWizard& wizard, tk::Insets insets)
    : Glib::ObjectBase("HvDetailsStep"), WizardView(wizard), ReportInsetsHolder(insets) {}

Gtk::Widget* DetailsStep::build() {
  auto& w = wizard();
  // Kept so that refresh() can tell when the wizard has moved to another type and this layout no
  // longer fits.
  builtType_ = w.type();
  // These point into the layout that is being replaced, so they are cleared before the early
  // return below. Without a type they stay empty, and refresh() stops before it would use them.
  fields_.clear();
  observed_ = notes_ = nullptr;
  HvReportWizard* wz = &w;
  if (!w.type()) {
    auto* pick = Gtk::make_managed<ReportLinkButton>("Pick what you saw first", [wz] { wz->goTo(HvReportStep::what); },
                                                     key("pick-type"));
    pick->set_halign(Gtk::ALIGN_CENTER);
    pick->set_valign(Gtk::ALIGN_CENTER);
    return pick;
  }
  // Tests whether the flag has ever been set, not its value. The first layout with a type takes it
  // from the notes, and later layouts keep it, so an editor the user opened stays open when the
  // type changes.
  if (!notesOpen_) notesOpen_ = !w.notes().empty();
  auto* col = tk::column(0);
  holdInsets(*col);
  col->pack_start(*Gtk::make_managed<ReportHeadline>(
                      std::string(eventLabel(*w.type())),
                      Gtk::make_managed<ReportLinkButton>("Change type", [wz] { wz->goTo(HvReportStep::what); }, key("change-type"))),
                  false, false);
  if (auto hint = hvEventPresentation(*w.type()).hint) {
    col->pack_start(*spacedBy(Gtk::make_managed<tk::Text>(*hint, hvReportHelp(), tk::TextOptions{.wrap = true}), 2), false, false);
  }
  for (const auto& f : w.fields()) {
    FieldSlot slot{f};
    auto* view = tk::column(0);
    // The caption and the stepper of a number are made once, outside the keyed box, so that the
    // entry is not replaced while the user types in it. The other kinds are built wholly inside
    // the box by refreshField().
    if (f.kind == HvFieldKind::number) {
      view->pack_start(*caption(f.label, reportRangeHint(f)), false, false);
      slot.stepper = Gtk::make_managed<ReportNumberStepper>(w, f);
      view->pack_start(*slot.stepper, false, false);
    }
    // A number field has a box too, below its stepper, for the gust chips.
    slot.box = Gtk::make_managed<tk::KeyedBox>();
    view->pack_start(*slot.box, false, false);
    col->pack_start(*spacedBy(view, 14), false, false);
    fields_.push_back(slot);
  }
  // Asks for a single pixel and is stretched across the column; cairo_paint() fills whatever width
  // it gets. The colour is read at each drawing, not once at the start.
  auto* divider = Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, [](cairo_t* cr, double, double) {
    tk::setColor(cr, HvColors::neutral800());
    cairo_paint(cr);
  });
  col->pack_start(*spacedBy(divider, 14), false, false);
  observed_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*spacedBy(observed_, 4), false, false);
  notes_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*spacedBy(notes_, 8), false, false);

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Without horizontal scrolling the column takes the width of the page and its texts wrap to it;
  // only the height scrolls.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*col);
  return scroll;
}

void DetailsStep::refresh() {
  auto& w = wizard();
  // Two missing types compare equal, so the page that has only the pick button passes this check
  // and leaves at the next one.
  if (w.type() != builtType_) {
    // Answers belong to a type: another type asks other questions.
    relayout();
    return;
  }
  if (!w.type()) return;
  const bool attempted = w.attempted(HvReportStep::details);
  for (auto& slot : fields_) refreshField(slot, attempted);
  const std::string line = observedLine(w);
  // The finished line is part of the key, so a new time, a new age or another clock format makes a
  // new key.
  observed_->update({{"observed:" + line, [this, line] {
                        auto* r = tk::row(8);
                        auto* texts = tk::column(2);
                        texts->pack_start(*Gtk::make_managed<tk::Text>("Observed", HvText::note().withSize(14)), false, false);
                        auto* value = Gtk::make_managed<tk::Text>(line, HvText::control().withSize(15).withColor(HvColors::text()));
                        tk::setKey(*value, key("observed"));
                        texts->pack_start(*value, false, false);
                        r->pack_start(*texts, true, true);
                        auto* change = Gtk::make_managed<ReportLinkButton>("Change time", [this] { pickTime(); }, key("change-time"));
                        change->set_valign(Gtk::ALIGN_CENTER);
                        r->pack_end(*change, false, false);
                        return r;
                      }}});
  refreshNotes();
}

void DetailsStep::refreshField(FieldSlot& slot, bool attempted) {
  auto& w = wizard();
  const auto& f = slot.field;
  // Only the presence of an answer counts here, whatever its value, and nothing is marked before
  // the first attempt to leave the step.
  const bool error = attempted && f.required && !w.answers().contains(f.key);
  HvReportWizard* wz = &w;
  if (slot.stepper) {
    slot.stepper->update(attempted);
    const auto gusts = reportGustValues(f);
    // A number without gust values is done after its stepper, and its box stays empty.
    if (gusts.empty()) return;
    const auto value = reportNumberAnswer(w.answers(), f.key);
    // A chip is marked only on an exact match: with chips for 60 and 70, an answer of 60 marks the
    // first and one of 62 marks neither. The key follows the answer, so a number typed into the
    // entry moves the mark as well as a tap does.
    slot.box->update({{"gusts:" + reportAnswerState(w.answers(), f.key), [wz, f, gusts, value] {
                         std::vector<Gtk::Widget*> chips;
                         for (double g : gusts) {
                           auto* chip = Gtk::make_managed<ReportChip>(ReportChipArgs{
                               .label = hvNum(g),
                               .chosen = value && *value == g,
                               .onPressed = [wz, f, g] { wz->answer(f.key, g); },
                               .key = key("gust-" + hvNum(g))});
                           // Set again after the chip has set its own, to add the unit: the label
                           // on the chip is the bare number, which says little when read aloud.
                           // The key and the selected state have to be repeated with it.
                           tk::setSemantics(*chip, {.key = key("gust-" + hvNum(g)), .label = hvNum(g) + " " + f.unit,
                                                    .role = tk::Role::button, .selected = value && *value == g});
                           chips.push_back(chip);
                         }
                         return spacedBy(Gtk::make_managed<ReportGrid>(4, chips, 6), 8);
                       }}});
    return;
  }
  // Besides the answer and the error mark, the key of the hail chips takes in the magnitude,
  // because their chosen state is worked out from it. Without that part a new magnitude would
  // leave the key as it was.
  const std::string signature = reportAnswerState(w.answers(), f.key) + (error ? ":error" : "") +
                                (f.kind == HvFieldKind::hailReference ? ":" + reportAnswerState(w.answers(), "magnitude") : "");
  // The return type is spelled out because the cases return pointers to different widget classes,
  // from which it could not be deduced.
  slot.box->update({{signature, [wz, f, error] () -> Gtk::Widget* {
                       const auto& answers = wz->answers();
                       switch (f.kind) {
                         case HvFieldKind::confirm: {
                           const bool on = answers.contains(f.key);
                           auto* r = tk::row(12);
                           // An empty gap stands in for the check while the box is not ticked, and
                           // the fixed size of 24 by 24 keeps the row from shifting when it is.
                           auto* tick = Gtk::make_managed<tk::Surface>(
                               on ? static_cast<Gtk::Widget*>(Gtk::make_managed<tk::IconGlyph>(kCheckGlyph, 15, HvColors::onAccent()))
                                  : tk::gap(1, 1));
                           tick->setLook({.fill = on ? HvColors::accent() : tk::kTransparent,
                                          .border = on ? HvColors::accent() : HvColors::neutral600(),
                                          .borderWidth = 1.5,
                                          .corners = tk::Corners::all(6)});
                           tick->setFixedWidth(24);
                           tick->setFixedHeight(24);
                           tick->set_valign(Gtk::ALIGN_CENTER);
                           r->pack_start(*tick, false, false);
                           r->pack_start(*Gtk::make_managed<tk::Text>(f.label, HvText::control().withSize(15).withColor(HvColors::text()),
                                                                      tk::TextOptions{.wrap = true}),
                                         true, true);
                           auto* row = Gtk::make_managed<tk::Surface>(r);
                           // Error and ticked cannot meet in one state, since the error needs the
                           // answer to be missing.
                           row->setLook({.border = error ? reportDangerRed() : on ? HvColors::accent500() : HvColors::neutral800(),
                                         .borderWidth = 1,
                                         .corners = tk::Corners::all(10)});
                           row->setPadding(tk::Insets::symmetric(14, 10));
                           row->setMinSize(0, 56);
                           // Unticking passes no answer instead of false. The tick is read from
                           // whether an answer exists, so a stored false would still show as
                           // ticked and would satisfy a required field.
                           row->setOnTap([wz, f, on] { wz->answer(f.key, on ? std::nullopt : std::optional<HvAnswer>(true)); });
                           tk::Semantics sem{.key = key(f.key), .label = f.label, .role = tk::Role::toggle};
                           sem.checked = on;
                           tk::setSemantics(*row, sem);
                           return row;
                         }
                         case HvFieldKind::hailReference: {
                           auto* col = tk::column(0);
                           col->pack_start(*caption("Largest stone, compared to", ""), false, false);
                           // The mark follows the magnitude answer and not one under this field's
                           // own key, so a magnitude entered as a number can mark a stone too.
                           const auto chosen = hvHailReferenceName(reportNumberAnswer(answers, "magnitude"));
                           std::vector<Gtk::Widget*> chips;
                           for (const auto& ref : hvHailReferences()) {
                             // Made into a string of its own, because the tap handler keeps it
                             // after the loop has moved on.
                             const std::string name(ref.name);
                             chips.push_back(Gtk::make_managed<ReportChip>(ReportChipArgs{
                                 .label = name,
                                 .note = fmt::format("{:.2f} in", ref.inches),
                                 .chosen = chosen == name,
                                 .onPressed = [wz, name] { wz->pickHailReference(name); },
                                 .minHeight = 52,
                                 .key = key("hail-" + name)}));
                           }
                           col->pack_start(*Gtk::make_managed<ReportGrid>(3, chips, 6), false, false);
                           return col;
                         }
                         // The remaining kinds share one layout of option chips and differ in
                         // their hint, in what a tap does and in the number of columns.
                         default: {
                           const bool chips = f.kind == HvFieldKind::chips;
                           const bool method = f.kind == HvFieldKind::method;
                           std::string hint;
                           // Chips get a hint whether required or not, as it also says that
                           // several may be picked. A choice gets one only when required, and a
                           // method gets none.
                           if (chips) hint = f.required ? "required, pick any" : "pick any";
                           if (f.kind == HvFieldKind::choice && f.required) hint = "required";
                           // A method has these two fixed options, whatever options the field
                           // itself lists.
                           const std::vector<std::string> options =
                               method ? std::vector<std::string>{"Measured", "Estimated"} : f.options;
                           std::vector<Gtk::Widget*> cells;
                           for (const auto& option : options) {
                             const bool on = reportOptionChosen(answers, f, option);
                             // The three kinds take a second tap differently: chips toggle the one
                             // option among the others, a method is simply set again, and a choice
                             // is cleared by tapping the option that is already on.
                             std::function<void()> tap;
                             if (chips) {
                               tap = [wz, f, option] { wz->toggleChip(f.key, option); };
                             } else if (method) {
                               tap = [wz, option] { wz->setMethod(option); };
                             } else {
                               tap = [wz, f, option, on] { wz->answer(f.key, on ? std::nullopt : std::optional<HvAnswer>(option)); };
                             }
                             // A missing required answer turns the border of the whole group red,
                             // since no single option is at fault. A method is left out of this.
                             cells.push_back(Gtk::make_managed<ReportChip>(ReportChipArgs{.label = option,
                                                                                         .chosen = on,
                                                                                         .onPressed = tap,
                                                                                         .checkMark = chips,
                                                                                         .error = error && !method,
                                                                                         .key = key(f.key + "-" + option)}));
                           }
                           auto* col = tk::column(0);
                           col->pack_start(*caption(f.label, hint), false, false);
                           col->pack_start(*Gtk::make_managed<ReportGrid>(f.kind == HvFieldKind::choice ? 1 : 2, cells, 6), false, false);
                           return col;
                         }
                       }
                     }}});
}

void DetailsStep::refreshNotes() {
  auto& w = wizard();
  // Notes with text keep the editor open whatever the flag says. Reading the flag is valid here
  // because refresh() gets this far only with a type, and build() sets the flag whenever it lays
  // out a type.
  const bool open = *notesOpen_ || !w.notes().empty();
  if (open) {
    // Focus is asked for only when the editor was opened with nothing in it; notes that already
    // have text do not pull the keyboard away from the other fields.
    const bool focus = *notesOpen_ && w.notes().empty();
    // The key stays the same while the text changes, so typing does not put a new editor in place
    // of the one in use.
    notes_->update({{"editor", [this, focus] {
                       return Gtk::make_managed<ReportNotesEditor>(wizard(), focus, "Your notes · optional");
                     }}});
    return;
  }
  notes_->update({{"add", [this] {
                     auto* label = Gtk::make_managed<tk::Text>("+ Add notes (optional)",
                                                               HvText::control().withSize(15).withColor(HvColors::neutral300()));
                     label->set_halign(Gtk::ALIGN_START);
                     label->set_valign(Gtk::ALIGN_CENTER);
                     auto* b = Gtk::make_managed<tk::Surface>(label);
                     b->setPaintOver([](cairo_t* cr, double w, double h) {
                       paintReportDashedBorder(cr, w, h, HvColors::neutral700(), 10);
                     });
                     b->setPadding(tk::Insets::symmetric(14, 0));
                     b->setFixedHeight(48);
                     b->setOnTap([this] {
                       // The flag belongs to this step and not to the wizard, so no change of the
                       // report brings a refresh; the box is updated directly instead.
                       notesOpen_ = true;
                       refreshNotes();
                     });
                     tk::setSemantics(*b, {.key = key("add-notes"), .label = "+ Add notes (optional)", .role = tk::Role::button});
                     return b;
                   }}});
}

void DetailsStep::pickTime() {
  auto& w = wizard();
  const std::string help = w.relay() ? "When did they see it?" : "When did you see it?";
  // Today at the picked time, or yesterday when that is still to come (the wizard's rule). A
  // time picked after the step has gone changes nothing.
  showTimePicker(*this, help, w.zone().timeOfDay(w.occurredAt()), w.clock24(),
                 [alive = std::weak_ptr<bool>(alive_), this](std::optional<HvTimeOfDay> t) {
                   auto a = alive.lock();
                   // An empty t means no time was picked. The lock fails once the flag is gone,
                   // and a flag that is still there may already be false; both are checked before
                   // wizard() is reached through this.
                   if (!t || !a || !*a) return;
                   // An exception would otherwise leave through the picker's callback. It ends
                   // here instead, with a line in the log.
                   try {
                     wizard().setOccurredTime(t->hour, t->minute);
                   } catch (const std::exception& e) {
                     tk::log::warning("details step: the picked time was not taken: {}", e.what());
                   }
                 });
}

}  // namespace hv
