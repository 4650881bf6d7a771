#pragma once
// The one-time notice shown when alerts following the position and the dot on the public
// spotter map disagree: it says what the user gets and what not.
#include <functional>
#include <optional>

#include "app/data/settings/settings.h"
#include "app/models/settings/location_notice.h"
#include "toolkit/kit/overlay.h"

namespace hv {

struct LocationPurposeNotice {
  // What the notice needs of the spotter's standing.
  struct Standing {
    bool hasHandle = false;       // has a spotter profile
    bool sharesLocation = false;  // shows the user on the spotter map
  };
  static std::optional<HvLocationNotice> due(const HvSettings& settings, std::optional<Standing> standing);
  // Marks the notice seen first (closing the app while it is up does not bring it back), then
  // shows the dialog; `done` gets its answer, false in every case. No host: false at once.
  static void show(tk::OverlayHost* host, HvLocationNotice notice, HvSettings& settings,
                   std::function<void(bool)> done);
};

}  // namespace hv
