// The map left alone: the whole application (root view, map, every service) in a real window under
// the X server of $DISPLAY, on the system clock as the program runs, against the devserver (its
// basemap, radar tiles and API), signed out, with no animated layer (the loop paused, the wind
// off). After a settling time it measures the application's CPU time (getrusage) over real idle
// seconds, and counts the main loop's wakeups and the window's painted frames over the same time.
// Not a test and not run by ctest: its figures are read.
//
// The devserver runs in a child process of its own (the same code the tests run in-process):
// what the backend spends drawing its radar tiles from Level II volumes is not the application's.
//
//   map_idle [--seconds=60] [--settle=20] [--classic] [--width=1280] [--height=720] [--layers]
//     --layers: every layer on but the wind (what the signed-out soak turns on), still unanimated.
//
// Prints the CPU used as a share of one core, the wakeups and frames per second, the threads that
// used CPU in the measured time, and the devserver's own share beside.
#include <dirent.h>
#include <glib.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "tests/app/screens/radar_map/app_window.h"
#include "toolkit/kit/animation.h"
#include "bench/layers_on.h"
#include "bench/option_value.h"

namespace {

using Steady = std::chrono::steady_clock;

struct Args {
  int seconds = 60, settle = 20, width = 1280, height = 720;
  bool classic = false, layers = false;
};

double processCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The name and the CPU ticks (user and system) in the text of a /proc stat file.
std::pair<std::string, unsigned long long> statTicks(const std::string& path) {
  std::ifstream stat(path);
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return {};
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return {text.substr(open + 1, close - open - 1), utime + stime};
}

unsigned long long processTicks(pid_t pid) { return statTicks("/proc/" + std::to_string(pid) + "/stat").second; }

// Each thread's CPU ticks by id, with its name.
std::map<std::string, std::pair<std::string, unsigned long long>> threadTicks() {
  std::map<std::string, std::pair<std::string, unsigned long long>> out;
  DIR* d = opendir("/proc/self/task");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') out[e->d_name] = statTicks(std::string("/proc/self/task/") + e->d_name + "/stat");
  }
  closedir(d);
  return out;
}

// The devserver in a child process; its addresses as NAME=value lines, ended by READY=1.
struct Backend {
  pid_t pid = -1;
  std::map<std::string, std::string> values;
};
Backend startBackend() {
  Backend b;
  int fds[2];
  if (pipe(fds) != 0) return b;
  b.pid = fork();
  if (b.pid == 0) {
    close(fds[0]);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    hv::devserver::Devserver ds(hv::devserver::Options{});
    std::string out;
    for (const auto& [name, value] : ds.addresses().assignments()) out += name + "=" + value + "\n";
    out += "API=" + ds.addresses().api + "\nBASEMAP=" + ds.addresses().basemapTemplate + "\nREADY=1\n";
    if (write(fds[1], out.data(), out.size()) != ssize_t(out.size())) _exit(1);
    close(fds[1]);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; text.find("READY=1\n") == std::string::npos && (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, std::size_t(n));
  close(fds[0]);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) b.values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return b;
}

// The main loop's wakeups: every poll that returned.
long polls = 0;
gint countingPoll(GPollFD* fds, guint n, gint timeout) {
  ++polls;
  return g_poll(fds, n, timeout);
}

// Runs the default main loop for `seconds` of real time.
void runFor(double seconds) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_timeout_add(guint(seconds * 1000), +[](gpointer l) {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
}

}  // namespace

int main(int argc, char** argv) {
  // As the application's host program sets it.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  Args a;
  for (int i = 1; i < argc; ++i) {
    const std::string s = argv[i];
    auto value = [&](const char* name) { return hv::bench::optionValue(s, name); };
    if (const char* v = value("--seconds=")) a.seconds = std::max(1, std::atoi(v));
    else if (const char* v = value("--settle=")) a.settle = std::max(0, std::atoi(v));
    else if (const char* v = value("--width=")) a.width = std::atoi(v);
    else if (const char* v = value("--height=")) a.height = std::atoi(v);
    else if (s == "--classic") a.classic = true;
    else if (s == "--layers") a.layers = true;
    else {
      std::fprintf(stderr, "usage: map_idle [--seconds=N] [--settle=N] [--classic] [--width=W] [--height=H] [--layers]\n");
      return 2;
    }
  }
  using namespace hv;
  // The devserver and the application both on the system clock, as `scripts/run` has them.
  // Started before this process makes any thread.
  const Backend backend = startBackend();
  if (backend.pid <= 0 || !backend.values.count("READY")) {
    std::fprintf(stderr, "the devserver did not start\n");
    return 1;
  }
  for (const auto& [name, value] : backend.values) {
    if (name == "HV_RADAR_TILES_BASE" || name == "HV_LEVEL2_BASE" || name == "HV_BROKER_URL")
      g_setenv(name.c_str(), value.c_str(), TRUE);
  }
  tk::testing::ensureGtk();
  // The tests turn animations off; the application runs with them.
  tk::setAnimationsEnabled(true);
  g_setenv(BasemapPrefetch::kTestModeVariable, "1", TRUE);
  char dir[] = "/tmp/hv-map-idle-tiles-XXXXXX";
  const std::filesystem::path tileDir = mkdtemp(dir);
  const std::string address = backend.values.at("BASEMAP");
  auto store = std::make_shared<BasemapStore>(
      address, [root = tileDir](std::string&) { return std::optional<std::filesystem::path>(root); });
  auto tiles = std::make_shared<OfflineFirstTileProvider>(store, address, tk::map::makeSoupFetch("halvane-bench"));
  setShellAssetDir(std::filesystem::path(HV_SOURCE_DIR) / "assets");

  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvDiagnostics diagnostics;
  HvSerialGps serial{std::make_unique<test::FakePorts>(), tk::Clock::system()};
  SavedLocations places{nullptr, &prefs};
  prefs.setString(SavedLocations::kListKey, writePlaceList({hv::testing::underwood()}));
  int status = 0;
  {
    Gtk::Window window;
    HalvaneAppServices services{nullptr, serial, diagnostics, secrets, prefs, tk::Clock::system(), nullptr, nullptr, {}};
    services.apiBase = backend.values.at("API");
    services.basemapTiles = tiles;
    auto* app = Gtk::make_managed<HalvaneApp>(std::move(services));
    app->shell().setInputs(
        {.choice = HvThemeChoice::dark, .paletteName = RefreshPaletteName::halvane, .classic = a.classic});
    window.add(*app);
    window.set_default_size(a.width, a.height);
    window.show_all();

    auto& radar = app->state().radar();
    if (a.layers) {
      bench::turnOnEveryLayerButWind(radar);
    }
    // Nothing animated: the wind's particles and the loop stopped.
    if (radar.windOn()) radar.toggleWind();
    runFor(a.settle);
    if (radar.loop().playing()) radar.loop().pause();
    if (radar.windOn()) radar.toggleWind();
    runFor(2);

    long frames = 0;
    GdkFrameClock* frameClock = gdk_window_get_frame_clock(window.get_window()->gobj());
    const gulong painted = g_signal_connect(frameClock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, long* n) {
      ++*n;
    }), &frames);
    g_main_context_set_poll_func(nullptr, countingPoll);
    const auto threadsBefore = threadTicks();
    const double cpuBefore = processCpu();
    const unsigned long long backendBefore = processTicks(backend.pid);
    const auto started = Steady::now();
    polls = 0;
    runFor(a.seconds);
    const double wall = std::chrono::duration<double>(Steady::now() - started).count();
    const double cpu = processCpu() - cpuBefore;
    const long wakeups = polls;
    const unsigned long long backendTicks = processTicks(backend.pid) - backendBefore;
    g_main_context_set_poll_func(nullptr, g_poll);
    g_signal_handler_disconnect(frameClock, painted);
    const auto threadsAfter = threadTicks();

    std::printf("map idle, %s look, %dx%d, %s: %.1f s measured after %d s settling\n",
                a.classic ? "classic" : "refreshed", a.width, a.height, a.layers ? "every layer but the wind" : "default layers",
                wall, a.settle);
    std::printf("CPU %.2f %% of one core (%.3f s)  main-loop wakeups %.1f/s  frames painted %.2f/s  VmRSS %ld MB\n",
                cpu / wall * 100.0, cpu, double(wakeups) / wall, double(frames) / wall,
                [] {
                  std::ifstream s("/proc/self/status");
                  for (std::string line; std::getline(s, line);)
                    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6) / 1024;
                  return 0L;
                }());
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::printf("the devserver's own process beside: CPU %.2f %% of one core\n", double(backendTicks) / tick / wall * 100.0);
    for (const auto& [id, after] : threadsAfter) {
      const auto it = threadsBefore.find(id);
      const unsigned long long used = after.second - (it == threadsBefore.end() ? 0 : it->second.second);
      if (used > 0) std::printf("  thread %-7s %-16s %.2f s\n", id.c_str(), after.first.c_str(), double(used) / tick);
    }
    if (radar.loop().playing() || radar.windOn()) {
      std::fprintf(stderr, "an animated layer was on while measuring\n");
      status = 1;
    }
    window.hide();
    runFor(0.2);
  }
  std::error_code ignored;
  std::filesystem::remove_all(tileDir, ignored);
  kill(backend.pid, SIGTERM);
  waitpid(backend.pid, nullptr, 0);
  return status;
}
