#pragma once
// The remembered map state in the preference store. So far: the alert filter of the live map.
#include <optional>
#include <string>
#include <vector>

#include "toolkit/platform/preference_store.h"

namespace hv {

struct StoredAlertTypes {
  std::vector<std::string> hidden;  // hazard keys
  std::vector<std::string> kinds;   // alert kind names
};

class MapMemory {
 public:
  static constexpr const char* kAlertKinds = "hv.map.alertKinds";
  static constexpr const char* kAlertTypesOff = "hv.map.alertTypesOff";

  // No store: the shared one of the process.
  explicit MapMemory(tk::PreferenceStore* prefs = nullptr) : prefs_(prefs) {}

  // None until the kinds were ever written; a missing hidden list reads as empty.
  std::optional<StoredAlertTypes> loadAlertTypes() const;
  void saveAlertTypes(const std::vector<std::string>& hidden, const std::vector<std::string>& kinds);

 private:
  tk::PreferenceStore& store() const;
  tk::PreferenceStore* prefs_;
};

}  // namespace hv
