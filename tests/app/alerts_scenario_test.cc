// The road of a new warning end to end: the devserver replays the real Omaha tornado warning on a
// manual clock; the feed polls it for three saved places; toasts go through the notifier plugin to
// a notification server on the test bus, the tone to a stand-in player, the dialog into a window.
#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "app/data/alert_sound/alert_sound.h"
#include "app/desktop/alerts/alert_toasts.h"
#include "app/state/alerts/alert_open.h"
#include "app/widgets/alerts/alert_arrival_host.h"
#include "plugins/desktop_notifier_plugin.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/app/state/alerts/stand_in_players.h"
#include "tests/plugins/fake_notification_server.h"
#include "tests/plugins/plugin_fixture.h"
#include "tests/toolkit/kit/gtk_support.h"
#include "toolkit/kit/semantics.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using plugins::testing::FakeNotificationServer;
using testing::run;

constexpr const char* kOmaha = "KOAX.TO.W.0038";
constexpr const char* kIndependenceFlood =
    "https://alerts.weather.gov/cap/wwacapget.php?x=KS125AB651D268.FloodWarning.125AB65E79DCKS.ICTFLWICT."
    "c57a14b72e22fbefd5841c7895b221af";

// The application's alert road as the root state wires it.
struct App {
  testing::FeedWorld& w;
  tk::desktop::DesktopNotifier& notifier;
  std::unique_ptr<AlertsConsole> feed;
  std::unique_ptr<AlertArrivals> arrivals;
  std::unique_ptr<HvAlertToasts> toasts;
  Gtk::Window window;
  tk::OverlayHost overlay;
  Gtk::Label content{"map"};
  std::unique_ptr<AlertArrivalHost> host;
  std::string destination = "radarMap";
  std::string activationToken;

  App(testing::FeedWorld& world, tk::desktop::DesktopNotifier& n) : w(world), notifier(n) {
    feed = w.console();
    arrivals = std::make_unique<AlertArrivals>(*feed, w.settings, w.clock);
    overlay.setContent(content);
    window.add(overlay);
    auto go = [this] { destination = "alerts"; };
    HvAlertToasts::Window shell{[this](const std::string& token) {
                                  activationToken = token;
                                  if (!token.empty()) gtk_window_set_startup_id(window.gobj(), token.c_str());
                                  window.show_all();
                                  window.present();
                                },
                                [this] { return window.get_visible(); }};
    toasts = std::make_unique<HvAlertToasts>(
        *feed, [this, go](const ScopedAlert& s) { openScoped(s, *arrivals, *feed, go); }, w.settings, notifier, shell);
    host = std::make_unique<AlertArrivalHost>(
        overlay, *arrivals, [this, go](const AlertArrival& a) { openArrival(a, *arrivals, *feed, go); });
    arrivals->start();
    toasts->start();
    run(feed->start());
    tk::testing::pump();
  }
  const ScopedAlert* omaha() const {
    for (const auto& s : feed->current()) {
      if (s.alert.vtecKey == kOmaha) return &s;
    }
    return nullptr;
  }
  std::string dialogText(const char* key) {
    auto* t = dynamic_cast<tk::Text*>(tk::findByKey(overlay, key));
    return t && t->get_visible() ? t->text() : "";
  }
};

struct Scenario : ::testing::Test {
  testing::FeedWorld w;
  testing::StandInPlayers players;
  tk::engine::PluginRegistry registry;
  std::shared_ptr<tk::desktop::DesktopNotifier> notifier;
  FakeNotificationServer server{/*bodyMarkup=*/true};
  bool hungServer = false;  // a server that takes every call and answers none

  void SetUp() override {
    g_setenv("TZ", "America/Chicago", TRUE);
    players.add("paplay");
    HvAlertSound::resetForTests();
    HvAlertSound::setAssets(tk::Assets(std::filesystem::path(HV_SOURCE_DIR) / "assets"));
    notifier = plugins::testing::registerPlugin<tk::desktop::DesktopNotifier>(
        registry, tk::desktop::DesktopNotifier::kName, desktop_notifier_plugin_register_with_registrar);
    ASSERT_TRUE(hungServer ? server.startSilent() : server.start());
    ASSERT_TRUE(notifier->setUp("Halvane"));
    w.save({testing::underwood(), testing::neola(), testing::omaha()});
    w.settings.load();
    w.settings.setClock24(true);
  }
  void TearDown() override {
    w.settle(100);
    notifier.reset();
    plugins::testing::settle(std::chrono::milliseconds(20));
    HvAlertSound::resetForTests();
    g_unsetenv("TZ");
  }
  // Moves the manual clock in poll steps, each step ending once the console has taken in the
  // answers of the sweep it set off.
  void pass(const App& app, tk::Duration d) {
    for (auto left = d; left > tk::Duration::zero(); left -= AlertsConsole::kPollEvery) {
      w.clock.advance(std::min<tk::Duration>(left, AlertsConsole::kPollEvery));
      ASSERT_TRUE(w.until([&] { return app.feed->updatedAt() == w.clock.now(); }));
    }
    tk::testing::pump();
  }
};

TEST_F(Scenario, TheOmahaWarningArrivesOnceWithToastToneAndDialogThenEnds) {
  App app(w, *notifier);
  EXPECT_TRUE(app.feed->loaded());
  EXPECT_TRUE(server.received().empty());
  EXPECT_FALSE(app.arrivals->current());

  pass(app, 60s);  // 21:59Z: the warning is issued
  const auto* warning = app.omaha();
  ASSERT_TRUE(warning);
  EXPECT_EQ(*warning->covering, (std::set<std::int64_t>{1, 2}));
  ASSERT_TRUE(w.until([&] { return server.received().size() == 1 && players.calls().size() == 1; }));
  const auto toast = server.received()[0];
  EXPECT_EQ(toast.summary, "Tornado Warning");
  EXPECT_EQ(toast.urgency, 2);  // critical
  // The devserver's record carries the headline "Tornado Warning", which goes on the second line.
  EXPECT_EQ(toast.body, "Underwood, IA \u00b7 until 18:00\nTornado Warning");
  ASSERT_TRUE(HvAlertSound::tonePath());
  EXPECT_EQ(players.calls(), (std::vector<std::string>{"paplay " + HvAlertSound::tonePath()->string()}));
  EXPECT_EQ(app.overlay.modalCount(), 1u);
  EXPECT_EQ(app.host->dialog()->arrival().alert.id, warning->alert.id);
  EXPECT_EQ(app.dialogText("alert-arrival-line"), "Underwood, IA \u00b7 until 18:00");
  const auto id = warning->alert.id;

  pass(app, 19min);  // the CAN/CON statement: the same alert, nothing new
  ASSERT_TRUE(app.omaha());
  EXPECT_EQ(server.received().size(), 1u);
  EXPECT_EQ(players.calls().size(), 1u);
  EXPECT_EQ(app.arrivals->queue().size(), 1u);
  EXPECT_EQ(app.dialogText("alert-arrival-ended"), "");

  pass(app, 42min);  // past the expiry statement and 23:00Z
  EXPECT_FALSE(app.omaha());
  EXPECT_EQ(app.dialogText("alert-arrival-ended"), "No longer in effect.");
  ASSERT_EQ(app.feed->expired().size(), 1u);
  EXPECT_EQ(app.feed->expired()[0].alert.id, id);
  pass(app, 61min);
  EXPECT_TRUE(app.feed->expired().empty());
}

TEST_F(Scenario, ARestartWhileTheWarningIsInForceAnnouncesNothing) {
  {
    App first(w, *notifier);
    pass(first, 60s);
    // The first run's toast and tone, both on their way without waiting for each other.
    ASSERT_TRUE(w.until([&] { return server.received().size() == 1 && players.calls().size() == 1; }));
  }
  w.settle(100);
  const auto toastsBefore = server.received().size();
  const auto callsBefore = players.calls().size();
  App again(w, *notifier);
  pass(again, 2min);
  EXPECT_TRUE(again.omaha());
  EXPECT_EQ(server.received().size(), toastsBefore);
  EXPECT_EQ(players.calls().size(), callsBefore);
  EXPECT_FALSE(again.arrivals->current());
}

TEST_F(Scenario, WithTheWindowHiddenTheToastOpensItOnTheAlertScopedToItsPlace) {
  App app(w, *notifier);
  ASSERT_FALSE(app.window.get_visible());
  pass(app, 60s);
  ASSERT_TRUE(w.until([&] { return server.received().size() == 1 && players.calls().size() == 1; }));
  EXPECT_EQ(app.overlay.modalCount(), 1u);
  server.invokeAction(server.received()[0].id, "default", "token-omaha");
  ASSERT_TRUE(w.until([&] { return app.destination == "alerts"; }));
  tk::testing::pump();
  EXPECT_TRUE(app.window.get_visible());
  EXPECT_EQ(app.activationToken, "token-omaha");
  EXPECT_EQ(app.feed->selectedId(), app.omaha()->alert.id);
  EXPECT_EQ(app.feed->scope(), 1);
  // Opened from the toast: its dialog is gone too.
  EXPECT_FALSE(app.arrivals->current());
  EXPECT_EQ(app.overlay.modalCount(), 0u);
}

TEST_F(Scenario, QuietTimesQueueAFloodWarningSilentlyButTheTornadoWarningSounds) {
  ASSERT_TRUE(w.ds.alerts().cancel(kIndependenceFlood));  // in force from the start otherwise
  w.save({testing::underwood(), testing::independence()});
  w.settings.setSilentMode(true);
  App app(w, *notifier);
  ASSERT_TRUE(w.ds.alerts().issue(kIndependenceFlood));
  pass(app, 30s);
  ASSERT_TRUE(w.until([&] { return server.received().size() == 1; }));
  EXPECT_EQ(server.received()[0].summary, "Flood Warning");
  ASSERT_TRUE(app.arrivals->current());
  EXPECT_EQ(app.arrivals->current()->placeLabel, "Independence, KS");
  w.settle(200);
  EXPECT_TRUE(players.calls().empty());
  pass(app, 30s);  // 21:59Z
  ASSERT_TRUE(w.until([&] { return players.calls().size() == 1 && server.received().size() == 2; }));
  EXPECT_EQ(app.arrivals->queue().size(), 2u);
}

struct HungServer : Scenario {
  HungServer() { hungServer = true; }
};

TEST_F(HungServer, TheWindowKeepsDrawingWhileTheWarningsToastWaitsAndItsDialogComes) {
  App app(w, *notifier);
  app.window.set_default_size(800, 600);
  app.window.show_all();
  tk::testing::pump();
  // The longest time between two frames while the warning comes in: a call that waited for the
  // server would hold the UI thread for the bus's whole time limit (25 s), or the plugin's (10 s).
  gint64 last = 0, longest = 0;
  int frames = 0;
  app.overlay.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    const gint64 now = g_get_monotonic_time();
    if (last != 0) longest = std::max(longest, now - last);
    last = now;
    ++frames;
    return true;
  });
  ASSERT_TRUE(w.until([&] { return frames > 3; }));
  pass(app, 60s);  // 21:59Z: the warning is issued; its toast goes to the server and stays unanswered
  ASSERT_TRUE(w.until([&] { return app.overlay.modalCount() == 1u; }));
  ASSERT_NE(app.host->dialog(), nullptr);
  EXPECT_EQ(app.dialogText("alert-arrival-title"), "Tornado Warning");
  const int shownAt = frames;
  ASSERT_TRUE(w.until([&] { return frames >= shownAt + 10; })) << "no frames after the dialog came";
  EXPECT_LT(longest, 2 * G_USEC_PER_SEC) << "the UI thread stood still for " << longest / 1000 << " ms";
  // The toast did go out, and is still waiting for its answer.
  EXPECT_GE(server.unansweredCalls(), 1);
}

}  // namespace
}  // namespace hv
