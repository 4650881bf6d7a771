// Memory over hours: the application's own services against the devserver's replay, printing the
// process's resident memory as they run. Not a test and not run by ctest: its figures are read.
//
//   soak [--minutes=120] [--every=5] [--sites=KLOT,KDMX] [--signed-out] [--tiles-after=10]
//     The radar console (its Level II feeds, decode pool, layers and loop) in this process beside
//     the in-process devserver and its broker, on a manual clock moved one second at a time:
//     signed in as the devserver's test account with Level II reflectivity on the given sites
//     (every layer on when signed out, tile radar only). Prints VmRSS every --every simulated
//     minutes; then, with --tiles-after, switches back to the tile mosaic for that many
//     simulated minutes and counts the Level II chunks still fetched (there should be none).
//
//   soak --window [--minutes=10] [--signed-out]
//     The real application window (the root view, its map and every service) against the
//     in-process devserver under the X server of $DISPLAY, with the clock moving in step with the
//     wall clock: Level II on KLOT when signed in, every layer on when signed out. Prints VmRSS
//     each real minute.
#include <glib.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/data/level2/level2_feed.h"
#include "app/data/level2/level2_watch.h"
#include "app/data/level2/sweep_texture.h"
#include "app/state/radar/radar_console.h"
#include "tests/app/state/radar/level2_world.h"
#include "toolkit/platform/preference_store.h"
#include "bench/option_value.h"

namespace hv {
// The soak's hand on the console's site list, as the site dialog would leave it.
struct Level2ConsoleProbe {
  static void choose(RadarConsole& c, std::vector<std::string> ids) { c.chosenSites_ = std::move(ids); }
  static void sync(RadarConsole& c) { c.level2Sync(); }
};
int soakWindow(int minutes, bool signedIn);
long residentMb();
}  // namespace hv

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

struct Args {
  int minutes = 120;
  int every = 5;
  int tilesAfter = 0;
  bool window = false, signedIn = true, minutesGiven = false;
  std::vector<std::string> sites{"KLOT", "KDMX"};
};

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string want = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(want, 0) == 0) return std::strtol(line.c_str() + want.size(), nullptr, 10);
  }
  return -1;
}

// Runs what is due on the main context until nothing more is, and a little longer while the
// Level II side still has work in hand (chunks fetched or decoding, pictures drawn).
void settle(const std::function<bool()>& busy) {
  const auto end = Steady::now() + 5s;
  int quiet = 0;
  while (Steady::now() < end) {
    if (g_main_context_iteration(nullptr, FALSE)) {
      quiet = 0;
      continue;
    }
    if (!busy() && ++quiet > 3) return;
    g_usleep(500);
  }
}

std::string level2Line(hv::RadarConsole& console) {
  std::ostringstream out;
  for (const auto& w : console.level2Watches()) {
    const auto& f = *w->feed;
    out << " " << w->site << "[ingested " << f.ingested() << " failed " << f.failures() << " dropped " << f.dropped()
        << " cache " << (f.cacheBytes() >> 20) << "M]";
  }
  return out.str();
}

void report(double minutes, hv::RadarConsole& console, int chunkRequests) {
  const struct mallinfo2 m = mallinfo2();
  std::printf("t=%6.1f min  VmRSS %6ld MB  heap in use %6zu MB  heap held %6zu MB  mmapped %5zu MB  pictures %ld  "
              "chunk fetches %d%s\n",
              minutes, statusKb("VmRSS") / 1024, (m.uordblks + m.hblkhd) >> 20, (m.arena + m.hblkhd) >> 20,
              m.hblkhd >> 20, hv::SweepTexture::liveImages(), chunkRequests, level2Line(console).c_str());
  std::fflush(stdout);
}

int soakConsole(const Args& a) {
  hv::testing::Level2World world;
  if (!world.start()) {
    std::fprintf(stderr, "the devserver's Level II replay did not start\n");
    return 1;
  }
  auto& ds = world.ds;
  // The devserver's access tokens last an hour of its clock: as the sign-in state would, the
  // token source hands out a fresh one before the last runs out.
  struct Token {
    std::string value;
    tk::TimePoint until{};
  };
  auto token = std::make_shared<Token>();
  auto& clock = world.clock;
  hv::Level2TokenSource tokens = [token, &ds, &clock]() -> tk::Task<std::optional<std::string>> {
    if (token->value.empty() || clock.now() >= token->until) {
      token->value = ds.signIn().mint(4242)["access_token"];
      token->until = clock.now() + std::chrono::minutes(50);
    }
    co_return token->value;
  };
  hv::setLevel2TokenSource(tokens);
  hv::setLevel2LoginSource(std::make_shared<hv::Level2Credentials>(
      tokens, [](std::string) -> tk::Task<std::optional<int>> { co_return 4242; }));
  std::printf("the devserver with its replay under way: VmRSS %ld MB\n", statusKb("VmRSS") / 1024);
  // Every service the console reads is the devserver's.
  for (const auto& [name, value] : ds.addresses().assignments()) g_setenv(name.c_str(), value.c_str(), TRUE);
  tk::MemoryPreferenceStore prefs;
  auto console = std::make_unique<hv::RadarConsole>(ds.addresses().api, world.clock, &prefs);
  console->setRadarServices(ds.addresses().radarTiles, ds.addresses().level2);
  console->useLevel2Service(ds.addresses().level2, ds.addresses().broker);
  console->level2SignedIn = a.signedIn;
  // Between Chicago and Des Moines, wide enough for both radars.
  console->onCameraChanged(tk::map::Camera{{41.6, -90.7}, 6.3, 1280, 720});
  console->start();

  // Every layer on, and the loop.
  if (!console->lightningWanted()) console->toggleLightning();
  if (!console->stations().enabled()) console->toggleStations();
  if (!console->buoys().enabled()) console->toggleBuoys();
  if (!console->storms().enabled()) console->toggleStorms();
  if (!console->outlookOn()) console->toggleOutlook();
  if (!console->spotterReportsOn()) console->toggleSpotterReports();
  if (!console->lsrOn()) console->toggleLsr();
  if (!console->spotterPositionsOn()) console->toggleSpotterPositions();
  if (!console->radarSitesOn()) console->toggleRadarSites();
  if (!console->placesOn()) console->togglePlaces();
  if (!console->satelliteOn()) console->toggleSatellite();
  if (!console->temperatureOn()) console->toggleTemperature();
  if (!console->rainfallOn()) console->toggleRainfall();
  if (!console->windOn()) console->toggleWind();

  const auto busy = [&] {
    for (const auto& w : console->level2Watches()) {
      if (w->feed->queued() > 0 || w->feed->inFlight() > 0 || w->rendering) return true;
    }
    return false;
  };
  settle(busy);
  tk::runUntilDone(console->loadCatalogNow());

  if (a.signedIn) {
    hv::Level2ConsoleProbe::choose(*console, a.sites);
    const auto& all = hv::Level2Product::all();
    const auto ref = std::find_if(all.begin(), all.end(), [](const hv::Level2Product& p) { return p.moment == "REF"; });
    tk::runUntilDone(console->setLevel2Product(ref->withCut(1)));
  }
  console->engageLoop();
  if (!console->loop().playing()) console->loop().play();

  int chunkRequests = 0;
  const auto countChunks = [&] {
    for (const auto& r : ds.requests()) {
      // /nexrad/<SITE>/<chunk>; the site's listing ends in its slash.
      if (r.path.rfind("/nexrad/", 0) == 0 && r.path.back() != '/' && r.path.find('/', 8) != std::string::npos) {
        ++chunkRequests;
      }
    }
    // The devserver's own log would otherwise grow with the soak and be counted as the console's.
    ds.clearRequests();
  };

  const auto started = Steady::now();
  const int total = a.minutes * 60;
  for (int s = 0; s <= total; ++s) {
    if (s > 0) {
      world.clock.advance(1s);
      settle(busy);
    }
    if (s % (a.every * 60) == 0) {
      countChunks();
      report(s / 60.0, *console, chunkRequests);
    }
  }
  if (a.tilesAfter > 0) {
    std::printf("-- back to the tile mosaic --\n");
    console->setProduct(console->catalog().products.front());
    settle(busy);
    countChunks();
    const int before = chunkRequests;
    for (int s = 1; s <= a.tilesAfter * 60; ++s) {
      world.clock.advance(1s);
      settle(busy);
      if (s % (a.every * 60) == 0) {
        countChunks();
        report((total + s) / 60.0, *console, chunkRequests);
      }
    }
    countChunks();
    std::printf("Level II chunks fetched after the switch: %d (watches %zu)\n", chunkRequests - before,
                console->level2Watches().size());
  }
  std::printf("real time %.0f s\n", std::chrono::duration<double>(Steady::now() - started).count());
  console->dispose();
  console.reset();
  settle([] { return false; });
  return 0;
}

}  // namespace

long hv::residentMb() { return statusKb("VmRSS") / 1024; }

int main(int argc, char** argv) {
  // As the application's host program sets it, so the figures are the application's.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    auto value = [&](const char* name) { return hv::bench::optionValue(s, name); };
    if (const char* v = value("--minutes=")) {
      a.minutes = std::atoi(v);
      a.minutesGiven = true;
    } else if (const char* v = value("--every=")) {
      a.every = std::max(1, std::atoi(v));
    } else if (const char* v = value("--tiles-after=")) {
      a.tilesAfter = std::atoi(v);
    } else if (const char* v = value("--sites=")) {
      a.sites.clear();
      std::stringstream list(v);
      for (std::string id; std::getline(list, id, ',');) a.sites.push_back(id);
    } else if (s == "--signed-out") {
      a.signedIn = false;
    } else if (s == "--window") {
      a.window = true;
    } else {
      std::fprintf(stderr,
                   "usage: soak [--minutes=N] [--every=N] [--sites=A,B] [--signed-out] [--tiles-after=N]\n"
                   "       soak --window [--minutes=N] [--signed-out]\n");
      return 2;
    }
  }
  if (a.window) return hv::soakWindow(a.minutesGiven ? a.minutes : 10, a.signedIn);
  return soakConsole(a);
}
