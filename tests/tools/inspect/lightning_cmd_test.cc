// The lightning command runs as a program on a reply the test writes: the snapshot it prints.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "tests/support/inspect_run.h"

namespace {

using hv::testing::runInspect;
using nlohmann::json;

TEST(InspectLightning, PrintsTheSnapshotOfAReply) {
  // 2024-07-14T23:43:20Z; twelve flashes about 5 miles east of the home, one 25 minutes old inside
  // the radius, one without an energy.
  const long long now = 1721000600000;
  json rows = json::array();
  // Ages run from 20 s (i = 0) to 185 s (i = 11), and positions shift by at most 0.004 degrees of
  // latitude and 0.006 of longitude, so the twelve stay close enough to form the one cell expected
  // below.
  for (int i = 0; i < 12; ++i) rows.push_back({now - 20000 - i * 15000, 39.25 + (i % 3) * 0.002, -114.7967 + (i % 4) * 0.002, 1e-13});
  rows.push_back({now - 25 * 60000, 39.27, -114.89});
  const auto path = std::filesystem::temp_directory_path() / ("lightning-reply-" + std::to_string(::getpid()) + ".json");
  // The unnamed stream closes at the end of this statement, so the reply is fully written before
  // the command opens it.
  std::ofstream(path) << json{{"truncated", false}, {"since", "2024-07-14T22:00:00Z"}, {"flashes", rows}}.dump();

  const auto r = runInspect({"lightning", path.string(), "--home", "39.25,-114.89", "--now", "2024-07-14T23:43:20Z"});
  ASSERT_EQ(r.status, 0);
  const auto out = json::parse(r.out);
  EXPECT_EQ(out["flashes"], 13);
  EXPECT_EQ(out["fixes"], 12) << "the old flash keeps the alarm only";
  EXPECT_EQ(out["alarm"]["raised"], true);
  // The newest flash is 20 s old, and the minutes left still read a full 30.
  EXPECT_EQ(out["alarm"]["minutesToClear"], 30);
  ASSERT_EQ(out["cells"].size(), 1u);
  EXPECT_EQ(out["cells"][0]["label"], "Cell A");
  EXPECT_EQ(out["cells"][0]["count"], 12);
  EXPECT_EQ(out["rings"][0]["count"], 12);
  EXPECT_EQ(out["energyBins"][4], 12);

  // A window of 30 minutes takes in the flash that is 25 minutes old, so fixes goes from 12 to 13.
  const auto wide = runInspect({"lightning", path.string(), "--home", "39.25,-114.89", "--now", "2024-07-14T23:43:20Z",
                                "--window", "30"});
  ASSERT_EQ(wide.status, 0);
  EXPECT_EQ(json::parse(wide.out)["fixes"], 13);

  EXPECT_NE(runInspect({"lightning", path.string(), "--home", "39.25"}).status, 0);
  EXPECT_NE(runInspect({"lightning", path.string(), "--home", "39.25,-114.89"}).status, 0) << "no --now";
  std::filesystem::remove(path);
}

}  // namespace
