// The soak's window mode: the whole application (root view, map, every service) in a real window
// against the in-process devserver, its clock moved in step with the wall clock, with VmRSS and
// the CPU used printed each real minute.
#include <glib.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/data/api/api.h"
#include "app/data/level2/level2_feed.h"
#include "app/data/level2/level2_fetch.h"
#include "app/data/level2/sweep_texture.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "toolkit/kit/animation.h"
#include "bench/layers_on.h"

namespace hv {

namespace {

using Steady = std::chrono::steady_clock;

double cpuSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

}  // namespace

long residentMb();  // bench/soak.cc

int soakWindow(int minutes, bool signedIn) {
  tk::testing::ensureGtk();
  // The tests turn animations off; the application runs with them.
  tk::setAnimationsEnabled(true);
  testing::AppWindow win(1280, 720, false,
                         {.allServices = true, .view = std::pair{HvLatLng{41.6, -88.08}, 7.0}});
  if (!win.ready()) {
    std::fprintf(stderr, "the map did not get its first answers\n");
    return 1;
  }
  auto& ds = win.world.ds;
  auto& radar = win.app->state().radar();
  if (signedIn) {
    ds.level2Replay().start();
    if (!win.world.until([&] { return ds.level2Replay().ready(); }, 30000)) {
      std::fprintf(stderr, "the devserver's Level II replay did not start\n");
      return 1;
    }
    win.signInForLevel2();
    // The radar catalog lists a site once the backend's tiles have read one of its volumes: the
    // clock runs on until they have.
    std::optional<RadarSite> klot;
    win.world.until(
        [&] {
          win.world.clock.advance(std::chrono::seconds(2));
          tk::runUntilDone(radar.loadCatalogNow());
          for (const auto& site : radar.catalog().sites)
            if (site.id == "KLOT") klot = site;
          return klot.has_value();
        },
        120000);
    if (!klot) {
      std::fprintf(stderr, "the radar catalog never listed KLOT\n");
      return 1;
    }
    radar.chooseRadarSite(*klot, std::nullopt);
    for (const auto& p : Level2Product::all()) {
      if (p.moment == "REF" && p.cut == 1) tk::runUntilDone(radar.setLevel2Product(p));
    }
  } else {
    // Every layer on.
    bench::turnOnEveryLayerButWind(radar);
    if (!radar.windOn()) radar.toggleWind();
  }

  const auto started = Steady::now();
  double cpuBefore = cpuSeconds();
  std::printf("minute   0  VmRSS %5ld MB\n", residentMb());
  std::fflush(stdout);
  for (int minute = 1; minute <= minutes; ++minute) {
    for (int second = 0; second < 60; ++second) {
      win.world.clock.advance(std::chrono::seconds(1));
      const auto until = started + std::chrono::seconds((minute - 1) * 60 + second + 1);
      while (Steady::now() < until) {
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
      }
    }
    const double cpu = cpuSeconds();
    const struct mallinfo2 m = mallinfo2();
    std::string level2;
    if (const Level2Feed* f = radar.level2()) {
      level2 = "  Level II ingested " + std::to_string(f->ingested()) + " failed " + std::to_string(f->failures());
    }
    std::printf("minute %3d  VmRSS %5ld MB  heap in use %5zu MB  CPU %5.2f %%  pictures %ld%s\n", minute, residentMb(),
                (m.uordblks + m.hblkhd) >> 20, (cpu - cpuBefore) / 60.0 * 100.0, SweepTexture::liveImages(),
                level2.c_str());
    std::fflush(stdout);
    cpuBefore = cpu;
  }
  return 0;
}

}  // namespace hv
