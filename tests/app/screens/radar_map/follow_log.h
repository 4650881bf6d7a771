#pragma once
// Map follow as the map screen sees it, counting what the screen asks of it.
#include "app/widgets/map/follow_location_button.h"

namespace hv::testing {

struct FollowLog : FollowState {
  int disengaged = 0;
  int toggles = 0;
  tk::Notifier n;
  bool engaged() const override { return false; }
  bool starting() const override { return false; }
  bool waiting() const override { return false; }
  std::optional<HvWatchRefusal> refusal() const override { return std::nullopt; }
  std::optional<std::string> takeNotice() override { return std::nullopt; }
  void toggle() override { ++toggles; }
  void disengage() override { ++disengaged; }
  tk::Subscription listen(std::function<void()> fn) override { return n.listen(std::move(fn)); }
};

}  // namespace hv::testing
