// The places and chase commands run as a program on a preference file written here.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/inspect_run.h"

namespace {

namespace fs = std::filesystem;

using hv::testing::runInspect;

// Writes a preference file with one good and one malformed entry of several kinds, then runs two
// commands on it and checks what each prints. The fixture keeps the exact text it wrote, so the
// test can show that neither run changed the file. Setup makes a directory of its own for the
// process and teardown removes it, also when an assertion ends the test early.
class InspectPlaces : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hv-inspect-places-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    file_ = dir_ / "preferences.json";
    const nlohmann::json places = nlohmann::json::array(
        {{{"id", 1}, {"name", "Ames"}, {"display_name", "Ames, IA"}, {"lat", 42.03}, {"lon", -93.62}, {"kind", "city"},
          {"state", "IA"}, {"primary", true}, {"alert_radius_mi", 10}, {"remote_id", 5001}},
         {{"id", "not a number"}, {"name", 7}}});
    // Some of this is left out or unknown on purpose: wanted names just position, and applied has
    // a bogus key. The first shows what a missing setting defaults to, the second that an unknown
    // one is dropped.
    const nlohmann::json chase = {{"active", true},
                                  {"wanted", {{"position", false}}},
                                  {"applied", {{"distance", 30}, {"awake", true}, {"bogus", 1}}},
                                  {"auto_off", "h8"},
                                  {"ends_at", "2099-01-01T00:00:00.000Z"}};
    // Places and chase are stored as JSON dumped to a string, while the tombstones are a plain
    // array of strings.
    const nlohmann::json doc = {{"hv.saved_locations.v1", places.dump()},
                                {"hv.saved_locations.tombstones.v1", {"5002", "x"}},
                                {"hv.chase.v1", chase.dump()}};
    std::ofstream(file_) << doc.dump();
    original_ = doc.dump();
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_, file_;
  std::string original_;
};

TEST_F(InspectPlaces, PrintsWhatLoadsAndLeavesTheFileAlone) {
  const auto r = runInspect({"places", file_.string()});
  ASSERT_EQ(r.status, 0);
  const auto doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  ASSERT_EQ(doc["places"].size(), 1u);  // the unreadable element drops only itself
  EXPECT_EQ(doc["places"][0]["name"], "Ames");
  EXPECT_EQ(doc["places"][0]["remote_id"], 5001);
  // The string "5002" comes out as the number 5002, and "x", which is no number, is left out.
  EXPECT_EQ(doc["queued_deletions"], nlohmann::json::array({5002}));
  // Dropping a single bad element does not raise this flag.
  EXPECT_EQ(doc["unreadable_kept"], false);

  const auto c = runInspect({"chase", file_.string()});
  ASSERT_EQ(c.status, 0);
  const auto chase = nlohmann::json::parse(c.out, nullptr, false);
  ASSERT_TRUE(chase.is_object()) << c.out;
  EXPECT_EQ(chase["active"], true);
  EXPECT_EQ(chase["wanted"]["position"], false);
  // The file says nothing about distance, so true is the default for a setting that wanted does
  // not name.
  EXPECT_EQ(chase["wanted"]["distance"], true);
  // The stored object becomes a list of names: the values 30 and true are not printed, and bogus
  // is gone.
  EXPECT_EQ(chase["applied"], nlohmann::json::array({"awake", "distance"}));
  EXPECT_EQ(chase["auto_off"], "h8");
  EXPECT_EQ(chase["ends_at"], "2099-01-01T00:00:00.000Z");

  std::ifstream in(file_);
  // Read after both commands have run, so one comparison covers the two of them.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original_);
  EXPECT_NE(runInspect({"places", (dir_ / "missing.json").string()}).status, 0);
}

}  // namespace
