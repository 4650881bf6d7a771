#pragma once
// Push registration and push data messages. The desktop has no push service: its platform
// registers nothing and delivers nothing, so `sync` completes at once, `beacon` is false and
// nothing calls `HvPushMessages::handle`; the feed's 30 s poll is the only way a warning comes in.
// The handler is kept whole for a platform with delivery: the notifications it raises carry their
// payload, channel and sound flags for such a platform.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/data/account/reach.h"
#include "toolkit/platform/desktop/desktop_notifier.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvPushPlatform {
 public:
  virtual ~HvPushPlatform() = default;
  virtual tk::Task<void> syncStep() = 0;
};

// What the desktop has: nothing to register.
class HvDesktopPushPlatform final : public HvPushPlatform {
 public:
  tk::Task<void> syncStep() override { co_return; }
};

class HvPush {
 public:
  explicit HvPush(std::shared_ptr<HvPushPlatform> platform = std::make_shared<HvDesktopPushPlatform>());
  ~HvPush();
  // Joins a sync in flight (asking it to go round once more) or starts one.
  tk::Task<void> sync();
  tk::Task<bool> beacon() { co_return false; }
  static std::string mintDeviceId();      // 32 lower-case hex digits
  static std::string mintDeviceSecret();  // 64 lower-case hex digits

 private:
  struct State {
    bool running = false, rerun = false;
    tk::Notifier finished;
  };
  std::shared_ptr<HvPushPlatform> platform_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct HvPushAlert {
  std::int64_t alertId;
  bool operator==(const HvPushAlert&) const = default;
};
struct HvPushStormCenter {
  std::string kind;  // "tropical" or "winter"
  std::optional<std::string> stormId;
  std::optional<std::int64_t> placeId;
  bool operator==(const HvPushStormCenter&) const = default;
};
struct HvPushOutlook {
  std::string productId;
  bool operator==(const HvPushOutlook&) const = default;
};
struct HvPushSky {
  std::int64_t evaluationId;
  bool operator==(const HvPushSky&) const = default;
};
struct HvPushReportFeedback {
  std::string reference;
  bool operator==(const HvPushReportFeedback&) const = default;
};
struct HvPushReport {
  std::string reference;
  bool operator==(const HvPushReport&) const = default;
};
using HvPushTarget =
    std::variant<HvPushAlert, HvPushStormCenter, HvPushOutlook, HvPushSky, HvPushReportFeedback, HvPushReport>;

std::string payloadText(const HvPushTarget& target);

struct HvPushMessage {
  std::optional<std::pair<std::string, std::string>> notification;  // title, body: shown by the platform
  nlohmann::json data = nlohmann::json::object();
};

class HvPushMessages {
 public:
  static constexpr const char* kNotHandled = "Background push not handled: ";

  // Records the message in the history and raises a local notification where the rules say so.
  static void handle(const HvPushMessage& message, tk::PreferenceStore& store,
                     tk::desktop::DesktopNotifier& notifier, tk::Clock& clock = tk::Clock::system());

  static std::optional<HvPushTarget> targetFromData(const nlohmann::json& data);
  static std::optional<std::string> payloadFor(const nlohmann::json& data);
  static bool isLifeSafetyData(const nlohmann::json& data);
  static std::optional<std::int64_t> alertIdFrom(const std::optional<std::string>& text);
  static bool critical(const nlohmann::json& data);
  static std::string alertBody(const nlohmann::json& data);
  static std::int32_t stormCenterNotificationId(const nlohmann::json& data);

  // The "hv_setup" channel ("Account and setup") of the setup reminders, and the "storm_center"
  // channel ("Storm Center") of storm-center messages.
  static constexpr const char* kSetupChannel = "hv_setup";
  static constexpr const char* kStormCenterChannel = "storm_center";
  // A setup reminder as a local notification: id 30549 for signedOut, 30550 for
  // backgroundLocation; its payload is "setup:" and the reminder's name.
  static tk::desktop::Notification setupNotification(HvReachReminder reminder);
  static std::string setupPayload(HvReachReminder reminder) { return HvReach::payload(reminder); }
  // Hands the reminder to the notifier (which never waits for its server).
  static void showSetup(HvReachReminder reminder, tk::desktop::DesktopNotifier& notifier);
};

}  // namespace hv
