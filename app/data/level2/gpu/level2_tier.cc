/*
 * Turns the user's setting, the probe's verdict and any render failure into a tier, and into the
 * sentences that explain it. A stored probe result becomes a verdict, the session keeps it beside
 * the setting and the fallback, and questions about the tier are answered from a fresh copy of
 * those fields. The tier and the reason for it are worked out by two separate chains of tests,
 * which have to stay in step. Changes notify listeners until the session is disposed; after that
 * the state still changes, but silently.
 */
#include "app/data/level2/gpu/level2_tier.h"

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/data/level2/number_text.h"
#include "app/models/local_time.h"

namespace hv {

std::string_view label(Level2GpuSetting s) {
  switch (s) {
    case Level2GpuSetting::automatic: return "Automatic";
    case Level2GpuSetting::forcedOn: return "Always";
    case Level2GpuSetting::forcedOff: return "Never";
  }
  return {};
}

std::string_view description(Level2GpuSetting s) {
  switch (s) {
    case Level2GpuSetting::automatic: return "Use the GPU when the probe says it wins";
    case Level2GpuSetting::forcedOn: return "Use the GPU even where the probe refused it";
    case Level2GpuSetting::forcedOff: return "Rasterise on the CPU, which is slower and always works";
  }
  return {};
}

// The number shown to the user follows the declaration order of the enum, 1 for gpuModern to 3 for
// cpu, so reordering the enum renumbers the tiers.
int tierNumber(Level2Tier t) { return static_cast<int>(t) + 1; }

std::string_view label(Level2Tier t) {
  switch (t) {
    case Level2Tier::gpuModern: return "Vulkan shader";
    case Level2Tier::gpuLegacy: return "OpenGL shader";
    case Level2Tier::cpu: return "CPU rasterise";
  }
  return {};
}

std::string capitalised(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold, hence the cast.
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

namespace {

std::string ms(std::chrono::microseconds d) { return fixedHalfAway(d.count() / 1000.0, 1) + " ms"; }

}  // namespace

// Reports the earliest stage that failed, since a later one means nothing without those before it.
std::string Level2GpuVerdict::sentence() const {
  if (!compiled) return "the shader did not compile";
  if (!agrees) return "the GPU raster did not match the CPU raster";
  if (!useGpu) return "the shader compiled and matched, but did not win on time";
  return "compiled, matched the CPU raster, and won on time";
}

std::string Level2GpuVerdict::numbers() const {
  if (!gpu || !cpu) return {};
  std::string out = "GPU " + ms(*gpu) + " against CPU " + ms(*cpu) + " at " + std::to_string(size);
  // A zero time would make one of the ratios below divide by zero, so the comparison is left off
  // and only the times are shown.
  if (gpu->count() > 0 && cpu->count() > 0) {
    const double r = double(cpu->count()) / double(gpu->count());
    if (r >= 1) {
      // From 10 upwards the decimal is dropped: 31400 against 2000 microseconds is 15.7 and reads
      // as 16, while 5000 against 2000 reads as 2.5.
      out += ", " + fixedHalfAway(r, r < 10 ? 1 : 0) + " times faster";
    } else {
      // The ratio is inverted so that the number stays above 1: CPU 2000 against GPU 5000 is 0.4
      // and reads as 2.5 times slower.
      out += ", " + fixedHalfAway(1 / r, 1) + " times slower";
    }
  }
  return out;
}

std::string Level2GpuVerdict::toString() const {
  return std::string("Level2GpuVerdict(") + (useGpu ? "usable" : "refused") + ", " + sentence() + ")";
}

Level2GpuVerdict verdictFrom(const GpuProbeResult& result) {
  Level2GpuVerdict v;
  v.at = result.at;
  v.size = result.size;
  v.detail = result.detail;
  v.useGpu = result.useGpu();
  v.compiled = result.outcome != GpuProbeOutcome::compileFailed;
  // Without a comparison there is nothing to agree with, so this is false.
  v.agrees = result.comparison && result.comparison->agrees();
  if (result.gpuMicros) v.gpu = std::chrono::microseconds(*result.gpuMicros);
  if (result.cpuMicros) v.cpu = std::chrono::microseconds(*result.cpuMicros);
  return v;
}

std::string Level2Fallback::line() const {
  return "Dropped from the " + std::string(label(from)) + " to " + std::string(label(to)) + ": " + reason + ".";
}

Level2Tier Level2TierChoice::tier() const {
  // These two outrank everything else: a render failure moves even a forced-on GPU to the CPU.
  if (setting == Level2GpuSetting::forcedOff || fallback) return Level2Tier::cpu;
  // Only the automatic setting consults the verdict; forced on goes ahead without one.
  if (setting == Level2GpuSetting::automatic && (!verdict || !verdict->useGpu)) return Level2Tier::cpu;
  return modernRenderer ? Level2Tier::gpuModern : Level2Tier::gpuLegacy;
}

// Tests in the same order as tier(), so that none comes back exactly when the tier is a GPU one.
// With the GPU switched off and a fallback also present, the setting is what gets reported.
Level2TierBlock Level2TierChoice::block() const {
  if (setting == Level2GpuSetting::forcedOff) return Level2TierBlock::forcedOff;
  if (fallback) return Level2TierBlock::fellBack;
  if (setting == Level2GpuSetting::forcedOn) return Level2TierBlock::none;
  if (!verdict) return Level2TierBlock::notProbed;
  return verdict->useGpu ? Level2TierBlock::none : Level2TierBlock::probeRefused;
}

std::string Level2TierChoice::reason() const {
  const Level2Tier t = tier();
  const std::string head = std::string(label(t)) + ", tier " + std::to_string(tierNumber(t));
  switch (block()) {
    case Level2TierBlock::none: {
      // Has to come before the verdict is read, because a forced choice may have none. Under the
      // automatic setting, block() returns none only with a verdict present.
      if (setting == Level2GpuSetting::forcedOn) return head + ", forced on in settings";
      const std::string n = verdict->numbers();
      return head + ": " + (n.empty() ? verdict->sentence() : n);
    }
    case Level2TierBlock::forcedOff: return head + ", switched off in settings rather than measured";
    case Level2TierBlock::fellBack: return head + ". " + fallback->line();
    case Level2TierBlock::probeRefused: {
      const std::string n = verdict->numbers();
      return head + ": " + verdict->sentence() + (n.empty() ? "" : " (" + n + ")");
    }
    case Level2TierBlock::notProbed:
      return head + ", until the capability probe answers. The GPU path is not refused, it is not measured yet";
  }
  return head;
}

std::optional<std::string> Level2TierChoice::warning() const {
  // Being forced on before any probe has answered is not worth a warning; only a refusal that is
  // being overridden is.
  if (setting != Level2GpuSetting::forcedOn || !verdict || verdict->useGpu) return std::nullopt;
  return "Forced on over a probe that refused it. " + capitalised(verdict->sentence()) + ". " +
         "If the radar looks wrong, this is the first thing to switch back.";
}

std::string Level2TierChoice::probeLine() const {
  if (!verdict) {
    return "Not measured yet. The probe runs once per install and again when the " + std::string(kToolkitName) +
           " or driver version changes.";
  }
  // Only the part before the T is shown, which is the day in UTC.
  const std::string iso = formatIso8601Utc(verdict->at);
  std::string out = "Probed " + iso.substr(0, iso.find('T')) + ": " + capitalised(verdict->sentence()) + ".";
  if (const auto n = verdict->numbers(); !n.empty()) out += " " + n + ".";
  if (verdict->detail) out += " " + capitalised(*verdict->detail) + ".";
  return out;
}

Level2TierSession& Level2TierSession::instance() {
  static Level2TierSession session(false);
  return session;
}

tk::Subscription Level2TierSession::listen(std::function<void()> fn) {
  if (!changes_) return {};
  return changes_->listen(std::move(fn));
}

void Level2TierSession::setSetting(Level2GpuSetting setting) {
  if (setting == setting_) return;
  setting_ = setting;
  // Cleared before the notification, so a listener asking for the tier already sees the GPU being
  // given another chance.
  fallback_.reset();
  notify();
}

void Level2TierSession::recordVerdict(Level2GpuVerdict verdict) {
  // A fallback stays in force here: after a render failure even a favourable verdict leaves the
  // tier at the CPU until the setting changes.
  verdict_ = std::move(verdict);
  notify();
}

void Level2TierSession::noteRenderFailure(std::string_view error) { fallBack("the render threw: " + std::string(error)); }

void Level2TierSession::fallBack(std::string reason) {
  // Read before the fallback is stored, because from then on tier() answers cpu and the starting
  // point would be lost.
  const Level2Tier now = tier();
  // Nothing lower to drop to. This also keeps the reason of the first failure when more follow.
  if (now == Level2Tier::cpu) return;
  fallback_ = Level2Fallback{now, Level2Tier::cpu, std::move(reason)};
  notify();
}

}  // namespace hv
