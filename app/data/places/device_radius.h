#pragma once
// The alert radius of the device's own place, kept on its own key. Chase mode widens it to 50
// miles and must find that value again after a restart to put the user's radius back.
#include <optional>
#include <string_view>

#include "toolkit/platform/preference_store.h"

namespace hv {

struct HvDeviceRadius {
  static constexpr std::string_view kStoreKey = "hv.saved_locations.device_radius.v1";
  static constexpr int kDefaultMiles = 8;
  static constexpr int kChaseMiles = 50;

  // 8, 15 and 30 are the user's choices; 50 is chase mode's.
  static bool valid(int miles) { return miles == 8 || miles == 15 || miles == 30 || miles == kChaseMiles; }
  // The stored radius when it is a valid one, else none (the caller keeps what it has).
  static std::optional<int> read(const tk::PreferenceStore& store);
  static bool write(tk::PreferenceStore& store, int miles);
};

}  // namespace hv
