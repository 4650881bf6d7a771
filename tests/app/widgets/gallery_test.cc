// Screenshots of the shell with every entry, badge and trouble line, for people to look at; the
// checks are the sizes that the pictures must keep, and for the classic light shell the pictures
// themselves.
#include "app/widgets/shell_chrome.h"
#include "tests/app/widgets/shell_fixture.h"
#include "tests/support/worked.h"

namespace hv {
namespace {

using testing::ShellWindow;

// The services the scopes carry: signed in, with an e-mail address on file.
struct Services {
  // The auth and settings objects below are built from these two stores, so the stores must stay
  // declared first: members are constructed in this order and destroyed in reverse.
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth{secrets, prefs, tk::Clock::system()};
  HvSettings settings{&prefs};
  Services() {
    // Each runUntilDone drives one task to its end before the next starts, so the token and the
    // identity are both in the store by the time load() reads it.
    EXPECT_TRUE(testing::worked(tk::runUntilDone(secrets.store(authkeys::kAccessToken, tk::Secret("stored")))));
    EXPECT_TRUE(testing::worked(tk::runUntilDone(secrets.store(authkeys::kIdentity, tk::Secret(R"({"email":"spotter@example.org"})")))));
    tk::runUntilDone(auth.load());
  }
};

// The scopes are built from the caller's auth and settings, not from copies made here, so a test
// declares its Services before the ShellWindow; the window is then destroyed first.
ShellScopes everything(Services& services) {
  ShellScopes s{std::make_shared<HvShellScope>(), std::make_shared<HvAuthScope>(services.auth),
                std::make_shared<HvSpotterScope>(), std::make_shared<HvSettingsScope>(services.settings)};
  // Every destination counts as openable and pushNamed does nothing, so no entry is held back for
  // want of a page and no navigation can change the picture.
  s.shell->canOpen = [](std::string_view) { return true; };
  s.shell->pushNamed = [](const std::string&) {};
  s.spotter->inboxAvailable = true;
  // 120 lies beyond 99, the last number that badgeText writes out; from 100 on it gives "99+".
  s.spotter->unread = 120;
  return s;
}

// Takes the rail collapsed, the rail expanded and the drawer from one window per brightness. The
// steps build on each other: the toggle is clicked only after the collapsed picture and its height
// check, and the drawer opens over the expanded rail.
TEST(Gallery, RefreshedShellWithBadgesAndTrouble) {
  // Only the first element names std::pair; the braced second one takes its type from it.
  for (auto [name, choice] : {std::pair{"halvane-dark", HvThemeChoice::dark}, {"halvane-light", HvThemeChoice::light}}) {
    Services services;
    ShellWindow w({.choice = choice, .paletteName = RefreshPaletteName::halvane}, everything(services));
    w.console.alertsFailed = true;
    w.console.lightning = {.enabled = true, .answering = false};
    w.root->alertCount = 3;
    // The counts and trouble flags above are assigned without any notify call here. Going narrow
    // and then wide changes the layout twice after they are set, and ends in the wide layout that
    // has the rail.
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

// The classic light shell as drawn, against checked-in pictures of it.
TEST(Gallery, ClassicShellLightMatchesItsReferences) {
  // The state set here is part of the reference pictures: a different alert count, unread count or
  // trouble flag would change what is drawn and call for new references.
  Services services;
  ShellWindow w({.choice = HvThemeChoice::light, .classic = true}, everything(services));
  w.console.alertsFailed = true;
  w.root->alertCount = 2;
  w.root->setWide(false);
  w.root->setWide(true);
  testing::pump();
  w.click("rail/toggle");
  const auto expanded = w.snap();
  // Each picture is saved before it is compared, and the comparisons are EXPECTs, so a mismatch in
  // the rail still leaves both pictures to look at.
  expanded.save("gallery-classic-rail-light-expanded");
  EXPECT_TRUE(expanded.matchesReference("classic-rail-light-expanded"));
  openShellDrawer(w.root->frame());
  testing::pump();
  const auto drawer = w.snap();
  drawer.save("gallery-classic-drawer-light");
  EXPECT_TRUE(drawer.matchesReference("classic-drawer-light"));
}

TEST(ShellLogo, ImageOfTheBrightnessAtTheAskedHeightAndThePaintedStandIn) {
  testing::ensureGtk();
  for (const bool fromImage : {true, false}) {
    // Set before either logo is made, as the directory is not passed to shellLogo.
    setShellAssetDir(fromImage ? std::filesystem::path(HV_SOURCE_DIR) / "assets" : std::filesystem::path());
    Gtk::Window win;
    win.move(-4000, 0);
    auto* box = tk::column(0);
    auto* light = shellLogo(48, false);
    auto* dark = shellLogo(72, true);
    box->pack_start(*light, false, false);
    box->pack_start(*dark, false, false);
    win.add(*box);
    win.show_all();
    testing::pump();
    SCOPED_TRACE(fromImage);
    EXPECT_EQ(light->get_allocated_height(), 48);
    EXPECT_EQ(dark->get_allocated_height(), 72);
    // Compares width per unit of height, since the two logos differ in size: a logo 48 wide at 48
    // high has to be about 72 wide at 72 high.
    EXPECT_NEAR(dark->get_allocated_width() / 72.0, light->get_allocated_width() / 48.0, 0.05);
    testing::Snapshot shot(*box);
    // The navy tile behind the bolt, near its left edge, in both.
    EXPECT_TRUE(testing::near(shot.at(3, 24), Color(0xFF0B1B2E), 6));
    // The dark logo is packed directly below the light one, so its middle row is 48 + 72 / 2 = 84
    // in the box.
    EXPECT_TRUE(testing::near(shot.at(4, 48 + 36), Color(0xFF0B1B2E), 6));
  }
  // The directory outlives this test's widgets, so it is left empty for the tests that follow.
  setShellAssetDir({});
}

// Lays one tile per case side by side in a single window, then checks each tile's colours, size
// and overlays against its row of the table.
TEST(ShellMenuTile, StatesOverlaysAndSizes) {
  testing::ensureGtk();
  const auto& p = RefreshPalette::standard(RefreshPaletteName::halvane, HvBrightness::dark);
  struct Case {
    bool active, arranging, pinned;
    std::optional<int> count;
    Color ink, fill;
    bool lock, badge;
  };
  const Color idleFill = tk::kTransparent, arrangingFill = p.onSurface.withOpacity(0.07);
  // A count of 0 expects no badge, just like no count at all; only the 3 does.
  const Case cases[] = {
      {false, false, false, {}, p.onSurface, idleFill, false, false},
      {true, false, false, 3, p.onPrimaryContainer, p.primaryContainer, false, true},
      {true, true, true, {}, p.onPrimaryContainer, p.primaryContainer, true, false},  // active wins
      {false, true, true, 0, p.onSurface, arrangingFill, true, false},
      {false, false, true, {}, p.onSurface, idleFill, false, false},  // the lock only while arranging
  };
  Gtk::Window win;
  win.move(-4000, 0);
  auto* box = tk::row(0);
  std::vector<tk::Surface*> tiles;
  for (const auto& c : cases) {
    auto* t = shellMenuTile(p, {.label = "Lightning strikes", .glyph = [](Color ink) {
                                  return shellGlyph(ShellIcon::storm, 22, ink);
                                },
                                .active = c.active, .arranging = c.arranging, .pinned = c.pinned,
                                .count = c.count, .width = 64});
    tiles.push_back(t);
    box->pack_start(*t, false, false);
  }
  win.add(*box);
  win.show_all();
  testing::pump();
  testing::Snapshot shot(*box);
  shot.save("shell-menu-tiles-dark");
  const Color bg = shot.at(1, 28);  // the window behind the first, transparent tile
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(shellMenuTileColors(p, c.active, c.arranging), std::make_pair(c.ink, c.fill));
    EXPECT_EQ(tiles[i]->get_allocated_width(), 64);
    EXPECT_EQ(tiles[i]->get_allocated_height(), 56);
    // The row has no spacing and each tile is 64 wide, so tile 2, for example, starts at x = 128.
    const int x0 = int(i) * 64;
    // Idle fills are transparent and the arranging fill is 7 % opaque, so what the screen shows is
    // the fill blended over the window's background.
    const Color fillSeen = tk::alphaBlend(c.fill, bg);
    EXPECT_TRUE(testing::near(shot.at(x0 + 32, 3), fillSeen)) << "top middle shows the fill";
    // The lock: 11 square, 8 in from the right and 5 down; the badge: 18 high, 4 in and 2 down.
    auto inked = [&](int x1, int y1, int x2, int y2) {
      // Counts the pixels that differ from the fill by more than 12, in tile coordinates; x2 and
      // y2 are exclusive.
      int n = 0;
      for (int y = y1; y < y2; ++y)
        for (int x = x1; x < x2; ++x) n += !testing::near(shot.at(x0 + x, y), fillSeen, 12);
      return n;
    };
    // The rectangle covers x 45 to 55 and y 5 to 15. A badge reaches into it too, from 4 in at the
    // right and rows 2 to 19, so ink here means a lock or a badge.
    EXPECT_EQ(inked(64 - 19, 5, 64 - 8, 16) > 4, c.lock || c.badge);
    if (c.badge) {
      // The badge's right edge is at 64 - 4 = 60; this samples 3 inside it, at x = 57, and half
      // way down its 18 rows, at y = 11.
      EXPECT_TRUE(testing::near(shot.at(x0 + 64 - 4 - 3, 2 + 9), p.primary, 4));
    }
  }
}

}  // namespace
}  // namespace hv
