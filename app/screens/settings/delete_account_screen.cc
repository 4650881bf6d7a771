/*
 * Draws the page on which someone signs in again, types DELETE and has their account deleted
 * through the deleter it is given. confirm() and remove() run as detached coroutines that set the
 * screen's flags and then call changed(), which redraws the page from those flags. Typing takes a
 * shorter path, through edits_, that redraws just the delete button. Signing in must succeed
 * before the field opens, and both steps must hold before the button gets a tap. A flag shared
 * with the coroutines tells them, when they resume, whether the screen still exists.
 */
#include "app/screens/settings/delete_account_screen.h"

#include "app/data/endpoints/website.h"
#include "app/data/spotter/spotter_session.h"
#include "app/models/icon_glyphs.h"
#include "app/widgets/shell_context.h"
#include "app/refresh/settings_page.h"
#include "app/theme/hv_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/settings/settings_controls.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

// Fixed wording: nothing here derives it from the deleter, so a change in what deletion removes or
// keeps needs these passages edited by hand.
const char* kDeleted =
    "Your account and sign-in, saved places, alert settings and history, phone number and contacts, and the devices "
    "registered for alerts. Your spotter profile, photo, positions and teams, training and exam records, and any "
    "certificate files uploaded in the past. Spotter reports that never reached the public map.";
const char* kKept =
    "Spotter reports already on the public map, shown as \"Former spotter\", with only the public copy of any photo. "
    "The record of your consent to text messages, which the law requires. Anything else the law requires us to keep.";
const char* kOnDevice =
    "It signs out and forgets the account's places, unsent reports and alert registration. Its own settings, like "
    "alert types and units, stay until you remove the app.";

// Strips blanks from both ends and keeps inner ones. For " DELETE " b is 1 and e is 6, so six
// characters from index 1 give "DELETE".
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  // An empty or all-blank string ends here; substr would throw if it were given npos as its start.
  if (b == std::string::npos) return "";
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// The two looks' text, so the page is written once.
struct Ink {
  bool classic;
  RefreshPalette p;
  tk::TextStyle body() const { return classic ? HvText::body() : refreshSans(15, 400, 1.45, p.onSurface); }
  tk::TextStyle muted() const { return classic ? HvText::note() : refreshSans(14, 400, 1.4, p.onSurfaceMuted); }
  tk::TextStyle strong() const { return classic ? HvText::rowTitle() : refreshSans(15, 600, 1.4, p.onSurface); }
  Color deleteText() const { return classic ? HvColors::text() : p.onSurface; }
};

// Filling the width gives the wrapped text the whole line to break in. The widget is managed, so
// the container that takes it owns it.
tk::Text* deleteText(const std::string& s, const tk::TextStyle& style, const std::string& key = "") {
  auto* t = Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true});
  t->set_halign(Gtk::ALIGN_FILL);
  if (!key.empty()) tk::setKey(*t, key);
  return t;
}

// The classic look builds its own heading and marks it as one for accessibility; the other look
// uses the label shared by the settings pages.
Gtk::Widget* label(const Ink& ink, const std::string& s) {
  if (!ink.classic) return settingsSectionLabel(ink.p, s, 22);
  auto* t = Gtk::make_managed<tk::Text>(s, HvText::sectionLabel());
  t->set_halign(Gtk::ALIGN_START);
  t->set_margin_top(18);
  tk::setSemantics(*t, {.label = s, .role = tk::Role::heading});
  return t;
}

// A full-width button of the classic look.
tk::Surface* classicButton(const std::string& s, bool filled, std::function<void()> onTap, const std::string& key,
                           std::optional<Color> fill = {}) {
  HvButtonStyles styles(HvColors::palette());
  const HvButtonStyle st = filled ? styles.filled() : styles.outlined();
  // An empty onTap is what makes the button disabled: colours, border, tap and semantics all
  // follow from this one value.
  const bool on = bool(onTap);
  // A given fill brings white text, but only while the button is enabled. Disabled, it falls back
  // to the style's own disabled colours, so the red delete button does not stay red.
  const Color fg = fill ? (on ? Color(0xFFFFFFFF) : st.disabledForeground) : (on ? st.foreground : st.disabledForeground);
  auto* t = Gtk::make_managed<tk::Text>(s, st.label.withColor(fg));
  t->set_halign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<tk::Surface>(t);
  b->setLook({.fill = fill ? (on ? *fill : st.disabledBackground) : (on ? st.background : st.disabledBackground),
              .border = on ? st.side : st.disabledSide,
              .borderWidth = st.side.alpha() > 0 ? 1.0 : 0.0,
              .corners = tk::Corners::all(st.radius),
              .hoverTint = fg.withOpacity(0.08)});
  b->setPadding(tk::Insets::symmetric(st.padH, st.padV));
  b->setMinSize(int(st.minWidth), int(st.minHeight));
  if (on) b->setOnTap(std::move(onTap));
  tk::setSemantics(*b, {.key = key, .label = s, .role = tk::Role::button, .enabled = on});
  return b;
}

}  // namespace

DeleteAccountScreen::DeleteAccountScreen(std::shared_ptr<HvAccountDeleter> deleter)
    : Glib::ObjectBase("HvDeleteAccountScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), deleter_(std::move(deleter)) {
  typed_.set_input_purpose(Gtk::INPUT_PURPOSE_ALPHA);
  // These only advise an input method. Lower-case letters can still arrive, and canDelete() does
  // not accept them.
  gtk_entry_set_input_hints(typed_.gobj(), GtkInputHints(GTK_INPUT_HINT_UPPERCASE_CHARS | GTK_INPUT_HINT_NO_SPELLCHECK |
                                                         GTK_INPUT_HINT_NO_EMOJI));
  typed_.set_placeholder_text("DELETE");
  tk::setSemantics(typed_, {.key = "delete-account-typed", .label = "Type DELETE to confirm"});
  // Notifies edits_ and not state_, so a keystroke redraws the delete button and leaves the rest
  // of the page, the field included, where it is.
  typed_.signal_changed().connect([this] { edits_.notify(); });
  auto* page = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& r) { return build(r); });
  page->watch(state_);
  pack_start(*page, true, true);
}

// Coroutines may outlive the screen. They hold their own reference to this flag, so clearing it
// first makes them stop before they touch the destroyed object.
DeleteAccountScreen::~DeleteAccountScreen() {
  *alive_ = false;
  holdBack(false);
  // typedBox_ is a member and not managed, so it leaves the page's widget tree before it is
  // destroyed along with the screen.
  if (auto* parent = typedBox_.get_parent()) static_cast<Gtk::Container*>(parent)->remove(typedBox_);
}

// The word must match in capitals, though blanks around it are forgiven: " DELETE " passes,
// "delete" does not. The flags rule out a second deletion while one runs or after one has
// succeeded.
bool DeleteAccountScreen::canDelete() const {
  return confirmed_ && trimmed(typed_.get_text()) == "DELETE" && !deleting_ && !confirming_ && !deleted_;
}

// Must follow a change to any flag or message that build() reads, or the page keeps showing the
// old state.
void DeleteAccountScreen::changed() { state_.notify(); }

// Can be called repeatedly: a second hold adds nothing while backHold_ is set, and a release
// without a hold does nothing. Each way out of a deletion has to release it, or the back gesture
// stays dead.
void DeleteAccountScreen::holdBack(bool hold) {
  if (!hold) {
    if (backHold_) {
      if (auto* registry = ShellBack::maybeOf(*this)) registry->remove(backHold_);
      backHold_.reset();
    }
    return;
  }
  // While deleting, a back gesture lands here and does nothing.
  if (auto* registry = ShellBack::maybeOf(*this); registry && !backHold_) backHold_ = registry->add([] {}, 1000);
}

Gtk::Widget* DeleteAccountScreen::deleteButton(bool classic) {
  const std::string caption = deleting_ ? "Deleting\u2026" : "Delete my account";
  std::function<void()> tap;
  // Decided at drawing time. With "DELET" typed tap stays empty and the button is disabled; the
  // final E fires edits_ and the button is drawn again with its tap. Once remove() sets deleting_,
  // the redraw takes the tap away.
  if (canDelete()) tap = [this] { remove(); };
  if (classic) return classicButton(caption, true, tap, "delete-account-submit", kDestructiveRed);
  const auto& p = RefreshTheme::of(*this);
  auto* t = Gtk::make_managed<tk::Text>(caption, refreshSans(16, 600, 1.2, tap ? Color(0xFFFFFFFF) : p.onSurfaceMuted));
  t->set_halign(Gtk::ALIGN_CENTER);
  auto* b = Gtk::make_managed<tk::Surface>(t);
  b->setLook({.fill = tap ? kDestructiveRed : p.primaryContainer, .corners = tk::Corners::stadium(),
              .hoverTint = Color(0xFFFFFFFF).withOpacity(0.08)});
  b->setPadding(tk::Insets::symmetric(24, 16));
  if (tap) b->setOnTap(tap);
  tk::setSemantics(*b, {.key = "delete-account-submit", .label = caption, .role = tk::Role::button, .enabled = bool(tap)});
  return b;
}

Gtk::Widget* DeleteAccountScreen::build(tk::Rebuild& context) {
  const Ink ink{RefreshTheme::classicOf(context), RefreshTheme::of(context)};
  // May be empty, so the texts below fall back to "this account" and to a bare "Confirmed."
  const auto email = deleter_->email();

  // Builds the page's content for both looks. The classic branch calls it directly and the other
  // hands it to settingsPage, so ink and email are captured by value; the palette argument is
  // ignored in favour of ink.p.
  auto sections = [this, ink, email](const RefreshPalette&) {
    std::vector<Gtk::Widget*> out;
    if (ink.classic) {
      out.push_back(deleteText("This deletes your Halvane account for good. It cannot be undone.", ink.strong()));
    } else {
      out.push_back(settingsBanner(ink.p, glyph::warning, "This cannot be undone", "This deletes your Halvane account for good.",
                                   kDestructiveRed));
    }
    out.push_back(label(ink, "Deleted"));
    out.push_back(deleteText(kDeleted, ink.body()));
    out.push_back(label(ink, "Kept, without your name or account"));
    out.push_back(deleteText(kKept, ink.body()));
    out.push_back(label(ink, "On this device"));
    out.push_back(deleteText(kOnDevice, ink.body()));
    auto openPolicy = [] { hvOpenInBrowser(hvPrivacyPolicy()); };
    if (ink.classic) {
      auto st = HvText::control().withColor(HvColors::accent300());
      auto* under = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::Text>("Read the privacy policy", st));
      // Draws the underline by hand, one unit thick and one above the bottom edge: with a height
      // of 20 it covers 18 to 19.
      under->setPaintOver([](cairo_t* cr, double w, double h) {
        cairo_rectangle(cr, 0, h - 2, w, 1);
        tk::setColor(cr, HvColors::accent300());
        cairo_fill(cr);
      });
      under->setOnTap(openPolicy);
      under->set_halign(Gtk::ALIGN_START);
      under->set_margin_top(12);
      tk::setSemantics(*under, {.key = "delete-account-privacy", .label = "Read the privacy policy", .role = tk::Role::button});
      out.push_back(under);
    } else {
      auto* b = refreshButton(ink.p, {.label = "Read the privacy policy", .onPressed = openPolicy,
                                      .variant = RefreshButtonVariant::text, .key = "delete-account-privacy"});
      b->set_halign(Gtk::ALIGN_START);
      out.push_back(b);
    }

    out.push_back(label(ink, ink.classic ? "1. Confirm it is you" : "Step 1: Confirm it is you"));
    if (confirmed_) {
      auto* r = tk::row(8);
      r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::checkCircle, 18, ink.classic ? HvColors::palette().ok : ink.p.primary), false,
                    false);
      r->pack_start(*deleteText(email ? "Confirmed as " + *email + "." : std::string("Confirmed."), ink.body()), true, true);
      out.push_back(r);
    } else {
      out.push_back(deleteText(confirming_ ? std::string("Finish in the browser, then come back.")
                                     : "Sign in again with your password, as " + email.value_or("this account") + ".",
                         ink.body()));
      const std::string caption = confirming_ ? "Waiting for the browser\u2026" : "Sign in again";
      std::function<void()> tap;
      // Left empty while a sign-in or deletion is running, so confirm() cannot be started a second
      // time from here.
      if (!confirming_ && !deleting_ && !deleted_) tap = [this] { confirm(); };
      if (ink.classic) {
        out.push_back(classicButton(caption, false, tap, "delete-account-confirm"));
      } else {
        out.push_back(refreshButton(ink.p, {.label = caption, .onPressed = tap, .variant = RefreshButtonVariant::outline,
                                            .expand = true, .key = "delete-account-confirm"}));
      }
    }

    out.push_back(label(ink, ink.classic ? "2. Type DELETE" : "Step 2: Type DELETE"));
    // The field lives as long as the page, so what was typed and the caret survive redraws.
    if (auto* parent = typedBox_.get_parent()) static_cast<Gtk::Container*>(parent)->remove(typedBox_);
    // Empties the box so it can be refilled in order. The hint texts are managed and go away with
    // their removal, while typed_ is a member and keeps its text.
    for (auto* child : typedBox_.get_children()) typedBox_.remove(*child);
    typedBox_.pack_start(*deleteText("Type DELETE to confirm", ink.muted()), false, false);
    typedBox_.pack_start(typed_, false, false);
    if (!confirmed_) typedBox_.pack_start(*deleteText("Sign in again first.", ink.muted()), false, false);
    // Locked until the sign-in succeeds, then again during and after deletion, so the word cannot
    // change under a running request.
    typed_.set_sensitive(confirmed_ && !deleting_ && !deleted_);
    // Newly made GTK widgets start hidden, so the hints just packed need showing on each redraw.
    typedBox_.show_all();
    out.push_back(&typedBox_);

    if (left_) {
      // The account is gone, not all of it from here: said where the form was answered.
      auto* r = tk::row(8);
      const Color tone = ink.classic ? HvColors::palette().warningInk : kDestructiveRed;
      if (!ink.classic) r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::warningCircle, 18, tone), false, false);
      // remove() sets passing_ before left_, and left_ is set nowhere earlier, which is what makes
      // *passing_ valid here.
      r->pack_start(*deleteText(*passing_ + " " + *left_, ink.body(), "delete-account-left"), true, true);
      r->set_margin_top(10);
      out.push_back(r);
    }
    if (error_) {
      auto* r = tk::row(8);
      const Color red = ink.classic ? HvColors::palette().warningInk : kDestructiveRed;
      if (!ink.classic) r->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::warningCircle, 18, red), false, false);
      r->pack_start(*deleteText(*error_, ink.body().withColor(red), "delete-account-error"), true, true);
      r->set_margin_top(10);
      out.push_back(r);
    }

    // The button follows every edit of the field without redrawing the page.
    auto* submit = Gtk::make_managed<tk::Rebuild>([this, classic = ink.classic](tk::Rebuild&) { return deleteButton(classic); });
    // Changes of state_ reach the button too, because a page redraw builds a new submit.
    submit->watch(edits_);
    submit->set_margin_top(18);
    out.push_back(submit);
    return out;
  };

  Gtk::Widget* body = nullptr;
  if (ink.classic) {
    auto* col = tk::column(8);
    for (auto* w : sections(ink.p)) col->pack_start(*w, false, false);
    col->set_margin_start(20);
    col->set_margin_end(20);
    col->set_margin_top(12);
    col->set_margin_bottom(24);
    auto* back = hvTapTarget(
        [this] {
          // Checked when tapped; the other look settles the same question when its header is
          // drawn.
          if (deleting_) return;
          if (auto* nav = tk::Navigator::of(*this)) nav->pop(false);
        },
        Gtk::make_managed<tk::IconGlyph>(glyph::caretLeft, 22, HvColors::text()), 48);
    body = hvSettingsPage(back, Gtk::make_managed<tk::Text>("Delete account", HvText::panelTitle()), col);
  } else {
    body = settingsPage({.title = "Delete account",
                         .eyebrow = "Account",
                         .leading =
                             [this](const RefreshPalette& p) -> Gtk::Widget* {
                               std::function<void()> back;
                               if (!deleting_) back = [this] {
                                 if (auto* nav = tk::Navigator::of(*this)) nav->pop(false);
                               };
                               // back is empty during a deletion. A do-nothing callback stands in
                               // for it and the tap is then removed, so the arrow stays visible
                               // but does not respond.
                               auto* b = refreshBackButton(p, back ? back : Callback([] {}));
                               if (deleting_) b->setOnTap(nullptr);
                               return b;
                             },
                         .sections = sections});
  }
  return body;
}

void DeleteAccountScreen::confirm() {
  confirming_ = true;
  error_.reset();
  changed();
  // self and alive are parameters, not captures: the lambda is a temporary that is gone after this
  // statement, while parameters are copied into the coroutine's frame and survive its suspension.
  [](DeleteAccountScreen* self, std::shared_ptr<bool> alive) -> tk::Task<void> {
    auto signing = self->deleter_->reauthenticate();
    auto out = co_await signing;
    // Has to come before any use of self, since the screen may have been closed while the browser
    // was open.
    if (!*alive) co_return;
    if (out) {
      self->confirmed_ = true;
    } else {
      // Prefers the error's sentence and falls back to its message when the sentence is empty, so
      // a failure with either one shows some text.
      self->error_ = out.error().sentence.empty() ? out.error().message : out.error().sentence;
    }
    self->confirming_ = false;
    self->changed();
    // The field is insensitive until a redraw sees confirmed_, and an insensitive widget cannot
    // take focus, so this comes after changed().
    if (self->confirmed_) self->typed_.grab_focus();
  }(this, alive_).detach("delete account: confirm");
}

// Reached from the delete button, which offers it only when canDelete() holds; it does not check
// again itself.
void DeleteAccountScreen::remove() {
  deleting_ = true;
  error_.reset();
  holdBack(true);
  changed();
  [](DeleteAccountScreen* self, std::shared_ptr<bool> alive) -> tk::Task<void> {
    auto deleting = self->deleter_->remove();
    // Starts out as failed, so an exception from the deleter ends in the same error path as a
    // reported failure.
    HvAccountDeletion out{.kind = HvAccountDeletionKind::failed};
    try {
      out = co_await deleting;
    } catch (const std::exception& e) {
      tk::log::debug("Account deletion failed: {}", e.what());
    }
    if (!*alive) co_return;
    const auto kind = out.kind;
    // A pending deletion counts as done for the person: only the wording differs, and neither kind
    // offers another try.
    if (kind == HvAccountDeletionKind::deleted || kind == HvAccountDeletionKind::pending) {
      self->passing_ = kind == HvAccountDeletionKind::deleted
                           ? "Your account has been deleted."
                           : "Your account has been deleted. The last of it is being cleared from our servers.";
      if (out.leftHere) {
        // Not "all gone": the page stays and says what this computer still holds.
        self->deleting_ = false;
        // With deleting_ off and deleted_ on, the back button works again while the field and the
        // delete button stay disabled.
        self->deleted_ = true;
        self->left_ = *out.leftHere;
        self->holdBack(false);
        // Called after left_ is set, because its listener ignores news while left_ is empty.
        self->followTheClearing();
        self->changed();
        co_return;
      }
      // The overlay is found through this page, so the message goes up before the page is popped.
      // Without an overlay the page still closes.
      if (auto* overlay = tk::OverlayHost::of(*self)) {
        overlay->showSnackBar(hvSnackBar(HvThemeScope::of(*self), *self->passing_));
      }
      self->holdBack(false);
      // Popping may destroy the screen, so nothing touches self afterwards. deleting_ is left on,
      // which keeps the button disabled until the page is gone.
      if (auto* nav = tk::Navigator::of(*self)) nav->pop(true);
      co_return;
    }
    // confirmed_ and the typed word are kept, so after a failure the button is enabled again and
    // the person can retry without another sign-in.
    self->deleting_ = false;
    self->holdBack(false);
    self->error_ = out.sentence();
    self->changed();
  }(this, alive_).detach("delete account");
}

// Keeps the notice about leftover spotter reports current while the page stays open. Without a
// spotter scope or session there is nothing to listen to, and the first notice stays.
void DeleteAccountScreen::followTheClearing() {
  auto* scope = HvSpotterScope::maybeOf(*this);
  if (!scope || !scope->session) return;
  HvSpotterSession* session = scope->session;
  clearing_ = session->listen([this, session] {
    // Session news can come for other reasons, so the notice changes only once the queue reports
    // nothing left after the forget.
    if (!left_ || session->queue().leftAfterForget()) return;
    left_ = "Its unsent spotter reports are now removed from this computer too.";
    // The subscription has done its work once the text has changed, so it is dropped; passing_
    // still stands in front of the new sentence.
    clearing_.reset();
    changed();
  });
}

}  // namespace hv
