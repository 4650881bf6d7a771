/*
 * Reads and writes one preference, the device's alert radius, and lets a read return nothing but
 * an allowed value.
 */
#include "app/data/places/device_radius.h"

#include <string>

namespace hv {

std::optional<int> HvDeviceRadius::read(const tk::PreferenceStore& store) {
  const std::string key(kStoreKey);
  std::optional<double> miles;
  if (auto i = store.getInt(key)) {
    miles = static_cast<double>(*i);
  } else if (auto d = store.getDouble(key)) {
    miles = *d;  // a store that keeps every number as a real
  }
  if (!miles) return std::nullopt;
  for (int allowed : {8, 15, 30, kChaseMiles}) {
    // The match is exact: a stored 15.0 gives 15, while 15.5 or 12 gives none.
    if (*miles == allowed) return allowed;
  }
  return std::nullopt;
}

bool HvDeviceRadius::write(tk::PreferenceStore& store, int miles) {
  return store.setInt(std::string(kStoreKey), miles);
}

}  // namespace hv
