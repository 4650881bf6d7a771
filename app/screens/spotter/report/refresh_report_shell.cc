/*
 * Frames the report wizard's step view in the refreshed look and keeps that frame in line with the
 * wizard and the theme. The constructor lays down lasting slots for header, footer and rail and
 * makes the step body once; rebuild() fills the slots later, as it does nothing until the shell
 * has a parent. Taps on Back, the main button or a rail row change the wizard, whose listener
 * calls rebuild() in turn. There a string of what each part shows is compared with the last one,
 * so anything new a part displays has to enter its string too, or the part stays stale.
 */
#include "app/screens/spotter/report/refresh_report_shell.h"

#include <gtkmm/scrolledwindow.h>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kBackIcon = glyph::caretLeft, kCloseIcon = glyph::close, kSendIcon = glyph::send, kCheckIcon = glyph::check,
                   kEmergencyIcon = glyph::phone;
constexpr double kContentWidth = 720, kRailWidth = 300;

// The table is read by the enumerator's numeric value, so the slugs must stand in the order of
// HvReportStep, and a step added there needs an entry here. The slug ends up in the row's
// semantics key.
std::string refreshStepSlug(HvReportStep s) {
  static constexpr const char* kSlugs[] = {"who", "what", "details", "where", "photo", "send"};
  return kSlugs[static_cast<int>(s)];
}

// Makes one row of the rail from values rail() has already worked out; the row keeps no link to
// the wizard and is thrown away with the whole rail. An empty `onTap` gives a row that is shown
// and spoken but has no button role.
Gtk::Widget* railRow(const RefreshPalette& p, int position, HvReportStep step, const std::string& label,
                     const std::optional<std::string>& value, bool current, bool done, std::function<void()> onTap) {
  const Color ink = current ? p.onPrimary : p.onPrimaryContainer;
  // The cast gives both branches one pointer type, without which the conditional would not
  // compile. Positions count from 0 and are shown from 1, so position 2 reads "3" until the step
  // is done and gets the check mark.
  Gtk::Widget* mark = done ? static_cast<Gtk::Widget*>(Gtk::make_managed<tk::IconGlyph>(kCheckIcon, 16, ink))
                           : Gtk::make_managed<tk::Text>(std::to_string(position + 1), refreshSans(13, 600, 1.0, ink));
  // In the middle of its circle, not at the circle's start.
  mark->set_halign(Gtk::ALIGN_CENTER);
  mark->set_valign(Gtk::ALIGN_CENTER);
  auto* badge = Gtk::make_managed<tk::Surface>(mark);
  badge->setLook({.border = ink, .borderWidth = 1.5, .corners = tk::Corners::stadium()}, false);
  badge->setFixedWidth(28), badge->setFixedHeight(28);
  badge->set_valign(Gtk::ALIGN_CENTER);
  auto* texts = tk::column(2);
  texts->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*Gtk::make_managed<tk::Text>(label, refreshSans(15, 600, 1.3, ink)), false, false);
  // A step with nothing entered gets no second line at all, and the label then stands alone in the
  // middle of the row's height.
  if (value)
    texts->pack_start(*Gtk::make_managed<tk::Text>(*value,
                                                   refreshSans(13, 400, 1.3, current ? ink.withOpacity(0.85) : p.onSurfaceMuted),
                                                   tk::TextOptions{.maxLines = 2, .ellipsize = true, .wrap = true}),
                      false, false);
  auto* r = tk::row(12);
  r->pack_start(*badge, false, false);
  r->pack_start(*texts, true, true);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = current ? p.primary : p.primaryContainer, .corners = tk::Corners::all(18),
              .splash = ink.withOpacity(0.12)},
             false);
  s->setPadding(tk::Insets::symmetric(12, 8));
  s->setMinSize(0, 56);
  s->setDimWhenDisabled(false);
  // The whole row is spoken as one phrase, since the check mark has no words of its own: the
  // second row, filled in and done, gives "Step 2, ", the label, the value and ", done".
  std::string spoken = "Step " + std::to_string(position + 1) + ", " + label;
  if (value) spoken += ", " + *value;
  if (done) spoken += ", done";
  // Noted before the next line moves `onTap` away: a moved-from std::function may or may not still
  // test true, and the role below depends on the answer.
  const bool tappable = bool(onTap);
  if (onTap) s->setOnTap(std::move(onTap));
  tk::setSemantics(*s, {.key = "wizard-rail-row-" + refreshStepSlug(step), .label = spoken,
                        .role = tappable ? tk::Role::button : tk::Role::none, .selected = current});
  return s;
}

}  // namespace

// Both rail() and the rail's string in rebuild() read this, so a changed answer is noticed by the
// same text that is shown. Each step decides for itself what counts as empty.
std::optional<std::string> refreshRailValue(const HvReportWizard& w, HvReportStep step) {
  switch (step) {
    case HvReportStep::who:
      if (auto o = hvReportObserverLine(w)) return o->main;
      return std::nullopt;
    case HvReportStep::what:
      if (w.type()) return std::string(eventLabel(*w.type()));
      return std::nullopt;
    case HvReportStep::details:
      // A line without a detail counts as nothing to show: its main text is not used as a
      // substitute here.
      if (auto l = hvReportWhatLine(w); l && l->detail) return l->detail;
      return std::nullopt;
    case HvReportStep::where:
      if (w.eventPoint()) return hvReportWhereLine(w).main;
      return std::nullopt;
    case HvReportStep::photo:
      if (!w.hasAnyPhoto()) return std::nullopt;
      // "Stone photo" needs both a hail report and a set photo(); when hasAnyPhoto() holds for
      // some other reason, even a hail report reads "Photo".
      return std::string(w.type() == HvEventType::hail && w.photo() ? "Stone photo" : "Photo");
    case HvReportStep::send: return std::nullopt;
  }
  return std::nullopt;
}

Gtk::Widget* refreshEmergencyChip(const RefreshPalette& p) {
  // The dialog is opened from the widget handed to the callback, because the overlay host is
  // looked up from that widget when the chip is pressed.
  auto* chip = refreshOpeningChip(p, "911", [](Gtk::Widget& c) { showReportEmergencyDialog(c); }, kEmergencyIcon);
  chip->setTooltip("Someone needs help?");
  tk::setSemantics(*chip, {.key = "wizard-emergency", .label = "911", .hint = "Someone needs help?",
                           .role = tk::Role::button});
  chip->set_valign(Gtk::ALIGN_CENTER);
  return chip;
}

RefreshReportShell::RefreshReportShell(ReportShellArgs args, bool wide)
    : Glib::ObjectBase("HvRefreshReportShell"),
      Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      args_(std::move(args)),
      wide_(wide) {
  tk::setKey(*this, wide_ ? "wizard-shell-refresh-wide" : "wizard-shell-refresh-phone");
  // The shell stands on the palette's surface; the step views draw nothing behind their parts.
  signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>& cr) {
        // The surface colour is looked up at each draw, so a repaint after a change of theme needs
        // no new handler.
        tk::setColor(cr->cobj(), RefreshTheme::of(*this).surface);
        cr->paint();
        // Returning false lets GTK go on to draw the children. The handler is connected to run
        // before the default one, which puts the fill beneath them.
        return false;
      },
      false);
  // The phone form leaves railSlot_ null, and rebuild() takes that as the sign that there is no
  // rail to fill. Rail, divider and main column must be packed in this order, as rebuild() finds
  // the divider by its index.
  if (wide_) {
    railSlot_ = tk::column(0);
    railSlot_->set_size_request(int(kRailWidth), -1);
    pack_start(*railSlot_, false, false);
    // Made without a painter: rebuild() gives it one when the palette can be asked for.
    auto* divider = Gtk::make_managed<tk::Painted>(tk::Size{1, 1}, nullptr);
    tk::setKey(*divider, "wizard-rail-divider");
    pack_start(*divider, false, false);
  }
  auto* column = tk::column(0);
  headerSlot_ = tk::column(0);
  column->pack_start(*headerSlot_, false, false);
  ReportStepArgs stepArgs = args_.stepArgs(wide_);
  // The step views get a function and not a palette, so that they can ask for the one in force at
  // any later time.
  stepArgs.palette = [this] { return RefreshTheme::of(*this); };
  body_ = Gtk::make_managed<ReportStepBody>(
      stepArgs, [](HvReportStep s, const ReportStepArgs& a) { return makeRefreshStepView(s, a); });
  centre_ = Gtk::make_managed<tk::Surface>(body_);
  column->pack_start(*centre_, true, true);
  footerSlot_ = tk::column(0);
  column->pack_start(*footerSlot_, false, false);
  pack_start(*column, true, true);
  // A change of the wizard rebuilds only the parts that differ, while a change of look forces all
  // of them, since the compared strings hold no colours.
  wizardSub_ = args_.wizard.listen([this] { rebuild(false); });
  followRefreshTheme(*this, themeSub_, [this] { rebuild(true); });
}

// On the last step this hands over to the host's send and leaves the wizard where it is; elsewhere
// the wizard decides what advance() does. An unset send makes the press do nothing. The footer's
// button reaches this only while no submission is running.
void RefreshReportShell::primary() {
  clearReportFocus(*this);
  if (args_.wizard.isLastStep()) {
    if (args_.send) args_.send();
  } else {
    args_.wizard.advance();
  }
}

void RefreshReportShell::back() {
  clearReportFocus(*this);
  args_.wizard.back();
}

Gtk::Widget* RefreshReportShell::header(const RefreshPalette& p) {
  auto& w = args_.wizard;
  Gtk::Widget* leading = nullptr;
  // Past the first step both forms get a back arrow. On the first step the phone form offers to
  // close instead, and the wide form shows nothing here because its rail carries the cancel
  // button.
  if (w.stepIndex() > 0) {
    leading = refreshIconButton(p, {.icon = kBackIcon, .tooltip = "Back", .onPressed = [this] { back(); },
                                    .key = "wizard-back-arrow"});
  } else if (!wide_) {
    leading = refreshIconButton(p, {.icon = kCloseIcon, .tooltip = "Cancel report", .onPressed = args_.cancel,
                                    .key = "wizard-close"});
  }
  auto* col = tk::column(8);
  col->pack_start(*refreshHeader(p, {.title = refreshStepTitle(w), .eyebrow = refreshStepEyebrow(w), .leading = leading,
                                     .trailing = refreshEmergencyChip(p), .minTop = 52}),
                  false, false);
  // The index counts from 0 and the progress from 1: index 2 of six steps is passed as 3 and 6.
  auto* progress = refreshStepProgress(p, w.stepIndex() + 1, int(w.steps().size()));
  tk::setKey(*progress, "wizard-progress");
  progress->set_margin_start(20), progress->set_margin_end(20);
  col->pack_start(*progress, false, false);
  return col;
}

Gtk::Widget* RefreshReportShell::footer(const RefreshPalette& p) {
  auto& w = args_.wizard;
  auto* col = tk::column(10);
  const auto needed = refreshStillNeeded(w);
  if (!needed.empty()) {
    auto* line = Gtk::make_managed<tk::Text>(needed, refreshSans(14, 600, 1.35, p.onSurface), tk::TextOptions{.wrap = true});
    tk::setSemantics(*line, {.key = "wizard-still-needed", .label = needed, .role = tk::Role::liveRegion});
    col->pack_start(*line, false, false);
    // The frame is built anew on every change: read the line out only when it says something new.
    if (needed != announcedNeeded_) tk::announce(*line, needed);
  }
  // Stored even when empty, so a line that goes away and later returns with the same words is read
  // out again.
  announcedNeeded_ = needed;
  auto* r = tk::row(12);
  // The phone form has its way back in the header alone.
  if (wide_ && w.stepIndex() > 0)
    r->pack_start(*refreshButton(p, {.label = "Back", .onPressed = [this] { back(); },
                                     .variant = RefreshButtonVariant::outline, .key = "wizard-back"}),
                  false, false);
  // While submitting, the send icon is dropped and the button below gets an empty callback, so a
  // second press cannot start another send.
  const bool sendIcon = w.isLastStep() && !w.submitting();
  r->pack_start(*refreshButton(p, {.label = refreshPrimaryLabel(w),
                                   .onPressed = w.submitting() ? Callback{} : Callback{[this] { primary(); }},
                                   .icon = sendIcon ? std::optional<unsigned>(kSendIcon) : std::nullopt,
                                   .expand = true, .key = "wizard-primary"}),
                true, true);
  col->pack_start(*r, false, false);
  auto* bar = Gtk::make_managed<tk::Surface>(col);
  bar->setLook({.fill = p.surface}, false);
  bar->setPadding({wide_ ? 24.0 : 20.0, 12, wide_ ? 24.0 : 20.0, 28});
  if (wide_) bar->setMaxChildWidth(kContentWidth);
  // The colour is copied into the painter, which runs long after the palette reference `p` has
  // gone out of scope.
  bar->setPaintOver([ink = p.outlineVariant](cairo_t* cr, double width, double) {
    tk::setColor(cr, ink);
    cairo_rectangle(cr, 0, 0, width, 1);
    cairo_fill(cr);
  });
  return bar;
}

Gtk::Widget* RefreshReportShell::rail(const RefreshPalette& p) {
  auto& w = args_.wizard;
  auto* col = tk::column(6);
  col->set_margin_start(16), col->set_margin_end(16), col->set_margin_top(24), col->set_margin_bottom(24);
  auto* top = tk::row(10);
  top->pack_start(*refreshIconButton(p, {.icon = kCloseIcon, .tooltip = "Cancel report", .onPressed = args_.cancel,
                                         .key = "wizard-rail-cancel"}),
                  false, false);
  auto* title = Gtk::make_managed<tk::Text>(w.relay() ? "Relay a report" : "New report", refreshSerif(22, 600, 1.2, p.onSurface));
  title->set_valign(Gtk::ALIGN_CENTER);
  top->pack_start(*title, true, true);
  col->pack_start(*top, false, false);
  const auto& steps = w.steps();
  for (int i = 0; i < int(steps.size()); ++i) {
    const auto step = steps[i];
    const bool current = i == w.stepIndex();
    // A step already passed loses its check mark when it has blockers again: at index 3, row 1
    // shows "2" and not the mark if its answer no longer holds. The string in rebuild() repeats
    // this test, and the two must stay alike.
    const bool done = i < w.stepIndex() && w.blockersFor(step).empty();
    std::function<void()> tap;
    // A step out of reach keeps an empty function, which railRow() turns into a row without a tap.
    if (w.canReach(step)) tap = [this, step] { args_.wizard.goTo(step); };
    col->pack_start(*railRow(p, i, step, std::string(refreshStepLabel(step)), refreshRailValue(w, step), current, done,
                             std::move(tap)),
                    false, false);
  }
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*col);
  tk::setKey(*scroll, "wizard-rail");
  return scroll;
}

void RefreshReportShell::rebuild(bool force) {
  // Without a parent there is no place in the widget tree to take the theme from, so nothing is
  // built and no string is stored; the first call with a parent then finds everything different.
  if (!get_parent()) return;
  const auto& p = RefreshTheme::of(*this);
  auto& w = args_.wizard;
  // Most changes (a key in the notes, an answer) leave the frame's parts as they were: a part is
  // built again only when what it shows differs, so typing stays cheap.
  auto differs = [force](std::string& shown, std::string now) {
    // Under force the new string is stored all the same, so the next ordinary change compares with
    // what is really on screen.
    if (!force && now == shown) return false;
    shown = std::move(now);
    return true;
  };
  const auto index = std::to_string(w.stepIndex());
  if (differs(headerShown_, index + "|" + refreshStepTitle(w) + "|" + refreshStepEyebrow(w)))
    hvReplaceContent(*headerSlot_, header(p));
  if (differs(footerShown_, index + "|" + refreshStillNeeded(w) + "|" + refreshPrimaryLabel(w) + "|" +
                                std::to_string(w.submitting())))
    hvReplaceContent(*footerSlot_, footer(p));
  if (railSlot_) {
    std::string rows = w.relay() ? "relay" : "own";
    for (int i = 0; i < int(w.steps().size()); ++i) {
      const auto step = w.steps()[i];
      const bool done = i < w.stepIndex() && w.blockersFor(step).empty();
      // "\x1f" stands for a step without a value, which keeps it apart from an empty one. A first
      // row with the value "Ann", done and within reach, adds "|Ann11".
      rows += "|" + refreshRailValue(w, step).value_or("\x1f") + std::to_string(done) + std::to_string(w.canReach(step));
    }
    if (differs(railShown_, index + rows)) hvReplaceContent(*railSlot_, rail(p));
  }
  // The where step's map fills the width; every other step stands at the top centre, at most 720
  // wide. Set only when that changes: setting it queues a new layout of the whole step.
  const bool fill = !wide_ || args_.wizard.step() == HvReportStep::where;
  // The starting value -1 equals neither 0 nor 1, so the first pass sets the width in either form.
  if (force || centreFills_ != int(fill)) {
    centreFills_ = int(fill);
    centre_->setMaxChildWidth(fill ? std::nullopt : std::optional<double>(kContentWidth));
  }
  // Past this point there is only the divider, whose painter depends on nothing but the palette:
  // once set, it stays until a forced rebuild.
  if (!force && dividerPainted_) return;
  dividerPainted_ = true;
  // Index 1 is the divider's place in the constructor's packing order. The phone form yields null
  // here and skips the block.
  if (auto* divider = dynamic_cast<tk::Painted*>(wide_ ? get_children()[1] : nullptr)) {
    divider->setPaint([ink = p.outlineVariant](cairo_t* cr, double width, double height) {
      tk::setColor(cr, ink);
      cairo_rectangle(cr, 0, 0, width, height);
      cairo_fill(cr);
    });
  }
}

}  // namespace hv
