// Screenshots of the shell with every entry, badge and trouble line, for people to look at; the
// checks are the sizes that the pictures must keep.
#include "tests/app/widgets/shell_fixture.h"

namespace hv {
namespace {

using testing::ShellWindow;

ShellScopes everything() {
  ShellScopes s{std::make_shared<HvShellScope>(), std::make_shared<HvAuthScope>(),
                std::make_shared<HvSpotterScope>(), std::make_shared<HvSettingsScope>()};
  s.shell->canOpen = [](std::string_view) { return true; };
  s.shell->pushNamed = [](const std::string&) {};
  s.auth->hasAccessToken = true;
  s.auth->email = "spotter@example.org";
  s.spotter->inboxAvailable = true;
  s.spotter->unread = 120;
  s.settings->setThemeChoice = [](HvThemeChoice) {};
  return s;
}

TEST(Gallery, RefreshedShellWithBadgesAndTrouble) {
  for (auto [name, choice] : {std::pair{"halvane-dark", HvThemeChoice::dark}, {"halvane-light", HvThemeChoice::light}}) {
    ShellWindow w({.choice = choice, .paletteName = RefreshPaletteName::halvane}, everything());
    w.console.alertsFailed = true;
    w.console.lightning = {.enabled = true, .answering = false};
    w.root->alertCount = 3;
    w.root->setWide(false);
    w.root->setWide(true);
    testing::pump();
    w.snap().save(std::string("gallery-rail-collapsed-") + name);
    // Compact badges overhang the glyph: 18 high.
    EXPECT_EQ(w.byKey("rail/alerts").get_allocated_height(), 56);
    w.click("rail/toggle");
    w.snap().save(std::string("gallery-rail-expanded-") + name);
    openShellDrawer(w.root->frame());
    testing::pump();
    w.snap().save(std::string("gallery-drawer-") + name);
    EXPECT_EQ(w.byKey("drawer/scroll").get_parent()->get_allocated_width(), RefreshDrawer::kWidth);
  }
}

TEST(Gallery, ClassicShellLight) {
  ShellWindow w({.choice = HvThemeChoice::light, .classic = true}, everything());
  w.console.alertsFailed = true;
  w.root->alertCount = 2;
  w.root->setWide(false);
  w.root->setWide(true);
  testing::pump();
  w.click("rail/toggle");
  w.snap().save("gallery-classic-rail-light-expanded");
  openShellDrawer(w.root->frame());
  testing::pump();
  w.snap().save("gallery-classic-drawer-light");
}

}  // namespace
}  // namespace hv
