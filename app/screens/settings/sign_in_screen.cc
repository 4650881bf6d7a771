/*
 * Shows the page that explains an account and turns its outcome into a yes or no for the control
 * that asked. hvSignIn either runs the account's sign-in directly or pushes the page and sleeps
 * until the page is popped. The page's buttons lead to start(), which awaits the same sign-in and
 * pops the page with true when it succeeds. Waiting and error states are not kept here: the
 * account's notices rebuild the page, and build() reads them afresh.
 */
#include "app/screens/settings/sign_in_screen.h"

#include <gtkmm/scrolledwindow.h>

#include <any>

#include "app/data/endpoints/website.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/runtime/completion.h"

namespace hv {

namespace {

// A phone-width page: on a wide window its text and its buttons keep one centred column.
constexpr double kColumnWidth = 560;

Gtk::Widget* benefit(const RefreshPalette& p, unsigned icon, const std::string& s) {
  auto* r = tk::row(14);
  auto* disc = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(icon, 16, p.onPrimaryContainer, 32));
  // Stadium corners on a box of 32 by 32 give a full circle.
  disc->setLook({.fill = p.primaryContainer, .corners = tk::Corners::stadium()});
  disc->setFixedWidth(32);
  disc->setFixedHeight(32);
  r->pack_start(*disc, false, false);
  auto* t = Gtk::make_managed<tk::Text>(s, refreshSans(15, 500, 1.35, p.onSurface), tk::TextOptions{.wrap = true});
  t->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*t, true, true);
  return r;
}

}  // namespace

// ObjectBase is a virtual base, so the most derived class has to initialise it; the name gives the
// widget a GType of its own. The account is held by reference and must outlive the screen.
SignInScreen::SignInScreen(HvAuth& auth)
    : Glib::ObjectBase("HvSignInScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), auth_(auth) {
  tk::setKey(*this, "sign-in-page");
  auto* page = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild&) { return build(); });
  // Redraws on each notice of the account, which is how the page learns that a sign-in began,
  // failed or ended.
  watch_ = auth_.listen([page] { page->rebuild(); });
  pack_start(*Gtk::make_managed<RefreshScreenTheme>(*page), true, true);
}

// A sign-in started here can finish after the page has gone. Its coroutine holds a copy of this
// flag and sees that the screen may no longer be touched.
SignInScreen::~SignInScreen() { *alive_ = false; }

// Both buttons come here. A failed attempt leaves the page open, where build() shows the account's
// error text and the user can try again.
void SignInScreen::start() {
  [](SignInScreen* self, std::shared_ptr<bool> alive) -> tk::Task<void> {
    auto signing = self->auth_.signIn();
    const bool ok = co_await signing;
    // `alive` lives in the coroutine's own frame and can be read after the screen is destroyed;
    // `self` must not be used after the await until this test has passed.
    if (!*alive || !ok) co_return;
    // The value has to be a plain bool, because hvSignIn looks for exactly that type in the
    // result.
    if (auto* nav = tk::Navigator::of(*self)) nav->pop(true);
  }(this, alive_).detach("sign in");
}

Gtk::Widget* SignInScreen::build() {
  const auto& p = RefreshTheme::of(*this);
  // Read once per draw, so that the waiting note and the state of the buttons agree.
  const bool busy = auth_.busy();
  auto* col = tk::column(0);

  // A back-style button: the close glyph, named "Close".
  auto* close = refreshIconButton(p, {.icon = glyph::close,
                                      .tooltip = "Close",
                                      .onPressed =
                                          [this] {
                                            // Closing answers false and does not touch the
                                            // account. A sign-in already under way in the browser
                                            // goes on, and the alive flag keeps it from popping
                                            // some other page once this one is destroyed.
                                            if (auto* nav = tk::Navigator::of(*this)) nav->pop(false);
                                          },
                                      .key = "sign-in-close"});
  close->set_halign(Gtk::ALIGN_START);
  close->set_margin_start(8);
  close->set_margin_top(8);
  col->pack_start(*close, false, false);

  auto* body = tk::column(0);
  body->set_margin_start(24);
  body->set_margin_end(24);
  body->pack_start(*refreshEyebrow(p, "Halvane"), false, false);
  auto* heading = Gtk::make_managed<tk::Text>("Sign in to Halvane", refreshSerif(32, 500, 1.15, p.onSurface),
                                              tk::TextOptions{.wrap = true});
  heading->set_halign(Gtk::ALIGN_START);
  heading->set_margin_top(8);
  tk::setSemantics(*heading, {.key = "sign-in-heading", .label = "Sign in to Halvane", .role = tk::Role::heading});
  body->pack_start(*heading, false, false);
  auto* lead = Gtk::make_managed<tk::Text>(
      "Warnings work without an account. Sign in to keep your places and alert settings, see Level II radar, and "
      "file spotter reports.",
      refreshSans(16, 400, 1.45, p.onSurfaceMuted), tk::TextOptions{.wrap = true});
  lead->set_margin_top(12);
  body->pack_start(*lead, false, false);
  auto* benefits = tk::column(14);
  benefits->set_margin_top(20);
  benefits->pack_start(*benefit(p, glyph::mapPin, "Your places and alert settings, on every device"), false, false);
  benefits->pack_start(*benefit(p, glyph::map, "Level II radar"), false, false);
  benefits->pack_start(*benefit(p, glyph::envelope, "File spotter reports and get forecaster feedback"), false, false);
  body->pack_start(*benefits, false, false);

  auto* cardRow = tk::row(12);
  cardRow->pack_start(*Gtk::make_managed<tk::IconGlyph>(glyph::info, 20, p.onPrimaryContainer), false, false);
  cardRow->pack_start(*Gtk::make_managed<tk::Text>(
                          "Signing in opens the Halvane sign in page in your browser. Choose email and password or "
                          "any linked account there, then you come straight back here. Create an account opens the "
                          "same page, where you can sign up. The app never sees your password.",
                          refreshSans(14, 400, 1.45, p.onPrimaryContainer), tk::TextOptions{.wrap = true}),
                      true, true);
  auto* card = refreshCard(p, {.child = cardRow, .tone = RefreshCardTone::container, .radius = 20});
  card->set_margin_top(24);
  body->pack_start(*card, false, false);

  // Waiting comes before the error: while a new attempt runs, the error text is not drawn.
  if (busy) {
    auto* note = Gtk::make_managed<tk::Text>("Finish signing in in your browser, then come back here.",
                                             refreshSans(15, 500, 1.4, p.onSurface), tk::TextOptions{.wrap = true});
    note->set_margin_top(16);
    // As a live region the note is read out by a screen reader when it appears, without the focus
    // moving to it.
    tk::setSemantics(*note, {.key = "sign-in-waiting", .label = "Finish signing in in your browser, then come back here.",
                             .role = tk::Role::liveRegion});
    body->pack_start(*note, false, false);
  } else if (auth_.errorText()) {
    auto* failed = Gtk::make_managed<tk::Text>(*auth_.errorText(), refreshSans(15, 700, 1.4, p.onSurface),
                                               tk::TextOptions{.wrap = true});
    failed->set_margin_top(16);
    tk::setSemantics(*failed, {.key = "sign-in-error", .label = *auth_.errorText(), .role = tk::Role::liveRegion});
    body->pack_start(*failed, false, false);
  }
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With no sideways scrolling the content has to fit the width, so long texts wrap and the page
  // grows downwards.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* limit = Gtk::make_managed<tk::Surface>(body);
  limit->setMaxChildWidth(kColumnWidth);
  scroller->add(*limit);
  // The scroller takes all spare height and the button column none, so the buttons stay in view on
  // a low window while the text scrolls above them.
  col->pack_start(*scroller, true, true);

  auto* bottom = tk::column(10);
  bottom->set_margin_start(24);
  bottom->set_margin_end(24);
  bottom->set_margin_bottom(20);
  bottom->set_margin_top(12);
  // Stays empty while a sign-in runs, so neither button can start a second one.
  Callback go;
  if (!busy) go = [this] { start(); };
  bottom->pack_start(*refreshButton(p, {.label = "Sign in", .onPressed = go, .expand = true,
                                        .semanticsLabel = "Sign in, opens your browser", .key = "sign-in-start"}),
                     false, false);
  // Runs the same action as "Sign in", since the browser page it opens offers signing up as well.
  bottom->pack_start(*refreshButton(p, {.label = "Create an account", .onPressed = go,
                                        .variant = RefreshButtonVariant::outline, .expand = true,
                                        .semanticsLabel = "Create an account, opens your browser",
                                        .key = "sign-in-create"}),
                     false, false);
  auto* small = Gtk::make_managed<tk::Text>("One account works on the app and " + hvWebsiteHost() + ".",
                                            refreshSans(13, 400, 1.3, p.onSurfaceMuted));
  small->set_halign(Gtk::ALIGN_CENTER);
  bottom->pack_start(*small, false, false);
  // The buttons span the text column above them, never a wide window.
  auto* bottomLimit = Gtk::make_managed<tk::Surface>(bottom);
  bottomLimit->setMaxChildWidth(kColumnWidth);
  col->pack_start(*bottomLimit, false, false);

  auto* page = Gtk::make_managed<tk::Surface>(col);
  page->setLook({.fill = p.surface});
  return page;
}

// In the classic look, or where no navigator is found to push a page on, the answer is the
// account's own result. Otherwise it is what the page was popped with.
tk::Task<bool> hvSignIn(HvAuth& auth, Gtk::Widget& context) {
  auto* nav = tk::Navigator::of(context);
  if (RefreshTheme::classicOf(context) || nav == nullptr) {
    auto signing = auth.signIn();
    co_return co_await signing;
  }
  tk::Completion closed;
  // Shared with the callback and false from the start, so a page that goes away without a bool
  // result counts as not signed in.
  auto answer = std::make_shared<bool>(false);
  nav->push(Gtk::make_managed<SignInScreen>(auth), [closed, answer](std::any result) mutable {
    // The pointer form of any_cast gives null for an empty or differently typed result, where the
    // value form would throw.
    if (auto* b = std::any_cast<bool>(&result)) *answer = *b;
    // Finishes whatever the result was, or the caller would wait forever. It comes after the
    // answer is stored, because the waiting coroutine reads the answer next.
    closed.finish();
  });
  auto waiting = closed.wait();
  co_await waiting;
  co_return *answer;
}

}  // namespace hv
