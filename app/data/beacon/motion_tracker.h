#pragma once
// Course and speed for a position sample: the location service's own, or worked out from the
// previous sample, which is kept in the preference store between runs.
#include <optional>

#include "app/models/gps/motion.h"
#include "toolkit/platform/preference_store.h"

namespace hv {

// The location service's motion, else the track from `previous` when there is one and the two
// samples are at most 300 s apart.
std::optional<HvMotion> deriveMotion(const std::optional<HvFix>& previous, const HvFix& fix,
                                     std::optional<double> heading, std::optional<double> speed);

class HvMotionTracker {
 public:
  static constexpr const char* kStoreKey = "hv.motion.last_fix";

  explicit HvMotionTracker(tk::PreferenceStore& prefs) : prefs_(prefs) {}

  std::optional<HvMotion> next(const HvFix& fix, std::optional<double> heading, std::optional<double> speed);
  void forget() { prefs_.remove(kStoreKey); }

 private:
  struct Stored {
    HvFix fix;
    std::optional<HvMotion> motion;
  };
  std::optional<Stored> read() const;

  tk::PreferenceStore& prefs_;
};

}  // namespace hv
