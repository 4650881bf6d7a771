// The level2 command run as a program: the radar position it prints is the one the decode path
// used, on a real terminal radar chunk set and on the same set with its positions written times
// 1000 as an older build writes them.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/data/level2/level2_fixtures.h"
#include "tests/support/inspect_run.h"

namespace {

namespace fs = std::filesystem;

nlohmann::json level2(std::vector<std::string> args) {
  args.insert(args.begin(), "level2");
  const auto ran = hv::testing::runInspect(std::move(args));
  EXPECT_EQ(ran.status, 0);
  return nlohmann::json::parse(ran.out, nullptr, false);
}

TEST(InspectLevel2, PrintsThePositionTheSweepsUse) {
  const fs::path real = hv::test::dataDir() / "chunks/TORD-20260811-225858";
  const fs::path scaled = fs::path(testing::TempDir()) / "TORD-scaled";
  fs::remove_all(scaled);
  fs::create_directories(scaled);
  for (const char* name : {"20260811-225858-001-S", "20260811-225858-002-I", "20260811-225858-003-I"}) {
    auto bytes = hv::test::readFile(real / name);
    if (std::string(name).back() == 'I') bytes = hv::test::withScaledPositions(bytes);
    std::ofstream(scaled / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  struct Case {
    const char* what;
    std::vector<std::string> args;
    double lat, lon;
  } cases[] = {
      {"degrees as recorded", {real.string()}, 41.797, -87.858},
      {"times 1000, nothing known", {scaled.string()}, 41.797, -87.858},
      {"times 1000, near the given site", {"--site-at", "41.7973,-87.8579", scaled.string()}, 41.797, -87.858},
      {"times 1000, far from the given site", {"--site-at", "41.6045,-88.0847", scaled.string()}, 41.6045, -88.0847},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto out = level2(c.args);
    ASSERT_TRUE(out.is_object());
    EXPECT_EQ(out["site"], "TORD");
    ASSERT_TRUE(out["lat"].is_number() && out["lon"].is_number()) << out.dump();
    EXPECT_NEAR(out["lat"].get<double>(), c.lat, 1e-4);
    EXPECT_NEAR(out["lon"].get<double>(), c.lon, 1e-4);
  }
  EXPECT_NE(hv::testing::runInspect({"level2", "--site-at", "41797,-87858", scaled.string()}).status, 0)
      << "a site off the globe is refused";
  fs::remove_all(scaled);
}

// --time compares the whole ingest with libbz2 on every record: an ingest that stopped at a broken
// chunk gets no figures, only its error and a failed status.
TEST(InspectLevel2, TimesOnlyAnIngestThatSucceeded) {
  const fs::path real = hv::test::dataDir() / "chunks/TORD-20260811-225858";
  const fs::path broken = fs::path(testing::TempDir()) / "20260811-225858-012-I";
  std::ofstream(broken, std::ios::binary) << "junk";

  const auto whole = level2({"--time", real.string()});
  ASSERT_TRUE(whole.is_object());
  EXPECT_FALSE(whole.contains("error"));
  for (const char* key : {"plainMs", "inflateMs", "decodeMs", "firstDecodeMs", "ratio"}) {
    ASSERT_TRUE(whole.contains(key) && whole[key].is_number()) << key;
    EXPECT_GT(whole[key].get<double>(), 0) << key;
  }

  const auto ran = hv::testing::runInspect({"level2", "--time", real.string(), broken.string()});
  EXPECT_NE(ran.status, 0);
  const auto failed = nlohmann::json::parse(ran.out, nullptr, false);
  ASSERT_TRUE(failed.is_object()) << ran.out;
  EXPECT_EQ(failed["site"], "TORD");
  EXPECT_TRUE(failed.contains("error"));
  for (const char* key : {"plainMs", "inflateMs", "decodeMs", "firstDecodeMs", "ratio"}) {
    EXPECT_FALSE(failed.contains(key)) << key;
  }
  fs::remove(broken);
}

}  // namespace
