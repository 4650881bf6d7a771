/*
 * Lays out the questions for the wizard's event type and keeps them in step with its answers.
 * build() makes the frame and the number steppers, which stay until the type changes; the tiles,
 * chips and switches sit in KeyedBoxes that refresh() fills. Each item there has a key made from
 * the state it draws, so a new value drawn by an item must also go into its key. Buttons only call
 * the wizard, and what they changed is drawn by the next refresh().
 */
#include "app/screens/spotter/report/refresh/refresh_details_step.h"

#include <gtkmm/scrolledwindow.h>

#include <fmt/format.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/report/refresh/refresh_notes_editor.h"
#include "app/screens/spotter/report/refresh/refresh_parts.h"
#include "app/screens/spotter/report/refresh/report_number.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

std::string key(const std::string& rest) { return "wizard-details-" + rest; }

// Hands the widget back so that the margin can be set inside a pack_start call.
Gtk::Widget* spaced(Gtk::Widget* w, int top) {
  w->set_margin_top(top);
  return w;
}

tk::Text* errorLine(const RefreshPalette& p, const std::string& text, const std::string& k) {
  auto* t = Gtk::make_managed<tk::Text>(text, refreshSans(13, 600, 1.3, p.onSurface), tk::TextOptions{.wrap = true});
  t->set_margin_top(8);
  tk::setKey(*t, k);
  return t;
}

Gtk::Widget* chipWrap(const std::vector<Gtk::Widget*>& chips) {
  auto* wrap = Gtk::make_managed<tk::Wrap>(8, 8);
  for (auto* c : chips) wrap->append(*c);
  return wrap;
}

}  // namespace

RefreshNumberStepper::RefreshNumberStepper(const RefreshPalette& p, HvReportWizard& wizard, HvReportField field)
    : Glib::ObjectBase("HvRefreshNumberStepper"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), palette_(p), wizard_(wizard),
      field_(std::move(field)) {
  // A copy for building the labels and keys below; the handlers go through this and read field_
  // when they run.
  const auto f = field_;
  const std::string unit = f.unit.empty() ? "" : " " + f.unit;
  entry_ = Gtk::make_managed<NumberEntry>(wizard_, field_, refreshSerif(24, 500, 1.1, p.onPrimaryContainer), p.primary);
  entry_->set_alignment(0.5);
  tk::setKey(*entry_, key(f.key));
  auto* stepper = refreshStepper(p, {.unit = reportUnitWord(f.unit),
                                     .onDecrease = [this] { step(-1); },
                                     .onIncrease = [this] { step(+1); },
                                     .decreaseLabel = "Less by " + hvNum(f.step) + unit,
                                     .increaseLabel = "More by " + hvNum(f.step) + unit,
                                     .field = entry_,
                                     .key = key(f.key + "-stepper")});
  // The buttons answer to the same keys in both looks.
  minus_ = dynamic_cast<tk::Surface*>(tk::findByKey(*stepper, key(f.key + "-stepper-minus")));
  // For a field "magnitude", "wizard-details-magnitude-stepper-minus" becomes
  // "wizard-details-magnitude-minus". The pill keeps its "-stepper-value" key, by which update()
  // finds it. minus_ is remembered because update() switches it on and off.
  if (minus_) tk::setKey(*minus_, key(f.key + "-minus"));
  if (auto* plus = tk::findByKey(*stepper, key(f.key + "-stepper-plus"))) tk::setKey(*plus, key(f.key + "-plus"));
  pack_start(*stepper, false, false);
  problem_ = Gtk::make_managed<tk::KeyedBox>();
  pack_start(*problem_, false, false);
}

// Steps from the wizard's answer and not from the text in the box, so half-typed text such as "1."
// plays no part. The box itself is not touched here; it follows through update().
void RefreshNumberStepper::step(int direction) {
  const auto now = reportNumberAnswer(wizard_.answers(), field_.key);
  const auto next = reportNumberStep(now, direction, field_);
  if (!next) return;
  // At an end the same value is passed on, as the classic stepper does: it ends a measured size.
  stepped_ = true;
  // stepped_ has to be set before this call: should the wizard's notice reach update() while it
  // runs, a flag set afterwards would miss this change and cause a read-out at some later one.
  wizard_.answer(field_.key, *next);
}

// The order matters: the box is synced first because the pill's spoken label is taken from its
// text, and the read-out comes after the label has been renewed.
void RefreshNumberStepper::update(bool attempted) {
  entry_->sync();
  const auto value = entry_->value();
  if (minus_) {
    // Nothing to step down from: the minus shows disabled.
    minus_->setDimWhenDisabled(true);
    // The handler is set on every update: a step down while there is an answer, an empty function
    // while there is none.
    minus_->setOnTap(value ? std::function<void()>([this] { step(-1); }) : std::function<void()>());
  }
  // The pill reads the box's text with the unit; a value reached by the buttons is read out.
  const auto stepperKey = key(field_.key + "-stepper");
  if (auto* pill = tk::findByKey(*this, stepperKey + "-value")) {
    // The pill's semantics are copied and only the label is replaced, so its key and role stay. A
    // field without a unit gets the bare text, with no trailing space.
    tk::Semantics s = *tk::semanticsOf(*pill);
    const auto unit = reportUnitWord(field_.unit);
    s.label = unit.empty() ? entry_->get_text() : entry_->get_text() + " " + unit;
    tk::setSemantics(*pill, std::move(s));
  }
  if (stepped_) {
    // Cleared before the read-out, so each press is announced once and a value typed afterwards is
    // not.
    stepped_ = false;
    refreshAnnounceStepper(*this, stepperKey);
  }
  if (reportNumberInvalid(field_, value, attempted)) {
    const auto text = reportNumberProblem(field_, value);
    // The message doubles as the item's key: another message makes a new line, while the same one
    // leaves the line in place.
    problem_->update({{text, [this, text] { return errorLine(palette_, text, key(field_.key + "-error")); }}});
  } else {
    // An empty list takes the error line away again.
    problem_->update({});
  }
}

RefreshDetailsStep::RefreshDetailsStep(HvReportWizard& wizard, tk::Insets insets)
    : Glib::ObjectBase("HvRefreshDetailsStep"), WizardView(wizard), insets_(insets) {}

Gtk::Widget* RefreshDetailsStep::build() {
  const auto& p = RefreshTheme::of(*this);
  auto& w = wizard();
  // Remembered so that refresh() can tell when the widgets below belong to another type.
  builtType_ = w.type();
  // build() runs again after a change of type, so the pointers to the earlier widgets are dropped
  // first. refresh() then takes a null tiles_ or hailSize_ to mean that this type does not have
  // that part.
  fields_.clear();
  tiles_ = switches_ = nullptr;
  hailSize_ = nullptr;
  HvReportWizard* wz = &w;
  // Without a type there are no questions to ask, so the step is just a button that leads back to
  // the choice.
  if (!w.type()) {
    auto* pick = refreshButton(p, {.label = "Pick what you saw first",
                                   .onPressed = [wz] { wz->goTo(HvReportStep::what); },
                                   .variant = RefreshButtonVariant::text,
                                   .key = key("pick-type")});
    pick->set_halign(Gtk::ALIGN_CENTER);
    pick->set_valign(Gtk::ALIGN_CENTER);
    return pick;
  }
  const bool hail = *w.type() == HvEventType::hail;
  auto* col = tk::column(22);
  col->set_margin_start(static_cast<int>(insets_.left));
  col->set_margin_top(static_cast<int>(insets_.top));
  col->set_margin_end(static_cast<int>(insets_.right));
  col->set_margin_bottom(static_cast<int>(insets_.bottom));
  if (auto hint = hvEventPresentation(*w.type()).hint) col->pack_start(*refreshNote(p, *hint), false, false);
  // Hail gets one block for its size, with the reference tiles and, where the form has a magnitude
  // field, a stepper for an exact number. Both read and write the wizard, so picking a tile and
  // typing a number stay in step without knowing of each other.
  if (hail) {
    auto* block = tk::column(0);
    tiles_ = Gtk::make_managed<tk::KeyedBox>();
    block->pack_start(*tiles_, false, false);
    if (auto mag = w.magnitudeField()) {
      block->pack_start(*spaced(Gtk::make_managed<tk::Text>("Or enter the size", refreshSans(14, 600, 1.3, p.onSurfaceMuted)), 14),
                        false, false);
      hailSize_ = Gtk::make_managed<RefreshNumberStepper>(p, w, *mag);
      block->pack_start(*spaced(hailSize_, 8), false, false);
    }
    col->pack_start(*refreshGroup(p, {.title = "Largest stone", .child = block, .key = key("hail-size")}), false, false);
  }
  for (const auto& f : w.fields()) {
    // The "Largest stone" block above stands in for these two; left in, the size would be asked
    // twice.
    if (hail && (f.kind == HvFieldKind::hailReference || f.key == "magnitude")) continue;
    FieldSlot slot{f};
    slot.box = Gtk::make_managed<tk::KeyedBox>();
    if (f.kind == HvFieldKind::number) {
      auto* inner = tk::column(0);
      // The stepper is packed directly and not made inside the keyed box, because it holds a text
      // box: making it anew on a change of answer would take the cursor away in the middle of
      // typing. The keyed box under it is for the quick values alone.
      slot.stepper = Gtk::make_managed<RefreshNumberStepper>(p, w, f);
      inner->pack_start(*slot.stepper, false, false);
      inner->pack_start(*slot.box, false, false);
      const auto hint = reportRangeHint(f);
      col->pack_start(*refreshGroup(p, {.title = f.label, .child = inner,
                                        .aside = hint.empty() ? std::nullopt : std::optional<std::string>(hint)}),
                      false, false);
    } else if (f.kind == HvFieldKind::confirm) {
      // No group and title here, since the switch row shows the field's label itself.
      col->pack_start(*slot.box, false, false);
    } else {
      std::string hint;
      // Chips allow several picks and always say so, "pick any" or "required, pick any". A choice
      // only mentions being required, and the remaining kinds get no aside.
      if (f.kind == HvFieldKind::chips) hint = f.required ? "required, pick any" : "pick any";
      if (f.kind == HvFieldKind::choice && f.required) hint = "required";
      col->pack_start(*refreshGroup(p, {.title = f.label, .child = slot.box,
                                        .aside = hint.empty() ? std::nullopt : std::optional<std::string>(hint)}),
                      false, false);
    }
    // The slot keeps a copy of the field and plain pointers; the widgets are managed by the
    // containers they were packed into.
    fields_.push_back(slot);
  }
  switches_ = Gtk::make_managed<tk::KeyedBox>();
  col->pack_start(*switches_, false, false);
  // The editor is a WizardView of its own, so no pointer to it is kept and refresh() below does
  // not deal with it.
  col->pack_start(*Gtk::make_managed<RefreshNotesEditor>(w), false, false);

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*col);
  return scroll;
}

void RefreshDetailsStep::refresh() {
  auto& w = wizard();
  // This also holds when a first type is picked or the type is cleared, as one side is then empty.
  if (w.type() != builtType_) {
    // Another type asks other questions.
    relayout();
    return;
  }
  // build() made nothing but the button in this case, so switches_ is null and must not be
  // reached.
  if (!w.type()) return;
  const auto& p = RefreshTheme::of(*this);
  const bool attempted = w.attempted(HvReportStep::details);
  // The lambdas below outlive this call and capture the pointer; naming w in their capture lists
  // would copy the whole wizard.
  HvReportWizard* wz = &w;
  if (tiles_) {
    const auto mag = w.magnitudeField();
    // The tiles turn to their error look only after an attempt to go on, and only while a required
    // size is missing.
    const bool error = attempted && mag && mag->required && !w.magnitude();
    const auto chosen = w.hailReference();
    // Without a choice the key is "tiles:-", and "tiles:-:error" after a failed attempt. Typing in
    // the size box leaves the tiles alone as long as neither the chosen reference nor the error
    // changes.
    tiles_->update({{"tiles:" + chosen.value_or("-") + (error ? ":error" : ""), [p, wz, chosen, error] {
                       std::vector<Gtk::Widget*> tiles;
                       for (const auto& ref : hvHailReferences()) {
                         const std::string name(ref.name);
                         tiles.push_back(Gtk::make_managed<RefreshChoiceTile>(
                             p, RefreshChoiceTileArgs{.label = name,
                                                      .second = fmt::format("{:.2f} in", ref.inches),
                                                      .selected = chosen == name,
                                                      .onTap = [wz, name] { wz->pickHailReference(name); },
                                                      .error = error,
                                                      .minHeight = 56,
                                                      .centred = true,
                                                      .key = key("hail-" + name)}));
                       }
                       return Gtk::make_managed<RefreshGrid>(3, tiles, 8);
                     }}});
  }
  if (hailSize_) hailSize_->update(attempted);
  for (auto& slot : fields_) refreshField(slot, attempted);

  const bool asksDamage = w.asksDamage();
  const bool hurt = w.someoneHurt();
  // A count that was not given shows as 0, so the first press of plus makes it 1.
  const int injuries = w.injuries().value_or(0), fatalities = w.fatalities().value_or(0);
  // Damage seen and two people injured, on a form where asksDamage() is false, gives
  // "false:true:true:2:0". The lambda reads damageSeen() from the wizard when it runs, but the
  // value still has to be in the signature, or the switch would not be redrawn.
  const std::string signature = fmt::format("{}:{}:{}:{}:{}", asksDamage, w.damageSeen(), hurt, injuries, fatalities);
  switches_->update({{signature, [p, wz, asksDamage, hurt, injuries, fatalities] {
                        auto* col = tk::column(0);
                        // The damage switch is shown only where asksDamage() is false; the
                        // question about injuries is there for every type.
                        if (!asksDamage) {
                          col->pack_start(*refreshSwitchRow(p, "Damage seen", "Anything broken, down or flooded", wz->damageSeen(),
                                                            [wz](bool on) { wz->setDamageSeen(on); }, key("damage")),
                                          false, false);
                          col->pack_start(*tk::gap(1, 8), false, false);
                        }
                        col->pack_start(*refreshSwitchRow(p, "Someone was hurt",
                                                          hurt ? "Call 911 first. A report with injuries stays off the public map "
                                                                 "until it is confirmed."
                                                               : "Injuries or deaths you saw or were told about",
                                                          hurt, [wz](bool on) { wz->setSomeoneHurt(on); }, key("hurt")),
                                        false, false);
                        if (hurt) {
                          // count may capture by reference because it is used up before the
                          // enclosing lambda returns. set is copied into the button handlers,
                          // which live on, and therefore captures by value.
                          auto count = [&](const std::string& label, int n, const std::string& k, bool injured) {
                            auto* r = tk::row(0);
                            auto* l = Gtk::make_managed<tk::Text>(label, refreshSans(15, 600, 1.3, p.onSurface));
                            l->set_size_request(72, -1);
                            l->set_valign(Gtk::ALIGN_CENTER);
                            r->pack_start(*l, false, false);
                            auto set = [wz, injured](int v) {
                              if (injured) {
                                // Only the count whose button was pressed is passed as a number;
                                // the other goes as nullopt.
                                wz->setCasualties(v, std::nullopt);
                              } else {
                                wz->setCasualties(std::nullopt, v);
                              }
                            };
                            // The handlers carry the count as drawn: at 2, minus sends 1 and plus
                            // sends 3. That stays right because both counts are in the signature,
                            // so a change makes new buttons. At 0 the minus has an empty callback
                            // and the count cannot go below zero.
                            r->pack_start(*refreshStepper(p, {.value = std::to_string(n),
                                                              .unit = n == 1 ? "person" : "people",
                                                              .onDecrease = n > 0 ? Callback([set, n] { set(n - 1); }) : Callback(),
                                                              .onIncrease = [set, n] { set(n + 1); },
                                                              .decreaseLabel = label + ", one fewer",
                                                              .increaseLabel = label + ", one more",
                                                              .key = key(k)}),
                                          true, true);
                            return r;
                          };
                          col->pack_start(*spaced(count("Hurt", injuries, "injuries", true), 14), false, false);
                          col->pack_start(*spaced(count("Killed", fatalities, "fatalities", false), 10), false, false);
                        }
                        return col;
                      }}});
  // The counts' pills are made anew with each count: read out the one that changed.
  const std::pair counts{injuries, fatalities};
  // From 1 hurt and 0 killed to 2 and 0 the "injuries" pill is read out; from 2 and 0 to 2 and 1
  // it is "fatalities". If both changed at once, only "injuries" is. On the first refresh with the
  // switch on there is nothing to compare with, so opening the rows stays silent.
  if (hurt && spokenCounts_ && *spokenCounts_ != counts)
    refreshAnnounceStepper(*switches_, key(counts.first != spokenCounts_->first ? "injuries" : "fatalities"));
  // Emptied while nobody is hurt, so that turning the switch on again starts silent too.
  spokenCounts_ = hurt ? std::optional(counts) : std::nullopt;
}

// Fills one slot. A number field updates its stepper and, where it has gust values, the quick
// chips under it; every other kind draws its whole control as one keyed item.
void RefreshDetailsStep::refreshField(FieldSlot& slot, bool attempted) {
  const auto& p = RefreshTheme::of(*this);
  auto& w = wizard();
  const auto& f = slot.field;
  HvReportWizard* wz = &w;
  // A missing answer counts as an error only for a required field, and only once the spotter has
  // tried to go on.
  const bool error = attempted && f.required && !w.answers().contains(f.key);
  if (slot.stepper) {
    slot.stepper->update(attempted);
    const auto gusts = reportGustValues(f);
    // Without quick values the box under the stepper simply stays empty.
    if (gusts.empty()) return;
    const auto value = reportNumberAnswer(w.answers(), f.key);
    // The answer's state is in the key, so typing a number moves the selection among the chips as
    // well.
    slot.box->update({{"gusts:" + reportAnswerState(w.answers(), f.key), [p, wz, f, gusts, value] {
                         std::vector<Gtk::Widget*> chips;
                         for (double g : gusts) {
                           // Compared exactly: a number between two chips selects neither.
                           auto* chip = refreshFilterChip(p, hvNum(g), value && *value == g, [wz, f, g] { wz->answer(f.key, g); });
                           // The chip shows the bare number, so the unit is added to the spoken
                           // label.
                           tk::setSemantics(*chip, {.key = key("gust-" + hvNum(g)), .label = hvNum(g) + " " + f.unit,
                                                    .role = tk::Role::button, .selected = value && *value == g});
                           chips.push_back(chip);
                         }
                         return spaced(chipWrap(chips), 4);
                       }}});
    // A number's error line comes from its stepper, so nothing is added here.
    return;
  }
  // The error belongs in the key: a failed attempt leaves the answer as it was, and without the
  // suffix the error line would not appear.
  slot.box->update({{reportAnswerState(w.answers(), f.key) + (error ? ":error" : ""), [p, wz, f, error]() -> Gtk::Widget* {
                       const auto& answers = wz->answers();
                       auto* col = tk::column(0);
                       if (f.kind == HvFieldKind::confirm) {
                         // For a confirmation the presence of an answer is what counts. Turning
                         // the switch on stores true and turning it off removes the answer, so the
                         // check for a missing required answer works here too.
                         const bool on = answers.contains(f.key);
                         col->pack_start(*refreshSwitchRow(p, f.label, f.required ? "Required for this report" : "", on,
                                                           [wz, f](bool v) { wz->answer(f.key, v ? std::optional<HvAnswer>(true) : std::nullopt); },
                                                           key(f.key)),
                                         false, false);
                         if (error) col->pack_start(*errorLine(p, "Turn this on to send the report.", key(f.key + "-error")), false, false);
                         return col;
                       }
                       const bool method = f.kind == HvFieldKind::method;
                       const bool chips = f.kind == HvFieldKind::chips;
                       // A method field is drawn with these two fixed options and ignores
                       // f.options.
                       const std::vector<std::string> options = method ? std::vector<std::string>{"Measured", "Estimated"} : f.options;
                       std::vector<Gtk::Widget*> cells;
                       for (const auto& option : options) {
                         const bool on = reportOptionChosen(answers, f, option);
                         Callback tap;
                         if (chips) {
                           tap = [wz, f, option] { wz->toggleChip(f.key, option); };
                         } else if (method) {
                           tap = [wz, option] { wz->setMethod(option); };
                         } else {
                           // Tapping the chosen option again takes the answer back. The captured
                           // on is the state as drawn, which holds until a new answer changes the
                           // key and the chips are made anew.
                           tap = [wz, f, option, on] { wz->answer(f.key, on ? std::nullopt : std::optional<HvAnswer>(option)); };
                         }
                         // The check mark goes to the chosen ones among chips, where several can
                         // be on at once; a single choice shows its state by the selected look
                         // alone.
                         auto* chip = refreshFilterChip(p, option, on, tap, chips && on ? std::optional<unsigned>(glyph::check) : std::nullopt);
                         tk::setSemantics(*chip, {.key = key(f.key + "-" + option), .label = option, .role = tk::Role::button,
                                                  .selected = on});
                         cells.push_back(chip);
                       }
                       col->pack_start(*chipWrap(cells), false, false);
                       if (error && !method)
                         col->pack_start(*errorLine(p, chips ? "Pick at least one to send the report." : "Pick one to send the report.",
                                                    key(f.key + "-error")),
                                         false, false);
                       return col;
                     }}});
}

}  // namespace hv
