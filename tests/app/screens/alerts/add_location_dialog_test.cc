// The add-place dialog in a real window, searching the devserver's place index (and a loopback
// server where a reply must come late or fail) with the debounce on a manual clock.
#include "app/screens/alerts/add_location_dialog.h"

#include <gtest/gtest.h>
#include <gtkmm/spinner.h>
#include <libsoup/soup.h>

#include "app/screens/alerts/alerts_screen.h"
#include "app/theme/theme_host.h"
#include "app/widgets/shell_context.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/widgets/alerts/alert_view_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/staged_place_index.h"
#include "tests/support/pump_until.h"
#include "tests/support/stand_in_browser.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::contains;
using testing::pump;
using testing::textsOf;

struct DialogWorld : testing::StandInAccount {
  tk::MemoryPreferenceStore placePrefs;
  // The account's copy of the places, used once `syncing` is asked for.
  HvApi accountApi{ds.addresses().api, &clock};
  HvApiPlacesBackend backend{*auth, accountApi};
  SavedLocations places;
  std::unique_ptr<HvApi> api;
  Gtk::Window window;
  tk::OverlayHost* overlay = nullptr;
  AddLocationDialog* dialog = nullptr;

  // `withAuth`: the sign-in state is in scope, as the application provides it (`signedIn`: signed
  // in before the dialog opens).
  explicit DialogWorld(bool classic, std::string apiBase = {}, bool withAuth = false, bool syncing = false,
                       bool signedIn = false)
      : places(syncing ? &backend : nullptr, &placePrefs) {
    testing::ensureGtk();
    api = std::make_unique<HvApi>(apiBase.empty() ? ds.addresses().api : apiBase, &clock);
    auto* host = Gtk::make_managed<HvThemeHost>(HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic},
                                                [this](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
                                                  overlay = Gtk::make_managed<tk::OverlayHost>(clock);
                                                  overlay->setContent(*Gtk::make_managed<tk::Painted>(tk::Size{10, 10}, nullptr));
                                                  return overlay;
                                                });
    window.set_default_size(900, 700);
    window.move(0, 0);
    window.add(*host);
    // Without a sign-in state in scope the search is offered directly.
    if (withAuth) tk::provide(*host, std::make_shared<HvAuthScope>(*auth));
    window.show_all();
    pump();
    if (signedIn) signIn();
    dialog = AddLocationDialog::show(*overlay, *api, places, clock);
    pump();
  }
  ~DialogWorld() {
    window.hide();
    pump();
  }
  void type(const std::string& text) {
    dialog->field().set_text(text);
    pump();
  }
  int searches() {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == "/locations/search";
    return n;
  }
  // The devserver answers on this loop; a loaded machine or a sanitizer build can take it well past
  // a few seconds, so the bound only ends a test that would otherwise hang.
  bool until(std::function<bool()> done) { return testing::pumpUntil(done, 60s); }
  // Lets the loop run a while, for a test that shows nothing more happens.
  void idle() { testing::pumpUntil([] { return false; }, 5000ms); }
  std::vector<std::string> texts() { return textsOf(*dialog); }
  // The texts drawn on the screen (a hidden view's words are not).
  std::vector<std::string> shownTexts() {
    std::vector<std::string> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (!w.get_mapped()) return;
      if (auto* t = dynamic_cast<tk::Text*>(&w)) out.push_back(t->text());
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (auto* child : c->get_children()) walk(*child);
      }
    };
    walk(*dialog);
    return out;
  }
  static Gtk::Widget* byText(Gtk::Widget& root, const std::string& text) {
    if (auto* t = dynamic_cast<tk::Text*>(&root); t && t->text() == text && t->get_mapped()) return t;
    if (auto* c = dynamic_cast<Gtk::Container*>(&root)) {
      for (auto* child : c->get_children()) {
        if (auto* found = byText(*child, text)) return found;
      }
    }
    return nullptr;
  }
  // Signed in to the devserver's account without the browser.
  void signIn(int account = 4242) {
    auto tokens = ds.signIn().mint(account);
    testing::run(secrets.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>())));
    testing::run(secrets.store(authkeys::kRefreshToken, tk::Secret(tokens["refresh_token"].get<std::string>())));
    testing::run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + 1h))));
    testing::run(auth->load());
    ASSERT_TRUE(auth->signedIn());
  }
  int creates() {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.method == "POST" && r.path == "/notifications/places";
    return n;
  }
};

void savePlaces(SavedLocations& places, tk::MemoryPreferenceStore& prefs, int n) {
  std::vector<SavedLocation> list;
  for (int i = 0; i < n; ++i) list.push_back(testing::town(100 + i, "Town " + std::to_string(i), "IA", 41, -95));
  prefs.setString(SavedLocations::kListKey, writePlaceList(list));
  places.load();
}

TEST(AddLocationDialog, OneCharacterAfterTrimmingAsksNothing) {
  for (const char* text : {"a", " a ", "   "}) {
    SCOPED_TRACE(text);
    DialogWorld w(false);
    w.type(text);
    w.clock.advance(1s);
    pump();
    EXPECT_EQ(w.searches(), 0);
    EXPECT_EQ(w.dialog->status(), "Type at least two characters.");
    EXPECT_TRUE(contains(w.texts(), "Type at least two characters."));
  }
}

TEST(AddLocationDialog, SearchesOnce220msAfterTheLastKeyAndListsTheResults) {
  for (bool classic : {false, true}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    DialogWorld w(classic);
    EXPECT_TRUE(contains(w.texts(), "Watch a place"));
    EXPECT_TRUE(contains(w.texts(), "Alerts covering this point will appear in the list."));
    w.type("o");
    w.type("ok");
    EXPECT_EQ(w.dialog->status(), classic ? "Searching\u2026" : "Searching");
    EXPECT_TRUE(contains(w.texts(), w.dialog->status()));
    w.clock.advance(219ms);
    pump();
    EXPECT_EQ(w.searches(), 0);
    w.clock.advance(1ms);
    ASSERT_TRUE(w.until([&] { return !w.dialog->results().empty(); }));
    EXPECT_EQ(w.searches(), 1);
    EXPECT_TRUE(contains(w.texts(), "Oklahoma City, OK"));
    // Deleting back to one character clears them at once, and nothing more is asked.
    w.type("o");
    EXPECT_TRUE(w.dialog->results().empty());
    EXPECT_TRUE(contains(w.texts(), "Type at least two characters."));
    w.type("zz");
    w.clock.advance(220ms);
    ASSERT_TRUE(w.until([&] { return !w.dialog->searching(); }));
    EXPECT_EQ(w.dialog->status(), "Nothing matched that.");
  }
}

TEST(AddLocationDialog, QueryIsSentAsTypedAndFormEncoded) {
  DialogWorld w(false);
  w.type(" Om & a ");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return !w.dialog->searching(); }));
  std::string query;
  for (const auto& r : w.ds.requests()) {
    if (r.path == "/locations/search") query = r.query;
  }
  EXPECT_EQ(query.find(' '), std::string::npos) << query;
  GHashTable* form = soup_form_decode(query.c_str());
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(form, "q")), " Om & a ");
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(form, "limit")), "8");
  g_hash_table_unref(form);
}

TEST(AddLocationDialog, OnlyTheLatestRequestsReplyCountsAndAFailureKeepsTheResults) {
  testing::StagedPlaceIndex index;
  DialogWorld w(false, index.server.base());
  w.type("om");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return index.held.size() == 1; }));
  w.type("oma");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return !w.dialog->results().empty(); }));
  EXPECT_EQ(w.dialog->results().at(0).name, "Omaha Beach");
  index.release();  // the older reply arrives last and counts for nothing
  w.idle();
  ASSERT_EQ(w.dialog->results().size(), 1u);
  EXPECT_EQ(w.dialog->results().at(0).name, "Omaha Beach");

  w.type("fail");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return !w.dialog->searching(); }));
  EXPECT_EQ(w.dialog->status(), "Search failed. Check your connection.");
  EXPECT_FALSE(contains(w.texts(), "Nothing matched that."));
  EXPECT_TRUE(contains(w.texts(), "Search failed. Check your connection."));
  EXPECT_TRUE(contains(w.texts(), "Omaha Beach"));
}

TEST(AddLocationDialog, AddingClosesWatchedRowsAreInertAndAFullListSaysItsLimit) {
  DialogWorld w(false);
  w.type("om");
  w.clock.advance(220ms);
  ASSERT_TRUE(w.until([&] { return !w.dialog->results().empty(); }));
  const HvLocation omaha = w.dialog->results().at(0);
  // A place already watched reads "Watching" and does nothing when tapped.
  auto watched = testing::town(omaha.id, "Omaha", "NE", 41.26, -95.94);
  w.placePrefs.setString(SavedLocations::kListKey, writePlaceList({watched}));
  w.places.load();
  pump();
  EXPECT_TRUE(contains(w.texts(), "Watching"));
  w.dialog->choose(omaha);
  pump();
  EXPECT_FALSE(w.dialog->closed());
  EXPECT_EQ(w.places.items().size(), 1u);

  // Twelve places: the limit sentence; a refusal replaces it until a place goes.
  savePlaces(w.places, w.placePrefs, 12);
  pump();
  EXPECT_TRUE(contains(w.texts(), "You are watching the maximum of 12 places. Remove one to add another."));
  const std::string limit = "You are watching the maximum of 12 places. Remove one to add another.";
  EXPECT_FALSE(w.dialog->note());
  w.dialog->choose(omaha);
  ASSERT_TRUE(w.until([&] { return w.dialog->note().has_value(); }));
  EXPECT_EQ(*w.dialog->note(), limit);
  EXPECT_FALSE(w.dialog->closed());
  // A change that leaves the list full keeps the refusal; one below the limit clears it.
  savePlaces(w.places, w.placePrefs, 12);
  pump();
  EXPECT_TRUE(w.dialog->note());
  savePlaces(w.places, w.placePrefs, 11);
  pump();
  EXPECT_EQ(w.dialog->noteLine(), "Alerts covering this point will appear in the list.");

  // Below the limit a tap adds the place (alert radius 8 mi) and closes the dialog.
  w.dialog->choose(omaha);
  ASSERT_TRUE(w.until([&] { return w.dialog->closed(); }));
  int copies = 0;
  for (const auto& p : w.places.items()) copies += p.id == omaha.id;
  EXPECT_EQ(copies, 1);
  for (const auto& p : w.places.items()) {
    if (p.id == omaha.id) EXPECT_EQ(p.alertRadiusMi, 8);
  }
  EXPECT_EQ(w.overlay->modalCount(), 0u);
}

TEST(AddLocationDialog, SignedInAPlaceTheAccountCannotTakeYetIsKeptAndTheDialogCloses) {
  // The account answers: the place is kept with the account's id. The account unreachable: the
  // place is kept here until the next sync, and the dialog closes all the same.
  for (bool reachable : {true, false}) {
    SCOPED_TRACE(reachable ? "account reachable" : "account unreachable");
    DialogWorld w(false, {}, false, true);
    w.signIn();
    if (!reachable) w.ds.faults().set("/notifications/places", {.status = 503, .count = 100});
    w.type("om");
    w.clock.advance(220ms);
    ASSERT_TRUE(w.until([&] { return !w.dialog->results().empty(); }));
    const HvLocation omaha = w.dialog->results().at(0);
    w.dialog->choose(omaha);
    ASSERT_TRUE(w.until([&] { return w.dialog->closed(); }));
    EXPECT_GE(w.creates(), 1);
    ASSERT_EQ(w.places.items().size(), 1u);
    EXPECT_EQ(w.places.items()[0].id, omaha.id);
    EXPECT_EQ(w.places.items()[0].remoteId.has_value(), reachable);
    EXPECT_EQ(w.overlay->modalCount(), 0u);
  }
}

TEST(AddLocationDialog, SignedOutAsksToSignInFirst) {
  for (bool classic : {false, true}) {
    DialogWorld w(classic, {}, true);
    ASSERT_FALSE(w.auth->signedIn());
    EXPECT_TRUE(w.dialog->accountView());
    auto t = w.texts();
    EXPECT_TRUE(contains(t, "Sign in to watch a place"));
    EXPECT_TRUE(contains(t, "Warnings and storm alerts for where you are do not need an account."));
    EXPECT_TRUE(contains(t, "Sign in or create an account"));
  }
}

// The dialog shows the view of the sign-in state it opens in: signed in, the search alone (a host
// that shows its dialog whole once drew the sign-in view, with an empty button, under it).
// Signed out, the sign-in view alone, its button labelled.
TEST(AddLocationDialog, OpensOnTheViewOfItsSignInStateWithALabelledSignInButton) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    {
      DialogWorld w(classic, {}, true, false, true);
      EXPECT_FALSE(w.dialog->accountView());
      const auto shown = w.shownTexts();
      EXPECT_TRUE(contains(shown, "Watch a place"));
      EXPECT_FALSE(contains(shown, "Sign in to watch a place"));
      EXPECT_FALSE(tk::findByKey(*w.dialog, "add-location-sign-in")->get_mapped());
      EXPECT_TRUE(w.dialog->field().get_mapped());
    }
    {
      DialogWorld w(classic, {}, true);
      EXPECT_TRUE(w.dialog->accountView());
      const auto shown = w.shownTexts();
      EXPECT_TRUE(contains(shown, "Sign in to watch a place"));
      EXPECT_FALSE(contains(shown, "Watch a place"));
      EXPECT_FALSE(w.dialog->field().get_mapped());
      auto* button = tk::findByKey(*w.dialog, "add-location-sign-in");
      auto* label = DialogWorld::byText(*button, "Sign in or create an account");
      ASSERT_TRUE(label) << "the sign-in button draws its label";
      int minimum = 0, natural = 0;
      label->get_preferred_width(minimum, natural);
      EXPECT_GE(label->get_allocated_width(), natural) << "whole";
    }
  }
}

TEST(AddLocationDialog, ASecondSignInWhileOneRunsDoesNothingAndSuccessShowsTheSearch) {
  DialogWorld w(true, {}, true);
  // The provider holds the browser's page until the clock moves.
  w.ds.faults().set("/application/o/authorize/", {.delayMs = 60000});
  auto authorizations = [&] {
    int n = 0;
    for (const auto& r : w.ds.requests()) n += r.path == "/application/o/authorize/";
    return n;
  };
  auto* spinner = tk::findByKey(*w.dialog, "add-location-sign-in-spinner");
  ASSERT_NE(spinner, nullptr);
  EXPECT_FALSE(spinner->get_mapped());
  w.dialog->signIn();
  pump();
  EXPECT_TRUE(contains(w.texts(), "Waiting for the browser\u2026"));
  // The classic busy row turns its small spinner.
  EXPECT_TRUE(spinner->get_mapped());
  EXPECT_TRUE(dynamic_cast<Gtk::Spinner*>(spinner)->property_active().get_value());
  w.dialog->signIn();
  ASSERT_TRUE(w.until([&] { return authorizations() == 1; }));
  w.idle();
  EXPECT_EQ(authorizations(), 1);
  w.clock.advance(std::chrono::seconds(60));
  ASSERT_TRUE(w.until([&] { return w.auth->signedIn(); }));
  pump();
  EXPECT_FALSE(w.dialog->accountView());
  EXPECT_FALSE(w.dialog->closed());
  EXPECT_TRUE(contains(w.texts(), "Watch a place"));
}

TEST(AddLocationDialog, ARefusedSignInKeepsTheAccountViewWithItsSentence) {
  DialogWorld w(true, {}, true);
  w.ds.signIn().setOutcome(devserver::SignInOutcome::refuse);
  w.dialog->signIn();
  ASSERT_TRUE(w.until([&] { return w.dialog->note().has_value(); }));
  EXPECT_TRUE(w.dialog->accountView());
  EXPECT_FALSE(w.dialog->note()->empty());
  EXPECT_TRUE(contains(w.texts(), *w.dialog->note()));
  EXPECT_TRUE(contains(w.texts(), "Sign in or create an account"));
  // Tried again and let through: the search comes with its own note, the old error gone.
  w.ds.signIn().setOutcome(devserver::SignInOutcome::proceed);
  w.dialog->signIn();
  ASSERT_TRUE(w.until([&] { return w.auth->signedIn(); }));
  pump();
  EXPECT_FALSE(w.dialog->accountView());
  EXPECT_FALSE(w.dialog->note());
  const auto shown = w.shownTexts();
  EXPECT_TRUE(contains(shown, "Alerts covering this point will appear in the list."));
}

TEST(NoLocationsState, SaysWhetherAPositionIsAwaited) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::harbor, HvBrightness::light);
  for (bool classic : {false, true}) {
    auto* waiting = noLocationsState(p, classic, nullptr, true);
    auto* idle = noLocationsState(p, classic, nullptr, false);
    EXPECT_TRUE(contains(textsOf(*waiting), "Finding where you are"));
    EXPECT_TRUE(contains(textsOf(*idle), "No places watched yet"));
    EXPECT_TRUE(contains(textsOf(*idle), "Add a place"));
    delete waiting;
    delete idle;
  }
}

}  // namespace
}  // namespace hv
