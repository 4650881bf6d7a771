// The real application under the X server: start to first frame (the runner shows its window only
// once the first frame is drawn), with an empty profile and with twelve saved places, and the CPU
// it uses while idle, shown and minimised. No backend answers: every address points at a closed
// port on this machine, so nothing waits on the network.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/data/places/saved_locations.h"
#include "app/models/places/saved_location.h"
#include "tests/support/x_windows.h"
#include "toolkit/platform/file_preference_store.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A viewable top-level window of the process: the runner maps it at the first frame.
std::optional<Window> viewableWindow(Display* d, pid_t pid) {
  for (Window w : hv::testing::topLevelsOf(d, pid)) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  return std::nullopt;
}

// A private profile: its own XDG folders, optionally with saved places.
struct Profile {
  fs::path dir;
  explicit Profile(int places) {
    char tmpl[] = "/tmp/hv-startup-bench-XXXXXX";
    dir = mkdtemp(tmpl);
    for (const char* sub : {"config", "data", "cache", "state"}) fs::create_directories(dir / sub);
    if (places == 0) return;
    std::vector<hv::SavedLocation> list;
    for (int i = 0; i < places; ++i) {
      hv::SavedLocation p;
      p.id = i + 1;
      p.name = p.displayName = "Place " + std::to_string(i + 1);
      p.point = {35.0 + i * 0.1, -97.0 - i * 0.1};
      p.primary = i == 0;
      list.push_back(p);
    }
    auto store = tk::FilePreferenceStore::inFile(dir / "data" / HV_APP_ID / "preferences.json");
    store->setString(hv::SavedLocations::kListKey, hv::writePlaceList(list));
    store->flush();
  }
  ~Profile() { fs::remove_all(dir); }
};

class Running {
 public:
  explicit Running(const Profile& profile) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      for (const char* sub : {"CONFIG", "DATA", "CACHE", "STATE"}) {
        const std::string lower = g_ascii_strdown(sub, -1);
        setenv((std::string("XDG_") + sub + "_HOME").c_str(), (profile.dir / lower).c_str(), 1);
      }
      // A closed port: every request fails at once and the destinations show their offline state.
      for (const char* var : {"HV_API_BASE", "HV_LEVEL2_BASE", "HV_RADAR_TILES_BASE", "HV_SATELLITE_BASE",
                              "HV_WEB_BASE", "HV_DOWNLOAD_BASE"}) {
        setenv(var, "http://127.0.0.1:9", 1);
      }
      setenv("HV_BASEMAP_TEMPLATE", "http://127.0.0.1:9/{z}/{x}/{y}.pbf", 1);
      const std::string runner = std::string(HV_BUNDLE_DIR) + "/runner";
      freopen("/dev/null", "w", stderr);
      execl(runner.c_str(), runner.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Running() {
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (i == 99) kill(pid_, SIGKILL), waitpid(pid_, &status, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // User and system time so far, in seconds.
  double cpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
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

 private:
  pid_t pid_ = -1;
};

std::optional<Window> waitForFirstFrame(Display* d, pid_t pid, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (auto w = viewableWindow(d, pid)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

void StartToFirstFrame(benchmark::State& state) {
  XSetErrorHandler(hv::testing::ignoreXErrors);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return state.SkipWithError("no X display");
  for (auto _ : state) {
    Profile profile(static_cast<int>(state.range(0)));
    const auto start = Clock::now();
    Running app(profile);
    if (!waitForFirstFrame(d, app.pid())) {
      state.SkipWithError("no first frame within 30 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  XCloseDisplay(d);
}
BENCHMARK(StartToFirstFrame)
    ->ArgName("places")
    ->Arg(0)
    ->Arg(12)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// CPU share over the idle window (HV_IDLE_SECONDS, 60 by default), after a few seconds to settle.
void IdleCpu(benchmark::State& state) {
  XSetErrorHandler(hv::testing::ignoreXErrors);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return state.SkipWithError("no X display");
  const char* env = getenv("HV_IDLE_SECONDS");
  const int seconds = env ? std::atoi(env) : 60;
  for (auto _ : state) {
    Profile profile(12);
    Running app(profile);
    auto w = waitForFirstFrame(d, app.pid());
    if (!w) {
      state.SkipWithError("no first frame within 30 s");
      break;
    }
    if (state.range(0) == 1) {
      XIconifyWindow(d, *w, DefaultScreen(d));
      XFlush(d);
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double before = app.cpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["cpu_percent"] = 100.0 * (app.cpuSeconds() - before) / wall;
    state.SetIterationTime(wall);
  }
  XCloseDisplay(d);
}
BENCHMARK(IdleCpu)->ArgName("hidden")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
