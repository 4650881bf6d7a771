// Deleting the account against the in-process devserver, signing in again through the stand-in
// browser when the backend asks for it.
#include "app/data/account_deleter/account_deleter.h"

#include <gtest/gtest.h>

#include "app/data/account/refused_token.h"
#include "app/data/places/saved_locations.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/stand_in_browser.h"
#include "tools/devserver/devserver.h"

namespace hv {
namespace {

using devserver::DeletionOutcome;
using devserver::Devserver;
using testing::run;

// Signs in and saves one place before each test, so a test can tell whether this device was
// cleared. The base class is built before the members, which is why their initialisers can already
// use ds, clock and prefs. The deleter is declared last and so destroyed first, while the objects
// it was given still exist.
struct Deleting : ::testing::Test, testing::StandInAccount {
  HvApi api{ds.addresses().api, &clock};
  SavedLocations places{nullptr, &prefs};
  // Counts runs of the forgetting callback; zero means the deleter left this device alone.
  int forgets = 0;
  std::unique_ptr<HvAccountDeleter> deleter;

  void SetUp() override {
    ASSERT_TRUE(run(auth->signIn())) << auth->errorText().value_or("");

    SavedLocation home;
    home.id = 1;
    home.name = home.displayName = "Home";
    home.point = {41.6, -93.6};
    // The list goes into the preferences before load(), which reads it from there.
    prefs.setString(SavedLocations::kListKey, writePlaceList({home}));
    places.load();
    ASSERT_EQ(places.items().size(), 1u);

    // This lambda is a coroutine that reaches the fixture through its own captures, so the closure
    // must stay alive until the task it returned has finished.
    deleter = std::make_unique<HvAccountDeleter>(*auth, api, [this]() -> tk::Task<std::optional<std::string>> {
      ++forgets;
      auto forgetting = hvForgetAccountHere(*auth, nullptr, places, nullptr);
      co_return co_await forgetting;
    });
  }
  // Matches the path exactly and covers requests since the log was last cleared. SetUp's own
  // sign-in is in it, so tests compare against a count taken beforehand.
  int count(const std::string& path) const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.path == path;
    return n;
  }
};

TEST_F(Deleting, ARefusedTokenSignsInAgainOnceThenTheAccountIsDeletedAndForgottenHere) {
  ds.accountApi().setDeletionOutcome(DeletionOutcome::deleted);
  // No count is given, and the retry is expected to get through; the next test sets count = 2 to
  // refuse the retry as well.
  ds.faults().set("/auth/me/delete", {.status = 401});
  // Other requests renew a refused token quietly; a deletion asks for the browser sign-in.
  setHvTokenRenewal([this](std::string refused) { return auth->renewRefused(std::move(refused)); });
  const int signIns = count("/application/o/authorize/");
  auto out = run(deleter->remove());
  // The hook is set for the whole process and captures this fixture, so it is removed before the
  // fixture goes away.
  setHvTokenRenewal(nullptr);
  EXPECT_EQ(out.kind, HvAccountDeletionKind::deleted);
  EXPECT_EQ(count("/application/o/authorize/"), signIns + 1);
  EXPECT_EQ(forgets, 1);
  EXPECT_TRUE(places.items().empty());
  EXPECT_FALSE(auth->signedIn());
}

TEST_F(Deleting, RefusedTwiceIsUnauthorizedAfterOneFreshSignInAndNothingIsCleared) {
  ds.faults().set("/auth/me/delete", {.status = 401, .count = 2});
  const int signIns = count("/application/o/authorize/");
  auto out = run(deleter->remove());
  EXPECT_EQ(out.kind, HvAccountDeletionKind::unauthorized);
  EXPECT_EQ(count("/application/o/authorize/"), signIns + 1);
  // The first request and one retry after the fresh sign-in. A second refusal ends the attempt
  // instead of opening the browser again.
  EXPECT_EQ(count("/auth/me/delete"), 2);
  EXPECT_EQ(forgets, 0);
  EXPECT_EQ(places.items().size(), 1u);
  EXPECT_TRUE(auth->signedIn());
}

TEST_F(Deleting, SigningInAgainAsAnotherAccountDeletesNothing) {
  ds.accountApi().setDeletionOutcome(DeletionOutcome::reauthRequired);
  // The next browser sign-in comes back as another account than the one SetUp signed in.
  ds.signIn().setNextAccount(4343);
  auto out = run(deleter->remove());
  EXPECT_EQ(out.kind, HvAccountDeletionKind::notConfirmed);
  EXPECT_EQ(out.sentence(),
            "That was a different account. Sign in with the account you are signed in to here. Nothing was deleted.");
  // Only the request that asked for the sign-in was sent; the mismatch stops the retry.
  EXPECT_EQ(count("/auth/me/delete"), 1);
  EXPECT_EQ(forgets, 0);
  EXPECT_TRUE(auth->signedIn());
}

// A fresh sign-in that runs out of time, or whose flow breaks, is told as its own sentence: the
// account was not confirmed, nothing was deleted and this device keeps everything.
TEST_F(Deleting, AFreshSignInThatDoesNotFinishIsNotConfirmedWithItsOwnSentence) {
  // The path is both where the fault is planted and, for the row that hangs, the request to wait
  // for before moving the clock.
  struct Case {
    const char* name;
    const char* path;
    devserver::Fault fault;
    bool runsOutOfTime;
  };
  const Case cases[] = {
      {"the browser never comes back", "/application/o/authorize/", {.hang = true}, true},
      {"the provider answers no token", "/application/o/token/", {.body = std::string("<html>busy</html>")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one fixture, so the log and the outcome are set afresh here and the faults
    // are cleared at the end of the loop.
    ds.clearRequests();
    ds.accountApi().setDeletionOutcome(DeletionOutcome::reauthRequired);
    ds.faults().set(c.path, c.fault);
    auto removing = deleter->remove();
    // Started by hand because the clock has to move while the deletion is still waiting.
    removing.start();
    if (c.runsOutOfTime) {
      // Wait until the browser request has arrived, so that the time limit is passed during the
      // sign-in and not before it.
      ASSERT_TRUE(testing::pumpUntil([&] { return count(c.path) > 0; }, std::chrono::seconds(30)));
      clock.advance(HvAuth::Options{}.signInLimit);
    }
    auto out = run(std::move(removing));
    EXPECT_EQ(out.kind, HvAccountDeletionKind::notConfirmed);
    EXPECT_EQ(out.sentence(), "Sign-in did not finish. Try again. Nothing was deleted.");
    EXPECT_EQ(count("/auth/me/delete"), 1) << "no second request after the failed sign-in";
    EXPECT_EQ(forgets, 0);
    EXPECT_EQ(places.items().size(), 1u);
    EXPECT_TRUE(auth->signedIn());
    // The failed flow must have ended by the time the result is back, not merely been given up on
    // by the deleter.
    EXPECT_FALSE(auth->busy());
    ds.faults().clear();
  }
}

TEST_F(Deleting, PendingClearsThisDeviceAndSignedOutAsksNothing) {
  auto out = run(deleter->remove());  // the devserver's default: accepted for later
  EXPECT_EQ(out.kind, HvAccountDeletionKind::pending);
  EXPECT_EQ(forgets, 1);
  EXPECT_TRUE(places.items().empty());
  EXPECT_FALSE(auth->signedIn());

  // Taken after the first deletion, so an unchanged count shows that the signed-out call sent no
  // request.
  const int asked = count("/auth/me/delete");
  auto again = run(deleter->remove());
  EXPECT_EQ(again.kind, HvAccountDeletionKind::signedOut);
  EXPECT_EQ(count("/auth/me/delete"), asked);
}

TEST_F(Deleting, AnUnreachableBackendIsOfflineAndKeepsEverything) {
  ds.faults().set("/auth/me/delete", {.close = true});
  auto out = run(deleter->remove());
  EXPECT_EQ(out.kind, HvAccountDeletionKind::offline);
  EXPECT_EQ(forgets, 0);
  EXPECT_TRUE(auth->signedIn());
}

}  // namespace
}  // namespace hv
