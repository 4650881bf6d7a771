// The delete-account page in a real window, in both looks, against the in-process devserver and
// the stand-in browser.
#include "app/screens/settings/delete_account_screen.h"

#include "app/data/places/saved_locations.h"
#include "app/theme/theme_host.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/loopback_server.h"
#include "tests/support/stand_in_browser.h"
#include "tests/support/pump_until.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using devserver::DeletionOutcome;
using testing::pump;
using testing::Snapshot;

// Drives the delete-account page from a signed-in account to the devserver's answer, and reads
// back what the page shows, what it closed with and what this device still holds. World signs in
// and saves one place before any widget exists, then builds the page over the same auth, places
// and clock that the assertions read. A test confirms step 1, types the word, presses submit and
// polls until the page has settled. The outcome or fault that a test wants must be set before
// submit is pressed, because the request goes out from there.
struct World : testing::StandInAccount {
  HvApi api{ds.addresses().api, &clock};
  SavedLocations places{nullptr, &prefs};
  Gtk::Window win;
  // The theme host's builder below fills these three in. The widgets are managed, so their
  // containers own them and the pointers only borrow.
  tk::Navigator* nav = nullptr;
  ShellBack* back = nullptr;
  DeleteAccountScreen* screen = nullptr;
  // Empty while the page is open. The callback given to push() fills it, so a value here also
  // means that the page has left.
  std::optional<std::any> closedWith;

  explicit World(bool classic) {
    EXPECT_TRUE(testing::run(auth->signIn()));
    SavedLocation home;
    home.id = 1;
    home.name = home.displayName = "Home";
    // The list goes through the preferences in its stored form and comes back by load(), so places
    // starts with exactly one item, which the tests later find gone or kept.
    prefs.setString(SavedLocations::kListKey, writePlaceList({home}));
    places.load();

    // The lambda is a coroutine that reaches World through its captured this. Captures live in the
    // closure and not in the coroutine's frame, so the closure must stay alive until the task has
    // ended.
    auto deleter = std::make_shared<HvAccountDeleter>(*auth, api, [this]() -> tk::Task<std::optional<std::string>> {
      auto forgetting = hvForgetAccountHere(*auth, nullptr, places, nullptr);
      co_return co_await forgetting;
    });
    auto* host = Gtk::make_managed<HvThemeHost>(
        HvLookInputs{.choice = HvThemeChoice::dark, .classic = classic},
        [this, deleter](tk::Rebuild&, const HvPalette&) -> Gtk::Widget* {
          auto* overlay = Gtk::make_managed<tk::OverlayHost>();
          tk::setKey(*overlay, "delete-account-overlay");
          // The bottom page is a blank filler that stays when the delete page leaves: the depth is
          // 2 with the page open and 1 once it has closed.
          nav = Gtk::make_managed<tk::Navigator>(Gtk::make_managed<tk::Painted>(tk::Size{10, 10}, nullptr));
          auto* backHost = Gtk::make_managed<ShellBackHost>(*nav, [] { return true; }, [] {});
          back = &backHost->registry();
          overlay->setContent(*backHost);
          screen = Gtk::make_managed<DeleteAccountScreen>(deleter);
          nav->push(screen, [this](std::any r) { closedWith = std::move(r); });
          return overlay;
        });
    win.move(-4000, 0);
    win.set_default_size(900, 1300);
    win.add(*host);
    win.show_all();
    pump();
  }

  tk::Surface* button(const char* key) { return dynamic_cast<tk::Surface*>(tk::findByKey(win, key)); }
  // False for a missing widget and for one without semantics as well as for a disabled one, so it
  // does not prove that the button is there.
  bool enabled(const char* key) {
    auto* w = tk::findByKey(win, key);
    return w && tk::semanticsOf(*w) && tk::semanticsOf(*w)->enabled;
  }
  // Dereferences the lookup directly, so it may be called only while the page is in the window.
  Gtk::Entry& field() { return *dynamic_cast<Gtk::Entry*>(tk::findByKey(win, "delete-account-typed")); }
  std::string errorText() {
    auto* t = dynamic_cast<tk::Text*>(tk::findByKey(win, "delete-account-error"));
    return t ? t->text() : "";
  }
  // A whole sign-in runs in the stand-in browser: generous for a machine running many tests.
  template <class Pred>
  bool until(Pred p, int ms = 20000) {
    return hv::testing::pumpUntil(p, std::chrono::milliseconds(ms));
  }
  // Step 1 finishes some time after the press, hence the wait. A failed assertion here returns
  // from confirm() alone, and the calling test goes on.
  void confirm() {
    button("delete-account-confirm")->activate();
    pump();
    ASSERT_TRUE(until([&] { return screen->confirmed(); }));
    pump();
  }
  // Counts the posts that reached the devserver, whatever it answered: a throttled or refused
  // deletion counts too.
  int deletes() const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == "/auth/me/delete";
    return n;
  }
};

TEST(DeleteAccountScreen, TheWordCountsOnlyOnceConfirmedAndOnlyInCapitals) {
  World w(true);
  EXPECT_FALSE(w.field().get_sensitive());
  EXPECT_TRUE(tk::findByKey(w.win, "delete-account-typed"));
  // set_text() works on an insensitive entry too, so the word really is in the field and only the
  // missing step 1 keeps the button off.
  w.field().set_text("DELETE");
  pump();
  EXPECT_FALSE(w.enabled("delete-account-submit"));  // before step 1 the word does nothing

  w.confirm();
  EXPECT_TRUE(w.field().get_sensitive());
  struct Case {
    const char* typed;
    bool enables;
  };
  // Spaces around the word are ignored, but its case is not. The accepted words come first, so the
  // button also has to go from enabled back to disabled.
  for (const Case& c : {Case{"DELETE", true}, Case{" DELETE ", true}, Case{"delete", false}, Case{"DELET", false}}) {
    w.field().set_text(c.typed);
    pump();
    EXPECT_EQ(w.enabled("delete-account-submit"), c.enables) << "'" << c.typed << "'";
  }
}

TEST(DeleteAccountScreen, AThrottledDeletionKeepsTheStepsAndARetryPostsAgain) {
  World w(false);
  w.ds.accountApi().setDeletionOutcome(DeletionOutcome::throttled);
  // This number comes back in the page's sentence below.
  w.ds.accountApi().setRetryAfter(30);
  w.confirm();
  w.field().set_text("DELETE");
  pump();
  w.button("delete-account-submit")->activate();
  // Not deleting is also true before a deletion has begun, so the error is what shows that one has
  // run.
  ASSERT_TRUE(w.until([&] { return !w.screen->deleting() && w.screen->error(); }));
  pump();
  EXPECT_EQ(w.errorText(), "Too many tries just now. Try again in 30 seconds.");
  EXPECT_TRUE(w.screen->confirmed());
  EXPECT_EQ(w.field().get_text(), "DELETE");
  EXPECT_TRUE(w.enabled("delete-account-submit"));
  EXPECT_EQ(w.deletes(), 1);
  // The test does not advance the clock by the 30 seconds first: the page leaves the retry to the
  // user and posts at once. The wait goes by the number of posts, since the first error may still
  // be standing.
  w.button("delete-account-submit")->activate();
  ASSERT_TRUE(w.until([&] { return w.deletes() == 2 && !w.screen->deleting(); }));
}

TEST(DeleteAccountScreen, WhileDeletingBackDoesNothingAndAnAcceptedDeletionClosesThePage) {
  World w(true);
  w.confirm();
  w.field().set_text("DELETE");
  pump();
  // Holds the answer back for 5000 ms, which keeps the page in its deleting state until the clock
  // is advanced by the same 5 seconds below.
  w.ds.faults().set("/auth/me/delete", {.delayMs = 5000});
  w.button("delete-account-submit")->activate();
  pump();
  ASSERT_TRUE(w.screen->deleting());
  EXPECT_FALSE(w.field().get_sensitive());
  EXPECT_FALSE(w.enabled("delete-account-submit"));
  EXPECT_TRUE(w.back->closeTopmost());  // the back action is taken, and nothing leaves
  pump();
  EXPECT_EQ(w.nav->depth(), 2u);

  w.clock.advance(std::chrono::seconds(5));  // the devserver's default: accepted for later
  ASSERT_TRUE(w.until([&] { return w.closedWith.has_value(); }));
  // any_cast throws unless the page closed with exactly a bool.
  EXPECT_EQ(std::any_cast<bool>(*w.closedWith), true);
  // The empty list and the ended sign-in show that the deleter ran the forgetting given to it in
  // World.
  EXPECT_TRUE(w.places.items().empty());
  EXPECT_FALSE(w.auth->signedIn());
  EXPECT_EQ(w.nav->depth(), 1u);
  // The page had an entry here, which took the back action above. It must not outlive the page.
  EXPECT_EQ(w.back->size(), 0u);
}

// The backend wants a fresh sign-in and the browser never comes back: the page says so in the
// sign-in's own words, not as a deletion that failed, and this device keeps everything.
TEST(DeleteAccountScreen, AFreshSignInThatTimesOutIsToldAsNotConfirmed) {
  World w(false);
  w.confirm();
  w.field().set_text("DELETE");
  pump();
  // The outcome and the hang are set after confirm(), because step 1 runs a sign-in of its own
  // that a hanging authorize page would stop.
  w.ds.accountApi().setDeletionOutcome(DeletionOutcome::reauthRequired);
  w.ds.faults().set("/application/o/authorize/", {.hang = true});
  const auto signIns = [&] {
    int n = 0;
    for (const auto& r : w.ds.requests()) n += r.path == "/application/o/authorize/";
    return n;
  };
  // Earlier sign-ins are already in the log, so only a rise above this count marks the new one.
  const int before = signIns();
  w.button("delete-account-submit")->activate();
  // The clock may move only once the new sign-in is under way. Advanced earlier, it would not use
  // up that sign-in's limit.
  ASSERT_TRUE(w.until([&] { return signIns() > before; }));
  w.clock.advance(HvAuth::Options{}.signInLimit);
  ASSERT_TRUE(w.until([&] { return !w.screen->deleting() && w.screen->error(); }));
  pump();
  EXPECT_EQ(w.errorText(), "Sign-in did not finish. Try again. Nothing was deleted.");
  // The one post is the one answered with the demand for a sign-in. Without that sign-in no second
  // post follows.
  EXPECT_EQ(w.deletes(), 1);
  EXPECT_FALSE(w.closedWith);
  EXPECT_EQ(w.places.items().size(), 1u);
  EXPECT_TRUE(w.auth->signedIn());
}

// The page closes on an accepted deletion and says so in a snack bar of the look in force: the
// refreshed one on `primary` with 14 px text in `onPrimary` and round ends, the classic one in the
// menu fill with its border.
TEST(DeleteAccountScreen, TheFarewellIsTheSnackBarOfTheLookInForce) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    World w(classic);
    w.ds.accountApi().setDeletionOutcome(DeletionOutcome::deleted);
    w.confirm();
    w.field().set_text("DELETE");
    pump();
    w.button("delete-account-submit")->activate();
    ASSERT_TRUE(w.until([&] { return w.closedWith.has_value(); }));
    pump();
    auto* root = w.win.get_child();
    auto* overlay = dynamic_cast<tk::OverlayHost*>(tk::findByKey(w.win, "delete-account-overlay"));
    ASSERT_TRUE(overlay);
    auto* bar = overlay->snackBar();
    ASSERT_TRUE(bar && bar->get_mapped());
    tk::Text* message = nullptr;
    // A std::function, because the lambda has to call itself for the children.
    std::function<void(Gtk::Widget&)> find = [&](Gtk::Widget& x) {
      if (auto* t = dynamic_cast<tk::Text*>(&x); t && t->text() == "Your account has been deleted.") message = t;
      if (auto* c = dynamic_cast<Gtk::Container*>(&x)) {
        for (auto* child : c->get_children()) find(*child);
      }
    };
    find(*bar);
    ASSERT_TRUE(message);
    // The bar's place is taken relative to the same widget that the snapshot draws, so x and y
    // index its pixels directly.
    int x = 0, y = 0;
    bar->translate_coordinates(*root, 0, 0, x, y);
    const int h = bar->get_allocated_height();
    Snapshot shot(*root);
    shot.save(classic ? "delete-account-farewell-classic" : "delete-account-farewell-refreshed");
    const tk::Color ground = shot.at(x + 6, y + h / 2);
    if (classic) {
      EXPECT_EQ(message->style().size, 15);
      EXPECT_EQ(message->style().color, HvColors::text());
      EXPECT_TRUE(testing::near(shot.at(x, y + h / 2), HvColors::neutral800(), 3));
      EXPECT_TRUE(testing::near(ground, HvColors::palette().menuFill().withOpacity(1.0), 10)) << std::hex << ground.argb;
    } else {
      const RefreshPalette& p = RefreshTheme::of(*bar);
      EXPECT_EQ(message->style().size, 14);
      EXPECT_EQ(message->style().color, p.onPrimary);
      EXPECT_TRUE(testing::near(ground, p.primary, 3)) << std::hex << ground.argb;
      // The corner's circle has its centre 20 px in and 20 px down. The point (2, 2) is 18 px from
      // it each way, about 25 px in all, so it lies outside the radius and shows what is behind
      // the bar.
      EXPECT_FALSE(testing::near(shot.at(x + 2, y + 2), p.primary, 3)) << "a round end, radius 20";
    }
  }
}

TEST(DeleteAccountScreen, TheEnabledButtonIsDestructiveRedInBothLooks) {
  for (bool classic : {true, false}) {
    SCOPED_TRACE(classic ? "classic" : "refreshed");
    World w(classic);
    w.confirm();
    w.field().set_text("DELETE");
    pump();
    auto* submit = w.button("delete-account-submit");
    ASSERT_TRUE(submit);
    Snapshot page(*w.win.get_child());
    page.save(classic ? "delete-account-classic" : "delete-account-refreshed");
    Snapshot shot(*submit);
    shot.save(classic ? "delete-account-submit-classic" : "delete-account-submit-refreshed");
    // The colour is compared exactly, so the point has to stay on the plain fill, clear of the
    // label and the edge.
    EXPECT_EQ(shot.at(14, shot.height() / 2), kDestructiveRed);
    w.field().set_text("DELET");
    pump();
    // A snapshot keeps the pixels of its moment, so the disabled button needs a new one.
    Snapshot off(*w.button("delete-account-submit"));
    EXPECT_NE(off.at(14, off.height() / 2), kDestructiveRed);
  }
}

}  // namespace
}  // namespace hv
