#pragma once
// The warning tone: the bundled sound copied once per process into a private directory and
// played by the first external player that works, at most once in 8 s across the process.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/platform/assets.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvAlertSound {
 public:
  static constexpr std::chrono::microseconds kThrottle{8'000'000};
  // A player that hangs (a busy sound device) is stopped after this and counts as failed.
  static constexpr tk::Duration kPlayerLimit = std::chrono::seconds(30);
  static constexpr const char* kAssetName = "sounds/hv_warning_tone.wav";
  static constexpr const char* kFileName = "halvane_warning_tone.wav";
  static constexpr const char* kNoPlayer = "Halvane: no player could play the warning tone";
  static constexpr const char* kFailed = "Halvane: could not play the warning tone: ";

  // The asset folder the tone is read from; the root state sets it at start.
  static void setAssets(std::optional<tk::Assets> assets);

  // Starts the tone unless one was started less than 8 s ago (monotonic time); returns at once
  // with the started task, or nothing when held back. Its owner keeps it while it may play:
  // destroyed, it stops waiting (a player already started plays on), so nothing of it outlives
  // the clock it was given.
  [[nodiscard]] static std::optional<tk::Task<bool>> announce(tk::Clock& clock = tk::Clock::system());
  // The settings' tone test: plays now, and the next 8 s of announcements stay silent. Answers
  // whether a player played it.
  static tk::Task<bool> test(tk::Clock& clock = tk::Clock::system());
  static std::vector<std::vector<std::string>> playersFor(const std::string& path);

  // The copy made in this process, if any.
  static std::optional<std::filesystem::path> tonePath();
  // Forgets the throttle and the copy (tests run many players in one process).
  static void resetForTests();

 private:
  static tk::Task<bool> play(tk::Clock& clock);
  static tk::Result<std::filesystem::path> toneFile();
};

}  // namespace hv
