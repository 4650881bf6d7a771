#pragma once
// What the alert views' tests share about the area map and the record button: whether the map's
// polygon is drawn over the basemap in a real window, and a URL launcher that records instead of
// starting the desktop's browser.
#include <glib.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/pump_until.h"
#include "toolkit/platform/desktop/url_launcher.h"

namespace hv::testing {

struct AreaMapSample {
  int sampled = 0, drawn = 0, outline = 0;
  bool ready() const { return drawn * 2 > sampled && outline >= 20; }
};

// Waits (tiles come from the devserver and a worker) until the area map `map` in `window` shows
// its polygon over the basemap: most pixels of the map's middle third, inside the polygon, are
// neither the bare backdrop nor the polygon's tint over it, so the basemap's features are drawn
// there; and the outline in `colour` is drawn. The last sample tells what was seen; the shot is
// saved under `name` once ready.
inline AreaMapSample sampleAreaMap(Gtk::Window& window, Gtk::Widget& map, tk::Color colour, tk::Color backdrop,
                                   const std::string& name) {
  AreaMapSample s;
  const tk::Color bare = tk::alphaBlend(colour.withOpacity(0.18), backdrop);
  pumpUntil(
      [&] {
        pump();
        int mx = 0, my = 0;
        map.translate_coordinates(window, 0, 0, mx, my);
        const int mw = map.get_allocated_width(), mh = map.get_allocated_height();
        const Snapshot shot(window);
        s = {};
        for (int y = my + mh / 3; y < my + 2 * mh / 3; y += 3) {
          for (int x = mx + mw / 3; x < mx + 2 * mw / 3; x += 3, ++s.sampled) {
            const tk::Color c = shot.at(x, y);
            s.drawn += !near(c, bare, 2) && !near(c, backdrop, 2) && !near(c, colour, 24);
          }
        }
        for (int y = my; y < my + mh; ++y)
          for (int x = mx; x < mx + mw; x += 3) s.outline += bool(near(shot.at(x, y), colour, 24));
        if (s.ready()) shot.save(name);
        else g_usleep(50000);
        return s.ready();
      },
      std::chrono::milliseconds(30000));
  return s;
}

// Stands in for the desktop's browser, which cannot run here.
struct RecordingLauncher : tk::desktop::UrlLauncher {
  std::vector<std::string> opened;
  bool canOpen(const std::string&) override { return true; }
  tk::desktop::LaunchResult open(const std::string& url) override {
    opened.push_back(url);
    return {tk::desktop::LaunchStatus::launched, ""};
  }
  tk::desktop::LaunchResult openWithXdgOpen(const std::string& url) override { return open(url); }
};

}  // namespace hv::testing
