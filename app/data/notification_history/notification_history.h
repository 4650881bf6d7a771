#pragma once
// The notifications that reached the device through push, newest first: at most 200, none older
// than 30 days. Only the push handler writes it; on the desktop no push arrives.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"

namespace hv {

struct HvReceivedNotification {
  std::string title;
  std::string body;
  tk::TimePoint at;
  std::optional<std::string> kind;
  std::optional<std::string> payload;
  bool lifeSafety = false;

  nlohmann::ordered_json toJson() const;
  // None without an "at" that reads as a date-time.
  static std::optional<HvReceivedNotification> fromJson(const nlohmann::json& j);
};

class HvNotificationHistory {
 public:
  static constexpr const char* kStoreKey = "hv.notification_history.v1";
  static constexpr std::size_t kMaxEntries = 200;
  static constexpr std::chrono::seconds kKeepFor{2'592'000};
  static constexpr const char* kNotKept = "Notification not kept in history: ";

  // Puts it in front, prunes, writes back; a failure goes to the debug log only.
  static void record(tk::PreferenceStore& store, HvReceivedNotification n, tk::TimePoint now);
  // Stored order; empty when absent or unreadable.
  static std::vector<HvReceivedNotification> read(const tk::PreferenceStore& store);
  static std::vector<HvReceivedNotification> prune(std::vector<HvReceivedNotification> list, tk::TimePoint now);
};

}  // namespace hv
