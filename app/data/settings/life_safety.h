#pragma once
// The always-on set: warnings that no place setting, mute, type switch, quiet time or silent mode
// may hold back. A built-in set is in force until the backend sends its own, which is then kept
// in the preference store and restored from there.
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/alerts/alert_types.h"

namespace tk {
class PreferenceStore;
}

namespace hv {

class HvLifeSafety {
 public:
  static constexpr std::string_view kStoreKey = "hv.life_safety.v1";
  static constexpr std::string_view kDefaultReason = "Life-safety warnings are always on";

  std::set<std::string> phenomena;  // upper case
  std::string significance;         // upper-case letter a coded alert must carry
  bool emergencies = true;          // any event containing "emergency" is covered
  std::vector<std::string> events;  // full event names, compared without case
  std::string reason;

  static HvLifeSafety builtIn();

  // The process-wide set, replaced as a whole; a holder keeps the set it read.
  static std::shared_ptr<const HvLifeSafety> current();

  bool covers(std::optional<std::string_view> event, std::optional<std::string_view> phenomena,
              std::optional<std::string_view> significance) const;
  template <class Alert>
  bool coversAlert(const Alert& alert) const {
    return covers(std::string_view(alert.event), HvAlertType::optionalView(alert.phenomena),
                  HvAlertType::optionalView(alert.significance));
  }
  bool coversCode(std::string_view code) const;
  bool locksType(const HvAlertType& type) const;
  // The codes a place may mute: the given ones, in order and case, less the covered ones.
  std::vector<std::string> withoutLocked(const std::vector<std::string>& codes) const;

  static std::optional<HvLifeSafety> fromJson(const nlohmann::json& value);
  nlohmann::ordered_json toJson() const;

  // A set in a backend reply becomes current at once and is kept in the store (the shared one
  // when none is given).
  static void adoptJson(const nlohmann::json& map, tk::PreferenceStore* store = nullptr);
  // A kept set becomes current; an unreadable or unusable stored value changes nothing.
  static void restore(const tk::PreferenceStore& store);
  // Back to the built-in set, as in a new process without a kept value.
  static void resetToBuiltIn();

  friend bool operator==(const HvLifeSafety&, const HvLifeSafety&) = default;
};

}  // namespace hv
