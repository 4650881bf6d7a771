/*
 * Builds the classic look's two report shells, their shared buttons and panels, and the box that
 * keeps the current rail row in view. In both shells a tap changes the wizard, its listener calls
 * rebuild(), and rebuild() reads everything afresh from the wizard. The phone shell remakes header
 * and footer each time, while the wide one compares strings first and keeps its rail rows by key.
 * The step body stands outside those rebuilt slots and looks after itself. makeReportShell() at
 * the end picks between these two and the refreshed shell.
 */
#include "app/screens/spotter/report/report_shells.h"

#include <cmath>

#include <gtkmm/adjustment.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include "app/models/icon_glyphs.h"
#include "app/screens/spotter/report/controls/report_controls.h"
#include "app/screens/spotter/report/texts/report_texts.h"
#include "app/screens/spotter/report/who_step.h"
#include "app/theme/hv_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kCloseGlyph = glyph::close;
// The wide shell's step area: 24 px around the step, or 40 by 32 when roomy.
constexpr tk::Insets kCentreInsets{24, 24, 24, 24};
constexpr tk::Insets kRoomyCentreInsets{40, 32, 40, 32};

// Read by the enumerator's numeric value, so the order must follow HvReportStep. The slugs also
// serve as the keys of the rail's rows, so they have to differ from one another.
std::string shellStepSlug(HvReportStep s) {
  static constexpr const char* kSlugs[] = {"who", "what", "details", "where", "photo", "send"};
  return kSlugs[static_cast<int>(s)];
}

// An empty `key` sets none, so texts that need no name can leave the argument out.
tk::Text* text(const std::string& s, tk::TextStyle style, tk::TextOptions o = {}, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, style, o);
  if (!key.empty()) tk::setKey(*t, key);
  return t;
}

// Painted over the surface, so the line takes no room in the layout. At the bottom it starts one
// pixel up: on a bar 64 high it covers 63 to 64.
void hairline(tk::Surface& s, bool top) {
  s.setPaintOver([ink = HvColors::neutral800(), top](cairo_t* cr, double w, double h) {
    tk::setColor(cr, ink);
    cairo_rectangle(cr, 0, top ? 0 : h - 1, w, 1);
    cairo_fill(cr);
  });
}

// The upright counterpart of hairline(): on the right side of a rail 220 wide it covers 219 to
// 220.
void verticalLine(tk::Surface& s, bool left) {
  s.setPaintOver([ink = HvColors::neutral800(), left](cairo_t* cr, double w, double h) {
    tk::setColor(cr, ink);
    cairo_rectangle(cr, left ? 0 : w - 1, 0, 1, h);
    cairo_fill(cr);
  });
}

// Ready: on the last step the report is complete; on any other, the step has no blockers.
bool ready(const HvReportWizard& w) { return w.isLastStep() ? w.isComplete() : w.canAdvance(); }

// The classic primary button: pressable while not ready (so that the blockers show), disabled
// only while submitting; a spinner and "Sending" meanwhile.
tk::Surface* primaryButton(const HvReportWizard& w, std::function<void()> onPressed, double height, double size) {
  const bool ok = ready(w);
  // Muted ink covers two cases, not ready and submitting; the fill further down follows the same
  // test, so text and ground change together.
  const Color ink = ok && !w.submitting() ? HvColors::onAccent() : HvColors::neutral400();
  auto* r = tk::row(8);
  r->set_halign(Gtk::ALIGN_CENTER);
  std::string label;
  if (w.submitting()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_size_request(18, 18);
    spinner->start();
    tk::setKey(*spinner, "wizard-primary-spinner");
    r->pack_start(*spinner, false, false);
    label = "Sending";
  } else {
    label = w.primaryLabel();
    // The send glyph belongs to the last step only. While submitting, the spinner above takes its
    // place at the start of the row.
    if (w.isLastStep()) r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kReportSendGlyph, 18, ink), false, false);
  }
  auto* t = text(label, HvText::control().withSize(size).withWeight(600).withColor(ink),
                 tk::TextOptions{.ellipsize = true, .shrink = true});
  t->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*t, false, false);
  auto* b = Gtk::make_managed<tk::Surface>(r);
  b->setLook({.fill = ok && !w.submitting() ? HvColors::accent() : HvColors::neutral800(),
              .corners = tk::Corners::all(10), .splash = ink.withOpacity(0.14)},
             false);
  b->setPadding(tk::Insets::symmetric(16, 0));
  b->setMinSize(0, int(height));
  // Without a tap handler a second press during a submission has nothing to run.
  if (!w.submitting()) b->setOnTap(std::move(onPressed));
  // Told enabled only when ready, though it can be pressed to bring up what is missing.
  tk::setSemantics(*b, {.key = "wizard-primary", .label = label, .role = tk::Role::button,
                        .enabled = ok && !w.submitting()});
  return b;
}

// One button with two meanings: on the first step it cancels the report, on later ones it goes
// back, and its key changes along with the label. While submitting it gets an empty action in both
// roles.
tk::Surface* sideButton(const HvReportWizard& w, std::function<void()> cancel, std::function<void()> back,
                        double minWidth, double height) {
  const bool first = w.stepIndex() == 0;
  auto* b = Gtk::make_managed<ReportOutlineButton>(ReportOutlineButtonArgs{
      .label = first ? "Cancel" : "Back",
      .onPressed = w.submitting() ? ReportAction{} : first ? std::move(cancel) : std::move(back),
      .minHeight = height,
      .key = first ? "wizard-cancel" : "wizard-back"});
  b->setMinSize(int(minWidth), int(height));
  return b;
}

// Turns a row's label into the tail of a widget key, so "Wind speed" would give "wind-speed". Only
// ASCII letters are lowered, whatever the locale; other bytes pass through unchanged.
std::string rowSlug(const std::string& label) {
  std::string s;
  for (char c : label) s += c == ' ' ? '-' : static_cast<char>(g_ascii_tolower(c));
  return s;
}

}  // namespace

namespace {
// The shells stand on the page's background; the step areas draw nothing of their own.
void paintClassicBackground(Gtk::Widget& w) {
  // Connected to run ahead of the default handler and returning false, so the fill lies beneath
  // the children and GTK still draws them. The colour is asked for at every draw.
  w.signal_draw().connect(
      [](const Cairo::RefPtr<Cairo::Context>& cr) {
        tk::setColor(cr->cobj(), HvColors::bg());
        cr->paint();
        return false;
      },
      false);
}
}  // namespace

// The wide shell's rail and summary panel both take their fill from here, which keeps the two side
// areas alike.
Color hvReportSideFill() { return tk::lerp(HvColors::bg(), HvColors::well(), 0.45); }

Gtk::Widget* reportEmergencyButton() {
  const Color red = reportDangerRed();
  auto* r = tk::row(6);
  r->set_halign(Gtk::ALIGN_CENTER);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(kReportEmergencyGlyph, 13, red);
  glyph->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*glyph, false, false);
  auto* t = text("911", HvText::control().withSize(14).withWeight(600).withColor(red));
  t->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*t, false, false);
  auto* b = Gtk::make_managed<tk::Surface>(r);
  b->setLook({.border = red.withOpacity(0.45), .borderWidth = 1, .corners = tk::Corners::all(8),
              .splash = red.withOpacity(0.12)},
             false);
  b->setPadding(tk::Insets::symmetric(10, 0));
  b->setMinSize(0, 34);
  b->set_valign(Gtk::ALIGN_CENTER);
  // The button passes itself as the starting point, since the dialog's overlay host is looked up
  // from a widget at the time of the press.
  b->setOnTap([b] { showReportEmergencyDialog(*b); });
  tk::setSemantics(*b, {.key = "wizard-emergency", .label = "911", .hint = "Someone needs help?", .role = tk::Role::button});
  return b;
}

// ---- kept in view ----

ReportKeptInView::ReportKeptInView(Gtk::Widget* child, bool active)
    : Glib::ObjectBase("HvReportKeptInView"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), active_(active) {
  if (child) pack_start(*child, true, true);
  // Covers a row that is already current when it first appears: setActive() schedules nothing for
  // a row that is not mapped.
  signal_map().connect([this] {
    if (active_) scheduleScroll();
  });
  // The frame clock belongs to the window: let go of it when the row leaves the window.
  signal_unrealize().connect([this] {
    // Both the waiting frame and the tween act on this widget, and the watches call back into it,
    // so all of them end here together.
    frame_.cancel();
    stopFollowing();
    tween_.stop();
  });
}

// Swaps only the inner widget. The box itself stays, and with it the active state and the watches
// that follow the list.
void ReportKeptInView::setChild(Gtk::Widget* child) { hvReplaceContent(*this, child); }

void ReportKeptInView::setActive(bool active) {
  // Worked out before active_ is overwritten. Only the turn from inactive to active scrolls: a
  // rail rebuilt on the same step sets true again and leaves the list where the user put it.
  const bool turnedOn = active && !active_;
  active_ = active;
  // A row that is no longer current must not pull the list back when its measures change.
  if (!active) stopFollowing();
  if (turnedOn && get_mapped()) scheduleScroll();
}

void ReportKeptInView::scheduleScroll() {
  ++scrolls_;
  // After the frame has been drawn: only then is the row's place in the list known.
  pending_ = tk::idle(
      [this] {
        // Clears the handle of the idle call that is running now. Its low priority puts it behind
        // GTK's own resize and redraw work, and the frame wait that follows adds a drawn frame.
        pending_ = {};
        frame_.wait(*this, [this] { scrollNow(); });
      },
      G_PRIORITY_LOW);
}

void ReportKeptInView::scrollNow() {
  Gtk::ScrolledWindow* scroll = nullptr;
  // Climbs to the nearest scrolled window above, so with nested ones only the innermost is moved.
  // Without one the function ends with no effect.
  for (auto* p = get_parent(); p && !scroll; p = p->get_parent()) scroll = dynamic_cast<Gtk::ScrolledWindow*>(p);
  if (!scroll || !get_mapped() || !scroll->get_child()) return;
  auto adj = scroll->get_vadjustment();
  // The place in the scrolled content, not in the visible part of it.
  Gtk::Widget* content = scroll->get_child();
  // A scrolled window wraps a child that cannot scroll by itself in a viewport. Measuring against
  // the viewport would give a place that shifts with the scrolling, so its child is used.
  if (auto* viewport = dynamic_cast<Gtk::Bin*>(content); viewport && viewport->get_child()) content = viewport->get_child();
  int x = 0, y = 0;
  // The translation fails when the two widgets share no common window or are not realized; there
  // is no place to scroll to then.
  if (!translate_coordinates(*content, 0, 0, x, y)) return;
  // The largest value the adjustment can take. Content shorter than the page would put this below
  // the lower end, and std::clamp needs its bounds in order, hence the max.
  const double top = std::max(adj->get_lower(), adj->get_upper() - adj->get_page_size());
  // Sets the row's middle on the page's middle. With y 400, height 60, a page of 300 and content
  // 900 high, this is 400 + 30 - 150 = 280, within 0 to 600. At y 10 it would be -110 and is held
  // at 0.
  const double target = std::clamp(y + get_allocated_height() / 2.0 - adj->get_page_size() / 2.0, adj->get_lower(), top);
  const double from = adj->get_value();
  // A frame drawn before the window took its final size (a loaded machine, a window manager that
  // answers late) measured another page: the next measures centre the child again.
  stopFollowing();
  // The adjustment's changed signal tells of new bounds or page size, not of a new value, so the
  // tween's own steps do not set it off. Each run of scrollNow() drops the former watches before
  // connecting these, which leaves one pair at a time.
  sizeWatch_ = adj->signal_changed().connect([this] {
    if (active_ && get_mapped()) scrollNow();
  });
  // GTK tells a change of measures again as a move of its own, to where the child was put.
  userWatch_ = adj->signal_value_changed().connect([this, adj] {
    // A value more than half a pixel from where the tween last put the list is taken as the user's
    // own scrolling, and the following ends. With placed_ at 280, a repeat of 280 is ignored,
    // while 320 stops it.
    if (!moving_ && std::abs(adj->get_value() - placed_) > 0.5) stopFollowing();
  });
  tween_.start(*this, 200, tk::Curve::easeInOut, [this, adj, from, target](double t) {
    // Raised around set_value(), which emits value-changed at once: without the flag the watch
    // above would take the tween's own step for the user's.
    moving_ = true;
    // Goes from the value at the start to the target: from 100 to 280, a `t` of 0.5 gives 190.
    adj->set_value(from + (target - from) * t);
    // Read back instead of computed, because the adjustment holds the value within its bounds and
    // may have settled on another one.
    placed_ = adj->get_value();
    moving_ = false;
  });
}

// Ends both watches, after which neither new measures nor a moved value has an effect until
// scrollNow() connects them again.
void ReportKeptInView::stopFollowing() {
  sizeWatch_.disconnect();
  userWatch_.disconnect();
}

// The adjustment belongs to the scrolled window and can outlive this row, while its handlers hold
// a bare `this`.
ReportKeptInView::~ReportKeptInView() { stopFollowing(); }

// ---- phone ----

ReportPhoneShell::ReportPhoneShell(ReportShellArgs args)
    : Glib::ObjectBase("HvReportPhoneShell"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), args_(std::move(args)) {
  tk::setKey(*this, "wizard-shell-phone");
  paintClassicBackground(*this);
  // The slots stay for the shell's whole life and only their content is swapped, so the body
  // between them keeps its place.
  headerSlot_ = tk::column(0);
  pack_start(*headerSlot_, false, false);
  ReportStepArgs stepArgs = args_.stepArgs(false);
  stepArgs.observerBelow = true;
  body_ = Gtk::make_managed<ReportStepBody>(
      stepArgs, [](HvReportStep s, const ReportStepArgs& a) { return makeClassicStepView(s, a); });
  pack_start(*body_, true, true);
  footerSlot_ = tk::column(0);
  pack_start(*footerSlot_, false, false);
  // The listener and the theme lead to the same full rebuild, as this shell compares nothing. It
  // has no effect before the shell has a parent.
  wizardSub_ = args_.wizard.listen([this] { rebuild(); });
  followRefreshTheme(*this, themeSub_, [this] { rebuild(); });
}

// Focus is cleared first, before the wizard or the host acts on the press. On the last step an
// unset send leaves the press without effect; on other steps the wizard's advance() decides
// whether the step changes.
void ReportPhoneShell::primary() {
  clearReportFocus(*this);
  if (args_.wizard.isLastStep()) {
    if (args_.send) args_.send();
  } else {
    args_.wizard.advance();
  }
}

void ReportPhoneShell::back() {
  clearReportFocus(*this);
  args_.wizard.back();
}

// Makes header and footer anew from the wizard's present state. It often runs from a press on a
// button inside them; hvReplaceContent() puts off the disposal, so that button is still there when
// its handler returns.
void ReportPhoneShell::rebuild() {
  if (!get_parent()) return;
  auto& w = args_.wizard;
  // Header: close, title and subtitle, the emergency button; 10 px under them the progress
  // segments, and 8 px under those the step line.
  auto* head = tk::column(0);
  auto* top = tk::row(8);
  auto* close = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(kCloseGlyph, 22, HvColors::neutral300()));
  close->setMinSize(48, 48);
  close->setLook({.corners = tk::Corners::stadium(), .splash = HvColors::neutral300().withOpacity(0.12)}, false);
  close->setOnTap(args_.cancel);
  close->setTooltip(w.relay() ? "Close relay" : "Close report");
  tk::setSemantics(*close, {.key = "wizard-close", .label = w.relay() ? "Close relay" : "Close report",
                            .role = tk::Role::button});
  top->pack_start(*close, false, false);
  auto* titles = tk::column(2);
  titles->set_valign(Gtk::ALIGN_CENTER);
  titles->pack_start(*text(w.relay() ? "Relay a report" : "Spotter report",
                           HvText::panelTitle().withLineHeight(1.1).withColor(HvColors::text())),
                     false, false);
  titles->pack_start(*text(hvReportSubtitle(w), HvText::note().withColor(HvColors::neutral400()),
                           tk::TextOptions{.ellipsize = true, .shrink = true}, "wizard-subtitle"),
                     false, false);
  top->pack_start(*titles, true, true);
  top->pack_start(*reportEmergencyButton(), false, false);
  head->pack_start(*top, false, false);

  const int n = int(w.steps().size()), at = w.stepIndex();
  // The count and the position are copied into the painter, which shows the state of this rebuild;
  // the next rebuild brings a new painter.
  auto* segments = Gtk::make_managed<tk::Painted>(tk::Size{1, 4}, [n, at](cairo_t* cr, double width, double) {
    // Shares the width left after the gaps of 4: at 320 wide with six steps, (320 - 20) / 6 = 50.
    // The starts are 0, 54, 108 and so on, and the last one, at 270, ends exactly at 320.
    const double seg = (width - 4.0 * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
      // Three states by position alone: passed, current and still to come. Whether a passed step
      // still has blockers is not shown here.
      const Color c = i < at ? HvColors::accent600() : i == at ? HvColors::accent400() : HvColors::neutral800();
      tk::fillRounded(cr, i * (seg + 4), 0, seg, 4, tk::Corners::all(2), c);
    }
  });
  tk::setKey(*segments, "wizard-progress");
  segments->set_margin_top(10);
  head->pack_start(*segments, false, false);
  auto* stepLine = tk::row(12);
  const std::string label = "Step " + std::to_string(at + 1) + " of " + std::to_string(n) + " · " +
                            std::string(reportStepLabel(w.step()));
  const auto lineStyle = HvText::note().withSize(14).withLineHeight(1.2).withColor(HvColors::neutral400());
  stepLine->pack_start(*text(label, lineStyle, {}, "wizard-step-line"), false, false);
  if (const auto hint = hvReportStepHint(w); !hint.empty()) {
    // On a hail report the photo step's hint takes the accent colour, so that it stands out from
    // the muted step line; other hints keep the line's own grey.
    const bool required = w.step() == HvReportStep::photo && w.type() == HvEventType::hail;
    auto* h = text(hint, lineStyle.withColor(required ? HvColors::accent300() : HvColors::neutral400()),
                   tk::TextOptions{.ellipsize = true, .shrink = true}, "wizard-step-hint");
    h->set_halign(Gtk::ALIGN_END);
    stepLine->pack_start(*h, true, true);
  }
  // The spoken form puts a comma where the visible line has a dot between the count and the label.
  tk::setSemantics(*stepLine, {.label = "Step " + std::to_string(at + 1) + " of " + std::to_string(n) + ", " +
                                        std::string(reportStepLabel(w.step()))});
  stepLine->set_margin_top(8);
  head->pack_start(*stepLine, false, false);
  auto* header = Gtk::make_managed<tk::Surface>(head);
  header->setLook({.fill = HvColors::surface()}, false);
  header->setPadding({12, 8, 16, 12});
  hairline(*header, false);
  hvReplaceContent(*headerSlot_, header);

  // Footer: what is still needed, then the side and primary buttons.
  auto* foot = tk::column(10);
  // The wizard decides when blockers may be seen; until then an incomplete step shows no line
  // here, though the primary button already looks muted.
  if (w.showsBlockers()) {
    foot->pack_start(*text("Still needed: " + hvReportBlockerText(w, w.step()), HvText::note().withColor(reportDangerRed()),
                           tk::TextOptions{.maxLines = 2, .ellipsize = true, .wrap = true}, "wizard-still-needed"),
                     false, false);
  }
  auto* buttons = tk::row(12);
  // Both callbacks go through the shell, so focus is cleared on the way back, while cancel goes
  // straight to the host.
  buttons->pack_start(*sideButton(w, args_.cancel, [this] { back(); }, 96, 56), false, false);
  buttons->pack_start(*primaryButton(w, [this] { primary(); }, 56, 16), true, true);
  foot->pack_start(*buttons, false, false);
  auto* footer = Gtk::make_managed<tk::Surface>(foot);
  footer->setLook({.fill = HvColors::surface()}, false);
  footer->setPadding({16, 12, 16, 14});
  hairline(*footer, true);
  hvReplaceContent(*footerSlot_, footer);
}

// ---- wide ----

ReportWideShell::ReportWideShell(ReportShellArgs args)
    : Glib::ObjectBase("HvReportWideShell"),
      Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      args_(std::move(args)),
      furthest_(args_.wizard.stepIndex()) {
  // furthest_ was initialised from args_ and not from the parameter, which had been moved from by
  // then. It starts at the wizard's present step, so a report opened midway counts the earlier
  // steps as visited.
  tk::setKey(*this, "wizard-shell-wide");
  paintClassicBackground(*this);
  topSlot_ = tk::column(0);
  pack_start(*topSlot_, false, false);
  auto* r = tk::row(0);
  railColumn_ = tk::column(0);
  // The rows live in a box that updates them by key, and it stands in the rail for good. The
  // list's scroll position thus survives a change of step.
  railRows_ = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, 4);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*railRows_);
  railColumn_->pack_start(*scroll, true, true);
  tk::setSemantics(*scroll, {.key = "wizard-rail-list", .label = "Report steps", .role = tk::Role::group});
  rail_ = Gtk::make_managed<tk::Surface>(railColumn_);
  tk::setKey(*rail_, "wizard-rail");
  r->pack_start(*rail_, false, false);
  auto* middle = tk::column(0);
  ReportStepArgs stepArgs = args_.stepArgs(true);
  stepArgs.insets = kCentreInsets;
  body_ = Gtk::make_managed<ReportStepBody>(
      stepArgs, [](HvReportStep s, const ReportStepArgs& a) { return makeClassicStepView(s, a); });
  centre_ = Gtk::make_managed<tk::Surface>(body_);
  tk::setKey(*centre_, "wizard-centre");
  middle->pack_start(*centre_, true, true);
  footerSlot_ = tk::column(0);
  middle->pack_start(*footerSlot_, false, false);
  r->pack_start(*middle, true, true);
  panelSlot_ = tk::column(0);
  // The rail and the panel keep their own widths whatever a step puts in them: a control that
  // asks to grow (a photo, a search field) would otherwise take a share of the free width from
  // the step and shift the panel off the right edge.
  rail_->set_hexpand(false);
  panelSlot_->set_hexpand(false);
  r->pack_start(*panelSlot_, false, false);
  pack_start(*r, true, true);
  wizardSub_ = args_.wizard.listen([this] {
    // Only ever grows: after reaching index 4 and going back to 1 it stays 4. It has to be raised
    // before rebuild(), because the rail's marks and the summary panel both read it.
    furthest_ = std::max(furthest_, args_.wizard.stepIndex());
    rebuild(false);
  });
  followRefreshTheme(*this, themeSub_, [this] { rebuild(true); });
  // Roomy from 1100 wide: the rail shows its labels, the panel grows and the step gets more room.
  // The step itself stays: what was typed, opened, focused or moved on it is kept.
  signal_size_allocate().connect([this](Gtk::Allocation& a) {
    const bool roomy = a.get_width() >= 1100;
    // A change already waiting is not queued twice, and a width that stays on the same side of
    // 1100 changes nothing.
    if (roomy == roomy_ || relayout_) return;
    // Put off to an idle call, because swapping children and widths in the middle of a size
    // allocation would ask for a new layout while one is under way.
    relayout_ = tk::idle([this, roomy] {
      relayout_ = {};
      // Set before the calls below, since rail, footer and panel all read roomy_. The rebuild is
      // forced because neither the top bar's nor the footer's string holds it.
      roomy_ = roomy;
      body_->setInsets(roomy_ ? kRoomyCentreInsets : kCentreInsets);
      rebuild(true);
    });
  });
}

// The same order as in the phone shell: give up the focus, then send on the last step or advance
// on any other.
void ReportWideShell::primary() {
  clearReportFocus(*this);
  if (args_.wizard.isLastStep()) {
    if (args_.send) args_.send();
  } else {
    args_.wizard.advance();
  }
}

void ReportWideShell::back() {
  clearReportFocus(*this);
  args_.wizard.back();
}

// Builds the bar from left to right: title, organisation pill, who is filing, emergency button and
// cancel. The caller remakes it whole, so nothing in it is updated in place.
Gtk::Widget* reportWideTopBar(HvReportWizard& w, std::function<void()> cancel) {
  auto* r = tk::row(16);
  auto* title = text("Spotter reports", hvReportHeadline().withSize(21));
  tk::setSemantics(*title, {.label = "Spotter reports", .role = tk::Role::heading});
  title->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*title, false, false);
  std::optional<std::string> pill;
  // A relay names the organisation it is relayed for, or just "Relay" when there is none. An own
  // report shows the first organisation of the standing, and with an empty list there is no pill.
  if (w.relay()) {
    const auto org = w.relayOrg();
    pill = org ? "Relay · " + org->name : "Relay";
  } else if (w.standing() && !w.standing()->orgs.empty()) {
    pill = w.standing()->orgs.front().name;
  }
  // The row is packed even without a pill: it takes the free width and so keeps the identity and
  // the buttons at the right edge.
  auto* pillBox = tk::row(0);
  if (pill) {
    auto* p = Gtk::make_managed<tk::Surface>(text(*pill, HvText::note().withSize(12).withColor(HvColors::accent200()),
                                                  tk::TextOptions{.ellipsize = true, .shrink = true}));
    p->setLook({.border = HvColors::accent600(), .borderWidth = 1, .corners = tk::Corners::stadium()}, false);
    p->setPadding(tk::Insets::symmetric(10, 4));
    p->set_valign(Gtk::ALIGN_CENTER);
    tk::setKey(*p, "wizard-org-pill");
    pillBox->pack_start(*p, false, false);
  }
  r->pack_start(*pillBox, true, true);
  const auto muted = HvText::note().withSize(13).withColor(HvColors::neutral400());
  const auto& s = w.standing();
  std::string line1, line2;
  if (w.relay()) {
    // The callsign comes before the handle. With neither, or with no standing at all, the name is
    // empty and the line falls back to "Relaying a report".
    const std::string who = s ? (s->callsign ? *s->callsign : s->handle.value_or("")) : "";
    line1 = who.empty() ? "Relaying a report" : "Relaying as " + who;
    // An observer whose spoken name is missing or empty is treated like no observer, and the
    // second line reads "Desk station".
    const auto name = w.observer() ? spokenName(*w.observer()) : std::nullopt;
    line2 = name && !name->empty() ? "For " + *name : "Desk station";
  } else {
    line1 = s && s->handle ? "Filing as " + *s->handle : "Filing anonymously";
    line2 = "Report what you saw yourself";
  }
  auto* id = tk::column(2);
  id->set_valign(Gtk::ALIGN_CENTER);
  Gtk::Widget* l1 = nullptr;
  if (!w.relay() && s && s->handle) {
    // The handle itself in the monospaced style and the text colour, after the muted words.
    auto* r1 = tk::row(0);
    r1->pack_start(*text("Filing as ", muted), false, false);
    r1->pack_start(*text(*s->handle, HvText::mono(HvText::MonoArgs{.size = 13, .color = HvColors::text()}), {},
                         "wizard-identity-handle"),
                   false, false);
    // The sentence is split over two texts for the sake of the styles, so the row is given the
    // whole of it as its label, to be read in one piece.
    tk::setSemantics(*r1, {.key = "wizard-identity-1", .label = line1});
    l1 = r1;
  } else {
    l1 = text(line1, muted, {}, "wizard-identity-1");
  }
  l1->set_halign(Gtk::ALIGN_END);
  auto* l2 = text(line2, muted, {}, "wizard-identity-2");
  l2->set_halign(Gtk::ALIGN_END);
  id->pack_start(*l1, false, false);
  id->pack_start(*l2, false, false);
  r->pack_start(*id, false, false);
  r->pack_start(*reportEmergencyButton(), false, false);
  // Loses its action while a submission is running, as the side button in the footer does.
  auto* cancelButton = Gtk::make_managed<ReportOutlineButton>(ReportOutlineButtonArgs{
      .label = w.relay() ? "Cancel relay" : "Cancel report",
      .onPressed = w.submitting() ? ReportAction{} : std::move(cancel),
      .minHeight = 44,
      .key = "wizard-cancel-report"});
  cancelButton->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*cancelButton, false, false);
  auto* bar = Gtk::make_managed<tk::Surface>(r);
  bar->setLook({.fill = HvColors::surface()}, false);
  bar->setPadding(tk::Insets::symmetric(24, 0));
  bar->setMinSize(0, 64);
  hairline(*bar, false);
  return bar;
}

// Takes its actions as callbacks and keeps no state; rebuild() passes in the shell's own primary()
// and back(), which clear the focus first.
Gtk::Widget* reportWideFooter(const HvReportWizard& w, std::function<void()> primary, std::function<void()> back,
                              std::function<void()> cancel, bool roomy) {
  auto* r = tk::row(16);
  r->pack_start(*sideButton(w, std::move(cancel), std::move(back), 96, 52), false, false);
  // The last step turns red as soon as the report is incomplete, without waiting for a press. On
  // the other steps the hint stays grey until the wizard shows its blockers.
  const bool red = w.showsBlockers() || (w.isLastStep() && !w.isComplete());
  auto* hint = text(hvReportWideHint(w), HvText::note().withSize(13).withColor(red ? reportDangerRed() : HvColors::neutral400()),
                    tk::TextOptions{.maxLines = 2, .ellipsize = true, .wrap = true}, "wizard-hint");
  hint->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*hint, true, true);
  auto* button = primaryButton(w, std::move(primary), 52, 16);
  // A floor for the width, so the button does not shrink when its label gets shorter, as with
  // "Sending".
  button->set_size_request(200, -1);
  r->pack_start(*button, false, false);
  auto* bar = Gtk::make_managed<tk::Surface>(r);
  bar->setLook({.fill = HvColors::surface()}, false);
  const double side = roomy ? 40 : 24;
  bar->setPadding({side, 14, side, 14});
  hairline(*bar, true);
  return bar;
}

// Shows one of two panels: the answers so far on every step but the last, and on the send step the
// checklist with the filer card. `furthest` goes on to hvSoFarRows(), and `roomy` only picks the
// width.
Gtk::Widget* reportSummaryPanel(HvReportWizard& w, int furthest, bool roomy) {
  const bool sending = w.step() == HvReportStep::send;
  auto* col = tk::column(12);
  if (!sending) {
    col->pack_start(*Gtk::make_managed<ReportLabel>("Report so far"), false, false);
    const auto rows = hvSoFarRows(w, furthest);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& row = rows[i];
      auto* r = tk::row(10);
      auto* label = text(row.label, hvReportHelp());
      label->set_size_request(76, -1);
      r->pack_start(*label, false, false);
      auto* texts = tk::column(2);
      const std::string slug = rowSlug(row.label);
      // A row without a value still keeps its place and its key, with a muted "Not set yet", so
      // the same key finds the text before and after the answer.
      if (!row.value) {
        texts->pack_start(*text("Not set yet", HvText::control().withSize(14).withColor(HvColors::neutral500()), {},
                                "wizard-panel-" + slug),
                          false, false);
      } else {
        texts->pack_start(*text(row.value->main, HvText::control().withSize(14).withColor(HvColors::text()),
                                tk::TextOptions{.wrap = true}, "wizard-panel-" + slug),
                          false, false);
        if (row.value->detail && !row.value->detail->empty())
          texts->pack_start(*text(*row.value->detail, hvReportHelp().withSize(12), tk::TextOptions{.wrap = true},
                                  "wizard-panel-" + slug + "-detail"),
                            false, false);
      }
      r->pack_start(*texts, true, true);
      auto* s = Gtk::make_managed<tk::Surface>(r);
      s->setPadding({0, 8, 0, 8});
      // The line separates rows, so the last one goes without; with a single row there is no line
      // at all. The index is written as i + 1 because size() is unsigned, and size() - 1 would
      // wrap on an empty list.
      if (i + 1 < rows.size()) hairline(*s, false);
      col->pack_start(*s, false, false);
    }
    // The chosen observer's card appears on the who step alone; on later steps the rows above have
    // to tell it.
    if (w.step() == HvReportStep::who && w.observer()) {
      const auto org = w.relayOrg();
      col->pack_start(*Gtk::make_managed<ReportObserverCard>(*w.observer(), org ? std::optional(org->name) : std::nullopt,
                                                             std::string("Selected observer")),
                      false, false);
    }
    // The narrative waits for an event type, and is asked from the wizard anew with every panel.
    if (w.type()) {
      auto* n = tk::column(8);
      n->pack_start(*Gtk::make_managed<ReportLabel>("Narrative · written from the answers"), false, false);
      n->pack_start(*text(w.narrative(), HvText::body().withSize(14).withColor(HvColors::text()),
                          tk::TextOptions{.wrap = true}, "wizard-panel-narrative"),
                    false, false);
      col->pack_start(*Gtk::make_managed<ReportCard>(n), false, false);
    }
  } else {
    col->pack_start(*Gtk::make_managed<ReportLabel>("Before you send"), false, false);
    const auto checks = hvReportChecklist(w);
    for (std::size_t i = 0; i < checks.size(); ++i) {
      const auto& c = checks[i];
      auto* r = tk::row(10);
      auto* glyph = Gtk::make_managed<tk::IconGlyph>(c.done ? kReportDoneGlyph : kReportAttentionGlyph, 18,
                                                     c.done ? HvColors::okBright() : reportWarningAmber());
      tk::setSemantics(*glyph, {.label = c.done ? "Done" : "Needs attention", .role = tk::Role::image});
      glyph->set_valign(Gtk::ALIGN_START);
      r->pack_start(*glyph, false, false);
      auto* texts = tk::column(2);
      texts->pack_start(*text(c.title, HvText::control().withSize(14).withColor(HvColors::text()),
                              tk::TextOptions{.wrap = true}, "wizard-check-" + c.key),
                        false, false);
      if (!c.detail.empty())
        texts->pack_start(*text(c.detail, hvReportHelp().withSize(12), tk::TextOptions{.wrap = true},
                                "wizard-check-" + c.key + "-detail"),
                          false, false);
      r->pack_start(*texts, true, true);
      // Only an open check that names a step gets a link; one with no step to go to keeps its mark
      // and texts.
      if (!c.done && c.fix) {
        // Copied out because `c` points into the local list, which is gone when the link is
        // pressed. The wizard is held by reference and has to outlive the panel.
        const auto step = *c.fix;
        r->pack_start(*Gtk::make_managed<ReportLinkButton>("Fix", [&w, step] { w.goTo(step); }, "wizard-check-fix-" + c.key),
                      false, false);
      }
      auto* s = Gtk::make_managed<tk::Surface>(r);
      s->setPadding({0, 8, 0, 8});
      if (i + 1 < checks.size()) hairline(*s, false);
      col->pack_start(*s, false, false);
    }
    const auto card = hvFilerCard(w);
    auto* f = tk::column(6);
    f->pack_start(*Gtk::make_managed<ReportLabel>(card.caption), false, false);
    f->pack_start(*text(card.line, HvText::mono().withColor(HvColors::text()), tk::TextOptions{.wrap = true},
                        "wizard-filer-line"),
                  false, false);
    if (!card.note.empty()) f->pack_start(*text(card.note, hvReportHelp(), tk::TextOptions{.wrap = true}), false, false);
    col->pack_start(*Gtk::make_managed<ReportCard>(f), false, false);
  }
  col->set_margin_start(24), col->set_margin_end(24), col->set_margin_top(24), col->set_margin_bottom(24);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Scrolls downwards only: texts wrap to the panel's fixed width, and a long report runs on
  // below.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*col);
  auto* s = Gtk::make_managed<tk::Surface>(scroll);
  s->setLook({.fill = hvReportSideFill()}, false);
  s->setFixedWidth(roomy ? 340 : 300);
  verticalLine(*s, true);
  tk::setSemantics(*s, {.key = "wizard-panel", .label = sending ? "Before you send" : "Report so far",
                        .role = tk::Role::group});
  return s;
}

// Renews the rail in place. A string of everything the rows depend on is compared first; when it
// differs, the frame, the heading and then the rows are brought up to date. The scrolled list and
// the keyed box are the same ones throughout.
void ReportWideShell::updateRail(bool force) {
  auto& w = args_.wizard;
  const bool compact = !roomy_;
  const auto& steps = w.steps();
  const int c = w.stepIndex(), f = furthest_;
  // The current step and the furthest one reached are not marked done, nor is any step beyond.
  // With c 1 and f 4, rows 0, 2 and 3 can carry the mark, each only while it has no blockers.
  auto isDone = [&](int i) { return !(i == c || i >= std::max(c, f)) && w.blockersFor(steps[i]).empty(); };
  // Most changes (a key in the notes, an answer) leave every row as it was: then nothing is made.
  std::string shown = std::to_string(compact) + std::to_string(w.relay()) + std::to_string(c);
  // Two digits a row, done and within reach. Labels and ink follow from these, the current index
  // and the width, so a further influence on a row would have to be added here.
  for (int i = 0; i < int(steps.size()); ++i) shown += std::to_string(isDone(i)) + std::to_string(w.canReach(steps[i]));
  if (!force && shown == railShown_) return;
  railShown_ = shown;
  rail_->setLook({.fill = hvReportSideFill()}, false);
  // Only the compact rail drops the labels, and its 72 leaves 52 between side paddings of 10; the
  // roomy one has 220 with 16 at each side.
  rail_->setFixedWidth(compact ? 72 : 220);
  verticalLine(*rail_, false);
  rail_->setPadding({compact ? 10.0 : 16.0, 24, compact ? 10.0 : 16.0, 24});
  // The commas make all three steps depend on the condition. The pointer is cleared because the
  // compact form makes no new heading, and the next update would otherwise remove a widget already
  // given up.
  if (railHeading_) railColumn_->remove(*railHeading_), tk::disposeLater(railHeading_), railHeading_ = nullptr;
  if (!compact) {
    std::string heading = w.relay() ? "RELAY A REPORT" : "SPOTTER REPORT";
    auto style = HvText::sectionLabel().withColor(HvColors::neutral500());
    style.families = kPlexSans;
    style.letterSpacing = 1.1;
    railHeading_ = text(heading, style, {}, "wizard-rail-heading");
    railHeading_->set_margin_bottom(12);
    railColumn_->pack_start(*railHeading_, false, false);
    // pack_start() puts the heading after the list that has been there since the constructor, so
    // it is moved to the front.
    railColumn_->reorder_child(*railHeading_, 0);
    // This heading does not pass through hvReplaceContent(), so it has to be shown by hand.
    railHeading_->show();
  }
  std::vector<tk::KeyedBox::Item> items;
  for (int i = 0; i < int(steps.size()); ++i) {
    const auto step = steps[i];
    const bool current = i == c;
    const bool done = isDone(i);
    std::function<void()> action;
    // The current row gets no action, nor does a step out of reach. Focus is cleared before the
    // jump, as in primary() and back().
    if (!current && w.canReach(step)) action = [this, step] {
      clearReportFocus(*this);
      args_.wizard.goTo(step);
    };
    // The current row cannot be tapped but counts as enabled, so it is not told as unavailable.
    const bool enabled = bool(action) || current;
    // Captures by copy: the items keep this function and call it from railRows_, when the loop's
    // own variables have moved on.
    auto build = [=]() -> Gtk::Widget* {
      const Color ink = current ? HvColors::accent200() : enabled ? HvColors::neutral300() : HvColors::neutral600();
      Gtk::Widget* mark = done ? static_cast<Gtk::Widget*>(Gtk::make_managed<tk::IconGlyph>(kReportDoneGlyph, 14, HvColors::onAccent()))
                               : text(std::to_string(i + 1), HvText::control().withSize(12).withColor(
                                                                 current ? HvColors::accent400() : ink));
      // In the middle of its circle, not at the circle's start.
      mark->set_halign(Gtk::ALIGN_CENTER);
      mark->set_valign(Gtk::ALIGN_CENTER);
      auto* marker = Gtk::make_managed<tk::Surface>(mark);
      marker->setLook({.fill = done ? HvColors::accent() : tk::kTransparent,
                       .border = done ? HvColors::accent() : current ? HvColors::accent400() : HvColors::neutral700(),
                       .borderWidth = 1, .corners = tk::Corners::stadium()},
                      false);
      marker->setFixedWidth(26), marker->setFixedHeight(26);
      marker->set_valign(Gtk::ALIGN_CENTER);
      const std::string label(reportStepLabel(step));
      auto* r = tk::row(12);
      r->pack_start(*marker, false, false);
      // The compact rail shows the marker alone, centred; the label then moves to the tooltip and
      // stays in the spoken text.
      if (!compact)
        r->pack_start(*text(label, HvText::control().withSize(15).withWeight(current ? 500 : 400).withColor(ink)), true, true);
      else
        r->set_halign(Gtk::ALIGN_CENTER);
      auto* s = Gtk::make_managed<tk::Surface>(r);
      s->setLook({.fill = current ? HvColors::accent().withOpacity(0.16) : tk::kTransparent, .corners = tk::Corners::all(10),
                  .splash = ink.withOpacity(0.12)},
                 false);
      s->setPadding(tk::Insets::symmetric(compact ? 0 : 12, 8));
      s->setMinSize(0, 48);
      if (compact) s->setTooltip(label);
      if (action) s->setOnTap(action);
      // Carries what the colours and the check mark tell by sight: the second row, once done,
      // gives "Step 2, ", its label and ", done".
      std::string spoken = "Step " + std::to_string(i + 1) + ", " + label;
      if (done) spoken += ", done";
      if (current) spoken += ", current";
      tk::setSemantics(*s, {.key = "wizard-rail-row-" + shellStepSlug(step), .label = spoken,
                            .role = action ? tk::Role::button : tk::Role::none, .selected = current, .enabled = enabled});
      return s;
    };
    // Each item has a key, a way to make the row and a way to renew it. As the key is the step, a
    // kept row is the same box as before and can tell whether it has just become current.
    items.push_back({shellStepSlug(step),
                     [build, current] { return Gtk::make_managed<ReportKeptInView>(build(), current); },
                     [build, current](Gtk::Widget& kept) {
                       // The cast relies on the maker above, which creates a ReportKeptInView for
                       // each of these keys. The child is put in before the row turns active, so
                       // the scroll measures the new content.
                       auto& k = static_cast<ReportKeptInView&>(kept);
                       k.setChild(build());
                       k.setActive(current);
                     }});
  }
  railRows_->update(items);
}

// Goes through top bar, rail, step width, footer and panel, making again only what differs unless
// forced. A change of theme or of roominess forces everything, since the strings for the top bar
// and footer hold neither.
void ReportWideShell::rebuild(bool force) {
  if (!get_parent()) return;
  auto& w = args_.wizard;
  // The top bar tells who files and whether it is sending; it is made again only when that changes.
  const auto org = w.relayOrg();
  // The separators keep neighbouring parts from running together and passing for another
  // combination.
  std::string top = hvReportSubtitle(w) + "|" + std::to_string(w.submitting()) + "|" + (org ? org->name : "");
  if (force || top != topShown_) {
    topShown_ = std::move(top);
    hvReplaceContent(*topSlot_, reportWideTopBar(w, args_.cancel));
  }
  updateRail(force);
  // The where step's map takes the whole area; every other step stands at the top left, at most 820 wide.
  centre_->setMaxChildWidth(args_.wizard.step() == HvReportStep::where ? std::nullopt : std::optional<double>(820), false);
  std::string footer = std::to_string(w.stepIndex()) + std::to_string(w.submitting()) + std::to_string(ready(w)) +
                       std::to_string(w.showsBlockers()) + std::to_string(w.isComplete()) + w.primaryLabel() + "|" +
                       hvReportWideHint(w);
  // The string is moved into footerShown_ only when the footer is really made, so it keeps
  // describing the one on screen.
  if (force || footer != footerShown_) {
    footerShown_ = std::move(footer);
    hvReplaceContent(*footerSlot_, reportWideFooter(w, [this] { primary(); }, [this] { back(); }, args_.cancel, roomy_));
  }
  // On the send step the panel is the checklist and the filer card, which a key in the notes
  // seldom changes; elsewhere it reads much of the report and is made every time.
  std::string panel;
  // Only the send step fills this string. On the other steps it stays empty, which the test below
  // reads as "always make it again".
  if (w.step() == HvReportStep::send) {
    panel = std::to_string(roomy_);
    for (const auto& c : hvReportChecklist(w))
      panel += "|" + c.key + std::to_string(c.done) + c.title + "/" + c.detail + (c.fix ? shellStepSlug(*c.fix) : "-");
    const auto card = hvFilerCard(w);
    panel += "|" + card.caption + "/" + card.line + "/" + card.note;
  }
  // Leaving the send step stores an empty string, so coming back finds a difference and the
  // checklist is made even if no check has changed.
  if (force || panel.empty() || panel != panelShown_) {
    panelShown_ = std::move(panel);
    // The panel's slot is a column: the panel takes all of its height.
    hvReplaceContent(*panelSlot_, reportSummaryPanel(w, furthest_, roomy_));
  }
}

// The refreshed look has one class for both widths, the classic look one for each. The arguments
// are copied into the shell, but the wizard inside them is a reference and has to outlive it. The
// widget is managed, so the container it is added to takes it over.
Gtk::Widget* makeReportShell(bool classic, bool wide, const ReportShellArgs& args) {
  if (!classic) return Gtk::make_managed<RefreshReportShell>(args, wide);
  if (wide) return Gtk::make_managed<ReportWideShell>(args);
  return Gtk::make_managed<ReportPhoneShell>(args);
}

}  // namespace hv
