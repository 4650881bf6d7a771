/*
 * Runs the dialog that finds a place by name and adds it to the saved places, or asks for a
 * sign-in first. Both views are built once in the constructor; afterwards the event handlers only
 * change fields and call refresh(), which picks the view and fills it from those fields.
 * Searching, adding and signing in are asynchronous, so each task checks after its wait that the
 * dialog still exists before it touches it, and drops its result if the dialog was closed. Changes
 * in the places or the account also lead to refresh().
 */
#include "app/screens/alerts/add_location_dialog.h"

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>

#include <algorithm>
#include <set>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/settings/sign_in_screen.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

constexpr unsigned kSearchGlyph = glyph::search;
constexpr unsigned kAddPinGlyph = glyph::mapPinPlus;
constexpr unsigned kCheckGlyph = glyph::check;
constexpr unsigned kSignInGlyph = glyph::signIn;

tk::Text* dialogText(const std::string& text, const tk::TextStyle& style, int maxLines = 0) {
  // One line cut with an ellipsis, or wrapping (within at most `maxLines`).
  return Gtk::make_managed<tk::Text>(
      text, style,
      tk::TextOptions{.maxLines = maxLines, .ellipsize = maxLines > 0, .wrap = maxLines != 1, .shrink = maxLines == 1});
}

// The dialog's panel: its own width where the window has room and narrower where it has not, no
// taller than its cap (the results scroll within); its margins keep it off the window's edges.
class DialogPanel : public tk::Surface {
 public:
  // Width and cap are fixed for the panel's life; they only bend the sizes reported to GTK, and
  // the child is laid out as usual.
  DialogPanel(Gtk::Widget* child, int width, int maxHeight)
      : Glib::ObjectBase("HvAddLocationPanel"), tk::Surface(child), width_(width), maxHeight_(maxHeight) {}

 protected:
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    tk::Surface::get_preferred_width_vfunc(min, nat);
    // The minimum is lowered to the panel's width so that it cannot exceed the natural size, which
    // GTK requires. The natural width is the panel's own, whatever the content asks for.
    min = std::min(min, width_);
    nat = width_;
  }
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override {
    tk::Surface::get_preferred_height_for_width_vfunc(width, min, nat);
    // Both sizes are capped. With a cap of 600, content asking for 200 to 900 is reported as 200
    // to 600, and the list inside has to scroll the rest.
    min = std::min(min, maxHeight_);
    nat = std::min(nat, maxHeight_);
  }

 private:
  int width_, maxHeight_;
};

}  // namespace

// `auth` may be null, and then the account view is never chosen. The listeners are added only
// after both views exist, because they call refresh(), which uses the widgets of either view.
AddLocationDialog::AddLocationDialog(const RefreshPalette& p, bool classic, HvApi& api, SavedLocations& places,
                                     HvAuth* auth, tk::Clock& clock)
    : Glib::ObjectBase("HvAddLocationDialog"),
      Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      palette_(p),
      classic_(classic),
      api_(api),
      places_(places),
      auth_(auth),
      clock_(clock),
      field_(std::make_unique<Gtk::Entry>()) {
  tk::setKey(*this, "add-location-dialog");
  const Color ink = classic ? HvColors::text() : p.onSurface;
  const Color muted = classic ? HvColors::neutral500() : p.onSurfaceMuted;

  // The search view.
  searchView_ = tk::column(classic ? 10 : 12);
  // A view's title, and in the refreshed look its "Close" button.
  auto head = [&](const std::string& text) {
    auto* r = tk::row(8);
    auto* title = dialogText(text, classic ? HvText::panelTitle() : refreshSerif(26, 400, 1.2, ink));
    tk::setSemantics(*title, {.label = text, .role = tk::Role::heading});
    r->pack_start(*title, true, true);
    if (!classic) {
      r->pack_end(*refreshButton(p, {.label = "Close", .onPressed = [this] { close(); },
                                     .variant = RefreshButtonVariant::text, .key = "add-location-close"}),
                  false, false);
    }
    return r;
  };
  searchView_->pack_start(*head("Watch a place"), false, false);
  note_text_ = dialogText("", classic ? HvText::note() : refreshSans(14, 400, 1.4, muted));
  tk::setKey(*note_text_, "add-location-note");
  searchView_->pack_start(*note_text_, false, false);
  // The entry is owned by the dialog through `field_`, not managed by the column it is packed
  // into.
  field_->set_placeholder_text("City, county, state or ZIP");
  field_->set_icon_from_icon_name("edit-find-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  field_->set_size_request(-1, classic ? 38 : 48);
  field_->signal_changed().connect([this] { typed(); });
  tk::setKey(*field_, "add-location-field");
  searchView_->pack_start(*field_, false, false);
  below_ = tk::column(2);
  auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The list is as high as its results up to the limit below and scrolls beyond it, so a short
  // answer does not leave a tall empty box.
  sw->set_propagate_natural_height(true);
  sw->set_max_content_height(classic ? 300 : 380);
  sw->add(*below_);
  searchView_->pack_start(*sw, true, true);
  pack_start(*searchView_, true, true);

  // The account view.
  accountView_ = tk::column(12);
  accountView_->pack_start(*head("Sign in to watch a place"), false, false);
  accountView_->pack_start(*dialogText("Saved places are kept on your account, which is what lets Halvane send alerts for "
                                  "them when the app is closed.",
                                  classic ? HvText::body() : refreshSans(14, 400, 1.45, ink)),
                           false, false);
  accountView_->pack_start(*dialogText("Warnings and storm alerts for where you are do not need an account.",
                                  classic ? HvText::note() : refreshSans(13, 400, 1.4, muted)),
                           false, false);
  accountNote_ = dialogText("", classic ? HvText::note().withColor(HvColors::accent()) : refreshSans(14, 600, 1.4, p.primary));
  tk::setKey(*accountNote_, "add-location-account-note");
  accountView_->pack_start(*accountNote_, false, false);
  signInLabel_ = dialogText("Sign in or create an account", classic ? HvText::control().withColor(HvColors::accent200()) : refreshSans(15, 600, 1.2, p.onPrimary));
  signInLabel_->set_halign(Gtk::ALIGN_CENTER), signInLabel_->set_valign(Gtk::ALIGN_CENTER);
  auto* signRow = tk::row(8);
  signRow->set_halign(Gtk::ALIGN_CENTER);
  // Glyph, label and surface are kept as members because refresh() changes them while a sign-in
  // runs.
  signInGlyph_ = Gtk::make_managed<tk::IconGlyph>(kSignInGlyph, 16, classic ? HvColors::accent200() : p.onPrimary);
  signRow->pack_start(*signInGlyph_, false, false);
  if (classic) {
    // The classic row turns while the browser is out: a small spinner stands where the glyph was.
    signInSpinner_ = Gtk::make_managed<Gtk::Spinner>();
    signInSpinner_->set_size_request(13, 13);
    signInSpinner_->set_valign(Gtk::ALIGN_CENTER);
    tk::setKey(*signInSpinner_, "add-location-sign-in-spinner");
    signRow->pack_start(*signInSpinner_, false, false);
  }
  signRow->pack_start(*signInLabel_, false, false);
  signInAction_ = Gtk::make_managed<tk::Surface>(signRow);
  signInAction_->setLook(classic ? tk::SurfaceLook{.border = HvColors::accent600(), .borderWidth = 1,
                                                   .corners = tk::Corners::all(8)}
                                 : tk::SurfaceLook{.fill = p.primary, .corners = tk::Corners::stadium()},
                         false);
  signInAction_->setFixedHeight(classic ? 34 : 48);
  signInAction_->setOnTap([this] { signIn(); });
  tk::setSemantics(*signInAction_, {.key = "add-location-sign-in", .label = "Sign in or create an account",
                                    .role = tk::Role::button});
  accountView_->pack_start(*signInAction_, false, false);
  pack_start(*accountView_, false, false);

  // Only one view shows at a time: a host that shows its dialog with show_all leaves them as
  // refresh() set them.
  searchView_->show_all(), accountView_->show_all();
  // The order matters: show_all skips a widget with this flag together with its children, so the
  // children have to be shown first.
  searchView_->set_no_show_all(true);
  accountView_->set_no_show_all(true);

  // A change of the places, or a sign-in that starts or succeeds, takes a standing refusal or
  // sign-in error away while the list has room.
  auto changed = [this] {
    if (closed_) return;
    // When the list is full the note stays, since the change has not made room for another place.
    if (note_ && !places_.isFull()) note_.reset();
    refresh();
  };
  placesSub_ = places_.listen(changed);
  if (auth_) authSub_ = auth_->listen(changed);
  show_all();
  // Up to here both views are marked visible; this call hides the one that does not apply.
  refresh();
}

// Suspended tasks hold their own share of the flag, so they can still read it after the dialog is
// gone and stop. The timer is cancelled because its callback uses the dialog directly.
AddLocationDialog::~AddLocationDialog() {
  *alive_ = false;
  debounce_.cancel();
}

AddLocationDialog* AddLocationDialog::show(Gtk::Widget& context, HvApi& api, SavedLocations& places, tk::Clock& clock) {
  auto* host = tk::OverlayHost::of(context);
  // Returns null when no overlay host is found from the context, so callers must check the result.
  if (!host) return nullptr;
  const bool classic = RefreshTheme::classicOf(context);
  const RefreshPalette& p = RefreshTheme::of(context);
  HvAuth* auth = nullptr;
  // Without an account scope `auth` stays null and the dialog opens straight on the search.
  if (auto* scope = HvAuthScope::maybeOf(context)) auth = &scope->service;
  auto* dialog = Gtk::make_managed<AddLocationDialog>(p, classic, api, places, auth, clock);
  auto* panel = Gtk::make_managed<DialogPanel>(dialog, classic ? kClassicWidth : kWidth, classic ? kClassicMaxHeight : kMaxHeight);
  if (classic) {
    panel->setLook({.fill = HvColors::surface().withOpacity(0.97), .corners = tk::Corners::all(14),
                    .shadows = HvShadow::lg()},
                   false);
    panel->setPadding(tk::Insets::all(20));
  } else {
    panel->setLook({.fill = p.surface, .corners = tk::Corners::all(28), .shadows = p.sheetShadow()}, false);
    panel->setPadding(tk::Insets::all(24));
  }
  tk::setKey(*panel, "add-location-panel");
  const int edge = classic ? kClassicEdge : kEdge;
  panel->set_margin_start(edge), panel->set_margin_end(edge), panel->set_margin_top(edge), panel->set_margin_bottom(edge);
  // The host's callback marks the dialog closed, so a reply that arrives later is dropped even if
  // close() was not what ended it.
  const int id = host->showDialog(panel, {.scrim = classic ? HvColors::scrim() : p.scrim},
                                  [dialog](std::any) { dialog->closed_ = true; });
  // Set only now because the id does not exist before the host has taken the panel.
  dialog->onClosed = [host, id] { host->close(id); };
  dialog->field().grab_focus();
  return dialog;
}

// Asked anew on each refresh, so a completed sign-in switches to the search and a sign-out
// switches back.
bool AddLocationDialog::accountView() const { return auth_ && !auth_->signedIn(); }

// The order of the tests decides. A failure is reported even above older results; otherwise
// results need no line, not even while a newer search is running. What remains is an empty list,
// explained by a running search, a finished one without matches or too short a text.
std::string AddLocationDialog::status() const {
  if (failed_) return "Search failed. Check your connection.";
  if (!results_.empty()) return {};
  if (searching_) return classic_ ? "Searching\u2026" : "Searching";
  if (searchTextLength(field_->get_text()) > 1) return "Nothing matched that.";
  return "Type at least two characters.";
}

// A refusal or sign-in error comes before the notice that the list is full, and the usual
// explanation shows only when neither applies.
std::string AddLocationDialog::noteLine() const {
  if (note_) return *note_;
  if (places_.isFull()) {
    return "You are watching the maximum of " + std::to_string(SavedLocations::maxPlaces) +
           " places. Remove one to add another.";
  }
  return "Alerts covering this point will appear in the list.";
}

// Does its work once. The flag is set first because onClosed makes the host run its own callback
// on this dialog, and onClosed comes last so that no member is touched after the host has let go.
void AddLocationDialog::close() {
  if (closed_) return;
  closed_ = true;
  debounce_.cancel();
  placesSub_.reset(), authSub_.reset();
  if (onClosed) onClosed();
}

// Runs on each change of the field. Every change cancels the waiting timer and raises `seq_`, so a
// search is sent only after a pause of kDebounce. Example: "sp" gets number 1 and is sent; then
// "spr" gets number 2, and the reply to "sp" still carries 1 and is ignored.
void AddLocationDialog::typed() {
  debounce_.cancel();
  const std::string text = field_->get_text();
  // A reply to anything asked before this key counts for nothing.
  const int seq = ++seq_;
  if (searchTextLength(text) > 1) {
    searching_ = true;
    debounce_ = clock_.after(kDebounce, [this, seq, text] {
      asked_ = text;
      ++sent_;
      // The coroutine captures nothing and takes what it needs as parameters. Those are copied
      // into its frame, whereas captures would vanish with the temporary lambda while the task is
      // still waiting.
      [](AddLocationDialog* self, std::shared_ptr<bool> alive, HvApi* api, std::string q, int seq) -> tk::Task<void> {
        auto pending = api->searchLocations(q);
        auto reply = co_await pending;
        // `alive` must be tested first, because the other tests read the dialog through `self`.
        // They then drop replies that come after closing or that belong to an older text.
        if (!*alive || self->closed_ || seq != self->seq_ || self->field_->get_text() != q) co_return;
        self->searching_ = false;
        if (reply) {
          self->results_ = std::move(*reply);
          self->failed_ = false;
        } else {
          self->failed_ = true;  // the results shown stay
        }
        self->refresh();
      }(this, alive_, &api_, text, seq).detach("place search");
    });
  } else {
    // Too short a text empties the list at once. A reply still on its way cannot fill it again,
    // since `seq_` has already moved on.
    results_.clear();
    searching_ = false;
    failed_ = false;
  }
  refresh();
}

// Adds one place and closes the dialog on success. While an add is running further taps are
// ignored, and a place whose id is already saved is left alone.
void AddLocationDialog::choose(const HvLocation& place) {
  if (adding_ || closed_) return;
  for (const auto& s : places_.items()) {
    if (s.id == place.id) return;
  }
  adding_ = true;
  // The fields are copied before the task starts, so it does not depend on `place`, which belongs
  // to a row that refresh() may delete meanwhile.
  SavedLocation saved;
  saved.id = place.id;
  saved.name = place.name;
  saved.displayName = place.displayName;
  saved.point = place.point;
  saved.kind = place.kind;
  saved.state = place.state.value_or("");
  saved.primary = false;
  saved.alertRadiusMi = int(kAlertRadiusMi);
  [](AddLocationDialog* self, std::shared_ptr<bool> alive, SavedLocations* places, SavedLocation s) -> tk::Task<void> {
    auto adding = places->add(std::move(s));
    const HvAddResult result = co_await adding;
    if (!*alive) co_return;
    // Cleared on every outcome, so that after a refusal another place can be tried.
    self->adding_ = false;
    if (self->closed_) co_return;
    // A place that is stored but not yet synchronised counts as added. Any other outcome keeps the
    // dialog open and shows its reason in the note.
    if (result.outcome == HvAddOutcome::added || result.outcome == HvAddOutcome::addedPendingSync) {
      self->close();
      co_return;
    }
    self->note_ = result.detail.value_or("That place was not saved.");
    self->refresh();
  }(this, alive_, &places_, std::move(saved)).detach("add place");
}

// Starts at most one sign-in at a time. `signingIn_` is set before the first refresh(), so the
// button is already disabled when the task begins to wait.
void AddLocationDialog::signIn() {
  if (!auth_ || signingIn_ || closed_) return;
  signingIn_ = true;
  refresh();
  [](AddLocationDialog* self, std::shared_ptr<bool> alive, HvAuth* auth) -> tk::Task<void> {
    auto signing = hvSignIn(*auth, *self);
    const bool ok = co_await signing;
    if (!*alive || self->closed_) co_return;
    self->signingIn_ = false;
    // Only a failure leaves a note. After a success refresh() finds the account signed in and
    // shows the search instead.
    if (!ok) self->note_ = auth->errorText().value_or("Sign-in did not complete.");
    self->refresh();
  }(this, alive_, auth_).detach("sign in to watch a place");
}

Gtk::Widget* AddLocationDialog::resultRow(const HvLocation& place, bool watched) {
  const auto& p = palette_;
  std::function<void()> tap;
  // The place is copied into the handler, because `results_` can be replaced while the row is
  // still on screen. A watched place gets no handler.
  if (!watched) tap = [this, place] { choose(place); };
  tk::Surface* row = nullptr;
  if (classic_) {
    auto* r = tk::row(10);
    // Limited to one line, so a long name is cut and the tag on the right keeps its room.
    r->pack_start(*dialogText(place.displayName, HvText::rowTitle().withColor(watched ? HvColors::neutral500() : HvColors::text()), 1),
                  true, true);
    r->pack_end(*dialogText(watched ? "watching" : place.kind,
                       HvText::mono({.size = 12, .color = watched ? HvColors::accent300() : HvColors::neutral500()})),
                false, false);
    row = Gtk::make_managed<tk::Surface>(r);
    row->setLook({.corners = tk::Corners::all(8), .hoverTint = watched ? tk::kTransparent : HvColors::text().withOpacity(0.05)},
                 false);
    row->setPadding(tk::Insets::symmetric(10, 9));
    if (tap) row->setOnTap(tap);
  } else {
    row = refreshListRow(p, {.title = place.displayName,
                             .subtitle = watched ? "Watching" : place.kind,
                             .leading = Gtk::make_managed<tk::IconGlyph>(watched ? kCheckGlyph : kAddPinGlyph, 22,
                                                                         watched ? p.primary : p.onSurfaceMuted),
                             .onTap = tap},
                         true);
  }
  // Each row's key contains the place id, for example "add-location-result-42", so it stays the
  // same when the results change order.
  tk::setSemantics(*row, {.key = "add-location-result-" + std::to_string(place.id), .label = place.displayName,
                          .role = tk::Role::button, .enabled = !watched});
  return row;
}

// Brings the widgets in line with the fields and can be called at any time. In the account view it
// returns early and leaves the search widgets as they were; they are filled by the first call
// after the view changes.
void AddLocationDialog::refresh() {
  const bool account = accountView();
  searchView_->set_visible(!account);
  accountView_->set_visible(account);
  if (account) {
    accountNote_->set(note_.value_or(""), accountNote_->style());
    accountNote_->set_visible(bool(note_));
    // Passes the label's current style back in, so only the words change.
    signInLabel_->set(signingIn_ ? (classic_ ? "Waiting for the browser\u2026" : "Waiting for the browser")
                                 : "Sign in or create an account",
                      signInLabel_->style());
    signInAction_->set_sensitive(!signingIn_);
    // The spinner is made in the classic look only; it and the glyph take turns in the same spot.
    if (signInSpinner_) {
      signInGlyph_->set_visible(!signingIn_);
      signInSpinner_->set_visible(signingIn_);
      signingIn_ ? signInSpinner_->start() : signInSpinner_->stop();
    }
    return;
  }
  // A refusal or an error is set off by colour, and in the refreshed look by weight too; the
  // standing lines keep the quiet style.
  const bool emphasised = bool(note_);
  auto style = classic_ ? (emphasised ? HvText::note().withColor(HvColors::accent()) : HvText::note())
                        : (emphasised ? refreshSans(14, 600, 1.4, palette_.primary)
                                      : refreshSans(14, 400, 1.4, palette_.onSurfaceMuted));
  note_text_->set(noteLine(), style);
  // The list is built from nothing each time. get_children() returns a copy, so removing while
  // looping is fine, and gtkmm keeps a removed managed widget alive, so it has to be deleted by
  // hand.
  for (auto* c : below_->get_children()) below_->remove(*c), delete c;
  const std::string line = status();
  if (!line.empty()) {
    auto* t = dialogText(line, classic_ ? HvText::note() : refreshSans(14, 400, 1.4, palette_.onSurfaceMuted));
    t->set_margin_top(8), t->set_margin_bottom(8);
    tk::setKey(*t, "add-location-status");
    below_->pack_start(*t, false, false);
  }
  // Collects the saved ids first so that each result needs one lookup. A place added or removed
  // elsewhere thus changes its row at the next refresh.
  std::set<std::int64_t> watched;
  for (const auto& s : places_.items()) watched.insert(s.id);
  for (const auto& r : results_) below_->pack_start(*resultRow(r, watched.count(r.id) > 0), false, false);
  // New GTK widgets start hidden, so the rows just made need this on every rebuild.
  below_->show_all();
}

}  // namespace hv
