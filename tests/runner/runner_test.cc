// Starts the real runner in a throw-away bundle whose application library is a stand-in, and
// looks at its window through X11 (the tests run under Xvfb without a window manager).
#include <gio/gio.h>
#include <gtest/gtest.h>
// After gtest: Xlib defines macros (None, Bool, Status) that gtest's own names would hit.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/x_windows.h"

namespace fs = std::filesystem;

namespace {

struct WindowInfo {
  Window id;
  std::string title;
  int width;
  int height;
  bool viewable;
};

std::string windowTitle(Display* d, Window w) {
  char* name = nullptr;
  std::string out;
  if (XFetchName(d, w, &name) && name != nullptr) {
    out = name;
    XFree(name);
  }
  return out;
}

std::optional<Window> clientLeader(Display* d, Window w) {
  return hv::testing::oneItem(d, w, "WM_CLIENT_LEADER", XA_WINDOW);
}

// The application window of process pid: GDK's hidden leader window leads itself, the
// application window names the leader; of several (a status icon's own window too, when no tray
// hosts it), the largest.
std::optional<WindowInfo> findWindow(pid_t pid) {
  static const bool handlerSet = (XSetErrorHandler(hv::testing::ignoreXErrors), true);
  (void)handlerSet;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return std::nullopt;
  std::optional<WindowInfo> found;
  for (Window w : hv::testing::topLevelsOf(d, pid)) {
    auto leader = clientLeader(d, w);
    if (!leader || *leader == w) continue;
    std::string title = windowTitle(d, w);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) continue;
    if (!found || a.width * a.height > found->width * found->height) {
      found = WindowInfo{w, title, a.width, a.height, a.map_state == IsViewable};
    }
  }
  XCloseDisplay(d);
  return found;
}

template <typename Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return false;
}

// Whether any sampled pixel of the window is not black (the view's own background).
bool paintedBeyondBackground(Window w) {
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) return false;
  bool painted = false;
  XWindowAttributes a;
  if (XGetWindowAttributes(d, w, &a)) {
    if (XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      for (int y = 0; y < a.height && !painted; y += 16) {
        for (int x = 0; x < a.width && !painted; x += 16) painted = (XGetPixel(img, x, y) & 0xFFFFFF) != 0;
      }
      XDestroyImage(img);
    }
  }
  XCloseDisplay(d);
  return painted;
}

class Bundle {
 public:
  explicit Bundle(bool withIcon) {
    char tmpl[] = "/tmp/hv-runner-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    fs::create_directories(dir_ / "lib");
    fs::copy_file(fs::path(HV_BUNDLE_DIR) / "runner", dir_ / "runner");
    fs::copy_file(HV_RUNNER_TEST_APP, dir_ / "lib" / "libapplication.so");
    if (withIcon) {
      fs::path icons = dir_ / "data" / "halvane_assets" / "assets" / "images";
      fs::create_directories(icons);
      fs::copy_file(fs::path(HV_BUNDLE_DIR) / "data" / "halvane_assets" / "assets" / "images" / "app-icon.png",
                    icons / "app-icon.png");
    }
  }
  ~Bundle() { fs::remove_all(dir_); }
  fs::path runner() const { return dir_ / "runner"; }

 private:
  fs::path dir_;
};

// One running runner with pipes to the stand-in application.
class Running {
 public:
  Running(const Bundle& bundle, const std::vector<std::string>& args) : Running(bundle.runner(), args) {}
  Running(const fs::path& runner, const std::vector<std::string>& args) {
    std::vector<std::string> argv{runner.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    GError* error = nullptr;
    int in = -1, out = -1;
    // The runner dies with the test and never holds on to the test's own output (its errors go
    // to a file shown when a check fails), so a test that fails hard cannot leave it behind to
    // keep ctest waiting.
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/hv-runner-stderr-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    errPath_ = tmpl;
    auto childSetup = [](gpointer path) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int err = open(static_cast<const char*>(path), O_WRONLY | O_TRUNC);
      if (err >= 0) dup2(err, 2);
    };
    ok_ = g_spawn_async_with_pipes(nullptr, cargv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, childSetup,
                                   errPath_.data(), &pid_, &in, &out, nullptr, &error);
    if (error) g_error_free(error);
    if (ok_) {
      in_ = fdopen(in, "w");
      out_ = fdopen(out, "r");
    }
  }
  ~Running() {
    if (!ok_) return;
    send("quit");
    fclose(in_);
    int status = 0;
    bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(5));
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    fclose(out_);
    if (::testing::Test::HasFailure()) {
      std::ifstream err(errPath_);
      std::cerr << "runner's own output:\n" << err.rdbuf() << "\n";
    }
    unlink(errPath_.c_str());
  }
  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }
  void send(const std::string& line) {
    fprintf(in_, "%s\n", line.c_str());
    fflush(in_);
  }
  // Next line that starts with prefix, without the prefix.
  std::string lineStarting(const std::string& prefix) {
    char buf[4096];
    while (fgets(buf, sizeof buf, out_) != nullptr) {
      std::string line(buf);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    }
    return "<eof>";
  }

 private:
  bool ok_ = false;
  GPid pid_ = 0;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::string errPath_;
};

TEST(Runner, WindowIsHiddenUntilFirstFrameThenShownAtDefaultSizeWithPlainTitle) {
  Bundle bundle(true);
  Running app(bundle, {});
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.lineStarting("ARGS "), "0 ");

  std::optional<WindowInfo> w;
  ASSERT_TRUE(waitFor([&] { return (w = findWindow(app.pid())).has_value(); }));
  EXPECT_EQ(w->title, "Halvane");  // no window manager here: plain title
  EXPECT_FALSE(w->viewable);
  // Still hidden a moment later: only the first frame shows it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(findWindow(app.pid())->viewable);

  app.send("root");
  ASSERT_TRUE(waitFor([&] { return (w = findWindow(app.pid())) && w->viewable; }));
  EXPECT_EQ(w->width, 1280);
  EXPECT_EQ(w->height, 720);
}

TEST(Runner, HandsEveryArgumentAfterTheProgramNameToTheEntryPointInOrder) {
  Bundle bundle(true);
  Running app(bundle, {"--alpha", "two words", "", "z"});
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.lineStarting("ARGS "), "4 --alpha\x1ftwo words\x1f\x1fz");
}

TEST(Runner, RegistersTheNinePluginsInOrder) {
  Bundle bundle(true);
  Running app(bundle, {});
  ASSERT_TRUE(app.ok());
  EXPECT_EQ(app.lineStarting("PLUGINS "),
            "file_selector\x1fsecure_storage\x1ftime_zone\x1f"
            "desktop_notifier\x1fscreen_info\x1f"
            "error_reporting\x1ftray\x1furl_launcher\x1fwindow_manager");
}

TEST(Runner, TwoStartsGiveTwoWindows) {
  Bundle bundle(true);
  Running first(bundle, {});
  Running second(bundle, {});
  ASSERT_TRUE(first.ok() && second.ok());
  first.send("root");
  second.send("root");
  std::optional<WindowInfo> a, b;
  ASSERT_TRUE(waitFor([&] { return (a = findWindow(first.pid())) && a->viewable; }));
  ASSERT_TRUE(waitFor([&] { return (b = findWindow(second.pid())) && b->viewable; }));
  EXPECT_NE(a->id, b->id);
}

TEST(Runner, OpensWithoutItsIconFile) {
  Bundle bundle(false);
  Running app(bundle, {});
  ASSERT_TRUE(app.ok());
  app.send("root");
  std::optional<WindowInfo> w;
  ASSERT_TRUE(waitFor([&] { return (w = findWindow(app.pid())) && w->viewable; }));
  EXPECT_EQ(w->width, 1280);
  EXPECT_EQ(w->height, 720);
}

TEST(Runner, TheRealApplicationPutsUpItsShell) {
  Running app(fs::path(HV_BUNDLE_DIR) / "runner", {});
  ASSERT_TRUE(app.ok());
  std::optional<WindowInfo> w;
  ASSERT_TRUE(waitFor([&] { return (w = findWindow(app.pid())) && w->viewable; }));
  EXPECT_TRUE(waitFor([&] { return paintedBeyondBackground(w->id); }, std::chrono::seconds(10)))
      << "the window shows only the black background";
}

}  // namespace
