// The couplets command run as a program on a real chunk set of the live feed.
#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/inspect_run.h"

namespace {

namespace fs = std::filesystem;

nlohmann::json couplets(std::vector<std::string> args) {
  args.insert(args.begin(), "couplets");
  const auto ran = hv::testing::runInspect(std::move(args));
  EXPECT_EQ(ran.status, 0);
  return nlohmann::json::parse(ran.out, nullptr, false);
}

// The start chunk comes first and has no radials: the site still comes from its volume header.
TEST(InspectCouplets, ChunkDirectoryNamesTheSiteAndEveryGateField) {
  const fs::path dir = fs::path(HV_TEST_DATA_DIR) / "nexrad-level2/chunks/KLOT-20190617-181704";
  const auto volumes = couplets({dir.string()});
  ASSERT_TRUE(volumes.is_array());
  int seen = 0;
  for (const auto& v : volumes) {
    for (const auto& c : v["couplets"]) {
      ++seen;
      EXPECT_EQ(c["site"], "KLOT");
      for (const char* key : {"gateKm", "gateAzimuthA", "gateAzimuthB", "gateRangeKm"}) {
        EXPECT_TRUE(c[key].is_number()) << key;
      }
      EXPECT_GT(c["gateRangeKm"].get<double>(), 0);
      EXPECT_GT(c["gateKm"].get<double>(), 0);
      ASSERT_TRUE(c.contains("previousDeltaV"));
      EXPECT_TRUE(c["previousDeltaV"].is_null() || c["previousDeltaV"].is_number());
    }
  }
  EXPECT_GT(seen, 0);

  // The files named one by one, in the feed's order, read the same as their directory.
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(couplets(files), volumes);
}

}  // namespace
