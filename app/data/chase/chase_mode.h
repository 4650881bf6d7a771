#pragma once
// Chase mode: a set of temporary changes for time on the road, put back exactly, and only where
// the user has not changed them meanwhile. What is still to undo is persisted after every
// operation, so a restart in the middle resumes it. Operations run one at a time, in call order.
#include <array>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/data/settings/settings.h"
#include "app/models/named_enum.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

enum class HvChaseFeature { position, advance, audible, awake, distance, locate };
template <>
struct EnumNames<HvChaseFeature> {
  static constexpr std::string_view type = "HvChaseFeature";
  static constexpr std::array<std::string_view, 6> names{"position", "advance", "audible", "awake", "distance", "locate"};
};
std::string_view chaseTitle(HvChaseFeature f);
std::string_view chaseDescription(HvChaseFeature f);

enum class HvChaseAutoOff { h2, h4, h8, never };
template <>
struct EnumNames<HvChaseAutoOff> {
  static constexpr std::string_view type = "HvChaseAutoOff";
  static constexpr std::array<std::string_view, 4> names{"h2", "h4", "h8", "never"};
};
std::string_view chaseAutoOffLabel(HvChaseAutoOff a);
std::optional<std::chrono::hours> chaseAutoOffDuration(HvChaseAutoOff a);

enum class HvChasePositionGate { ready, signedOut, checking };

struct HvShareResult {
  enum class Kind { ok, unreachable, refused } kind = Kind::ok;
  std::optional<std::string> message;  // refused: the server's own words, when it gave any
};

// The seven functions the root state hands over.
struct HvChaseHooks {
  std::function<bool()> signedIn;
  // Whether the spotter standing shows position sharing on; none while the standing is unknown.
  std::function<std::optional<bool>()> standingSharing;
  std::function<tk::Task<HvShareResult>(bool on)> setShareLocation;
  // An error text when the wake lock could not be switched (tk::desktop::WakeLock::set).
  std::function<tk::Task<std::optional<std::string>>(bool on)> wakeLock;
  std::function<int()> deviceRadius;
  std::function<void(int miles)> setDeviceRadius;
  std::function<void(bool on)> setFastFixes;
  // Counts the reads of the standing, so that a refused share is tried again only after the
  // standing was read anew; without it a refusal waits for the user's next switch.
  std::function<std::uint64_t()> standingSerial;
};

class HvChaseMode {
 public:
  static constexpr const char* kStoreKey = "hv.chase.v1";
  static constexpr int kChaseMiles = 50;

  HvChaseMode(HvSettings& settings, HvChaseHooks hooks, tk::PreferenceStore& prefs,
              tk::Clock& clock = tk::Clock::system());
  HvChaseMode(const HvChaseMode&) = delete;
  HvChaseMode& operator=(const HvChaseMode&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  void load();
  tk::Task<void> setActive(bool on);
  tk::Task<void> setWanted(HvChaseFeature feature, bool on);
  tk::Task<void> setAutoOff(HvChaseAutoOff choice);
  tk::Task<void> forgetAccount();
  tk::Task<void> retryPending();
  void arm();
  // Stops the auto-off timer; the stored end time stays, so the next start arms it again.
  void dispose() { timer_.cancel(); }

  bool active() const { return active_; }
  bool busy() const { return busy_; }
  bool wants(HvChaseFeature f) const { return wanted_.count(f) > 0; }
  bool applied(HvChaseFeature f) const { return applied_.contains(std::string(enumName(f))); }
  HvChasePositionGate positionGate() const;
  const std::optional<std::string>& message() const { return message_; }
  HvChaseAutoOff autoOff() const { return autoOff_; }
  std::optional<tk::TimePoint> endsAt() const { return endsAt_; }
  bool shareRestorePending() const { return shareRestorePending_; }

 private:
  class Turn;
  void passTurn();
  tk::Task<void> run(std::function<tk::Task<void>()> work);
  tk::Task<void> turnOn();
  tk::Task<void> turnOff();
  tk::Task<void> apply(HvChaseFeature f);
  tk::Task<void> restore(HvChaseFeature f);
  tk::Task<void> applyShare();
  tk::Task<void> undoShare();
  tk::Task<void> wake(bool on);
  void startTimer();
  void stopTimer();
  void persist();

  HvSettings& settings_;
  HvChaseHooks hooks_;
  tk::PreferenceStore& prefs_;
  tk::Clock& clock_;
  bool active_ = false;
  std::set<HvChaseFeature> wanted_;
  nlohmann::ordered_json applied_ = nlohmann::ordered_json::object();
  HvChaseAutoOff autoOff_ = HvChaseAutoOff::h4;
  std::optional<tk::TimePoint> endsAt_;
  tk::Timer timer_;
  bool shareRestorePending_ = false;
  std::optional<std::string> message_;
  // The standing read when the server last refused to share: a refusal's own refresh tells the
  // session's listeners, and retrying on that would ask again and again.
  std::optional<std::uint64_t> refusedStanding_;
  bool busy_ = false;
  // Operations waiting for their turn, in call order; the one handed the turn resumes on a later
  // loop turn, and an operation dropped by its caller passes the turn on.
  bool running_ = false;
  std::deque<Turn*> queue_;
  Turn* handoff_ = nullptr;
  tk::SourcePtr handoffSource_;
  tk::Notifier notifier_;
};

}  // namespace hv
