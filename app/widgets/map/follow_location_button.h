#pragma once
// The follow-my-location button, and the notices of the follow state (a refusal, or why no
// position has come yet) shown once each as a snack bar.
#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>

#include "app/data/gps/device_location.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

// What the button needs of map follow, and no more.
class FollowState {
 public:
  virtual ~FollowState() = default;
  virtual bool engaged() const = 0;
  virtual bool starting() const = 0;   // from the request until the device answers
  virtual bool waiting() const = 0;    // engaged without a position yet
  virtual std::optional<HvWatchRefusal> refusal() const = 0;  // behind the pending notice
  // The pending notice, cleared with its refusal.
  virtual std::optional<std::string> takeNotice() = 0;
  virtual void toggle() = 0;
  // Stops following when it is on (leaving the map); otherwise nothing.
  virtual void disengage() = 0;
  [[nodiscard]] virtual tk::Subscription listen(std::function<void()> fn) = 0;
};

// The classic button's tooltip, and what the refreshed locate button and the menu bar's follow
// tile are called.
std::string followTooltip(const FollowState& f);
std::string followSpoken(const FollowState& f);

class FollowLocationButton : public Gtk::Box {
 public:
  using Look = std::function<Gtk::Widget*(FollowState&)>;
  // Without a look, the classic icon button of the given side.
  FollowLocationButton(FollowState& follow, double side, std::function<void()> chooseReceiver, Look look = nullptr);
  ~FollowLocationButton() override;
  void setFollow(FollowState& follow);

 private:
  void changed();
  void build();
  FollowState* follow_;
  double side_;
  std::function<void()> chooseReceiver_;
  Look look_;
  tk::Subscription sub_;
  sigc::connection redraw_;
};

}  // namespace hv
