#pragma once
// The monitors of the display.
#include <optional>
#include <string>
#include <vector>

#include "toolkit/engine/plugin_registry.h"

namespace tk::desktop {

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Monitor {
  Rect geometry;  // in logical pixels, in the display's coordinates
  Rect workArea;  // geometry less panels and docks, where the desktop tells it
  int scaleFactor = 1;
  bool primary = false;
  int refreshRateMilliHz = 0;  // 0 when unknown
  std::string manufacturer, model;
};

class ScreenInfo : public engine::Plugin {
 public:
  static constexpr const char* kName = "screen_info";

  virtual std::vector<Monitor> monitors() = 0;
  // The monitor showing most of the application's window, or the primary one while the window
  // is not on a screen; none without a display.
  virtual std::optional<Monitor> windowMonitor() = 0;
};

}  // namespace tk::desktop
