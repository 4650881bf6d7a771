/*
 * Tests how the radar's drawing tier is chosen and explained. A probe result becomes a verdict,
 * and the verdict, the user's setting, the kind of renderer and a possible fallback together give
 * the tier, the reason, the warning and the probe line shown in settings. The session holds that
 * state, tells its listeners about changes and drops to the CPU after a failed render. The
 * sentences are compared word for word, so a change of wording or number format has to be made
 * here too.
 */
#include "app/data/level2/gpu/level2_tier.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using std::chrono::microseconds;
using S = Level2GpuSetting;

// By default a usable verdict with 2.0 ms against 31.4 ms. Passing nullopt leaves a time unset,
// which is not the same as a time of 0. The flags are taken as given, not worked out from the
// times.
Level2GpuVerdict verdict(bool useGpu, std::optional<int> gpuUs = 2000, std::optional<int> cpuUs = 31400,
                         bool compiled = true, bool agrees = true) {
  Level2GpuVerdict v;
  v.at = tk::TimePoint(std::chrono::seconds(1'765'000'000));  // 2025-12-06
  v.useGpu = useGpu;
  v.compiled = compiled;
  v.agrees = agrees;
  if (gpuUs) v.gpu = microseconds(*gpuUs);
  if (cpuUs) v.cpu = microseconds(*cpuUs);
  return v;
}

TEST(Level2TierChoice, TierReasonAndWarning) {
  const std::string refusedSentence = "the shader compiled and matched, but did not win on time";
  // Speed ratios: 31400 / 2000 = 15.7 is printed as 16, while 9000 / 4000 = 2.25 keeps one decimal
  // and becomes 2.3. That is an exact tie, which printf's "%.1f" would normally print as 2.2, so
  // the rounding has to go half up. With a GPU time of 0 the ratio is left out, as there is
  // nothing to divide by.
  struct Case {
    const char* name;
    // In order: the setting, whether the newer renderer is in use (true gives Vulkan, false
    // OpenGL), the verdict if there is one, and the fallback if there was one. A fallback wins
    // even over forcedOn, and forcedOn wins over a verdict that refused.
    Level2TierChoice choice;
    Level2Tier tier;
    std::string reason;
    // Set when forcedOn overrules a refusal. Forcing it on before any probe gives no warning,
    // since nothing has been refused yet.
    std::optional<std::string> warning;
  } cases[] = {
      {"automatic, not probed", {S::automatic, false, std::nullopt, std::nullopt}, Level2Tier::cpu,
       "CPU rasterise, tier 3, until the capability probe answers. The GPU path is not refused, it is not measured yet",
       std::nullopt},
      {"automatic, usable, newer renderer", {S::automatic, true, verdict(true), std::nullopt}, Level2Tier::gpuModern,
       "Vulkan shader, tier 1: GPU 2.0 ms against CPU 31.4 ms at 1024, 16 times faster", std::nullopt},
      {"automatic, usable, GTK 3", {S::automatic, false, verdict(true, 4000, 9000), std::nullopt},
       Level2Tier::gpuLegacy, "OpenGL shader, tier 2: GPU 4.0 ms against CPU 9.0 ms at 1024, 2.3 times faster",
       std::nullopt},
      {"automatic, usable, no times", {S::automatic, false, verdict(true, std::nullopt), std::nullopt},
       Level2Tier::gpuLegacy, "OpenGL shader, tier 2: compiled, matched the CPU raster, and won on time", std::nullopt},
      {"automatic, refused, slower", {S::automatic, false, verdict(false, 33551, 22478), std::nullopt}, Level2Tier::cpu,
       "CPU rasterise, tier 3: " + refusedSentence + " (GPU 33.6 ms against CPU 22.5 ms at 1024, 1.5 times slower)",
       std::nullopt},
      {"automatic, refused, a GPU time of 0", {S::automatic, false, verdict(false, 0, 500), std::nullopt},
       Level2Tier::cpu, "CPU rasterise, tier 3: " + refusedSentence + " (GPU 0.0 ms against CPU 0.5 ms at 1024)",
       std::nullopt},
      {"never", {S::forcedOff, true, verdict(true), std::nullopt}, Level2Tier::cpu,
       "CPU rasterise, tier 3, switched off in settings rather than measured", std::nullopt},
      {"always over a refusal", {S::forcedOn, false, verdict(false, 2000, 3000, true, false), std::nullopt},
       Level2Tier::gpuLegacy, "OpenGL shader, tier 2, forced on in settings",
       "Forced on over a probe that refused it. The GPU raster did not match the CPU raster. If the radar looks "
       "wrong, this is the first thing to switch back."},
      {"always, not probed", {S::forcedOn, true, std::nullopt, std::nullopt}, Level2Tier::gpuModern,
       "Vulkan shader, tier 1, forced on in settings", std::nullopt},
      {"fell back", {S::forcedOn, false, verdict(true), Level2Fallback{Level2Tier::gpuLegacy, Level2Tier::cpu, "the render threw: boom"}},
       Level2Tier::cpu,
       "CPU rasterise, tier 3. Dropped from the OpenGL shader to CPU rasterise: the render threw: boom.", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.choice.tier(), c.tier);
    EXPECT_EQ(c.choice.reason(), c.reason);
    EXPECT_EQ(c.choice.warning(), c.warning);
  }
}

TEST(Level2TierChoice, ProbeLine) {
  Level2TierChoice none;
  EXPECT_EQ(none.probeLine(),
            "Not measured yet. The probe runs once per install and again when the GTK or driver version changes.");
  struct Case {
    Level2GpuVerdict v;
    std::string line;
  } cases[] = {
      {verdict(true), "Probed 2025-12-06: Compiled, matched the CPU raster, and won on time. GPU 2.0 ms against CPU "
                      "31.4 ms at 1024, 16 times faster."},
      {[] {
         // The detail is written in lower case to show that the line capitalises it as a sentence
         // of its own. Both compiled and agrees are false, and the failed compile is what gets
         // reported.
         auto v = verdict(false, std::nullopt, std::nullopt, false, false);
         v.detail = "fragment shader: 0:3: syntax error";
         return v;
       }(),
       "Probed 2025-12-06: The shader did not compile. Fragment shader: 0:3: syntax error."},
      {verdict(false, 9900, 9900), "Probed 2025-12-06: The shader compiled and matched, but did not win on time. GPU "
                                   "9.9 ms against CPU 9.9 ms at 1024, 1.0 times faster."},
  };
  // The extra parentheses are needed: the preprocessor would take the commas inside the braces as
  // separators between macro arguments.
  for (const auto& c : cases) EXPECT_EQ((Level2TierChoice{S::automatic, false, c.v, std::nullopt}.probeLine()), c.line);
}

TEST(Level2TierSession, FallsBackOnceUntilTheSettingChanges) {
  // true stands for the newer renderer, so a usable verdict leads to the Vulkan tier.
  Level2TierSession session(true);
  int notices = 0;
  auto sub = session.listen([&] { ++notices; });
  // Without a verdict the session is on the CPU, so a failure report changes nothing and wakes no
  // listener.
  session.noteRenderFailure("early");
  EXPECT_FALSE(session.fallback()) << "nothing to drop from on the CPU";
  EXPECT_EQ(notices, 0);

  session.recordVerdict(verdict(true));
  EXPECT_EQ(session.tier(), Level2Tier::gpuModern);
  // The second notice; the verdict gave the first.
  session.noteRenderFailure("out of memory");
  ASSERT_TRUE(session.fallback());
  EXPECT_EQ(session.fallback()->line(), "Dropped from the Vulkan shader to CPU rasterise: the render threw: out of memory.");
  EXPECT_EQ(session.tier(), Level2Tier::cpu);
  EXPECT_EQ(notices, 2);
  // The session is already on the CPU, so the first reason is kept and nobody is notified again.
  session.noteRenderFailure("again");
  EXPECT_EQ(session.fallback()->reason, "the render threw: out of memory");
  EXPECT_EQ(notices, 2);
  session.recordVerdict(verdict(true));
  EXPECT_TRUE(session.fallback()) << "a new verdict keeps the fallback";
  session.setSetting(S::automatic);
  EXPECT_TRUE(session.fallback()) << "the same setting keeps it";
  // A real change of setting clears the fallback, which gives the user a way to try the GPU again.
  // The verdict is still there.
  session.setSetting(S::forcedOn);
  EXPECT_FALSE(session.fallback());
  EXPECT_EQ(session.tier(), Level2Tier::gpuModern);
  // Two more notices from the last three calls together.
  EXPECT_EQ(notices, 4);
  session.dispose();
  // After dispose a change of setting no longer reaches the listener, though the subscription is
  // still held.
  session.setSetting(S::forcedOff);
  EXPECT_EQ(notices, 4);
}

TEST(Level2TierSession, VerdictFromAProbeResult) {
  GpuProbeResult r;
  r.outcome = GpuProbeOutcome::passed;
  r.comparison = GpuProbeComparison{1048576, 4, 4, 26};
  r.gpuMicros = 33551;
  r.detail = "d";
  auto v = verdictFrom(r);
  EXPECT_TRUE(v.useGpu && v.compiled && v.agrees);
  EXPECT_EQ(v.gpu, microseconds(33551));
  // The result has no CPU time, so the verdict must have none either. A 0 here would read as a
  // measurement.
  EXPECT_FALSE(v.cpu);
  EXPECT_EQ(v.detail, "d");
  EXPECT_EQ(v.toString(), "Level2GpuVerdict(usable, compiled, matched the CPU raster, and won on time)");
  // Matched but slower: Automatic stays on the CPU and says why, with the numbers.
  r.outcome = GpuProbeOutcome::slower;
  r.gpuMicros = 234'300;
  r.cpuMicros = 154'900;
  // Cleared so that no extra sentence is added to the probe line checked below.
  r.detail.reset();
  v = verdictFrom(r);
  EXPECT_TRUE(v.compiled && v.agrees);
  EXPECT_FALSE(v.useGpu);
  // A session with the older renderer and its setting left alone, so the verdict by itself
  // decides.
  Level2TierSession slowGpu(false);
  slowGpu.recordVerdict(v);
  EXPECT_EQ(slowGpu.tier(), Level2Tier::cpu);
  EXPECT_EQ(slowGpu.choice().reason(),
            "CPU rasterise, tier 3: the shader compiled and matched, but did not win on time (GPU 234.3 ms against CPU "
            "154.9 ms at 1024, 1.5 times slower)");
  // Searched for, not compared whole, because the line starts with the probe's date and this test
  // never sets one.
  EXPECT_NE(slowGpu.choice().probeLine().find(
                ": The shader compiled and matched, but did not win on time. GPU 234.3 ms against CPU 154.9 ms at 1024, 1.5 "
                "times slower."),
            std::string::npos)
      << slowGpu.choice().probeLine();
  r.outcome = GpuProbeOutcome::compileFailed;
  // A shader that did not compile has drawn nothing to compare, so the verdict must cope without a
  // comparison and report no agreement.
  r.comparison.reset();
  v = verdictFrom(r);
  EXPECT_FALSE(v.useGpu || v.compiled || v.agrees);
  EXPECT_EQ(level2GpuSettingByName("forcedOn"), S::forcedOn);
  // An unknown name falls back to automatic, so an unreadable stored setting can't force either
  // path.
  EXPECT_EQ(level2GpuSettingByName("on"), S::automatic);
  EXPECT_EQ(enumText(Level2Tier::gpuLegacy), "Level2Tier.gpuLegacy");
  EXPECT_EQ(description(S::forcedOff), "Rasterise on the CPU, which is slower and always works");
}

}  // namespace
}  // namespace hv
