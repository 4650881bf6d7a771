/*
 * Tests the probe that decides whether the radar shader may draw on the GPU. The first tests check
 * its arithmetic on the CPU: comparing two images, the median of timings, and the reference raster
 * built from a synthetic sweep. The next ones follow a result through its JSON form and the
 * preference store, where its identity decides whether it is used again. The last ones run the
 * shader on this machine's GL, which needs the EGL driver pinned before the first test. The case
 * without an EGL vendor runs in a child process.
 */
#include "app/data/level2/gpu/gpu_probe.h"

#include <dlfcn.h>
#include <epoxy/egl.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <glib.h>

#include "toolkit/platform/preference_store.h"
#include "tools/inspect/egl_driver_pin.h"
#include "toolkit/runtime/task.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// HV_SOURCE_DIR is set by the build, so the source tree has to be present when the tests run.
const fs::path kShader = fs::path(HV_SOURCE_DIR) / "assets/shaders/level2_probe.frag";

// Reads the bytes as they are, white space included. A file that can't be opened gives an empty
// string.
std::string readAll(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A variant of the real shader written beside the test's files.
fs::path shaderVariant(const std::string& name, const std::string& from, const std::string& to) {
  std::string text = readAll(kShader);
  const auto at = text.find(from);
  // If the shader's wording changes and the text is not found, the test must fail here instead of
  // probing an unaltered shader. The guard below is still needed, since replace() throws at npos.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  // The process id keeps parallel test runs apart, and the name keeps the variants of one run
  // apart.
  const fs::path p = fs::temp_directory_path() / ("hv-probe-" + std::to_string(::getpid()) + "-" + name + ".frag");
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before its path is returned.
  std::ofstream(p) << text;
  return p;
}

// Keeps EGL's driver loaded for the life of the test process (see the helper).
class PinEglDriver : public ::testing::Environment {
 public:
  void SetUp() override { inspect::pinEglDriver(); }
};
// The initialiser runs before main, which registers the environment in time for the first test.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const pinned = ::testing::AddGlobalTestEnvironment(new PinEglDriver);

// Four bytes to a pixel. The default of 100 leaves room to raise a channel by a few steps without
// wrapping the byte.
std::vector<std::uint8_t> image(std::size_t pixels, std::uint8_t fill = 100) { return std::vector<std::uint8_t>(pixels * 4, fill); }

TEST(GpuProbeCompare, CountsDifferingAndOverTolerance) {
  // 1024 by 1024 pixels, of which 0.5 % is 5242.88: 5242 pixels over tolerance still agree and
  // 5243 do not. A pixel is over when a channel differs by more than 4, so a shift of 4 everywhere
  // counts as differing but not as over.
  constexpr std::size_t n = 1048576;
  struct Case {
    const char* name;
    int shifted;       // pixels whose red channel is raised
    int by;            // that much
    bool everyChannel;  // all four channels instead
    int differing, over, maxDiff;
    bool agrees;
  } cases[] = {
      {"identical", 0, 0, false, 0, 0, 0, true},
      {"every channel off by 4", int(n), 4, true, int(n), 0, 4, true},
      {"5242 over still agrees", 5242, 5, false, 5242, 5242, 5, true},
      {"5243 over is past 0.5 %", 5243, 5, false, 5243, 5243, 5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto a = image(n);
    auto b = a;
    for (int p = 0; p < c.shifted; ++p)
      for (int k = 0; k < (c.everyChannel ? 4 : 1); ++k) b[std::size_t(p) * 4 + k] += std::uint8_t(c.by);
    const auto r = gpuProbeCompare(a, b);
    EXPECT_EQ(r.pixels, int(n));
    EXPECT_EQ(r.differing, c.differing);
    EXPECT_EQ(r.over, c.over);
    EXPECT_EQ(r.maxDiff, c.maxDiff);
    EXPECT_EQ(r.agrees(), c.agrees);
  }
  // Images of unequal size are not compared at all: no pixels are counted and the difference is
  // the largest possible.
  EXPECT_EQ(gpuProbeCompare(image(4), image(5)), (GpuProbeComparison{0, 0, 0, 255}));
  // Two empty images have equal sizes, yet with no pixel compared there is no proof of agreement.
  EXPECT_FALSE(gpuProbeCompare({}, {}).agrees());
  EXPECT_EQ(gpuProbeCompare(image(1), image(1, 0)).toString(), "max 100 of 255, 1 of 1 pixels over tolerance");
}

TEST(GpuProbeMedian, TakesTheUpperMiddleOfFour) {
  // Sorted, this is 10, 20, 30, 40, and index 4 / 2 = 2 holds 30. The two middle values are not
  // averaged.
  EXPECT_EQ(gpuProbeMedian({40, 10, 30, 20}), 30);
  EXPECT_EQ(gpuProbeMedian({5, 5, 9, 1}), 5);
}

TEST(GpuProbeReference, NorthUpClockwiseNearestGateAndSlot) {
  const auto sweep = gpuProbeSweep();
  const auto codes = gpuProbeCodes(*sweep);
  const auto table = gpuProbeTable(*sweep);
  const auto raster = gpuProbeReferenceRaster(codes, table);
  ASSERT_EQ(raster.size(), 1048576u);
  // The codes lie slot by slot, 256 gates to a slot.
  auto codeAt = [&](int slot, int gate) { return codes[std::size_t(slot) * 256 + gate]; };
  // Synthetic codes: rising outward, and towards the south.
  EXPECT_EQ(codeAt(0, 0), 2);
  // Slot 360 is due south and 223 the outermost gate of the ramp, so both parts are at their
  // largest: 50 for the south, 199 for the range, on top of the lowest code, 2.
  EXPECT_EQ(codeAt(360, 223), 50 + 199 + 2);
  EXPECT_EQ(codeAt(10, 225), 0);
  EXPECT_EQ(codeAt(10, 240), 251);
  // Pixel centre -> (slot, gate) by the reference mapping.
  struct Case {
    // There are 720 slots of half a degree, and none of these pixel centres lies exactly on an
    // axis. Row 100, column 511 points to 359.93 degrees, or 719.86 slots, which rounds to 720 and
    // has to wrap to 0. Row 511, column 900 points to 89.93 degrees, or 179.85 slots, which rounds
    // to 180 where truncation would give 179.
    int row, col, slot, gate;
  } cases[] = {
      {0 + 100, 511, 0, 0},    // north of the centre: slot 0
      {511, 900, 180, 0},      // east: a quarter turn clockwise
      {900, 512, 360, 0},      // south
      {511, 100, 540, 0},      // west
  };
  for (const auto& c : cases) {
    // Maps the pixel centre to -1..1 with y growing southwards. For column 900, x is 388.5 / 512 =
    // 0.759, and 0.759 * 224 rounds to gate 170.
    const double y = (c.row + 0.5 - 512) / 512, x = (c.col + 0.5 - 512) / 512;
    const int gate = int(std::floor(std::sqrt(x * x + y * y) * 224 + 0.5));
    SCOPED_TRACE(c.row);
    EXPECT_EQ(raster[std::size_t(c.row) * 1024 + c.col], table[codeAt(c.slot, gate)]);
  }
  EXPECT_EQ(raster[0], 0u) << "outside the disc";
}

TEST(GpuProbeResult, StoredFormRoundTripsAndRejectsWhatIsNotIt) {
  GpuProbeResult r;
  r.outcome = GpuProbeOutcome::disagreed;
  r.identity = "v1/x";
  // The odd 123 milliseconds would be lost if the stored form kept whole seconds.
  r.at = tk::TimePoint(std::chrono::milliseconds(1'765'000'000'123LL));
  r.comparison = GpuProbeComparison{1048576, 7, 6, 200};
  r.gpuMicros = 2000;
  r.cpuMicros = 31400;
  r.detail = "Refused";
  const auto j = r.toJson();
  EXPECT_EQ(j["outcome"], "disagreed");
  EXPECT_EQ(j["comparison"]["maxDiff"], 200);
  EXPECT_EQ(GpuProbeResult::fromJson(j), r);
  EXPECT_EQ(r.toString(),
            "GPU render disagrees with the CPU. GPU 2.0 ms, CPU 31.4 ms at 1024 square. max 200 of 255, 6 of 1048576 "
            "pixels over tolerance. Refused");

  // Both helpers edit a copy of j, so each check below starts from the valid form with one thing
  // changed.
  auto without = [&](const char* key) {
    auto k = j;
    k.erase(key);
    return k;
  };
  auto with = [&](const char* key, nlohmann::json v) {
    auto k = j;
    k[key] = std::move(v);
    return k;
  };
  EXPECT_FALSE(GpuProbeResult::fromJson(with("outcome", "skipped")));
  EXPECT_FALSE(GpuProbeResult::fromJson(without("identity")));
  EXPECT_FALSE(GpuProbeResult::fromJson(with("at", "yesterday")));
  EXPECT_FALSE(GpuProbeResult::fromJson(with("gpuMicros", "fast"))) << "a mistyped optional fails the read";
  EXPECT_FALSE(GpuProbeResult::fromJson(with("comparison", nlohmann::json{{"over", "x"}})));
  EXPECT_FALSE(GpuProbeResult::fromJson(nlohmann::json::array()));
  EXPECT_EQ(GpuProbeResult::fromJson(without("size"))->size, 1024);
  // A fraction is still a number and is cut to 12, unlike the text above, which fails the whole
  // read.
  EXPECT_EQ(GpuProbeResult::fromJson(with("gpuMicros", 12.9))->gpuMicros, 12);
  const auto bare = GpuProbeResult::fromJson(without("comparison"));
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->comparison);

  tk::MemoryPreferenceStore prefs;
  GpuProbeMemory memory(&prefs);
  EXPECT_FALSE(memory.load());
  // Damaged text under the stored key reads as no result instead of throwing, and the next save
  // replaces it.
  prefs.setString("hv.level2.gpu.probe.v1", "{not json");
  EXPECT_FALSE(memory.load());
  memory.save(r);
  EXPECT_EQ(memory.load(), r);
  EXPECT_FALSE(GpuProbeMemory(nullptr).load());
}

// A matching picture passes only when the GPU takes no longer than the CPU; a slower result that
// an earlier build stored as passed reads as slower, so Automatic leaves it.
TEST(GpuProbeResult, OnlyAMatchingPictureThatWinsOnTimePasses) {
  const GpuProbeComparison agrees{1048576, 10, 5242, 9}, differs{1048576, 6000, 5243, 40};
  struct Case {
    GpuProbeComparison comparison;
    std::int64_t gpu, cpu;
    GpuProbeOutcome want;
  };
  // Times are in microseconds. Equal times pass and one more on the GPU side is slower. In the
  // last case the GPU is about 155 times faster, but a picture that differs is judged before the
  // times are.
  const Case cases[] = {
      {agrees, 100'000, 154'900, GpuProbeOutcome::passed},
      {agrees, 154'900, 154'900, GpuProbeOutcome::passed},
      {agrees, 154'901, 154'900, GpuProbeOutcome::slower},
      {agrees, 234'300, 154'900, GpuProbeOutcome::slower},
      {differs, 1'000, 154'900, GpuProbeOutcome::disagreed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gpu);
    EXPECT_EQ(gpuProbeOutcome(c.comparison, c.gpu, c.cpu), c.want);
  }
  GpuProbeResult slower;
  slower.outcome = GpuProbeOutcome::slower;
  slower.identity = "v1/x";
  slower.comparison = agrees;
  slower.gpuMicros = 234'300;
  slower.cpuMicros = 154'900;
  EXPECT_FALSE(slower.useGpu());
  EXPECT_EQ(slower.toJson()["outcome"], "slower");
  EXPECT_EQ(GpuProbeResult::fromJson(slower.toJson()), slower);
  // The stored word alone is not believed: fromJson weighs the times again, so 234300 against
  // 154900 turns "passed" into slower, and with 100000 it stands.
  auto storedAsPassed = slower.toJson();
  storedAsPassed["outcome"] = "passed";
  EXPECT_EQ(GpuProbeResult::fromJson(storedAsPassed)->outcome, GpuProbeOutcome::slower);
  storedAsPassed["gpuMicros"] = 100'000;
  EXPECT_EQ(GpuProbeResult::fromJson(storedAsPassed)->outcome, GpuProbeOutcome::passed);
}

// The probe itself, on whatever GL this machine has (Mesa's llvmpipe here and in CI).
TEST(GpuProbeRun, TheRealShaderPassesAndBrokenOnesAreOutcomes) {
  const auto now = tk::TimePoint(std::chrono::seconds(1'765'000'000));
  const auto r = runGpuProbe(kShader, now);
  std::printf("probe: %s\nidentity: %s\n", r.toJson().dump().c_str(), r.identity.c_str());
  // Software GL may well lose on time: the picture must agree, and the times decide the rest.
  ASSERT_TRUE(r.comparison);
  ASSERT_TRUE(r.gpuMicros && r.cpuMicros);
  EXPECT_TRUE(r.comparison->agrees()) << r.toString();
  EXPECT_EQ(r.outcome, *r.gpuMicros <= *r.cpuMicros ? GpuProbeOutcome::passed : GpuProbeOutcome::slower) << r.toString();
  EXPECT_EQ(r.size, 1024);
  EXPECT_EQ(r.at, now);
  // The environment is read a second time and must give the same identity, otherwise a stored
  // result would never match on the next start.
  EXPECT_EQ(r.identity, gpuProbeIdentity(readGpuProbeEnvironment()));
  EXPECT_TRUE(r.identity.starts_with("v1/3.")) << "GTK 3";
  EXPECT_TRUE(r.identity.ends_with("/linux/vulkan=false"));

  const auto missing = runGpuProbe("/nonexistent/level2_probe.frag", now);
  EXPECT_EQ(missing.outcome, GpuProbeOutcome::compileFailed);
  EXPECT_NE(missing.detail.value_or("").find("could not be read"), std::string::npos);

  // Dropping the semicolon makes a syntax error. The text after the prefix comes from the GL
  // driver and varies, so it is not compared.
  const auto broken = runGpuProbe(shaderVariant("broken", "out vec4 colour;", "out vec4 colour"), now);
  EXPECT_EQ(broken.outcome, GpuProbeOutcome::compileFailed);
  EXPECT_TRUE(broken.detail.value_or("").starts_with("Fragment shader: ")) << broken.detail.value_or("");

  // gl_FragCoord.y counts from the bottom, and the subtraction turns it into a row from the top.
  // Without it the picture is upside down, which shows because the synthetic codes rise towards
  // the south.
  const auto southUp = runGpuProbe(shaderVariant("south", "float row = uHeight - gl_FragCoord.y;", "float row = gl_FragCoord.y;"), now);
  EXPECT_EQ(southUp.outcome, GpuProbeOutcome::disagreed);
  ASSERT_TRUE(southUp.comparison);
  EXPECT_EQ(southUp.detail, "Refused: " + southUp.comparison->toString() + ", tolerance 4 per channel and 0.500% of pixels");
}

TEST(GpuProbeEnsure, ReusesAResultOfTodaysIdentityAndReprobesAnother) {
  tk::MemoryPreferenceStore prefs;
  tk::ManualClock clock(tk::TimePoint(std::chrono::seconds(1'800'000'000)));
  GpuProbeResult stored;
  stored.outcome = GpuProbeOutcome::renderFailed;  // a probe today would not say so
  stored.identity = gpuProbeIdentity(readGpuProbeEnvironment());
  // The stored result is 100 million seconds older than the clock, over three years, and is still
  // used: the identity decides, not the age.
  stored.at = tk::TimePoint(std::chrono::seconds(1'700'000'000));
  stored.detail = "kept";
  GpuProbeMemory(&prefs).save(stored);
  const GpuProbeOptions options{kShader, &prefs, &clock};
  EXPECT_EQ(tk::runUntilDone(GpuProbe::ensure(options)), stored);

  // Nothing but the identity changes, so that alone must cause the new probe.
  stored.identity = "v1/another/build";
  GpuProbeMemory(&prefs).save(stored);
  const auto fresh = tk::runUntilDone(GpuProbe::ensure(options));
  EXPECT_EQ(fresh.at, clock.now());
  EXPECT_NE(fresh.identity, "v1/another/build");
  EXPECT_EQ(GpuProbeMemory(&prefs).load(), fresh) << "the new result replaces the stale one";
}

// With no EGL vendor at all, libepoxy would abort on the first entry point without a provider:
// the probe must end as an outcome and the process normally. A child process, so this one's
// EGL state stays as it was.
TEST(GpuProbeRun, NoEglVendorIsACompileFailureAndANormalExit) {
  // The child's branch. The test starts its own binary again, and without this check each child
  // would start another.
  if (std::getenv("HV_PROBE_CHILD")) {
    const auto r = runGpuProbe(kShader, tk::TimePoint{});
    std::printf("child outcome %s: %s\n", std::string(enumName(r.outcome)).c_str(), r.detail.value_or("").c_str());
    // _Exit does not run the usual clean-up, so buffered output has to be flushed first or the
    // parent would find none.
    std::fflush(stdout);
    std::_Exit(r.outcome == GpuProbeOutcome::compileFailed ? 0 : 3);
  }
  gchar* out = nullptr;
  gint status = -1;
  GError* error = nullptr;
  const std::string self = fs::read_symlink("/proc/self/exe");
  const char* argv[] = {self.c_str(), "--gtest_filter=GpuProbeRun.NoEglVendorIsACompileFailureAndANormalExit", nullptr};
  // This is a copy of the environment, so the parent's own stays unchanged. Each g_environ_setenv
  // may move the array, hence the reassignment.
  gchar** env = g_get_environ();
  env = g_environ_setenv(env, "HV_PROBE_CHILD", "1", TRUE);
  env = g_environ_setenv(env, "__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", TRUE);
  env = g_environ_setenv(env, "__EGL_VENDOR_LIBRARY_DIRS", "/nonexistent", TRUE);
  const bool ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out,
                                nullptr, &status, &error);
  // Freed before the assertion, because a failing ASSERT returns from the test at once.
  g_strfreev(env);
  ASSERT_TRUE(ran) << (error ? error->message : "");
  const std::string output = out ? out : "";
  g_free(out);
  // An abort ends the child by a signal, so WIFEXITED has to hold before the exit status means
  // anything.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  EXPECT_NE(output.find("child outcome compileFailed"), std::string::npos) << output;
}

}  // namespace
}  // namespace hv
