/*
 * Drives a list of saved places against preference stores, passing nullptr where each
 * SavedLocations takes its first argument. A typical test changes the list through one instance,
 * then checks the stored text or loads a second instance over the same store, so persistence is
 * tested as well as memory. The in-memory tests cover loading, adding, removing and reordering;
 * the last one puts two file-backed stores on one file to show that neither loses the other's
 * place.
 */
#include "app/data/places/saved_locations.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/loopback_server.h"
#include "toolkit/platform/file_preference_store.h"

namespace hv {
namespace {

using testing::run;

// The display name differs from the name on purpose: the duplicate message quotes "Other County",
// which shows which of the two it uses.
SavedLocation storedPlace(std::int64_t id, std::string name, bool primary = false) {
  SavedLocation p;
  p.id = id;
  p.name = name;
  p.displayName = name + " County";
  p.primary = primary;
  return p;
}

// Order and the primary mark fold into one vector, "*" marking the primary place, so a single
// comparison checks both.
std::vector<std::string> names(const SavedLocations& s) {
  std::vector<std::string> out;
  for (const auto& p : s.items()) out.push_back(p.name + (p.primary ? "*" : ""));
  return out;
}

TEST(SavedLocationsStore, AnUnreadableElementDropsOnlyItselfAndTextThatIsNotJsonIsKept) {
  tk::MemoryPreferenceStore prefs;
  // The second element has a number where a name belongs. Only that element goes, leaving ids 1
  // and 3 in their order.
  prefs.setString(SavedLocations::kListKey, R"([{"id":1,"name":"A"},{"id":2,"name":7},{"id":3,"name":"C"}])");
  SavedLocations s(nullptr, &prefs);
  int notices = 0;
  auto sub = s.listen([&] { ++notices; });
  s.load();
  EXPECT_TRUE(s.loaded());
  EXPECT_EQ(names(s), (std::vector<std::string>{"A", "C"}));
  EXPECT_EQ(notices, 1);

  // An array cut off midway cannot be parsed at all, so the list becomes empty, A and C included,
  // and the raw text is set aside under its own key.
  prefs.setString(SavedLocations::kListKey, "[{\"id\":1,");
  s.load();
  EXPECT_TRUE(s.items().empty());
  EXPECT_EQ(prefs.getString(SavedLocations::kUnreadableKey), "[{\"id\":1,");
  // The first copy stays: a later unreadable text does not replace it.
  prefs.setString(SavedLocations::kListKey, "nonsense");
  s.load();
  EXPECT_EQ(prefs.getString(SavedLocations::kUnreadableKey), "[{\"id\":1,");
  // Adding after an unreadable load writes a new array holding just place 9, so the list key holds
  // valid JSON again.
  run(s.add(storedPlace(9, "Z")));
  EXPECT_EQ(nlohmann::json::parse(*prefs.getString(SavedLocations::kListKey)).size(), 1u);
}

TEST(SavedLocationsStore, DeviceRadiusAndQueueLoad) {
  tk::MemoryPreferenceStore prefs;
  // 15 and 50 come back as stored, while 20 comes back as 8 and not as the nearer 15: an
  // unaccepted radius is not rounded.
  for (auto [stored, read] : {std::pair{15, 15}, {20, 8}, {50, 50}}) {
    prefs.setInt("hv.saved_locations.device_radius.v1", stored);
    SavedLocations s(nullptr, &prefs);
    s.load();
    EXPECT_EQ(s.deviceRadiusMi(), read) << stored;
  }
  SavedLocations s(nullptr, &prefs);
  // The device id selects the radius kept outside the list, so no place has to be saved first. The
  // second instance shows it reached the store.
  s.setRadius(SavedLocation::deviceId, 15);
  SavedLocations again(nullptr, &prefs);
  again.load();
  EXPECT_EQ(again.deviceRadiusMi(), 15);

  // Text that is not a number is skipped, while a negative id is kept, and the order stays.
  prefs.setStringList(SavedLocations::kTombstonesKey, {"12", "x", "-3"});
  again.load();
  EXPECT_EQ(again.tombstones(), (std::vector<std::int64_t>{12, -3}));
}

TEST(SavedLocationsStore, AddAnswersDuplicateLimitAndTakesAFreeLabel) {
  tk::MemoryPreferenceStore prefs;
  SavedLocations s(nullptr, &prefs);
  s.load();
  EXPECT_EQ(run(s.add(storedPlace(1, "Home"))).outcome, HvAddOutcome::added);
  // The id alone makes a duplicate, whatever the name. The message names the place just offered,
  // not the "Home" already held.
  auto again = run(s.add(storedPlace(1, "Other")));
  EXPECT_EQ(again.outcome, HvAddOutcome::duplicate);
  EXPECT_EQ(again.detail, "Other County is already on your list.");

  // A new id with a name that differs only in case still clashes, so the state is appended to tell
  // the two apart.
  auto twin = storedPlace(2, "HOME");
  twin.state = "IA";
  EXPECT_EQ(run(s.add(twin)).outcome, HvAddOutcome::added);
  EXPECT_EQ(s.items().back().name, "HOME, IA");

  // Ids 1 and 2 are already held, so these ten fill the list to exactly 12.
  for (int i = 3; i <= 12; ++i) ASSERT_EQ(run(s.add(storedPlace(i, "P" + std::to_string(i)))).outcome, HvAddOutcome::added);
  auto full = run(s.add(storedPlace(13, "P13")));
  EXPECT_EQ(full.outcome, HvAddOutcome::atLimit);
  EXPECT_EQ(full.detail, "You are watching the maximum of 12 places. Remove one to add another.");
  EXPECT_TRUE(s.isFull());
  // The order and every key reach the store.
  auto stored = nlohmann::json::parse(*prefs.getString(SavedLocations::kListKey));
  ASSERT_EQ(stored.size(), 12u);
  EXPECT_EQ(stored[1]["name"], "HOME, IA");
}

TEST(SavedLocationsStore, RemoveReorderPrimaryAndRadius) {
  tk::MemoryPreferenceStore prefs;
  SavedLocations s(nullptr, &prefs);
  for (auto p : {storedPlace(1, "A", true), storedPlace(2, "B"), storedPlace(3, "C")}) run(s.add(p));
  // A was primary, so its mark passes to B, the first place left. Removing a place without the
  // mark, as with 2 below, leaves the mark where it is.
  run(s.remove(1));
  EXPECT_EQ(names(s), (std::vector<std::string>{"B*", "C"}));
  s.setPrimary(3);
  EXPECT_EQ(names(s), (std::vector<std::string>{"B", "C*"}));
  run(s.remove(2));
  EXPECT_EQ(names(s), (std::vector<std::string>{"C*"}));

  struct Case {
    std::int64_t id;
    int to;
    std::vector<std::string> expect;
  };
  // The target is an index in the finished list: taking A out leaves B, C, D, and inserting at 2
  // gives B, C, A, D. A target past either end is clamped, 99 to the back and -5 to the front, and
  // the unknown id 7 changes nothing.
  for (const auto& c : std::vector<Case>{{1, 2, {"B", "C", "A", "D"}},
                                         {4, 1, {"A", "D", "B", "C"}},
                                         {2, 99, {"A", "C", "D", "B"}},
                                         {3, -5, {"C", "A", "B", "D"}},
                                         {7, 0, {"A", "B", "C", "D"}}}) {
    auto list = SavedLocations::reordered({storedPlace(1, "A"), storedPlace(2, "B"), storedPlace(3, "C"), storedPlace(4, "D")}, c.id, c.to);
    std::vector<std::string> got;
    for (const auto& p : list) got.push_back(p.name);
    EXPECT_EQ(got, c.expect) << c.id << " to " << c.to;
  }

  // Only place 3 is left by now, hence index 0 below. Comparing whole records after the reread
  // covers the radius and the primary mark together.
  s.setRadius(3, 15);
  EXPECT_EQ(s.items()[0].alertRadiusMi, 15);
  SavedLocations reread(nullptr, &prefs);
  reread.load();
  EXPECT_EQ(reread.items(), s.items());
}

TEST(SavedLocationsStore, TwoStoresOverOneFileKeepEachOthersPlaces) {
  // GLib replaces the XXXXXX and returns a string the caller must free, so it is copied into the
  // path first.
  gchar* tmp = g_dir_make_tmp("places-XXXXXX", nullptr);
  const std::filesystem::path dir(tmp);
  g_free(tmp);
  const auto file = dir / "preferences.json";
  auto first = tk::FilePreferenceStore::inFile(file);
  auto second = tk::FilePreferenceStore::inFile(file);
  SavedLocations a(nullptr, first.get()), b(nullptr, second.get());
  // Both lists load while the file holds no places, so b has not read Ames when it adds Boone.
  // Writing b's own list alone would lose the other place.
  a.load();
  b.load();
  run(a.add(storedPlace(1, "Ames")));
  ASSERT_TRUE(first->flush());
  run(b.add(storedPlace(2, "Boone")));
  ASSERT_TRUE(second->flush());
  // After a reload each instance sees both; a reorder then moves within what is stored.
  second->reload();
  b.load();
  // The stored order is Ames, Boone, so index 0 brings Boone to the front.
  b.reorder(2, 0);
  ASSERT_TRUE(second->flush());

  // A third store reads the file anew, so the result comes from disk and not from what the first
  // two hold in memory.
  auto reader = tk::FilePreferenceStore::inFile(file);
  SavedLocations fresh(nullptr, reader.get());
  fresh.load();
  EXPECT_EQ(names(fresh), (std::vector<std::string>{"Boone", "Ames"}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace hv
