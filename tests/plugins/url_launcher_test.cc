/*
 * Checks which addresses may be opened and that an accepted one reaches another program as a
 * single untouched argument. The rules are tested through whyNotOpenable alone. The launching
 * tests use a scratch desktop whose fake browser and xdg-open write their arguments to log files,
 * which the tests wait for and compare. That desktop is shared by the whole process, so each
 * fixture set-up deletes the logs and puts the scratch folder on the PATH, and tear-down puts the
 * old PATH back.
 */
#include <gio/gio.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "plugins/url_launcher_plugin.h"
#include "tests/plugins/plugin_fixture.h"
#include "toolkit/platform/desktop/url_launcher.h"

namespace {

using hv::plugins::testing::registerPlugin;
using hv::plugins::testing::runUntil;
using tk::desktop::LaunchStatus;
using tk::desktop::UrlLauncher;
namespace fs = std::filesystem;

TEST(UrlLauncherRules, AcceptsOnlyWellFormedWebAndMailAddresses) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.com/alerts?id=1#top", true},
      {"http://127.0.0.1:8765/auth/callback", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:spotter@example.com?subject=Report", true},
      {"mailto:?subject=Hail%20at%20Work&body=Move%20inside.", true},  // composed, recipient left to the user
      {"https://example.com/a;b$(touch%20x)", true},  // no shell: these are plain characters
      {"", false},
      {"-https://example.com", false},
      {"--help", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.com/x", false},
      {"example.com", false},
      {"https://", false},
      {"https:///path-only", false},
      {"mailto:", false},
      {"mailto:?", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n--x", false},
      {"https://example.com/\x7f", false},
      {"https://ex\xc3\xa4mple.com", false},
      {"https://example.com/%zz", false},
      {"https://[::1", false},
  };
  // An empty reason means the address may be opened, so the emptiness is compared with the flag.
  for (const auto& c : cases) {
    EXPECT_EQ(hv::plugins::whyNotOpenable(c.url).empty(), c.openable) << c.url;
  }
}

// A scratch desktop: a browser registered for https and an xdg-open on the PATH, both of which
// write the arguments they got, one launch per line, as "<argument count>|<first argument>".
// GLib reads the user's folders once per process, so they are set before anything runs; the
// user's choice of handler overrides the system's.
class ScratchDesktop {
 public:
  ScratchDesktop() {
    gchar* tmp = g_dir_make_tmp("hv-url-XXXXXX", nullptr);
    root_ = tmp;
    g_free(tmp);
    fs::create_directories(root_ / "data/applications");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "empty");  // a PATH with nothing on it
    writeScript(root_ / "bin/fake-browser", "browser.log");
    writeScript(root_ / "bin/xdg-open", "xdg-open.log");
    std::ofstream(root_ / "data/applications/fake-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Fake browser\nExec=" << (root_ / "bin/fake-browser").string()
        << " %u\nMimeType=x-scheme-handler/https;\n";
    // Makes the fake browser the default for https and names nothing for mailto, which the
    // fallback test depends on.
    std::ofstream(root_ / "config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n";
    g_setenv("XDG_DATA_HOME", (root_ / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), TRUE);
    // The scratch folder comes first, so its xdg-open is found before one the system may have.
    path_ = (root_ / "bin").string() + ":/usr/bin:/bin";
  }
  ~ScratchDesktop() { fs::remove_all(root_); }
  const fs::path& root() const { return root_; }
  const std::string& path() const { return path_; }

 private:
  void writeScript(const fs::path& path, const char* log) {
    std::ofstream(path) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << (root_ / log).string() << "'\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  fs::path root_;
  std::string path_;
};

// Built before main runs any test, so the XDG variables are in place before GLib first looks at
// them. Moving this into a fixture could be too late for GLib's one reading. Its destructor
// removes the folder at exit.
const ScratchDesktop scratch;

class UrlLauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = scratch.root();
    // The scripts append and the folder is shared, so a line left by an earlier test would satisfy
    // waitForLog at once.
    fs::remove(root_ / "browser.log");
    fs::remove(root_ / "xdg-open.log");
    const char* path = g_getenv("PATH");
    // Copied into a string because the pointer from g_getenv may not survive the g_setenv below.
    saved_path_ = path != nullptr ? path : "";
    g_setenv("PATH", scratch.path().c_str(), TRUE);
    launcher_ = registerPlugin<UrlLauncher>(registry_, UrlLauncher::kName, url_launcher_plugin_register_with_registrar);
    ASSERT_NE(launcher_, nullptr);
  }

  void TearDown() override { g_setenv("PATH", saved_path_.c_str(), TRUE); }

  // The launched program runs on its own time, so the log is read whole again on each poll. A
  // final newline marks a finished line, since a half-written one has none. If time runs out,
  // whatever was read is returned and the caller's comparison fails with it.
  std::string waitForLog(const char* log) {
    std::string text;
    runUntil([&] {
      std::ifstream in(root_ / log);
      std::stringstream s;
      s << in.rdbuf();
      text = s.str();
      return !text.empty() && text.back() == '\n';
    });
    return text;
  }

  fs::path root_;
  std::string saved_path_;
  tk::engine::PluginRegistry registry_;
  std::shared_ptr<UrlLauncher> launcher_;
};

TEST_F(UrlLauncherTest, OpensTheDefaultHandlerWithTheAddressAsOneArgument) {
  // In a shell, the semicolon, the $( ) and the ampersand would split the address or run a
  // command. A logged count of 1 with the same text shows that none was involved.
  const std::string url = "https://example.com/a;b$(touch%20x)&c=1";
  auto result = launcher_->open(url);
  ASSERT_EQ(result.status, LaunchStatus::launched) << result.detail;
  EXPECT_EQ(waitForLog("browser.log"), "1|" + url + "\n");
  EXPECT_FALSE(fs::exists(root_ / "xdg-open.log"));
}

TEST_F(UrlLauncherTest, FallsBackToXdgOpenWithoutAHandlerAndCallsItDirectlyWhenAsked) {
  // A real mail program would be opened by the call below, so the test skips itself if the desktop
  // has one.
  if (GAppInfo* mail = g_app_info_get_default_for_uri_scheme("mailto")) {
    g_object_unref(mail);
    GTEST_SKIP() << "this desktop has a mail program; it is not started from a test";
  }
  auto result = launcher_->open("mailto:spotter@example.com");  // nothing registered for mailto
  ASSERT_TRUE(result.ok()) << result.detail;
  EXPECT_EQ(waitForLog("xdg-open.log"), "1|mailto:spotter@example.com\n");

  // Without this the old mailto line would end the next wait at once.
  fs::remove(root_ / "xdg-open.log");
  // The space makes this address invalid. Had it been launched all the same, its line would spoil
  // the exact comparison below.
  ASSERT_TRUE(launcher_->openWithXdgOpen("https://example.com/x y").status == LaunchStatus::rejected);
  ASSERT_TRUE(launcher_->openWithXdgOpen("https://example.com/x").ok());
  EXPECT_EQ(waitForLog("xdg-open.log"), "1|https://example.com/x\n");
  // A browser is registered for https, so its missing log shows that openWithXdgOpen passes the
  // handler by.
  EXPECT_FALSE(fs::exists(root_ / "browser.log"));
}

TEST_F(UrlLauncherTest, RejectedAddressesStartNothingAndAMissingXdgOpenIsReported) {
  for (const char* bad : {"-https://example.com", "file:///etc/passwd", "javascript:alert(1)"}) {
    auto result = launcher_->open(bad);
    EXPECT_EQ(result.status, LaunchStatus::rejected) << bad;
    EXPECT_FALSE(result.detail.empty());
    EXPECT_FALSE(launcher_->canOpen(bad));
  }
  // With an empty folder as the whole PATH, xdg-open cannot be found. The address itself is fine,
  // so the status has to be notStarted and not rejected.
  g_setenv("PATH", (root_ / "empty").c_str(), TRUE);
  auto result = launcher_->openWithXdgOpen("https://example.com/");
  EXPECT_EQ(result.status, LaunchStatus::notStarted);
  EXPECT_FALSE(result.detail.empty());
  // A program started by mistake would need a moment to write its log, so the absence of both
  // files is checked after a pause.
  hv::plugins::testing::settle(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(root_ / "browser.log"));
  EXPECT_FALSE(fs::exists(root_ / "xdg-open.log"));
}

}  // namespace
