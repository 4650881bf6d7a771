/*
 * Shows the head of the arrival queue as a modal dialog and keeps the two in step. Queue notices
 * go through scheduleSync() to sync(), which compares the head's key with the shown one and then
 * keeps, replaces or removes the dialog. Dismissing runs the other way: the overlay's close
 * callback forgets the dialog and dismisses the arrival, and the queue's next notice brings the
 * following one. The dialog listens to the same queue for its ended note and waiting count.
 * Keyboard focus is taken at the first dialog of a run and given back once the queue has no head.
 */
#include "app/widgets/alerts/alert_arrival_host.h"

#include <glib.h>

#include <algorithm>

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "app/data/settings/settings.h"
#include "app/models/icon_glyphs.h"
#include "app/models/local_time.h"
#include "app/theme/palette.h"
#include "app/theme/text.h"
#include "toolkit/kit/fitted_scroll.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/runtime/task.h"

namespace hv {
namespace {

// Cuts white space at both ends and keeps it inside: "  a b " has its first other character at 2
// and its last at 4, so 3 characters, "a b", remain. Text of white space alone gives an empty
// string, which leaves the headline out of the dialog.
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

// The separator is added only before a second part, so a label alone or an end alone stands
// without it, and neither gives an empty string.
std::string whereAndUntil(const std::optional<std::string>& placeLabel, std::optional<tk::TimePoint> end) {
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += " \u00b7 ";
    out += part;
  };
  if (placeLabel && !placeLabel->empty()) add(*placeLabel);
  if (end) add("until " + hvClock(HvTimeZone::local().timeOfDay(*end)));
  return out;
}

std::string arrivalLine(const AlertArrival& arrival) { return whereAndUntil(arrival.placeLabel, arrival.alert.end()); }

// Zero and negative counts give an empty string, which refresh() takes as the sign to hide the
// line.
std::string waitingLine(int waiting) {
  if (waiting <= 0) return {};
  if (waiting == 1) return "One more alert after this.";
  return std::to_string(waiting) + " more alerts after this.";
}

namespace {

// Wrapping is forced whatever the options say. The spoken label is the full text, so a headline
// cut off after its last allowed line is still read out whole.
tk::Text* dialogText(const std::string& text, const tk::TextStyle& style, const char* key, tk::TextOptions o = {}) {
  o.wrap = true;
  auto* t = Gtk::make_managed<tk::Text>(text, style, o);
  t->set_halign(Gtk::ALIGN_FILL);
  tk::setSemantics(*t, {.key = key, .label = text});
  return t;
}

// The fill is passed apart from the style, so a button can take the alert's colour while its
// padding, corners and label stay those of the style.
tk::Surface* dialogButton(const std::string& label, const char* key, const HvButtonStyle& style, tk::Color fill,
                          std::function<void()> onTap) {
  auto* text = Gtk::make_managed<tk::Text>(label, style.label);
  text->set_halign(Gtk::ALIGN_CENTER);
  text->set_valign(Gtk::ALIGN_CENTER);
  auto* button = Gtk::make_managed<tk::Surface>(text);
  button->setLook({.fill = fill, .corners = tk::Corners::all(style.radius),
                   .hoverTint = style.foreground.withOpacity(0.08)});
  button->setPadding(tk::Insets::symmetric(style.padH, style.padV));
  button->setMinSize(int(style.minWidth), int(style.minHeight));
  button->setOnTap(std::move(onTap));
  tk::setSemantics(*button, {.key = key, .label = label, .role = tk::Role::button});
  return button;
}

// The panel keeps to 420 wide, a comfortable line length for the alert's text, where the window
// allows, and is narrower inside its inset where it does not (a 400-px window): its natural width
// is fixed, its minimum is its content's.
class ArrivalPanel : public tk::Surface {
 public:
  static constexpr int kWidth = 420;
  explicit ArrivalPanel(Gtk::Widget* child) : tk::Surface(child) {}

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    tk::Surface::get_preferred_width_vfunc(min, nat);
    // The minimum may not exceed the natural width. Content that needs 500 is reported as 420 and
    // 420, content that needs 300 as 300 and 420.
    min = std::min(min, kWidth);
    nat = kWidth;
  }
};

}  // namespace

// The arrival is the dialog's own copy, but the queue is held by reference and has to outlive the
// dialog.
AlertArrivalDialog::AlertArrivalDialog(AlertArrival arrival, ArrivalQueue& arrivals, std::function<void()> dismiss,
                                       std::function<void()> view)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), arrival_(std::move(arrival)), arrivals_(arrivals) {
  const tk::Color c(HvSignificance::of(arrival_.alert.severity, arrival_.alert.significance));
  const auto note = HvText::note().withSize(14);
  auto* upper = tk::column(8);
  auto* row = tk::row(10);
  auto* glyph = Gtk::make_managed<tk::IconGlyph>(arrival_.alert.isWarning() ? glyph::warningOctagon : glyph::warning, 18, c);
  glyph->set_valign(Gtk::ALIGN_START);
  row->pack_start(*glyph, false, false);
  auto* title = dialogText(arrival_.alert.event, HvText::panelTitle().withSize(16), "alert-arrival-title");
  // dialogText() has set the key and label already; this sets them again to add the heading role.
  tk::setSemantics(*title, {.key = "alert-arrival-title", .label = arrival_.alert.event, .role = tk::Role::heading});
  row->pack_start(*title, true, true);
  upper->pack_start(*row, false, false);
  upper->pack_start(*dialogText(arrivalLine(arrival_), note.withColor(HvColors::neutral500()), "alert-arrival-line"),
                    false, false);
  // A missing headline and one of white space alone are treated alike: no row is added, so no gap
  // is left.
  if (const std::string headline = trimmed(arrival_.alert.headline.value_or("")); !headline.empty()) {
    upper->pack_start(*dialogText(headline, note.withLineHeight(1.45), "alert-arrival-headline",
                                  {.maxLines = 6, .ellipsize = true}),
                      false, false);
  }
  // Shown or hidden by their content, whatever show_all does to the dialog.
  ended_ = dialogText("", note, "alert-arrival-ended");
  waiting_ = dialogText("", note, "alert-arrival-waiting");
  for (auto* t : {ended_, waiting_}) {
    t->set_no_show_all(true);
    upper->pack_start(*t, false, false);
  }
  // The upper part scrolls when the window is too short for the whole panel; the buttons stay.
  auto* scroll = Gtk::make_managed<tk::FittedScroll>(*upper);
  tk::setKey(*scroll, "alert-arrival-scroll");
  // Only the scroll expands. The divider and the buttons are packed without it, so a change of
  // height is taken up by the text.
  pack_start(*scroll, true, true);

  auto* divider = Gtk::make_managed<tk::Surface>(nullptr);
  divider->setLook({.fill = HvColors::border()}, false);
  divider->setMinSize(-1, 1);
  divider->set_margin_top(14);
  divider->set_margin_bottom(10);
  pack_start(*divider, false, false);
  auto* buttons = tk::row(6);
  buttons->set_halign(Gtk::ALIGN_END);
  const HvButtonStyles styles(HvColors::palette());
  // The significance colour only fills the button; its label keeps the filled foreground, as an
  // ink can be the very colour of its fill.
  buttons_ = {dialogButton("Dismiss", "alert-arrival-dismiss", styles.text(), tk::kTransparent, std::move(dismiss)),
              dialogButton("View alert", "alert-arrival-view", styles.filled(), c, std::move(view))};
  // buttons_ gives both the order on screen and the order in which moveFocus() steps.
  for (auto* b : buttons_) buttons->pack_start(*b, false, false);
  pack_start(*buttons, false, false);
  sub_ = arrivals_.listen([this] { refresh(); });
  // Fills both notes at once, without waiting for the queue's next notice.
  refresh();
}

void AlertArrivalDialog::refresh() {
  const bool ended = arrivals_.hasEnded(arrival_);
  const std::string endedText = ended ? "No longer in effect." : "";
  // Only the words change; the style is handed back as it was. The spoken label is set along with
  // them, or a reader would keep the old text.
  ended_->set(endedText, ended_->style());
  tk::setSemantics(*ended_, {.key = "alert-arrival-ended", .label = endedText});
  ended_->set_visible(ended);
  const std::string waiting = waitingLine(arrivals_.waiting());
  waiting_->set(waiting, waiting_->style());
  tk::setSemantics(*waiting_, {.key = "alert-arrival-waiting", .label = waiting});
  waiting_->set_visible(!waiting.empty());
}

void AlertArrivalDialog::moveFocus(bool backward) {
  const auto n = int(buttons_.size());
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (buttons_[i]->has_focus()) at = i;
  }
  // Going back adds n - 1 rather than subtracting 1, which keeps the remainder from going
  // negative. With two buttons, back from 0 gives (0 + 1) % 2 = 1 and forward from 1 gives 0. With
  // none focused, Tab starts at the first and Shift+Tab at the last.
  const int next = at < 0 ? (backward ? n - 1 : 0) : (at + (backward ? n - 1 : 1)) % n;
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->set_focus_visible(true);
  buttons_[next]->grab_focus();
}

AlertArrivalHost::AlertArrivalHost(tk::OverlayHost& overlay, ArrivalQueue& arrivals, OpenAction open)
    : overlay_(overlay), arrivals_(&arrivals), open_(std::move(open)) {
  g_weak_ref_init(&focusBefore_, nullptr);
  sub_ = arrivals_->listen([this] { scheduleSync(); });
  // The queue may already have a head, for which no further notice would come.
  scheduleSync();
}

AlertArrivalHost::~AlertArrivalHost() {
  *alive_ = false;
  // Closures held by the dialog and the overlay can outlive the host. They share the flag cleared
  // above and test it before they touch any member.
  sub_.reset();
  backConn_.disconnect();
  g_weak_ref_clear(&focusBefore_);
}

void AlertArrivalHost::setArrivals(ArrivalQueue& arrivals) {
  if (&arrivals == arrivals_) return;
  arrivals_ = &arrivals;
  // Replaces the subscription to the former queue, so its notices no longer reach this host.
  sub_ = arrivals_->listen([this] { scheduleSync(); });
  scheduleSync();
}

void AlertArrivalHost::scheduleSync() {
  // Several notices before the posted turn lead to one sync(), which reads the queue as it is by
  // then.
  if (pending_) return;
  pending_ = true;
  tk::post([this, alive = std::weak_ptr<bool>(alive_)] {
    // The lock fails when the host and every closure sharing the flag are gone; the value is false
    // when the host is gone but an open dialog's closures still hold it.
    if (auto a = alive.lock(); !a || !*a) return;
    // Cleared before the build check, since scheduleSync() would otherwise return without posting
    // another turn.
    pending_ = false;
    // A view being built finishes first: the whole step waits for it.
    if (tk::buildDepth() > 0) return scheduleSync();
    sync();
  });
}

void AlertArrivalHost::takeBackAction() {
  // Called for each dialog shown, so the handler of the one before goes first and an event is
  // handled once.
  backConn_.disconnect();
  auto* window = dynamic_cast<Gtk::Window*>(overlay_.get_toplevel());
  if (!window) return;
  // Keys go to nothing behind the dialog; the first Tab reaches its first button. What had them
  // before the first of a run of dialogs gets them back after the last.
  if (!holdsFocus_) {
    holdsFocus_ = true;
    // Stored only for the first dialog of a run; a later one would record the focus as the dialogs
    // left it.
    g_weak_ref_set(&focusBefore_, window->get_focus() ? window->get_focus()->gobj() : nullptr);
  }
  window->unset_focus();
  window->add_events(Gdk::KEY_PRESS_MASK | Gdk::BUTTON_PRESS_MASK);
  // "event" comes before the key and button signals the shell's back host listens to.
  backConn_ = window->signal_event().connect(
      [this](GdkEvent* e) {
        // With something else open above the dialog, the keys belong to that and pass through
        // untouched.
        if (!dialog_ || overlay_.topmostId() != dialogId_) return false;
        if (e->type == GDK_KEY_PRESS &&
            (e->key.keyval == GDK_KEY_Tab || e->key.keyval == GDK_KEY_KP_Tab || e->key.keyval == GDK_KEY_ISO_Left_Tab)) {
          // Shift+Tab may arrive as a key of its own or as Tab with the Shift bit set, so both
          // count as backward.
          dialog_->moveFocus(e->key.keyval == GDK_KEY_ISO_Left_Tab || (e->key.state & GDK_SHIFT_MASK));
          return true;
        }
        if (!isBackEvent(e)) return false;
        overlay_.close(dialogId_);  // as the scrim would: dismissed
        return true;
      },
      false);
}

void AlertArrivalHost::giveFocusBack() {
  if (!holdsFocus_) return;
  holdsFocus_ = false;
  // The weak reference yields a strong one, or null if the widget has been destroyed; the strong
  // one is released at the end.
  auto* had = static_cast<GtkWidget*>(g_weak_ref_get(&focusBefore_));
  g_weak_ref_set(&focusBefore_, nullptr);
  if (!had) return;
  auto* window = dynamic_cast<Gtk::Window*>(overlay_.get_toplevel());
  // Focus returns only to a widget that is still in this window, mapped and sensitive, and only if
  // nothing else has taken the keyboard meanwhile.
  if (window && gtk_widget_get_toplevel(had) == GTK_WIDGET(window->gobj()) && gtk_widget_get_mapped(had) &&
      gtk_widget_is_sensitive(had) && !window->get_focus()) {
    // An entry's own grab would select its whole text, and the next key would replace it.
    if (GTK_IS_ENTRY(had))
      gtk_entry_grab_focus_without_selecting(GTK_ENTRY(had));
    else
      gtk_widget_grab_focus(had);
  }
  g_object_unref(had);
}

// Clears the host's record without closing anything. The close callback compares its dialog with
// dialog_, so calling this before close() keeps that close from dismissing an arrival.
void AlertArrivalHost::forgetDialog() {
  backConn_.disconnect();
  dialog_ = nullptr;
  dialogId_ = 0;
  shownKey_.reset();
}

void AlertArrivalHost::sync() {
  const AlertArrival* head = arrivals_->current();
  const std::optional<std::string> key = head ? std::optional(arrivalKey(head->alert)) : std::nullopt;
  // The same arrival stays open when only the waiting count or its ended state changes; the dialog
  // updates those itself.
  if (dialog_ && key == shownKey_) return;
  if (dialog_) {
    // Replaced, not dismissed: the queue stays as it is.
    const int id = dialogId_;
    // The id has to be copied out first, as this call resets it to 0.
    forgetDialog();
    overlay_.close(id);
  }
  // Reached only when nothing follows. A replaced dialog keeps the focus record for the next one.
  if (!head) return giveFocusBack();

  // A copy, because dismissing changes the queue while the closures below still need the arrival.
  const AlertArrival arrival = *head;
  auto alive = alive_;
  auto* dialog = Gtk::make_managed<AlertArrivalDialog>(
      arrival, *arrivals_,
      [this, alive] {
        // Closing is enough here: the callback given to showDialog() forgets the dialog and
        // dismisses the arrival.
        if (*alive && dialog_) overlay_.close(dialogId_);
      },
      [this, alive, arrival] {
        if (!*alive || !dialog_) return;
        const int id = dialogId_;
        // Forgotten before closing, so the close callback does nothing and the single dismiss()
        // below is the only one. Otherwise the next waiting arrival could be dropped unseen.
        forgetDialog();
        overlay_.close(id);
        arrivals_->dismiss();
        if (open_) open_(arrival);
      });
  auto* panel = Gtk::make_managed<ArrivalPanel>(dialog);
  const tk::Color c(HvSignificance::of(arrival.alert.severity, arrival.alert.significance));
  panel->setLook({.fill = HvColors::menuFill(), .border = c.withOpacity(0.6), .borderWidth = 1,
                  .corners = tk::Corners::all(14), .shadows = HvShadow::lg()},
                 false);
  panel->setPadding({20, 18, 20, 12});
  panel->setClipChild(true);
  panel->set_margin_start(24);
  // With 24 on each side, a 400-px window leaves at most 352 for the panel, below its natural 420.
  panel->set_margin_end(24);
  panel->set_margin_top(24);
  panel->set_margin_bottom(24);
  tk::setSemantics(*panel, {.key = AlertArrivalDialog::kKey, .label = arrival.alert.event, .role = tk::Role::group});

  tk::ModalStyle style;
  style.scrim = HvColors::scrim();
  dialog_ = dialog;
  shownKey_ = key;
  // Scrim, Escape or Dismiss: the shown arrival is dismissed and the next notice shows the next.
  dialogId_ = overlay_.showDialog(panel, style, [this, alive, dialog](std::any) {
    // A late close of an earlier dialog must not dismiss the arrival shown now.
    if (!*alive || dialog_ != dialog) return;
    forgetDialog();
    arrivals_->dismiss();
  });
  // Comes after dialogId_ is set, since the event handler compares it with the topmost overlay.
  takeBackAction();
}

}  // namespace hv
