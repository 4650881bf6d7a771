// The account side of the saved places against the devserver's account places.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "app/data/places/saved_locations.h"
#include "tests/support/loopback_server.h"
#include "tests/support/worked.h"
#include "tools/devserver/devserver.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using testing::run;
using testing::worked;

// Builds a place without an account id. Where a test needs one that looks synced already, it sets
// the id through the fourth argument of copyWith().
SavedLocation syncedPlace(std::int64_t id, std::string name, double lat = 40, double lon = -90) {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = name + " County";
  p.point = {lat, lon};
  return p;
}

std::vector<std::string> syncedNames(const SavedLocations& s) {
  std::vector<std::string> out;
  for (const auto& p : s.items()) out.push_back(p.name);
  return out;
}

// A client with a devserver of its own. The order of the members matters: auth and api take the
// stores, the clock and the server's address, and the backend takes both, so each is built after
// what it uses. A SavedLocations holds pointers to the backend and the preferences, so it must be
// declared after the Account and be destroyed before it.
struct Account {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth{secrets, prefs, clock};
  HvApi api{ds.addresses().api, &clock};
  HvApiPlacesBackend backend{auth, api};

  // Writes minted tokens straight into the secure store and has auth load them, as a start with a
  // saved sign-in would. All three keys must be there before load(), and the expiry lies an hour
  // ahead of the manual clock. An ASSERT that fails in here leaves this function only; the calling
  // test goes on.
  void signIn(int account = 4242) {
    auto tokens = ds.signIn().mint(account);
    ASSERT_TRUE(worked(run(secrets.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>())))));
    ASSERT_TRUE(worked(run(secrets.store(authkeys::kRefreshToken, tk::Secret(tokens["refresh_token"].get<std::string>())))));
    ASSERT_TRUE(worked(run(secrets.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + std::chrono::hours(1)))))));
    run(auth.load());
    ASSERT_TRUE(auth.currentAccessToken());
  }
  // Reads the devserver's own state, so a check sees what reached the account and not what the
  // client believes. The cast is there because placesApi() cannot be called on a const server.
  std::vector<std::string> accountLabels(int account = 4242) const {
    std::vector<std::string> out;
    for (const auto& p : const_cast<devserver::Devserver&>(ds).placesApi().places(account)) out.push_back(p["label"]);
    return out;
  }
  // The path must match in full, so counting "/notifications/places" leaves out requests for a
  // single place, whose path ends in its id.
  int count(const std::string& method, const std::string& path) const {
    int n = 0;
    for (const auto& r : ds.requests()) n += r.method == method && r.path == path;
    return n;
  }
};

TEST(PlacesSync, PairsByLabelInLowerCaseCreatesLocalOnesAndDropsThoseDeletedElsewhere) {
  Account a;
  a.signIn();
  // Two account labels that differ only in case. The local "Home" can pair with just one of them,
  // and the other has to come in as a place of its own.
  const int home = a.ds.placesApi().seed(4242, "HOME", 41, -93);
  const int homeTwin = a.ds.placesApi().seed(4242, "home", 42, -94);
  SavedLocations s(&a.backend, &a.prefs);
  auto local = syncedPlace(1, "Home", 40.5, -92);
  local.alertRadiusMi = 15;
  // The account id decides what happens to a place the account does not list: "Gone" carries 777
  // and so counts as deleted elsewhere, while "Ames" has none and so counts as new and is created.
  auto gone = syncedPlace(3, "Gone").copyWith(std::nullopt, std::nullopt, std::nullopt, 777);
  a.prefs.setString(SavedLocations::kListKey, writePlaceList({local, syncedPlace(2, "Ames"), gone}));
  s.load();
  run(s.syncNow());

  // The list ends up in the account's order: the three places the devserver starts with, the two
  // seeded above, then the one created by this sync.
  EXPECT_EQ(syncedNames(s), (std::vector<std::string>{"Chicago", "Omaha tornado warning", "Des Moines tornado warning",
                                                "Home", "home", "Ames"}));
  const auto& items = s.items();
  EXPECT_TRUE(items[0].primary);
  // A place that comes in from the account gets its account id negated as its local id, which
  // keeps it apart from the positive ids of the local places here.
  EXPECT_EQ(items[0].id, -items[0].remoteId.value());
  EXPECT_EQ(items[0].kind, "city");
  EXPECT_EQ(items[0].alertRadiusMi, 8);
  EXPECT_EQ(items[0].displayName, "Chicago");
  // The local place keeps its own fields and takes the account id, once.
  EXPECT_EQ(items[3].id, 1);
  EXPECT_EQ(items[3].remoteId, home);
  EXPECT_EQ(items[3].alertRadiusMi, 15);
  EXPECT_EQ(items[3].point, (HvLatLng{40.5, -92}));
  EXPECT_EQ(items[4].id, -homeTwin);
  // The local-only place now exists on the account.
  EXPECT_TRUE(items[5].remoteId);
  EXPECT_EQ(a.accountLabels().back(), "Ames");
  EXPECT_EQ(s.remotePlaces().size(), 6u);
  // remotePlaces() is keyed by the local id, so 2 finds "Ames" and the entry holds the account id
  // it was just given.
  EXPECT_EQ(s.remotePlaces().at(2).id, items[5].remoteId);
}

// Another device renames an account place and moves it: the next sync brings the new name and
// point in under the same id, and the radius and primary flag chosen here stay.
TEST(PlacesSync, APlaceRenamedAndMovedOnTheAccountComesInUnderItsId) {
  Account a;
  a.signIn();
  SavedLocations s(&a.backend, &a.prefs);
  s.load();
  run(s.syncNow());
  // A copy and not a reference, since the sync below changes the list it is taken from.
  const SavedLocation chicago = s.items()[0];
  ASSERT_EQ(chicago.name, "Chicago");
  s.setRadius(chicago.id, 15);
  HvRemotePlace moved = s.remotePlaces().at(chicago.id);
  moved.label = "Joliet";
  moved.displayName = "Joliet, IL";
  moved.point = {41.525, -88.0817};
  // Sent through the API directly and not through SavedLocations, so s learns of the change only
  // when it syncs.
  ASSERT_TRUE(run(a.api.updatePlaceMutes(a.auth.currentAccessToken().value(), {}, moved)));
  run(s.syncNow());

  const SavedLocation& now = s.items()[0];
  EXPECT_EQ(now.id, chicago.id);
  EXPECT_EQ(now.name, "Joliet");
  EXPECT_EQ(now.displayName, "Joliet, IL");
  EXPECT_EQ(now.point, (HvLatLng{41.525, -88.0817}));
  EXPECT_EQ(now.alertRadiusMi, 15);
  EXPECT_TRUE(now.primary);
  EXPECT_EQ(syncedNames(s), (std::vector<std::string>{"Joliet", "Omaha tornado warning", "Des Moines tornado warning"}));
}

TEST(PlacesSync, ASyncIsSingleFlightAndForgettingTheAccountWins) {
  Account a;
  a.signIn();
  SavedLocations s(&a.backend, &a.prefs);
  s.load();
  // Added while offline: both syncs would create it without the single flight.
  a.prefs.setString(SavedLocations::kListKey, writePlaceList({syncedPlace(2, "Ames")}));
  s.load();
  auto first = s.syncNow();
  auto second = s.syncNow();
  first.start();
  second.start();
  // Only the second task is waited for. That the first is done as well shows that both hang on the
  // same run.
  run(std::move(second));
  EXPECT_TRUE(first.done());
  EXPECT_EQ(a.count("POST", "/notifications/places"), 1);
  EXPECT_EQ(a.count("GET", "/notifications/places"), 2);  // the run, and the one re-run it queued
  // The three places the devserver starts with, and "Ames".
  EXPECT_EQ(s.items().size(), 4u);

  auto pending = s.syncNow();
  pending.start();
  // The account is forgotten while the sync is under way. What that sync still receives must not
  // bring the places back, neither in memory nor in the stored list.
  s.forgetAccount();
  run(std::move(pending));
  EXPECT_TRUE(s.items().empty());
  EXPECT_EQ(*a.prefs.getString(SavedLocations::kListKey), "[]");
}

TEST(PlacesSync, AnOfflineRemovalStaysQueuedAcrossARestartAndIsDeletedAtTheNextFlush) {
  Account a;
  a.signIn();
  const int ames = a.ds.placesApi().seed(4242, "Ames", 42, -93.6);
  {
    // A loopback port where no server is expected: requests fail as they would offline, while the
    // sign-in itself stays valid.
    HvApi unreachable("http://127.0.0.1:1", &a.clock);
    HvApiPlacesBackend offline(a.auth, unreachable);
    SavedLocations s(&offline, &a.prefs);
    a.prefs.setString(SavedLocations::kListKey,
                      writePlaceList({syncedPlace(1, "Ames").copyWith(std::nullopt, std::nullopt, std::nullopt, ames)}));
    s.load();
    // The place leaves the local list although the account cannot be reached. Its account id stays
    // behind as a tombstone, which tells a later sync what to delete there.
    run(s.remove(1));
    EXPECT_TRUE(s.items().empty());
    EXPECT_EQ(s.tombstones(), (std::vector<std::int64_t>{ames}));
  }
  // A second object on the same preferences stands for a restart, so the tombstone can only have
  // come from what was stored.
  SavedLocations restarted(&a.backend, &a.prefs);
  restarted.load();
  EXPECT_EQ(restarted.tombstones(), (std::vector<std::int64_t>{ames}));
  run(restarted.syncNow());
  EXPECT_TRUE(restarted.tombstones().empty());
  EXPECT_EQ(a.count("DELETE", "/notifications/places/" + std::to_string(ames)), 1);
  EXPECT_EQ(syncedNames(restarted), (std::vector<std::string>{"Chicago", "Omaha tornado warning", "Des Moines tornado warning"}));

  // Already gone from the account (a 404): done, not queued for ever.
  restarted.forgetAccount();
  const int other = a.ds.placesApi().seed(4242, "Boone", 42, -93.9);
  a.prefs.setString(SavedLocations::kListKey,
                    writePlaceList({syncedPlace(5, "Boone").copyWith(std::nullopt, std::nullopt, std::nullopt, other)}));
  restarted.load();
  // Dropped on the server after the client has loaded its list, so the client still holds the
  // account id and its deletion meets a 404.
  a.ds.placesApi().drop(4242, other);
  run(restarted.remove(5));
  EXPECT_TRUE(restarted.tombstones().empty());
}

TEST(PlacesSync, AFlushKeepsAnIdQueuedWhileItWaited) {
  Account a;
  a.signIn();
  const int ames = a.ds.placesApi().seed(4242, "Ames", 42, -93.6);
  const int boone = a.ds.placesApi().seed(4242, "Boone", 42, -93.9);
  SavedLocations s(&a.backend, &a.prefs);
  a.prefs.setString(SavedLocations::kListKey,
                    writePlaceList({syncedPlace(1, "Ames").copyWith(std::nullopt, std::nullopt, std::nullopt, ames),
                                    syncedPlace(2, "Boone").copyWith(std::nullopt, std::nullopt, std::nullopt, boone)}));
  s.load();
  const std::string amesPath = "/notifications/places/" + std::to_string(ames);
  const std::string boonePath = "/notifications/places/" + std::to_string(boone);
  // The delay runs on the manual clock, so the deletion of "Ames" hangs on the server until the
  // clock is advanced by the same 1000 ms further down.
  a.ds.faults().set(amesPath, {.delayMs = 1000});
  auto removeAmes = s.remove(1);
  // The loop that follows turns the main context until the server has seen the DELETE. Only then
  // is the first flush known to be waiting when the second removal begins.
  removeAmes.start();
  while (a.count("DELETE", amesPath) == 0) g_main_context_iteration(nullptr, TRUE);

  // Queued while that deletion waits, and refused: it must stay queued after the first flush.
  a.ds.faults().set(boonePath, {.status = 500, .count = 2});
  tk::log::Capture log;
  run(s.remove(2));
  EXPECT_TRUE(log.contains("Place " + std::to_string(boone) + " stayed on the account")) << log.text();
  a.clock.advance(std::chrono::milliseconds(1000));
  run(std::move(removeAmes));

  EXPECT_EQ(s.tombstones(), (std::vector<std::int64_t>{boone}));
  // The stored ids are checked as well as those in memory. The first flush finishes last, and if
  // it saved the ids it began with, "Boone" would be lost at the next start.
  SavedLocations restarted(&a.backend, &a.prefs);
  restarted.load();
  EXPECT_EQ(restarted.tombstones(), (std::vector<std::int64_t>{boone}));
  EXPECT_EQ(a.accountLabels(), (std::vector<std::string>{"Chicago", "Omaha tornado warning",
                                                         "Des Moines tornado warning", "Boone"}));
}

TEST(PlacesSync, OnlyARealRefusalOfACreationDropsThePlace) {
  // The first four can pass with time or a new sign-in, so the place is kept and tried again. A
  // 422 refuses the place itself, and it is dropped. Each status gets a fresh Account, so the
  // request counts start from zero.
  for (int status : {401, 403, 408, 429, 422}) {
    Account a;
    a.signIn();
    SavedLocations s(&a.backend, &a.prefs);
    a.prefs.setString(SavedLocations::kListKey, writePlaceList({syncedPlace(2, "Ames")}));
    s.load();
    a.ds.placesApi().failCreates(1, status);
    run(s.syncNow());
    // Points into the list held by s, so it must not be used after the next syncNow(), which can
    // rebuild that list.
    const SavedLocation* ames = nullptr;
    for (const auto& p : s.items()) {
      if (p.id == 2) ames = &p;
    }
    if (status == 422) {
      EXPECT_FALSE(ames) << status;
      continue;
    }
    ASSERT_TRUE(ames) << status;
    EXPECT_FALSE(ames->remoteId) << status;
    // Linked at the next sync that gets through.
    run(s.syncNow());
    EXPECT_EQ(a.accountLabels().back(), "Ames") << status;
    // One refused POST and one from the second sync: the first sync did not try again by itself.
    EXPECT_EQ(a.count("POST", "/notifications/places"), 2) << status;
  }
}

// A 201 whose answer cannot be read: the add fails and adds nothing; a sync ends with the list as
// it was, and the next one gets through.
TEST(PlacesSync, ACreationAnswerThatCannotBeReadAddsNothing) {
  Account a;
  a.signIn();
  SavedLocations s(&a.backend, &a.prefs);
  a.prefs.setString(SavedLocations::kListKey, writePlaceList({syncedPlace(2, "Ames"), syncedPlace(3, "Boone")}));
  s.load();
  a.ds.placesApi().failCreates(1, 201);
  run(s.syncNow());
  // Not even the three places already on the account have come in, so the unreadable answer to one
  // creation held back the rest of that sync's result too.
  EXPECT_EQ(syncedNames(s), (std::vector<std::string>{"Ames", "Boone"}));
  for (const auto& p : s.items()) EXPECT_FALSE(p.remoteId) << p.name;
  run(s.syncNow());
  EXPECT_EQ(syncedNames(s).size(), 5u);

  const auto before = s.items().size();
  const auto stored = a.prefs.getString(SavedLocations::kListKey);
  a.ds.placesApi().failCreates(1, 201);
  // When signed in, add() depends on the account's answer: without an id it can read, the place is
  // kept neither in the list nor in the preferences.
  const HvAddResult result = run(s.add(syncedPlace(4, "Cabin")));
  EXPECT_EQ(result.outcome, HvAddOutcome::failed);
  EXPECT_FALSE(result.detail);
  EXPECT_EQ(s.items().size(), before);
  EXPECT_EQ(a.prefs.getString(SavedLocations::kListKey), stored);
  // Tried again, it is added as any other.
  EXPECT_EQ(run(s.add(syncedPlace(4, "Cabin"))).outcome, HvAddOutcome::added);
}

TEST(PlacesSync, ChangesWhileASyncWaitsSurviveItAndADoubleClickAddsOnce) {
  Account a;
  a.signIn();
  SavedLocations s(&a.backend, &a.prefs);
  s.load();
  run(s.syncNow());
  const auto chicago = s.items()[0].id;

  // The sync is under way before the removal and the add begin. What it fetched can still hold
  // Chicago and lack "Boone", so taking it over as it stands would undo both changes.
  auto sync = s.syncNow();
  sync.start();
  auto removal = s.remove(chicago);
  removal.start();
  auto adding = s.add(syncedPlace(9, "Boone"));
  auto again = s.add(syncedPlace(9, "Boone"));
  adding.start();
  // The first add has been started but not waited for. The second must therefore be recognised
  // from what is pending here, or both would create the place.
  EXPECT_EQ(run(std::move(again)).outcome, HvAddOutcome::duplicate);
  run(std::move(sync));
  EXPECT_EQ(run(std::move(adding)).outcome, HvAddOutcome::added);
  run(std::move(removal));
  // A last sync settles both sides, after which the local list and the account have to agree.
  run(s.syncNow());

  EXPECT_EQ(syncedNames(s), (std::vector<std::string>{"Omaha tornado warning", "Des Moines tornado warning", "Boone"}));
  EXPECT_EQ(a.accountLabels(), (std::vector<std::string>{"Omaha tornado warning", "Des Moines tornado warning", "Boone"}));
}

TEST(PlacesSync, PerPlaceSettingsRollBackOnlyTheirOwnRefusedValue) {
  Account a;
  a.signIn();
  SavedLocations s(&a.backend, &a.prefs);
  s.load();
  run(s.syncNow());
  const SavedLocation chicago = s.items()[0];

  // Equal to the account copy: nothing is sent.
  const int patches = a.count("PATCH", "/notifications/places/" + std::to_string(*chicago.remoteId));
  EXPECT_TRUE(run(s.setSky(chicago, *s.skyFor(chicago.id))));
  EXPECT_EQ(a.count("PATCH", "/notifications/places/" + std::to_string(*chicago.remoteId)), patches);

  // Both start from the same outlook and change different days. If the refusal of the older one
  // simply restored what was there before it, the newer one would be lost as well.
  auto older = s.outlookFor(chicago.id)->withDay(1, true);
  auto newer = s.outlookFor(chicago.id)->withDay(2, true);
  // The next change is held and answered with 500 later, so the older request is still open while
  // the newer one is accepted.
  a.ds.placesApi().holdNextChange(500);
  auto refused = s.setOutlook(chicago, older);
  refused.start();
  // Counted after start(), so the loop below ends once the older request has arrived. That fixes
  // the order in which the two reach the server.
  const auto sent = a.ds.requests().size();
  while (a.ds.requests().size() == sent) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(run(s.setOutlook(chicago, newer)));
  EXPECT_FALSE(run(std::move(refused)));
  EXPECT_EQ(s.outlookFor(chicago.id), newer);

  // A refused sky change leaves a storm-centre change made meanwhile alone.
  a.ds.placesApi().holdNextChange(500);
  auto sky = s.setSky(chicago, s.skyFor(chicago.id)->copyWith(true));
  sky.start();
  const auto asked = a.ds.requests().size();
  while (a.ds.requests().size() == asked) g_main_context_iteration(nullptr, TRUE);
  EXPECT_TRUE(run(s.setStormCenter(chicago, "silent", std::nullopt)));
  EXPECT_FALSE(run(std::move(sky)));
  EXPECT_FALSE(s.skyFor(chicago.id)->sunrise);
  EXPECT_EQ(s.stormCenterFor(chicago.id), (std::pair<std::optional<std::string>, std::optional<std::string>>{"silent", "off"}));
  EXPECT_FALSE(a.ds.placesApi().lastChange().contains("winter_impacts"));

  EXPECT_TRUE(run(s.setLightningRange(chicago, 16)));
  EXPECT_EQ(a.ds.placesApi().lastChange()["lightning_radius_km"], 16);
  EXPECT_TRUE(run(s.setLightningRange(chicago, std::nullopt)));
  // Clearing the range is sent as an explicit null; a key left out of the request would not show
  // the account that anything changed.
  EXPECT_TRUE(a.ds.placesApi().lastChange()["lightning_radius_km"].is_null());
  EXPECT_FALSE(run(s.setLightningRange(chicago, 0)));
  // One above 322 km, which is what lightningKmForMiles() gives at its limit of 200 miles.
  EXPECT_FALSE(run(s.setLightningRange(chicago, 323)));

  // An account id no local place carries is the caller's fault.
  try {
    run(s.pushMutes(123456, {"TO"}));
    ADD_FAILURE() << "an unknown account id was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "No local place with remote id 123456");
  }
  EXPECT_FALSE(s.remoteMutes().count(123456));
  EXPECT_TRUE(run(s.pushMutes(*chicago.remoteId, {"FF"})));
  // Pushed under the account id but read back under the local one; the two must not be mixed up.
  EXPECT_EQ(s.remoteMutes().at(chicago.id), (std::set<std::string>{"FF"}));

  auto outlookNow = run(s.outlookAtPlace(chicago));
  ASSERT_TRUE(outlookNow);
  EXPECT_TRUE(outlookNow->available);
  EXPECT_TRUE(run(s.skyPreview(chicago)));
  // Place 77 was never added, so there is no account place to ask about.
  EXPECT_FALSE(run(s.skyPreview(syncedPlace(77, "Nowhere"))));
}

TEST(PlacesSync, TheOutlookAtAPlaceIsWhatTheServedOutlooksSayAtItsPoint) {
  Account a;
  a.signIn();
  a.ds.placesApi().seed(4242, "Columbus", 33.5, -88.5);  // inside the recorded day 1 high risk
  a.ds.placesApi().seed(4242, "Ackley", 42.5, -93.0);    // inside a day 1 hail area only
  SavedLocations s(&a.backend, &a.prefs);
  s.load();
  run(s.syncNow());
  std::map<std::string, std::vector<std::string>> lines;
  for (const auto& p : s.items()) {
    if (p.name != "Columbus" && p.name != "Ackley") continue;
    auto now = run(s.outlookAtPlace(p));
    ASSERT_TRUE(now && now->available) << p.name;
    lines[p.name] = now->lines();
  }
  // Must hold before the lookups below: operator[] would create an empty entry for a missing name,
  // and front() on an empty vector is undefined.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines["Columbus"].front(), "Day 1: High (5 of 5)");
  // The whole list is compared here, so a place inside the hail area alone gets no category line.
  EXPECT_EQ(lines["Ackley"], (std::vector<std::string>{"Day 1 hail: 5%"}));
}

TEST(PlacesSync, LightningConversions) {
  // 8 km is 4.97 miles and rounds to 5, 1 km is 0.62 and gives 1, and 1000 km would be 621 but is
  // capped at 200.
  for (auto [km, miles] : {std::pair{8, 5}, {1000, 200}, {1, 1}}) EXPECT_EQ(SavedLocations::lightningMilesForKm(km), miles);
  // 100 miles is 160.9 km and rounds to 161. 250 miles is first cut to 200, hence the same 322 km
  // as the entry before it.
  for (auto [miles, km] : {std::pair{5, 8}, {10, 16}, {100, 161}, {200, 322}, {250, 322}}) {
    EXPECT_EQ(SavedLocations::lightningKmForMiles(miles), km);
  }
}

TEST(PlacesSync, SignedOutNothingIsAskedAndMutesAnswerFalse) {
  Account a;
  SavedLocations s(&a.backend, &a.prefs);
  s.load();
  run(s.syncNow());
  EXPECT_TRUE(s.items().empty());
  EXPECT_EQ(run(s.add(syncedPlace(1, "Ames"))).outcome, HvAddOutcome::added);
  // An unknown account id throws when signed in, as an earlier test shows. Here the answer is a
  // plain false, so the sign-in is looked at before the id.
  EXPECT_FALSE(run(s.pushMutes(1, {"TO"})));
  // The server's log covers the whole test, so neither the sync nor the add nor the mutes reached
  // it.
  EXPECT_TRUE(a.ds.requests().empty());
}

}  // namespace
}  // namespace hv
