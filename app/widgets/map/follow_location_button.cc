/*
 * Shows the follow button and keeps it in step with a follow state that it does not own. Each
 * notification from the state leads to two things: a pending notice goes out as a snack bar at
 * once, and the button is rebuilt from scratch in an idle callback. A tap only toggles the state,
 * and the new appearance comes back through that notification. The state must outlive the button
 * or be replaced through setFollow first.
 */
#include "app/widgets/map/follow_location_button.h"

#include <glibmm/main.h>

#include "app/models/icon_glyphs.h"
#include "app/theme/hv_theme.h"
#include "app/widgets/map/hv_controls.h"
#include "toolkit/kit/overlay.h"

namespace hv {

namespace {
constexpr unsigned kTargetIcon = glyph::target;
constexpr int kNoticeMs = 6000;
}  // namespace

std::string followTooltip(const FollowState& f) {
  // Waiting is tested first, because a waiting state is engaged as well and would otherwise get
  // the plain following text.
  if (f.engaged() && f.waiting()) return "Waiting for a position; tap to stop";
  if (f.engaged()) return "Following your location; tap to stop";
  return "Follow my location";
}

std::string followSpoken(const FollowState& f) {
  if (f.engaged() && f.waiting()) return "Follow my location, waiting for a position";
  if (f.engaged()) return "Follow my location, on";
  return "Follow my location";
}

FollowLocationButton::FollowLocationButton(FollowState& follow, double side, std::function<void()> chooseReceiver,
                                           Look look)
    : follow_(&follow), side_(side), chooseReceiver_(std::move(chooseReceiver)), look_(std::move(look)) {
  set_halign(Gtk::ALIGN_START);
  set_valign(Gtk::ALIGN_START);
  sub_ = follow_->listen([this] { changed(); });
  build();
}

// The idle callback captures `this`, so a redraw still pending must not run after the button is
// gone.
FollowLocationButton::~FollowLocationButton() { redraw_.disconnect(); }

void FollowLocationButton::setFollow(FollowState& follow) {
  if (&follow == follow_) return;
  follow_ = &follow;
  // The button is rebuilt at once as well, because the tap handler of the old one holds the
  // previous state.
  sub_ = follow_->listen([this] { changed(); });
  build();
}

void FollowLocationButton::changed() {
  // The refusal is read before taking the notice, which clears it.
  const auto refusal = follow_->refusal();
  if (const auto notice = follow_->takeNotice()) {
    if (auto* overlay = tk::OverlayHost::of(*this)) {
      overlay->hideSnackBar();
      // Copied so that the snack bar's action does not reach back into this widget, which may be
      // gone when it is pressed.
      auto choose = chooseReceiver_;
      auto* bar = refusal ? hvSnackBar(HvThemeScope::of(*this), *notice, "Choose receiver", [choose] {
        if (choose) choose();
      })
                          : hvSnackBar(HvThemeScope::of(*this), *notice);
      overlay->showSnackBar(bar, kNoticeMs);
    }
  }
  // A toggle notifies from inside the button's own tap: redraw once that has returned.
  if (!redraw_.connected()) {
    redraw_ = Glib::signal_idle().connect([this] {
      build();
      return false;
    });
  }
}

void FollowLocationButton::build() {
  redraw_.disconnect();
  for (auto* c : get_children()) remove(*c), delete c;
  Gtk::Widget* w = nullptr;
  if (look_) {
    w = look_(*follow_);
  } else {
    // Starting counts as on, so the button lights up from the request and not only once the device
    // answers.
    const bool on = follow_->engaged() || follow_->starting();
    auto* follow = follow_;
    auto* b = hvIconButton(kTargetIcon, [follow] { follow->toggle(); }, followTooltip(*follow_),
                           on ? HvControlState::on : HvControlState::off, side_, 17);
    tk::setKey(*b, "follow-location");
    w = b;
  }
  pack_start(*w, false, false);
  show_all();
}

}  // namespace hv
