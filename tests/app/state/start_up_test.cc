// The licence texts of the shipped fonts and the GPU probe beside the root view.
#include "app/state/root/start_up.h"

#include <gtest/gtest.h>

#include <fstream>

#include "toolkit/runtime/log.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

// Opening the stream empties an existing file, so a second call replaces the text. The stream is a
// temporary that closes at the end of the statement, so the text is on disk before anything reads
// it.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(Licences, ListTheFiveShippedFontsInOrderReadingEachTextOnlyWhenReached) {
  const fs::path shipped = fs::path(HV_SOURCE_DIR) / "assets";
  std::vector<std::vector<std::string>> packages;
  tk::LicenseRegistry registry;
  registry.addCollector(hvLicenseCollector(std::make_shared<tk::Assets>(shipped)));
  registry.forEach([&](const tk::LicenseEntry& e) {
    packages.push_back(e.packages);
    // Four of the fonts carry the SIL licence; the icon font is the one under MIT.
    EXPECT_NE(e.text.find(e.packages[0] == "Phosphor Icons" ? "MIT License" : "SIL Open Font License"),
              std::string::npos)
        << e.packages[0];
    // True asks for the next entry, false ends the walk.
    return true;
  });
  EXPECT_EQ(packages, (std::vector<std::vector<std::string>>{
                          {"Newsreader"}, {"IBM Plex Sans"}, {"Inter"}, {"Space Grotesk"}, {"Phosphor Icons"}}));

  // A copy whose files change between two readings: what was read stays, what was not is read now.
  const fs::path dir = fs::temp_directory_path() / ("licences-" + std::to_string(getpid()));
  // The folder name contains the process id, so test processes running at the same time do not
  // overwrite each other's files.
  for (const auto& row : hvLicenseRows()) write(dir / row.asset, "first " + row.asset);
  tk::LicenseRegistry lazy;
  lazy.addCollector(hvLicenseCollector(std::make_shared<tk::Assets>(dir)));
  int taken = 0;
  // The first entry makes taken 1, and 1 < 1 is false, so the walk ends with one text read.
  lazy.forEach([&](const tk::LicenseEntry&) { return ++taken < 1; });  // stops after the first
  EXPECT_EQ(taken, 1);
  for (const auto& row : hvLicenseRows()) write(dir / row.asset, "second " + row.asset);
  std::vector<std::string> texts;
  // The comma expression stores the text and then yields true, so the walk runs to the end.
  lazy.forEach([&](const tk::LicenseEntry& e) { return texts.push_back(e.text), true; });
  ASSERT_EQ(texts.size(), 5u);
  EXPECT_EQ(texts[0], "first " + hvLicenseRows()[0].asset) << "read once, then kept";
  EXPECT_EQ(texts[1], "second " + hvLicenseRows()[1].asset) << "not read before it was reached";
  fs::remove_all(dir);
}

TEST(GpuProbe, AFinishedProbeRecordsItsVerdictAndAThrowingOneOnlyLogs) {
  Level2TierSession tier;
  tk::log::Capture log;
  // This lambda has no co_return, so it is no coroutine: it throws while being called, before
  // there is a task to wait for. The error still has to end in the log and not in the caller.
  tk::runUntilDone(probeGpu([]() -> tk::Task<GpuProbeResult> { throw std::runtime_error("no EGL display"); }, tier));
  EXPECT_TRUE(log.contains("Level II GPU probe did not complete: no EGL display"));
  // No verdict is recorded, which differs from a verdict against the GPU.
  EXPECT_FALSE(tier.verdict());

  tk::runUntilDone(probeGpu(
      []() -> tk::Task<GpuProbeResult> {
        GpuProbeResult passed;
        passed.outcome = GpuProbeOutcome::passed;
        passed.detail = "llvmpipe";
        co_return passed;
      },
      tier));
  ASSERT_TRUE(tier.verdict());
  // The passed outcome becomes useGpu, and the detail text is carried over as it is.
  EXPECT_TRUE(tier.verdict()->useGpu);
  EXPECT_EQ(tier.verdict()->detail, "llvmpipe");
}

}  // namespace
}  // namespace hv
