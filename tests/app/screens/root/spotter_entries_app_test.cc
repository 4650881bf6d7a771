// The navigation's "Submitted reports" entry in the whole application over the devserver: there
// while the spotter service offers My reports, gone while it does not.
#include "tests/app/screens/radar_map/app_window.h"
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

}  // namespace
}  // namespace hv
