#pragma once
// Marks that remember a lost sign-in session and when each reminder was last shown, and which
// reminders are due. Times are stored as ISO-8601 instants in UTC.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/named_enum.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"

namespace hv {

enum class HvReachReminder { signedOut, backgroundLocation };

template <>
struct EnumNames<HvReachReminder> {
  static constexpr std::string_view type = "HvReachReminder";
  static constexpr std::array<std::string_view, 2> names{"signedOut", "backgroundLocation"};
};

class HvReach {
 public:
  static constexpr std::string_view kSessionLostAt = "hv.reach.session_lost_at";
  static constexpr std::string_view kSignedOutRemindedAt = "hv.reach.signed_out_reminded_at";
  static constexpr std::string_view kLocationRemindedAt = "hv.reach.location_reminded_at";
  static constexpr std::string_view kBackgroundLocationDeclined = "hv.reach.background_location_declined";
  static constexpr tk::Duration kSignedOutInterval = std::chrono::hours(6);
  static constexpr tk::Duration kLocationInterval = std::chrono::hours(24);
  // A reminder run every interval must not slip by a run over small timing differences.
  static constexpr tk::Duration kSlack = std::chrono::seconds(60);

  // Keeps the first time the session was found lost.
  static bool markSessionLost(tk::PreferenceStore& store, tk::TimePoint now);
  static bool markSessionLost(tk::PreferenceStore& store, const tk::Clock& clock = tk::Clock::system()) {
    return markSessionLost(store, clock.now());
  }
  // Also forgets the signed-out stamp, so the first reminder after a later loss comes at once.
  static bool clearSessionLost(tk::PreferenceStore& store);
  static bool sessionLost(const tk::PreferenceStore& store);
  static bool backgroundLocationDeclined(const tk::PreferenceStore& store);

  // signedOut before backgroundLocation.
  static std::vector<HvReachReminder> due(bool alwaysPermission, bool locationSharing, tk::TimePoint now,
                                          const tk::PreferenceStore& store);

  // Shows each due reminder (show answers whether it was handed to the notifier) and stamps it.
  // Answers the reminders shown; stops at the first that could not be shown.
  using Show = std::function<bool(HvReachReminder)>;
  static std::vector<HvReachReminder> remind(bool alwaysPermission, bool locationSharing,
                                             tk::PreferenceStore& store, tk::TimePoint now, const Show& show);
  static std::vector<HvReachReminder> remind(bool alwaysPermission, bool locationSharing,
                                             tk::PreferenceStore& store, const tk::Clock& clock, const Show& show) {
    return remind(alwaysPermission, locationSharing, store, clock.now(), show);
  }

  // The local notification of a reminder: id and payload.
  static int notificationId(HvReachReminder r) { return 30549 + static_cast<int>(r); }
  static std::string payload(HvReachReminder r) { return "setup:" + std::string(enumName(r)); }

 private:
  static bool elapsed(const tk::PreferenceStore& store, std::string_view key, tk::TimePoint now,
                      tk::Duration interval);
};

}  // namespace hv
