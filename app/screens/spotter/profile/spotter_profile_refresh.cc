/*
 * Shows a spotter's own profile page: name and photo, cards for credential, certification and
 * roles, the report record, and rows leading to the outbox and the editor. load() fetches a token,
 * runs four reads side by side and replaces the four results together once all have ended.
 * rebuild() then schedules a single rebuildNow(), which discards the widgets and builds new ones
 * from those results. The card builders dereference the results unchecked, so rebuildNow() has to
 * test them first. Late callbacks check alive_, and overlapping loads are told apart by
 * generation_.
 */
#include "app/screens/spotter/profile/spotter_profile_refresh.h"

#include <glib.h>
#include <glibmm/main.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>
#include <gtkmm/spinner.h>

#include <cmath>

#include "app/data/endpoints/endpoints.h"
#include "app/data/endpoints/website.h"
#include "app/data/spotter/spotter_session.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/spotter/profile/profile_controls.h"
#include "app/screens/spotter/profile/profile_tasks.h"
#include "app/screens/spotter/spotter_outbox_screen.h"
#include "app/screens/spotter/spotter_page_kit.h"
#include "app/screens/spotter/spotter_texts.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kRelayOnIcon = glyph::broadcast, kRelayOffIcon = glyph::info, kChevron = glyph::caretRight;
constexpr const char* kDisclaimer =
    "Halvane training is independently developed and is not affiliated with, endorsed by, or operated by NOAA or the "
    "National Weather Service. Content is aligned to NWS severe weather reporting criteria. This credential is an "
    "internal Halvane competence requirement for report submission; it carries no academic credit and does not confer "
    "NWS- or SKYWARN-trained status.";

// Strips spaces, tabs and line breaks from both ends; a missing, empty or blank value gives an
// empty string. For "  ann " the first kept index is 2 and the last is 4, so three characters are
// taken from index 2.
std::string trimmed(const std::optional<std::string>& s) {
  if (!s) return {};
  const auto b = s->find_first_not_of(" \t\r\n"), e = s->find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s->substr(b, e - b + 1);
}

// Makes a managed, wrapping text. The key is set just when one is given, so unnamed texts stay
// without.
tk::Text* text(const std::string& s, tk::TextStyle style, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true});
  if (!key.empty()) tk::setKey(*t, key);
  return t;
}

// The first character of the first word, in upper case; "?" when there is none.
std::string initialOf(const std::string& name) {
  // Skips leading blanks, so "  élan" gives "É" and a name of blanks gives "?".
  const auto b = name.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "?";
  const char* s = name.c_str() + b;
  // Steps over one whole UTF-8 character, which may be several bytes; taking a single byte would
  // cut an accented letter apart.
  const char* end = g_utf8_next_char(s);
  // GLib returns newly allocated text, which may differ in length from its input, so it is copied
  // into a string and then freed with g_free.
  char* up = g_utf8_strup(s, end - s);
  std::string out(up);
  g_free(up);
  return out;
}

// The four reads of one load, applied together once all have answered.
struct Reads {
  std::optional<HvAccountType> account;
  std::optional<HvSpotterRecord> record;
  std::optional<HvCertificate> credential;
  std::optional<HvSpotterProfile> profile;
  // Must equal the number of reads load() launches. Set too high, the wait would never end; set
  // too low, the results would be applied before the last read had answered.
  int left = 4;
};

}  // namespace

// Refusals come before waiting reports because they need the user to act. With 1 refusal and 4
// waiting the value is "1 needs a fix"; with 3 refusals "3 need a fix"; with none and 2 waiting "2
// waiting".
std::string spotterOutboxValue(std::size_t refusals, std::size_t waiting) {
  if (refusals >= 1) return std::to_string(refusals) + (refusals == 1 ? " needs a fix" : " need a fix");
  if (waiting >= 1) return std::to_string(waiting) + " waiting";
  return "Empty";
}

// Makes the page focusable so it can receive keys, and leaves building and the first load to the
// theme callback below. The scopes are looked up there through the widget, not here.
SpotterProfileRefresh::SpotterProfileRefresh(SpotterProfileOptions formOptions)
    : Glib::ObjectBase("HvSpotterProfileRefresh"), Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      formOptions_(std::move(formOptions)) {
  tk::setKey(*this, "spotter-profile-refresh");
  set_can_focus(true);
  // F5 loads again, as a pull at the top does.
  signal_key_press_event().connect(
      [this](GdkEventKey* e) {
        // The handler is connected to run before the default one, and returning false passes every
        // other key on.
        if (e->keyval != GDK_KEY_F5) return false;
        load();
        return true;
      },
      false);
  // Finds the spotter session from the page's place in the widget tree and follows both its queue
  // and the session itself, so the outbox value and the team count are redrawn on changes.
  // Assigning the subscriptions replaces the earlier ones, and without a session they become
  // empty.
  followRefreshTheme(*this, themeSub_, [this] {
    auto* scope = HvSpotterScope::maybeOf(*this);
    HvSpotterSession* session = scope ? scope->session : nullptr;
    outboxSub_ = session ? session->queue().listen([this] { rebuild(); }) : tk::Subscription{};
    sessionSub_ = session ? session->listen([this] { rebuild(); }) : tk::Subscription{};
    rebuildNow();
    // Keeps the automatic load to one, however often this callback runs. It waits for an idle
    // moment, so the page is built before the load begins.
    if (!loadAsked_) {
      loadAsked_ = true;
      Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
        if (auto a = alive.lock(); a && *a) load();
      });
    }
  });
}

// The flag has to be set, not just released: a running load holds its own reference to it, so a
// weak pointer could still be locked after the page is gone. That is why the callbacks test both
// the pointer and its value.
SpotterProfileRefresh::~SpotterProfileRefresh() { *alive_ = false; }

// The client is made at the first call, with the backend found through this widget, and is then
// kept as long as the page.
HvSpotterApi& SpotterProfileRefresh::api() {
  if (!api_) api_ = std::make_unique<HvSpotterApi>(HvSpotterApi::Options{.base = profileBackend(*this)});
  return *api_;
}

// Fetches everything the page shows, and may be called again while an earlier load is running. It
// leaves loading_ as it is, so a reload keeps the current content on screen instead of going back
// to the spinner.
void SpotterProfileRefresh::load() {
  // Each load takes its own number before it waits for anything. If load 1 is still running when a
  // pull starts load 2, generation_ is 2, and load 1 finds its own number outdated when it
  // resumes.
  const int mine = ++generation_;
  auto* scope = HvAuthScope::maybeOf(*this);
  // Looked up before the task starts, while the page is known to exist; without a scope the token
  // request gets a null sign-in.
  HvAuth* auth = scope ? &scope->service : nullptr;
  profileLaunch(
      [this, alive = alive_, auth, api = &api(), mine]() -> tk::Task<void> {
        auto getting = profileToken(auth);
        auto token = co_await std::move(getting);
        // The page may have been closed during the wait, so the flag is read through the task's
        // own copy before any member is touched.
        if (!*alive) co_return;
        if (!token) {
          if (mine != generation_) co_return;
          loading_ = false;
          // Without a token the old results are cleared, so a page that was filled earlier does
          // not go on showing an account after sign-out.
          account_.reset(), record_.reset(), credential_.reset(), profile_.reset();
          error_ = "Sign in to see your profile.";
          ++applied_;
          co_return rebuild();
        }
        // The four reads at once; each failure simply leaves its value out.
        auto reads = std::make_shared<Reads>();
        auto done = std::make_shared<tk::Completion>();
        // Every read calls this at its end, whether or not it brought a value, and the last of the
        // four releases the wait below. Results and counter are shared, so they last until the
        // final read is done with them.
        auto finish = [reads, done] {
          if (--reads->left == 0) done->finish();
        };
        const std::string t = *token;
        // Each read runs as its own task with its own copy of the token, so a slow one does not
        // hold back the start of the others.
        profileLaunch([api, t, reads, finish]() -> tk::Task<void> {
          auto r = co_await profileGuarded(api->accountType(t), "spotter profile page read failed");
          reads->account = r.value;
          finish();
        }, "profile page: account");
        profileLaunch([api, t, reads, finish]() -> tk::Task<void> {
          auto r = co_await profileGuarded(api->record(t), "spotter profile page read failed");
          reads->record = r.value;
          finish();
        }, "profile page: record");
        profileLaunch([api, t, reads, finish]() -> tk::Task<void> {
          auto r = co_await profileGuarded(api->certificate(t), "spotter profile page read failed");
          reads->credential = r.value;
          finish();
        }, "profile page: credential");
        profileLaunch([api, t, reads, finish]() -> tk::Task<void> {
          auto r = co_await profileGuarded(api->profile(t), "spotter profile page read failed");
          reads->profile = r.value;
          finish();
        }, "profile page: profile");
        auto waiting = done->wait();
        co_await waiting;
        // Only the load started last is shown: an older one that ends later is dropped.
        if (!*alive || mine != generation_) co_return;
        loading_ = false;
        // Values from the previous load are replaced even by missing ones, so the page does not
        // mix answers from two loads.
        account_ = reads->account, record_ = reads->record, credential_ = reads->credential, profile_ = reads->profile;
        // The error appears only when account, profile and record are all missing. If one of them
        // arrived, the page shows what it has; a missing credential alone is no error, and its
        // card is just left out.
        error_ = !account_ && !profile_ && !record_
                     ? std::optional<std::string>("Could not load your profile. Check your connection.")
                     : std::nullopt;
        ++applied_;
        rebuild();
      },
      "spotter profile page: load");
}

void SpotterProfileRefresh::rebuild() {
  // Built again after the callback that asked (a pull, a tap) has returned.
  if (rebuildPending_) return;
  // Several requests before the next idle moment lead to one rebuild, such as a queue change and a
  // session change arriving together.
  rebuildPending_ = true;
  Glib::signal_idle().connect_once([alive = std::weak_ptr<bool>(alive_), this] {
    if (auto a = alive.lock(); !a || !*a) return;
    // Cleared before building, so a request made during the build schedules another one instead of
    // being lost.
    rebuildPending_ = false;
    rebuildNow();
  });
}

// Replaces all children with either the spinner or the full list, built from the current results.
// Without a parent it does nothing, since the theme and scopes are found through the widget tree.
void SpotterProfileRefresh::rebuildNow() {
  if (!get_parent()) return;
  // Read before the children go, because scroll_ points at one of them. It is set to null right
  // after, so it does not dangle while the spinner, which has no scroller, is shown.
  const double scrolled = scroll_ ? scroll_->get_vadjustment()->get_value() : 0;
  for (auto* c : get_children()) remove(*c), delete c;
  scroll_ = nullptr;
  const auto& p = RefreshTheme::of(*this);
  Gtk::Widget* body = nullptr;
  if (loading_) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    spinner->set_size_request(32, 32);
    tk::setKey(*spinner, "spotter-profile-loading");
    body = spinner;
  } else {
    auto* list = tk::column(24);
    list->set_margin_start(20), list->set_margin_end(20), list->set_margin_top(8), list->set_margin_bottom(32);
    list->pack_start(*identity(), false, false);
    if (error_) list->pack_start(*spotterEmptyLine(p, *error_, "spotter-profile-error"), false, false);
    // False also when the account read failed. The tests below that need the account therefore ask
    // for account_ themselves.
    const bool meteorologist = account_ && account_->type == "meteorologist";
    // The card needs a number, which credentialCard() dereferences, and a credential that is not
    // revoked. A meteorologist must also be a current spotter. If the account read failed, the
    // card still appears, and the short circuit keeps account_ from being dereferenced.
    if (credential_ && credential_->credentialNo && !credential_->revoked &&
        (!meteorologist || account_->spotterCurrent)) {
      list->pack_start(*credentialCard(), false, false);
    }
    if (account_ && !meteorologist) {
      // An explicit canFile decides, and spotterCurrent is used only when it is absent. With
      // canFile false and spotterCurrent true the card is shown. Without an account answer nothing
      // is shown, so a failed read does not tell a certified spotter to join.
      const bool mayFile = account_->canFile ? *account_->canFile : account_->spotterCurrent;
      if (!mayFile) list->pack_start(*becomeCard(), false, false);
    }
    if (meteorologist) list->pack_start(*meteorologistCard(), false, false);
    if (account_ && account_->eoc) list->pack_start(*eocCard(), false, false);
    // The request row and the operator card exclude each other, and a meteorologist is not offered
    // the request at all.
    if (account_ && !account_->eoc && !meteorologist) list->pack_start(*eocRequestRow(), false, false);
    if (record_) list->pack_start(*record(), false, false);
    list->pack_start(*rows(), false, false);
    list->pack_start(*text(kDisclaimer, refreshSans(12, 400, 1.4, p.onSurfaceMuted), "spotter-profile-disclaimer"), false,
                     false);
    scroll_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll_->add(*list);
    // A pull past the top loads again; what is shown stays until the answers are in.
    scroll_->signal_edge_overshot().connect([this](Gtk::PositionType pos) {
      // Only a pull past the top counts; the same signal also fires at the bottom edge.
      if (pos == Gtk::POS_TOP) load();
    });
    body = scroll_;
  }
  pack_start(*spotterRefreshPage(*this, {.title = "Profile", .eyebrow = "Spotter Zone", .body = body}), true, true);
  show_all();
  if (scroll_) scroll_->get_vadjustment()->set_value(scrolled);
}

// Builds the head of the page and copes with missing results: without a profile the name is "Your
// account" and there is no handle line, and without an account there is no type chip.
Gtk::Widget* SpotterProfileRefresh::identity() {
  const auto& p = RefreshTheme::of(*this);
  std::string name;
  if (profile_) {
    // The first name that is not blank wins, in the order full name, display name, handle. A full
    // name of two spaces and a display name "Ann" give "Ann".
    for (const auto* v : {&profile_->fullName, &profile_->displayName, &profile_->handle}) {
      if (!trimmed(*v).empty()) {
        name = trimmed(*v);
        break;
      }
    }
  }
  if (name.empty()) name = "Your account";
  auto* r = tk::row(16);
  // The photo only when published and on the photo origin; the initial otherwise.
  std::optional<std::string> photo;
  if (profile_ && profile_->photoState == "published") {
    photo = hvTrustedPhotoUrl(profile_->photoUrl, endpoints::address(endpoints::Service::photo));
  }
  auto* initial = Gtk::make_managed<tk::Text>(initialOf(name), refreshSans(26, 600, 1.0, p.onPrimaryContainer));
  initial->set_halign(Gtk::ALIGN_CENTER), initial->set_valign(Gtk::ALIGN_CENTER);
  auto* avatar = Gtk::make_managed<tk::Surface>(initial);
  // A corner radius of 32 is half the fixed 64 of each side, which makes the square a circle.
  avatar->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(32)});
  avatar->setFixedWidth(64), avatar->setFixedHeight(64);
  // Beside the taller name block it keeps its own height: a circle, not a stretched pill.
  avatar->set_valign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*avatar, {.key = "spotter-profile-avatar", .label = initialOf(name)});
  // The initial is built in either case, so the avatar has content when there is no photo to hand
  // over.
  if (photo) profileAvatarPhoto(avatar, *photo);
  r->pack_start(*avatar, false, false);
  auto* col = tk::column(4);
  col->set_valign(Gtk::ALIGN_CENTER);
  col->pack_start(*text(name, refreshSerif(26, 500, 1.15, p.onSurface), "spotter-profile-name"), false, false);
  // Handle "ann" with callsign "N0CALL" gives "@ann · N0CALL"; the separator is left out when just
  // one of them is there, and the line itself when neither is.
  std::string under;
  if (profile_) {
    const std::string handle = profile_->handle.value_or(""), callsign = trimmed(profile_->callsign);
    if (!handle.empty()) under = "@" + handle;
    if (!callsign.empty()) under += (under.empty() ? "" : " · ") + callsign;
  }
  if (!under.empty()) col->pack_start(*text(under, refreshSans(14, 400, 1.3, p.onSurfaceMuted), "spotter-profile-handle"), false, false);
  if (account_) {
    const std::string& type = account_->type;
    // A type not listed here reads "Personal", while the key below keeps the type as received.
    const std::string label = type == "spotter"         ? "Spotter"
                              : type == "eoc"           ? "EOC operator"
                              : type == "meteorologist" ? "Meteorologist"
                                                        : "Personal";
    auto* chip = refreshStatusChip(p, label, RefreshStatusTone::filled);
    chip->set_halign(Gtk::ALIGN_START);
    tk::setSemantics(*chip, {.key = "profile-type-" + type, .label = label});
    col->pack_start(*chip, false, false);
  }
  r->pack_start(*col, true, true);
  tk::setKey(*r, "spotter-profile-identity");
  return r;
}

// Needs credential_ with a number, which rebuildNow() has tested. The date, the education progress
// and the verify button each appear only if their value is present.
Gtk::Widget* SpotterProfileRefresh::credentialCard() {
  const auto& p = RefreshTheme::of(*this);
  const auto& c = *credential_;
  const Color ink = inkOf(p, RefreshCardTone::primary);
  auto* col = tk::column(12);
  auto* top = tk::row(8);
  top->pack_start(*refreshEyebrow(p, "Halvane spotter credential", ink), true, true);
  // Any level other than "advanced" is labelled General.
  top->pack_end(*text(c.level == "advanced" ? "Advanced" : "General", refreshSans(13, 600, 1.2, ink), "profile-credential-level"),
                false, false);
  col->pack_start(*top, false, false);
  col->pack_start(*text(*c.credentialNo, refreshSans(28, 600, 1.1, ink), "profile-credential-number"), false, false);
  auto* facts = tk::row(24);
  auto fact = [&](const std::string& label, const std::string& value, const std::string& key) {
    auto* f = tk::column(2);
    f->pack_start(*text(label, refreshSans(12, 500, 1.2, ink.withOpacity(0.8)), key + "/label"), false, false);
    f->pack_start(*text(value, refreshSans(15, 600, 1.3, ink), key), false, false);
    facts->pack_start(*f, false, false);
  };
  // One date serves both cases: certifiedUntil lies under "Good through" while the credential is
  // certified and under "Lapsed on" when it is not.
  if (c.certifiedUntil) fact(c.certified ? "Good through" : "Lapsed on", spotterLongDate(*c.certifiedUntil), "profile-credential-date");
  const auto progress = c.ceProgress();
  if (progress) {
    fact("Continuing education", std::to_string(c.ceInWindow) + " of " + std::to_string(c.ceRequired) + " this year",
         "profile-credential-ce");
  }
  col->pack_start(*facts, false, false);
  if (progress) {
    const double v = *progress;
    // Paints a pale track over the full width and the done share on top: at 0.5 on a bar 300 wide,
    // the fill is 150. Colour and share are captured by value because painting happens after this
    // method has returned.
    auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{0, 6}, [ink, v](cairo_t* cr, double w, double h) {
      tk::setColor(cr, ink.withOpacity(0.25));
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_fill(cr);
      tk::setColor(cr, ink);
      cairo_rectangle(cr, 0, 0, w * v, h);
      cairo_fill(cr);
    });
    // The bar is only painted, so the share is also given as words: 0.75 becomes "75 percent",
    // rounded to the nearest whole number.
    tk::setSemantics(*bar, {.key = "profile-credential-progress", .label = "Continuing education progress",
                            .hint = std::to_string(static_cast<int>(std::lround(v * 100))) + " percent"});
    col->pack_start(*bar, false, false);
  }
  auto* buttons = tk::row(8);
  buttons->pack_start(*refreshButton(p, {.label = "Certificate",
                                         .onPressed = [this] { open(hvCertificatePage()); },
                                         .variant = RefreshButtonVariant::onPrimary,
                                         .semanticsLabel = "Open your certificate on " + hvWebsiteHost(),
                                         .key = "profile-certificate"}),
                      false, false);
  if (c.verifyUrl) {
    // The handler keeps its own copy of the link, because a later load can replace credential_.
    const std::string verify = *c.verifyUrl;
    buttons->pack_start(*refreshButton(p, {.label = "Copy verify link",
                                           .onPressed = [this, verify] {
                                             Gtk::Clipboard::get()->set_text(verify);
                                             say("Verify link copied.");
                                           },
                                           .variant = RefreshButtonVariant::onPrimaryTonal,
                                           .key = "profile-verify"}),
                        false, false);
  }
  col->pack_start(*buttons, false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::primary});
  tk::setKey(*card, "profile-credential");
  return card;
}

// One card for two cases: a lapsed credential gets renewal wording, steps and keys, and everything
// else, including no credential at all, gets the joining version. Both buttons open the same
// training page.
Gtk::Widget* SpotterProfileRefresh::becomeCard() {
  const auto& p = RefreshTheme::of(*this);
  const bool lapsed = credential_ && credential_->lapsed();
  const Color ink = inkOf(p, RefreshCardTone::emphasis);
  auto* col = tk::column(12);
  auto* title = text(lapsed ? "Renew your spotter certification" : "Become a Halvane Spotter",
                     refreshSerif(22, 500, 1.2, ink), lapsed ? "profile-renew/title" : "profile-become-spotter/title");
  tk::setSemantics(*title, {.key = lapsed ? "profile-renew/title" : "profile-become-spotter/title",
                            .label = lapsed ? "Renew your spotter certification" : "Become a Halvane Spotter",
                            .role = tk::Role::heading});
  col->pack_start(*title, false, false);
  // hvLapsedSentence() and hvRenewSteps() take the dereferenced credential, so they are reached
  // only when lapsed is true, which implies that credential_ is set.
  if (lapsed) col->pack_start(*text(hvLapsedSentence(*credential_), refreshSans(14, 400, 1.4, ink)), false, false);
  const std::vector<std::string> steps = lapsed ? hvRenewSteps(*credential_) : hvJoinSteps();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto* r = tk::row(12);
    auto* n = Gtk::make_managed<tk::Text>(std::to_string(i + 1), refreshSans(13, 600, 1.0, p.onPrimary));
    n->set_halign(Gtk::ALIGN_CENTER), n->set_valign(Gtk::ALIGN_CENTER);
    auto* circle = Gtk::make_managed<tk::Surface>(n);
    circle->setLook({.fill = p.primary, .corners = tk::Corners::all(14)});
    circle->setFixedWidth(28), circle->setFixedHeight(28);
    circle->set_valign(Gtk::ALIGN_START);
    // The circle is labelled "Step 1." and so on, since a bare digit says little when read aloud.
    tk::setSemantics(*circle, {.label = "Step " + std::to_string(i + 1) + "."});
    r->pack_start(*circle, false, false);
    r->pack_start(*text(steps[i], refreshSans(14, 400, 1.4, ink)), true, true);
    col->pack_start(*r, false, false);
  }
  col->pack_start(*refreshButton(p, {.label = lapsed ? "Open continuing education" : "Start the General course",
                                     .onPressed = [this] { open(hvTrainingPage()); },
                                     .key = lapsed ? "profile-renew-start" : "profile-start-course"}),
                  false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::emphasis});
  tk::setKey(*card, lapsed ? "profile-renew" : "profile-become-spotter");
  return card;
}

// Needs account_, which is certain here because the meteorologist test in rebuildNow() includes
// it. Without a label the title is left out and the explanation still stands.
Gtk::Widget* SpotterProfileRefresh::meteorologistCard() {
  const auto& p = RefreshTheme::of(*this);
  const Color ink = inkOf(p, RefreshCardTone::primary);
  auto* col = tk::column(8);
  col->pack_start(*refreshEyebrow(p, "Verified meteorologist", ink), false, false);
  if (account_->meteorologistLabel) {
    col->pack_start(*text(*account_->meteorologistLabel, refreshSerif(22, 500, 1.2, ink), "profile-meteorologist/title"),
                    false, false);
  }
  col->pack_start(*text("Your remarks are signed this way. Vetting reports and personal placefile keys for GR are on " +
                            hvWebsiteHost() + ".",
                        refreshSans(14, 400, 1.4, ink)),
                  false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::primary});
  tk::setKey(*card, "profile-meteorologist");
  return card;
}

// Needs account_ with eoc set, as tested in rebuildNow(). The relaying flag picks the chip's text,
// tone, icon and key as well as the sentence below, so they cannot disagree.
Gtk::Widget* SpotterProfileRefresh::eocCard() {
  const auto& p = RefreshTheme::of(*this);
  const Color ink = inkOf(p, RefreshCardTone::outlined);
  // A missing canRelay counts as on; the card says that relaying is off just for an explicit
  // false.
  const bool relaying = account_->canRelay.value_or(true);
  auto* col = tk::column(10);
  col->pack_start(*refreshEyebrow(p, "EOC operator", ink), false, false);
  col->pack_start(*text(account_->eocOrgName ? "Operator of " + *account_->eocOrgName : "Operator at an EOC",
                        refreshSerif(22, 500, 1.2, ink), "profile-eoc/title"),
                  false, false);
  auto* chip = refreshStatusChip(p, relaying ? "Relaying is on" : "Relaying is off",
                                 relaying ? RefreshStatusTone::filled : RefreshStatusTone::outlined,
                                 relaying ? kRelayOnIcon : kRelayOffIcon);
  chip->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*chip, {.key = relaying ? "profile-eoc-relaying-on" : "profile-eoc-relaying-off",
                           .label = relaying ? "Relaying is on" : "Relaying is off"});
  col->pack_start(*chip, false, false);
  col->pack_start(*text(relaying ? "You can relay what spotters say on the net from the map's report button."
                                 : "Your EOC access is not active, so relaying is off. Your coordinator manages it on " +
                                       hvWebsiteHost() + ".",
                        refreshSans(14, 400, 1.4, ink)),
                  false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::outlined});
  tk::setKey(*card, "profile-eoc");
  return card;
}

Gtk::Widget* SpotterProfileRefresh::eocRequestRow() {
  const auto& p = RefreshTheme::of(*this);
  std::string status = account_->openEocRequestStatus.value_or("");
  // Turns the status into readable words in place: "in_review" becomes "Your request is in
  // review." An absent status is an empty string and leads to the general explanation instead.
  for (auto& c : status) if (c == '_') c = ' ';
  auto* row = refreshActionRow(
      p, {.title = "Request EOC access",
          .subtitle = status.empty() ? "For emergency operations center operators who relay reports. On " + hvWebsiteHost() + "."
                                     : "Your request is " + status + ". Follow it on " + hvWebsiteHost() + ".",
          .icon = kRelayOnIcon,
          .onTap = [this] { open(hvAccountPage()); },
          .trailing = Gtk::make_managed<tk::IconGlyph>(kChevron, 20, p.onSurfaceMuted)});
  tk::setSemantics(*row, {.key = "profile-eoc-request", .label = "Request EOC access", .role = tk::Role::button});
  return row;
}

// Needs record_, which rebuildNow() tests, so a failed read leaves the whole section out and does
// not show zeros.
Gtk::Widget* SpotterProfileRefresh::record() {
  const auto& p = RefreshTheme::of(*this);
  auto* col = tk::column(12);
  col->pack_start(*refreshSectionHeading(p, "Your record"), false, false);
  auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // Gives the three tiles equal widths, whatever the length of their numbers.
  tiles->set_homogeneous(true);
  tiles->pack_start(*refreshStatTile(p, std::to_string(record_->reportsFiled), "Reports filed"), true, true);
  tiles->pack_start(*refreshStatTile(p, std::to_string(record_->markedGood), "Marked good"), true, true);
  tiles->pack_start(*refreshStatTile(p, std::to_string(record_->flagsUpheld), "Flags upheld"), true, true);
  col->pack_start(*tiles, false, false);
  col->pack_start(*refreshNote(p, "Forecaster marks count toward your record. Flags staff overturned do not."), false, false);
  tk::setKey(*col, "profile-record");
  return col;
}

// Builds the list at the end of the page. Outbox and Edit profile are there even when every read
// failed; the other rows depend on the profile or on the session.
Gtk::Widget* SpotterProfileRefresh::rows() {
  const auto& p = RefreshTheme::of(*this);
  auto* scope = HvSpotterScope::maybeOf(*this);
  HvSpotterSession* session = scope ? scope->session : nullptr;
  // Without a session there is no queue to ask, and the row reads "Empty".
  const std::string outbox = session ? spotterOutboxValue(session->queue().refusals().size(), session->queue().waiting().size())
                                     : "Empty";
  auto* col = tk::column(2);
  auto add = [&](RefreshListRowArgs a, const std::string& key) {
    auto* r = refreshListRow(p, a, true);
    // Joins what the row shows into one spoken label and skips empty parts, for example "Outbox, 2
    // waiting". A row without a tap handler is not announced as a button.
    std::string label = a.title + (a.subtitle.empty() ? "" : ", " + a.subtitle) + (a.meta.empty() ? "" : ", " + a.meta);
    tk::setSemantics(*r, {.key = key, .label = label, .role = a.onTap ? tk::Role::button : tk::Role::none});
    col->pack_start(*r, false, false);
  };
  add({.title = "Outbox", .meta = outbox, .onTap = [this] { openSpotterOutbox(*this); }}, "profile-outbox");
  add({.title = "Edit profile",
       .subtitle = "Handle, callsign, contact details and sharing",
       .trailing = Gtk::make_managed<tk::IconGlyph>(kChevron, 20, p.onSurfaceMuted),
       .onTap = [this] { editProfile(); }},
      "profile-edit");
  // Two separate tests: the profile may be missing, and a loaded profile may not say whether its
  // page is public. In both cases the row is left out rather than shown as "Off".
  if (profile_ && profile_->publicProfile) {
    add({.title = "Public profile page", .meta = *profile_->publicProfile ? "On" : "Off", .onTap = [this] { editProfile(); }},
        "profile-public-page");
  }
  if (profile_) {
    add({.title = "Show callsign publicly", .meta = profile_->showCallsign ? "On" : "Off", .onTap = [this] { editProfile(); }},
        "profile-show-callsign");
  }
  // Shown only for at least one organisation, and as plain information: it has no tap handler.
  if (session && session->standing() && !session->standing()->orgs.empty()) {
    add({.title = "Teams and EOCs", .meta = std::to_string(session->standing()->orgs.size())}, "profile-teams");
  }
  auto* group = Gtk::make_managed<tk::Surface>(col);
  group->setLook({.corners = tk::Corners::all(24)});
  // Clips the rows to the rounded corners of the group, past which their square ends would
  // otherwise reach.
  group->setClipChild(true);
  return group;
}

// Opens the address in the browser. If that fails, the address goes to the clipboard, so the user
// can still reach the page, and a message says so.
void SpotterProfileRefresh::open(const std::string& address) {
  if (hvOpenInBrowser(address)) return;
  Gtk::Clipboard::get()->set_text(address);
  say("Could not open a browser. The link is copied instead.");
}

// Opens the editor over this page and does nothing where there is no navigator.
void SpotterProfileRefresh::editProfile() {
  auto* nav = tk::Navigator::of(*this);
  if (!nav) return;
  nav->push(Gtk::make_managed<SpotterProfileFormScreen>(formOptions_),
            [alive = std::weak_ptr<bool>(alive_), this](std::any) {
              // Loads again when the editor closes, whatever result it returns, so that saved
              // changes show up. The page may be gone by then, hence the check.
              if (auto a = alive.lock(); a && *a) load();
            });
}

// Shows a short message over the page; where no overlay host is found, the message is dropped
// silently.
void SpotterProfileRefresh::say(const std::string& message) {
  auto* overlay = tk::OverlayHost::of(*this);
  if (!overlay) return;
  const auto& p = RefreshTheme::of(*this);
  auto* bar = Gtk::make_managed<tk::Surface>(text(message, refreshSans(14, 500, 1.3, p.surface), "spotter-profile-message"));
  // Text and fill swap the theme's surface colours, so the bar stands out from the page behind it.
  bar->setLook({.fill = p.onSurface, .corners = tk::Corners::all(12)});
  bar->setPadding(tk::Insets::symmetric(16, 12));
  overlay->showSnackBar(bar);
}

}  // namespace hv
