// The GPU probe and the map frame commands run as programs, on this machine's GL and on a real
// sweep over real basemap tiles.
#include <cairo.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/level2/gpu/gpu_probe.h"
#include "app/data/level2/gpu/level2_tier.h"
#include "tests/support/inspect_run.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The stored form it prints reads back, names this machine and agrees with the tier lines after it;
// a shader that cannot be read is an outcome, not a failed run.
TEST(InspectGpuProbe, PrintsAStoredResultAndTheTierItLeadsTo) {
  const auto ran = testing::runInspect({"gpu-probe"});
  ASSERT_EQ(ran.status, 0);
  const auto out = lines(ran.out);
  ASSERT_EQ(out.size(), 3u) << ran.out;
  const auto result = GpuProbeResult::fromJson(nlohmann::json::parse(out[0], nullptr, false));
  ASSERT_TRUE(result) << out[0];
  EXPECT_EQ(result->identity, gpuProbeIdentity(readGpuProbeEnvironment()));
  ASSERT_TRUE(result->comparison);
  EXPECT_TRUE(result->comparison->agrees());
  // This machine's GL may lose on time; the times decide between the two.
  ASSERT_TRUE(result->gpuMicros && result->cpuMicros);
  EXPECT_EQ(result->outcome,
            *result->gpuMicros <= *result->cpuMicros ? GpuProbeOutcome::passed : GpuProbeOutcome::slower)
      << result->toString();
  const Level2TierChoice choice{Level2GpuSetting::automatic, false, verdictFrom(*result), std::nullopt};
  EXPECT_EQ(out[1], "tier: " + choice.reason());
  EXPECT_EQ(out[2], "probe: " + choice.probeLine());

  const auto missing = testing::runInspect({"gpu-probe", "--shader", "/nonexistent/probe.frag"});
  ASSERT_EQ(missing.status, 0);
  const auto failed = GpuProbeResult::fromJson(nlohmann::json::parse(lines(missing.out).at(0), nullptr, false));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->outcome, GpuProbeOutcome::compileFailed);
  EXPECT_NE(missing.out.find("\ntier: "), std::string::npos);

  EXPECT_NE(testing::runInspect({"gpu-probe", "--fast"}).status, 0);
}

struct Frame {
  nlohmann::json summary;
  cairo_surface_t* png = nullptr;
  ~Frame() {
    if (png) cairo_surface_destroy(png);
  }
  std::uint32_t at(int x, int y) const {
    return *reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(png) +
                                                    y * cairo_image_surface_get_stride(png) + x * 4);
  }
};

// KLOT's reflectivity over Chicago at zoom 13, where the stored tiles are.
void drawFrame(const std::string& name, const std::vector<std::string>& extra, Frame& f) {
  const fs::path out = fs::temp_directory_path() / ("hv-map-frame-" + std::to_string(::getpid()) + "-" + name + ".png");
  std::vector<std::string> args = {"map-frame"};
  for (const auto& e : fs::directory_iterator(fs::path(HV_TEST_DATA_DIR) / "nexrad-level2/chunks/KLOT-20190617-181704"))
    args.push_back(e.path().string());
  std::sort(args.begin() + 1, args.end());
  args.insert(args.end(), {"--moment", "REF", "--cut", "1", "--center", "41.93,-87.65", "--zoom", "13",
                                   "--size", "320x240", "--out", out.string()});
  args.insert(args.end(), extra.begin(), extra.end());
  const auto ran = testing::runInspect(args);
  ASSERT_EQ(ran.status, 0);
  f.summary = nlohmann::json::parse(ran.out, nullptr, false);
  f.png = cairo_image_surface_create_from_png(out.c_str());
  fs::remove(out);
  ASSERT_EQ(cairo_surface_status(f.png), CAIRO_STATUS_SUCCESS);
  ASSERT_EQ(cairo_image_surface_get_width(f.png), 320);
  ASSERT_EQ(cairo_image_surface_get_height(f.png), 240);
  cairo_surface_flush(f.png);
}

// The frame has the asked size; the sweep alone paints part of the view's ground and leaves part
// clear; with tiles the basemap fills the clear part and the echoes stay on top of it.
TEST(InspectMapFrame, DrawsTheSweepOverTheBasemap) {
  Frame bare, based;
  ASSERT_NO_FATAL_FAILURE(drawFrame("bare", {}, bare));
  const fs::path tiles = fs::path(HV_TEST_DATA_DIR) / "vector-tiles";
  ASSERT_NO_FATAL_FAILURE(drawFrame("based", {"--tiles", (tiles / "chicago").string(), "--style",
                                              (tiles / "style/basic-v9.json").string()}, based));
  EXPECT_EQ(bare.summary["width"], 320);
  EXPECT_EQ(bare.summary["basemapTiles"], 0);
  EXPECT_GT(based.summary["basemapTiles"].get<int>(), 0);
  EXPECT_GT(bare.summary["raster"][0].get<int>(), 0);

  const std::uint32_t ground = bare.at(0, 0);  // no echo in that corner at this time
  // Echoes here are cyan to blue; the basemap's land is grey and white.
  auto blue = [](std::uint32_t p) { return int(p & 0xff) - int((p >> 16) & 0xff) > 60; };
  int painted = 0, clear = 0, clearChanged = 0, paintedBlue = 0, clearBlue = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool swept = bare.at(x, y) != ground;
      (swept ? painted : clear)++;
      if (swept) {
        paintedBlue += blue(based.at(x, y));
      } else {
        clearChanged += bare.at(x, y) != based.at(x, y);
        clearBlue += blue(based.at(x, y));
      }
    }
  }
  EXPECT_GT(painted, 0);
  EXPECT_GT(clear, 0);
  EXPECT_GT(clearChanged, clear / 3) << "the basemap shows where there is no echo";
  EXPECT_GT(paintedBlue, painted * 9 / 10) << "echoes are drawn over the basemap";
  EXPECT_LT(clearBlue, clear / 5) << "only water is blue where there is no echo";
}

}  // namespace
}  // namespace hv
