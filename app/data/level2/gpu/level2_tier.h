#pragma once
// Which path should draw Level II images, from the user's setting, the probe's verdict, whether
// the toolkit runs a newer GPU renderer (GTK 3 has none: false in the application, a constructor
// argument so both cases are tested) and any render failure, with the sentences the settings
// show. The images themselves are rasterised on the CPU in every tier; the tier is reported.
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/data/level2/gpu/gpu_probe_result.h"
#include "app/models/named_enum.h"
#include "app/models/settings/level2_gpu_setting.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

std::string_view label(Level2GpuSetting s);
std::string_view description(Level2GpuSetting s);

enum class Level2Tier { gpuModern, gpuLegacy, cpu };
template <>
struct EnumNames<Level2Tier> {
  static constexpr std::string_view type = "Level2Tier";
  static constexpr std::array<std::string_view, 3> names{"gpuModern", "gpuLegacy", "cpu"};
};
int tierNumber(Level2Tier t);
std::string_view label(Level2Tier t);
inline constexpr std::string_view kToolkitName = "GTK";

enum class Level2TierBlock { none, forcedOff, fellBack, probeRefused, notProbed };
template <>
struct EnumNames<Level2TierBlock> {
  static constexpr std::string_view type = "Level2TierBlock";
  static constexpr std::array<std::string_view, 5> names{"none", "forcedOff", "fellBack", "probeRefused", "notProbed"};
};

struct Level2GpuVerdict {
  tk::TimePoint at;
  bool useGpu = false, compiled = false, agrees = false;
  std::optional<std::chrono::microseconds> gpu, cpu;
  int size = kGpuProbeSize;
  std::optional<std::string> detail;

  std::string sentence() const;
  // "GPU 2.0 ms against CPU 31.4 ms at 1024, 16 times faster"; empty without both times.
  std::string numbers() const;
  std::string toString() const;
};
Level2GpuVerdict verdictFrom(const GpuProbeResult& result);

struct Level2Fallback {
  Level2Tier from = Level2Tier::cpu;
  Level2Tier to = Level2Tier::cpu;
  std::string reason;
  std::string line() const;
  std::string toString() const { return "Level2Fallback(" + line() + ")"; }
};

struct Level2TierChoice {
  Level2GpuSetting setting = Level2GpuSetting::automatic;
  bool modernRenderer = false;
  std::optional<Level2GpuVerdict> verdict;
  std::optional<Level2Fallback> fallback;

  Level2Tier tier() const;
  Level2TierBlock block() const;
  std::string reason() const;
  std::optional<std::string> warning() const;
  std::string probeLine() const;
};

class Level2TierSession {
 public:
  // The application's one session: GTK 3 has no newer renderer.
  static Level2TierSession& instance();
  explicit Level2TierSession(bool modernRenderer = false) : modernRenderer_(modernRenderer) {}
  Level2TierSession(const Level2TierSession&) = delete;
  Level2TierSession& operator=(const Level2TierSession&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn);
  Level2GpuSetting setting() const { return setting_; }
  bool modernRenderer() const { return modernRenderer_; }
  const std::optional<Level2GpuVerdict>& verdict() const { return verdict_; }
  const std::optional<Level2Fallback>& fallback() const { return fallback_; }

  // A new setting forgets the fallback; the same one does nothing.
  void setSetting(Level2GpuSetting setting);
  void recordVerdict(Level2GpuVerdict verdict);
  void noteRenderFailure(std::string_view error);
  Level2Tier tier() const { return choice().tier(); }
  Level2TierChoice choice() const { return {setting_, modernRenderer_, verdict_, fallback_}; }
  void dispose() { changes_.reset(); }

 private:
  void fallBack(std::string reason);
  void notify() {
    if (changes_) changes_->notify();
  }
  Level2GpuSetting setting_ = Level2GpuSetting::automatic;
  bool modernRenderer_;
  std::optional<Level2GpuVerdict> verdict_;
  std::optional<Level2Fallback> fallback_;
  std::unique_ptr<tk::Notifier> changes_ = std::make_unique<tk::Notifier>();
};

// The first character upper-cased.
std::string capitalised(std::string text);

}  // namespace hv
