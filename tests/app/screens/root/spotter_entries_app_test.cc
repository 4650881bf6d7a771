// The ways into the spotter pages in the whole application over the devserver: the navigation's
// "Submitted reports" entry, there while the spotter service offers My reports and gone while it
// does not; the chase panel's way to the spotter profile.
#include "app/screens/spotter/report_screen/spotter_report_screen.h"
#include "app/screens/spotter/spotter_outbox_screen.h"
#include "app/theme/palette.h"
#include "app/theme/theme_host.h"
#include "tests/app/screens/radar_map/app_window.h"
#include "tests/app/screens/window_clicks.h"
#include "tests/support/atk_tree.h"
#include "tools/devserver/spotter_profiles.h"
#include "tools/devserver/spotter_service.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"
#include "tests/support/fail_on_gtk_warnings.h"

namespace hv {
namespace {

bool accountWasRead(testing::AppWindow& win) {
  const HvSpotterSession& spotter = win.app->state().spotter();
  return win.world.until([&] { return spotter.standing() && spotter.account() && !spotter.refreshing(); }, 30000);
}

// Signed in, with My reports offered: the navigation shows its entry.
void myReportsOffered(testing::AppWindow& win) {
  ASSERT_TRUE(accountWasRead(win));
  HvSpotterSession& spotter = win.app->state().spotter();
  tk::runUntilDone(spotter.refreshInbox());
  ASSERT_TRUE(spotter.inboxAvailable());
  ASSERT_TRUE(win.placed("rail/reports"));
}

// Closes the alert scenario's arrival dialogs, which would take the next click.
void closeArrivals(testing::AppWindow& win) {
  if (auto* overlay = tk::OverlayHost::of(*win.app->shell().frame()))
    while (overlay->closeTopmost()) tk::testing::pump();
}

TEST(SpotterEntriesApp, SubmittedReportsFollowsTheMyReportsFlag) {
  testing::AppWindow win(1280, 720, false, {.account = 4242});
  ASSERT_NO_FATAL_FAILURE(myReportsOffered(win));
  HvSpotterSession& spotter = win.app->state().spotter();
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
    ASSERT_TRUE(accountWasRead(win));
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

int requestsTo(testing::AppWindow& win, const std::string& method, const std::string& path) {
  int n = 0;
  for (const auto& r : win.world.ds.requests()) n += r.method == method && r.path == path;
  return n;
}

// The refreshed profile opened from My reports (the navigation's entry, then the page's profile
// button) asks the application's backend and shows what it read, in its 680 px column in the
// middle of a wide window.
TEST(SpotterEntriesApp, TheProfileOpensFromMyReports) {
  testing::AppWindow win(1280, 720, false, {.account = 4242});
  ASSERT_NO_FATAL_FAILURE(myReportsOffered(win));
  ASSERT_TRUE(settled(win, "rail/reports"));
  // The alert scenario's arrival dialogs can open after the rail is there (late on a loaded
  // machine) and take the click: closed, the entry is clicked again.
  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    closeArrivals(win);
    testing::clickCentre(win.window, *tk::findByKey(win.window, "rail/reports"));
    opened = win.world.until([&] { return tk::testing::laidOut(tk::findByKey(win.window, "inbox-profile")); }, 10000);
  }
  ASSERT_TRUE(opened);
  ASSERT_TRUE(settled(win, "inbox-profile"));
  const int reads = requestsTo(win, "GET", "/account/type");
  testing::clickCentre(win.window, *tk::findByKey(win.window, "inbox-profile"));
  ASSERT_TRUE(win.placed("profile-credential"));
  EXPECT_GT(requestsTo(win, "GET", "/account/type"), reads);
  EXPECT_EQ(tk::findByKey(win.window, "spotter-profile-loading"), nullptr);
  ASSERT_TRUE(settled(win, "profile-credential"));
  EXPECT_EQ(origin(win, "profile-credential").first, (1280 - 680) / 2 + 20);
  EXPECT_EQ(tk::findByKey(win.window, "profile-credential")->get_allocated_width(), 680 - 40);
}

// A report opened away from the map's own button starts its where step on the user's radar view.
TEST(SpotterEntriesApp, AReportOpenedFromTheShellStartsOnTheRadarView) {
  const HvLatLng omaha{41.2565, -95.9345};
  testing::AppWindow win(1280, 720, false, {.view = std::pair{omaha, 9.0}, .account = 4242});
  ASSERT_TRUE(accountWasRead(win));
  ASSERT_TRUE(win.placed("radar-map-screen"));
  ASSERT_TRUE(win.world.until([&] { return win.app->state().radar().lastCamera().has_value(); }, 30000));
  const auto camera = win.app->state().radar().lastCamera()->center;
  closeArrivals(win);
  auto* scope = HvSpotterScope::maybeOf(*win.app->shell().frame());
  ASSERT_TRUE(scope && scope->openReport);
  scope->openReport(*win.app->shell().frame(), nullptr);
  ASSERT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "spotter-report-screen") != nullptr; }, 30000));
  auto* screen = dynamic_cast<SpotterReportScreen*>(tk::findByKey(win.window, "spotter-report-screen"));
  ASSERT_TRUE(screen && screen->wizard());
  const auto start = screen->wizard()->startPoint();
  ASSERT_TRUE(start);
  EXPECT_NEAR(start->latitude, camera.latitude, 1e-6);
  EXPECT_NEAR(start->longitude, camera.longitude, 1e-6);
  EXPECT_NEAR(start->latitude, omaha.latitude, 0.05);
  EXPECT_NEAR(start->longitude, omaha.longitude, 0.05);
}

// A report asked for while nothing of the spotter could be read: the way in's own sentence,
// heard by screen readers, and no report page.
TEST(SpotterEntriesApp, AReportWithNothingReadSaysWhy) {
  testing::AppWindow win(1280, 720, true, {.account = 4242});
  win.world.ds.faults().set("/spotter/me", {.status = 503, .body = "<html/>"});
  win.world.ds.faults().set("/account/type", {.status = 503, .body = "<html/>"});
  HvSpotterSession& spotter = win.app->state().spotter();
  ASSERT_TRUE(win.world.until([&] { return requestsTo(win, "GET", "/spotter/me") >= 1 && !spotter.refreshing(); }, 30000));
  ASSERT_FALSE(spotter.standing());
  auto* scope = HvSpotterScope::maybeOf(*win.app->shell().frame());
  ASSERT_TRUE(scope && scope->openReport);
  bool done = false;
  scope->openReport(*win.app->shell().frame(), [&] { done = true; });
  tk::testing::pump();
  EXPECT_TRUE(done);
  EXPECT_EQ(tk::findByKey(win.window, "spotter-report-screen"), nullptr);
  const std::string sentence = "We couldn't check your spotter certification. Check your signal and try again.";
  auto* overlay = tk::OverlayHost::of(*win.app->shell().frame());
  ASSERT_TRUE(overlay && overlay->snackBar());
  const auto heard = testing::atkNamesHeard(GTK_WIDGET(overlay->snackBar()->gobj()));
  EXPECT_NE(std::find(heard.begin(), heard.end(), sentence), heard.end());
}

// The classic outbox's Back button leaves the page and tries nothing, also when the outbox
// changes while the button is held down (a pass of the outbox that the window's return to the
// front sets off, say).
TEST(SpotterEntriesApp, TheClassicOutboxBackLeavesWithoutATry) {
  testing::AppWindow win(1280, 720, true, {.account = 4242});
  ASSERT_TRUE(accountWasRead(win));
  HvSpotterSession& spotter = win.app->state().spotter();
  const auto draft = [&](const std::string& key) {
    HvSpotterDraft d;
    d.eventType = HvEventType::hail;
    d.occurredAt = win.world.clock.now() - std::chrono::minutes(10);
    d.submissionKey = key;
    d.eventPoint = HvLatLng{41.6, -93.6};
    return d;
  };
  // The live application may flush the outbox on its own (a refresh of the standing sends what
  // waits): the service turns filings away, so the report stays and any try shows in the counts.
  win.world.ds.faults().set("/spotter/reports", {.status = 503, .count = 1000000});
  ASSERT_TRUE(tk::runUntilDone(spotter.queue().add(draft("waiting-1"), HvSendFailure::offline)));
  openSpotterOutbox(*win.app->shell().frame());
  ASSERT_TRUE(win.placed("outbox-card-waiting-1"));
  ASSERT_TRUE(settled(win, "spotter-outbox-back"));
  ASSERT_TRUE(win.world.until([&] { return !spotter.queue().sending() && !spotter.refreshing(); }, 30000));
  const auto attempts = spotter.queue().deliveryOf("waiting-1").attempts;
  const int filings = requestsTo(win, "POST", "/spotter/reports");
  closeArrivals(win);
  auto [x, y] = origin(win, "spotter-outbox-back");
  x += 20, y += 20;
  auto gdkw = win.window.get_window();
  win.window.present();
  tk::testing::pump();
  gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_PRESS);
  tk::testing::pump();
  ASSERT_TRUE(tk::runUntilDone(spotter.queue().add(draft("waiting-2"), HvSendFailure::offline)));
  tk::testing::pump();
  gdk_test_simulate_button(gdkw->gobj(), x, y, 1, GdkModifierType(0), GDK_BUTTON_RELEASE);
  EXPECT_TRUE(win.world.until([&] { return tk::findByKey(win.window, "spotter-outbox-page") == nullptr; }, 30000));
  win.world.settle(300);
  EXPECT_EQ(requestsTo(win, "POST", "/spotter/reports"), filings);
  EXPECT_EQ(spotter.queue().deliveryOf("waiting-1").attempts, attempts);
  EXPECT_EQ(spotter.queue().waiting().size(), 2u);
}

}  // namespace
}  // namespace hv
