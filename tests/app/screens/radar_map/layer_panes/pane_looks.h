#pragma once
// The looks the pane tests draw in, and the ink a host of each look hands its panes.
#include "app/widgets/map/pane_ink.h"
#include "tests/app/widgets/map/map_fixture.h"

namespace hv::testing {

inline PaneInk inkFor(const Look& look) {
  if (look.classic) return PaneInk();
  return PaneInk(RefreshPalette::resolve(look.palette, look.choice == HvThemeChoice::dark ? HvBrightness::dark
                                                                                         : HvBrightness::light));
}

inline const Look kPaneLooks[] = {kClassicDark, kClassicLight, kLight, kDark};

}  // namespace hv::testing
