// The ways into the spotter pages in the whole application over the devserver: the navigation's
// "Submitted reports" entry, there while the spotter service offers My reports and gone while it
// does not; the chase panel's way to the spotter profile.
#include "app/theme/palette.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tools/devserver/spotter_profiles.h"
#include "tools/devserver/spotter_service.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

bool accountRead(testing::AppWindow& win) {
  const HvSpotterSession& spotter = win.app->state().spotter();
  return win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000);
}

TEST(SpotterEntriesApp, SubmittedReportsFollowsTheMyReportsFlag) {
  testing::AppWindow win(1280, 720, false, {.account = 4242});
  ASSERT_TRUE(accountRead(win));
  HvSpotterSession& spotter = win.app->state().spotter();
  tk::runUntilDone(spotter.refreshInbox());
  ASSERT_TRUE(spotter.inboxAvailable());
  ASSERT_TRUE(win.placed("rail/reports"));
  win.world.ds.spotter().setInboxAvailable(false);
  tk::runUntilDone(spotter.refreshInbox());
  EXPECT_FALSE(spotter.inboxAvailable());
  EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "rail/reports") == nullptr; }, 30000));
  win.world.ds.spotter().setInboxAvailable(true);
  tk::runUntilDone(spotter.refreshInbox());
  EXPECT_TRUE(win.placed("rail/reports"));
}

// Where the keyed element lies in the window.
std::pair<int, int> origin(testing::AppWindow& win, const char* key) {
  int x = 0, y = 0;
  if (Gtk::Widget* w = tk::findByKey(win.window, key)) w->translate_coordinates(win.window, 0, 0, x, y);
  return {x, y};
}

// The keyed element stays where it is when the loop runs again: a layout made before the window
// had its size places its elements again once it has it.
bool settled(testing::AppWindow& win, const char* key) {
  return win.world.until(
      [&] {
        const auto before = origin(win, key);
        tk::testing::pump();
        return origin(win, key) == before;
      },
      30000);
}

// Turning chase mode on puts the chase control on the map (the classic header's button, the
// refreshed look's chip). When the server refuses to share the position, the panel offers the
// spotter profile, which opens as the page on top: the panel is gone, not left over it. The
// refusal is not asked again and again, which kept the loop too busy to lay out the panel.
TEST(SpotterEntriesApp, TheChasePanelOpensTheSpotterProfileAboveItself) {
  struct Case {
    int w, h;
    bool classic;
    const char* control;
    const char* layer;  // the panel: a dialog in a wide window, else a sheet
  };
  const Case cases[] = {{1280, 720, true, "chase-mode-button", "chase-mode/dialog"},
                        {400, 800, false, "chase-mode-chip", "chase-mode/sheet"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.classic ? "classic " : "refreshed ") + std::to_string(c.w) + "x" + std::to_string(c.h));
    // 4444 does not share its position, and a profile that may not change refuses sharing.
    testing::AppWindow win(c.w, c.h, c.classic, {.account = 4444});
    win.world.ds.spotter().profileStates().setState(4444, {.set = {{"editable", false}}});
    ASSERT_TRUE(accountRead(win));
    ASSERT_TRUE(win.ready());
    HvChaseMode& chase = win.app->state().chase();
    tk::runUntilDone(chase.setActive(true));
    ASSERT_TRUE(chase.active());
    ASSERT_FALSE(chase.applied(HvChaseFeature::position));
    ASSERT_TRUE(chase.message().has_value());
    const auto shares = [&] {
      std::size_t n = 0;
      for (const auto& r : win.world.ds.requests()) n += r.method == "PUT" && r.path == "/spotter/profile";
      return n;
    };
    const std::size_t asked = shares();
    EXPECT_GE(asked, 1u);
    ASSERT_TRUE(win.placed(c.control));
    ASSERT_TRUE(settled(win, c.control));
    // Chase mode changed settings: the look stays the one chosen.
    EXPECT_EQ(RefreshTheme::classicOf(*tk::findByKey(win.window, c.control)), c.classic);
    testing::clickCentre(win.window, *tk::findByKey(win.window, c.control));
    ASSERT_TRUE(win.placed(c.layer));
    ASSERT_TRUE(win.placed("chase-mode/profile"));
    // Laid out at no less than its natural size, the dialog centred, the sheet along the bottom.
    Gtk::Widget& layer = *tk::findByKey(win.window, c.layer);
    int minW = 0, natW = 0, minH = 0, natH = 0;
    layer.get_preferred_width(minW, natW);
    layer.get_preferred_height_for_width(layer.get_allocated_width(), minH, natH);
    EXPECT_GE(layer.get_allocated_width(), std::min(natW, c.w));
    EXPECT_GE(layer.get_allocated_height(), std::min(natH, c.h));
    int x = 0, y = 0;
    layer.translate_coordinates(win.window, 0, 0, x, y);
    const int lw = layer.get_allocated_width(), lh = layer.get_allocated_height();
    if (c.classic) {
      EXPECT_NEAR(x + lw / 2, c.w / 2, 1);
      EXPECT_NEAR(y + lh / 2, c.h / 2, 1);
    } else {
      EXPECT_EQ(y + lh, c.h);
    }
    {
      const auto shot = win.shot();
      shot->save(std::string("chase-panel-refused-") + (c.classic ? "classic" : "refreshed"));
      // The panel's own ground just inside its left edge, halfway down.
      EXPECT_TRUE(testing::near(shot->at(x + 6, y + lh / 2), HvPalette::dark().bg, 6));
    }
    EXPECT_EQ(shares(), asked);
    EXPECT_EQ(tk::findByKey(win.window, "spotter-profile-page"), nullptr);
    testing::clickCentre(win.window, *tk::findByKey(win.window, "chase-mode/profile"));
    EXPECT_TRUE(win.placed("spotter-profile-page"));
    EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, c.layer) == nullptr; }, 30000));
    EXPECT_EQ(tk::findByKey(win.window, "chase-mode/panel"), nullptr);
  }
}

}  // namespace
}  // namespace hv
