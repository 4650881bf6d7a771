#pragma once
// The way other screens open the spotter profile: the editor in the classic look, the overview
// page in the refreshed one, chosen by the look the page is shown in.
#include <gtkmm/box.h>

#include <functional>

#include "app/screens/spotter/profile/spotter_profile_form.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class SpotterProfileScreen : public Gtk::Box {
 public:
  explicit SpotterProfileScreen(SpotterProfileOptions options = {});

 private:
  void show();
  SpotterProfileOptions options_;
  std::optional<bool> classic_;
  tk::Subscription themeSub_;
};

// Pushes the profile on the navigator above `from`; `done` runs once it is closed.
void openSpotterProfile(Gtk::Widget& from, std::function<void()> done = nullptr);

}  // namespace hv
