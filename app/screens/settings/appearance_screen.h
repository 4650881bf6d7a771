#pragma once
// The refreshed look's palette, light or dark, and contrast. Every choice is stored at once; the
// theme host recolours the page while it is open.
#include <gtkmm/box.h>

#include "app/data/settings/settings.h"
#include "app/theme/palette.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

class AppearanceScreen : public Gtk::Box {
 public:
  explicit AppearanceScreen(HvSettings& settings);

 private:
  Gtk::Widget* build();
  void rebuild();
  HvSettings& settings_;
  tk::Subscription settingsSub_, themeSub_;
};

// The note under the light-and-dark chips: the brightness in effect names "dark" or "light".
std::string appearanceThemeNote(HvThemeChoice choice, HvBrightness inEffect);

}  // namespace hv
