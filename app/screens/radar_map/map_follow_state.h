/*
 * Adapts MapFollow to the FollowState interface by forwarding each call. It holds a reference and
 * no state of its own, so the MapFollow must outlive it.
 */
#pragma once
// Map follow as the follow button and the map screen read it.
#include "app/state/radar/map_follow.h"
#include "app/widgets/map/follow_location_button.h"

namespace hv {

class MapFollowState final : public FollowState {
 public:
  explicit MapFollowState(MapFollow& follow) : follow_(follow) {}
  bool engaged() const override { return follow_.engaged(); }
  bool starting() const override { return follow_.starting(); }
  bool waiting() const override { return follow_.waiting(); }
  std::optional<HvWatchRefusal> refusal() const override { return follow_.refusal(); }
  std::optional<std::string> takeNotice() override { return follow_.takeNotice(); }
  void toggle() override {
    // The interface returns nothing, so the task is detached under a name instead of awaited; the
    // caller gets no result from this call.
    auto t = follow_.toggle();
    std::move(t).detach("map follow");
  }
  void disengage() override { follow_.disengage(); }
  tk::Subscription listen(std::function<void()> fn) override { return follow_.listen(std::move(fn)); }

 private:
  MapFollow& follow_;
};

}  // namespace hv
