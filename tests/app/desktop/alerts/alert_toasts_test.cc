// Toasts through the real notifier plugin to a notification server on the test bus.
#include "app/desktop/alerts/alert_toasts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plugins/desktop_notifier_plugin.h"
#include "tests/app/state/alerts/feed_fixture.h"
#include "tests/plugins/fake_notification_server.h"
#include "tests/plugins/plugin_fixture.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using plugins::testing::FakeNotificationServer;
using testing::run;

// Builds one element of the array that sweep serves. The end is fixed at 23:00Z, an hour and a
// half after the fixture's clock starts, so a test can jump 61 minutes and still serve an alert
// that has not expired. Without a headline the key is left out rather than sent as null.
nlohmann::json alert(std::int64_t id, const char* phen, const char* sig, const char* event,
                     std::optional<std::string> headline = std::nullopt) {
  nlohmann::json j{{"id", id}, {"event", event}, {"phenomena", phen}, {"significance", sig},
                   {"expires", "2024-04-26T23:00:00Z"}};
  if (headline) j["headline"] = *headline;
  return j;
}

// Toast bodies print local time, so the expected strings hold only in a known zone. In late April
// Chicago is five hours behind UTC: 20:30Z reads 15:30. The destructor unsets TZ rather than
// putting an earlier value back.
struct ChicagoTime {
  ChicagoTime() { g_setenv("TZ", "America/Chicago", TRUE); }
  ~ChicagoTime() { g_unsetenv("TZ"); }
};

TEST(ToastBody, PlaceEndAndHeadline) {
  ChicagoTime tz;
  ScopedAlert s;
  // The clock format is a static shared by the whole process, so it is saved here and put back
  // after the loop. The loop uses EXPECT, not ASSERT, so a failing case still reaches that last
  // line.
  const bool was24 = HvSettings::displayClock24;
  struct Case {
    std::optional<SavedLocation> place;
    std::optional<std::string> end, headline;
    bool clock24;
    std::string body;
  };
  const auto springfield = testing::town(9, "Springfield", "IL", 39.8, -89.6);
  // Each part is optional and its separator goes with it: the dot needs both a place and an end,
  // the line break needs something before it and a headline that is not empty. A headline is not
  // trimmed. 04:05Z on the 27th is 23:05 the evening before in Chicago, and an empty headline adds
  // no second line.
  const std::vector<Case> cases{
      {springfield, "2024-04-26T20:30:00Z", "Take cover now", true, "Springfield, IL \u00b7 until 15:30\nTake cover now"},
      {springfield, "2024-04-26T20:30:00Z", std::nullopt, false, "Springfield, IL \u00b7 until 3:30 PM"},
      {std::nullopt, std::nullopt, std::nullopt, true, ""},
      {std::nullopt, std::nullopt, " untrimmed ", true, " untrimmed "},
      {std::nullopt, "2024-04-27T04:05:00Z", "", true, "until 23:05"},
  };
  for (const auto& c : cases) {
    // One ScopedAlert serves all the cases, so place, end and headline are assigned every time,
    // also when absent; otherwise a case would inherit the one before.
    s.place = c.place;
    s.alert.ends = c.end ? std::optional(testing::utc(c.end->c_str())) : std::nullopt;
    s.alert.headline = c.headline;
    HvSettings::displayClock24 = c.clock24;
    EXPECT_EQ(HvAlertToasts::toastBody(s), c.body);
  }
  HvSettings::displayClock24 = was24;
}

// Runs a devserver-backed feed, the notifier plugin and the toasts together. The server is not
// started in SetUp, because one test needs the bus without it. HvAlertToasts is given references
// to the feed, the settings and the notifier, so those have to outlive it.
struct Toasts : ::testing::Test {
  testing::FeedWorld w{testing::utc("2024-04-26T21:30:00Z"), false};
  tk::engine::PluginRegistry registry;
  std::shared_ptr<tk::desktop::DesktopNotifier> notifier;
  std::unique_ptr<FakeNotificationServer> server;
  std::unique_ptr<AlertsConsole> feed;
  std::unique_ptr<HvAlertToasts> toasts;
  std::vector<std::string> events;  // what the window and the open action saw, in order
  // Starts false, so the window counts as hidden until the first show; the second Window callback
  // reads it.
  bool windowShown = false;

  void SetUp() override {
    notifier = plugins::testing::registerPlugin<tk::desktop::DesktopNotifier>(
        registry, tk::desktop::DesktopNotifier::kName, desktop_notifier_plugin_register_with_registrar);
    // The place is saved and the settings are loaded before the console is made, so the feed
    // starts with a place to ask about.
    w.save({testing::underwood()});
    w.settings.load();
    feed = w.console();
  }
  void TearDown() override {
    // The toasts go first: they were built on *notifier, and their callbacks write to events,
    // which as a later member would be destroyed before them. The short settle lets the main loop
    // run what is still queued.
    toasts.reset();
    notifier.reset();
    plugins::testing::settle(std::chrono::milliseconds(20));
  }
  // Call before startToasts when the test wants a server. An ASSERT in a helper like this one
  // leaves only the helper, not the test that called it.
  void startServer(bool markup = true) {
    server = std::make_unique<FakeNotificationServer>(markup);
    ASSERT_TRUE(server->start());
  }
  void startToasts() {
    ASSERT_TRUE(notifier->setUp("Halvane"));
    // Raising and opening write to the same list, so a test can check their order as well as their
    // arguments: "show:" plus the activation token, "open:" plus the alert's id.
    HvAlertToasts::Window window{[this](const std::string& token) {
                                   windowShown = true;
                                   events.push_back("show:" + token);
                                 },
                                 [this] { return windowShown; }};
    toasts = std::make_unique<HvAlertToasts>(
        *feed, [this](const ScopedAlert& s) { events.push_back("open:" + std::to_string(s.alert.id)); }, w.settings,
        *notifier, window);
    toasts->start();
  }
  // The list replaces the whole answer, so an id left out is gone from the feed from this sweep
  // on, and an empty list serves an empty array. The clock moves a second first, so no two sweeps
  // share a time.
  void sweep(std::vector<nlohmann::json> list) {
    w.ds.faults().set("/alerts/at", {.body = nlohmann::json(list).dump()});
    w.clock.advance(1s);
    run(feed->refresh());
  }
  std::vector<std::string> titles() {
    std::vector<std::string> out;
    for (const auto& r : server->received()) out.push_back(r.summary);
    return out;
  }
  // The titles once the server holds n toasts. Posting does not wait for the server, and one
  // connection's calls arrive in order: a toast that should not have been posted before the n-th
  // would show up in the list.
  std::vector<std::string> titlesWhen(std::size_t n) {
    EXPECT_TRUE(plugins::testing::runUntil([&] { return server->received().size() >= n; }));
    return titles();
  }
};

TEST_F(Toasts, NewWarningsAndAnnouncedWatchesAreToastedOnceByIdAfterTheSeed) {
  startServer();
  startToasts();
  // The first sweep after start only seeds: alert 1 is taken as known and gets no toast, then or
  // in the next sweep.
  sweep({alert(1, "TO", "W", "Tornado Warning")});
  sweep({alert(1, "TO", "W", "Tornado Warning"), alert(2, "SV", "W", "Severe Thunderstorm Warning"),
         alert(3, "FL", "Y", "Flood Advisory"), alert(4, "TO", "A", "Tornado Watch")});
  // Of the three new ids only the warning is toasted; the advisory and the watch are not. Should a
  // toast for 3 or 4 arrive late, it would stand between the first and second titles in the list
  // of three checked at the end.
  ASSERT_EQ(titlesWhen(1), (std::vector<std::string>{"Severe Thunderstorm Warning"}));
  EXPECT_EQ(server->received()[0].urgency, 2);  // critical
  // A watch the settings announce for the place: normal urgency.
  w.settings.setMode(1, HvLocationMode::advance);
  w.settings.setType("tornado", std::nullopt, HvAlertLevel::both);
  // Uses a new id, as the feed has already carried 4 and a known id would not count as an arrival.
  sweep({alert(5, "TO", "A", "Tornado Watch")});
  ASSERT_EQ(titlesWhen(2).size(), 2u);
  EXPECT_EQ(server->received()[1].urgency, 1);  // normal
  // The watch turned warning under its id: no second toast, so the next toast is the next alert.
  sweep({alert(5, "TO", "W", "Tornado Warning")});
  // Alert 6 is the marker: calls arrive in order, so its title coming straight after the watch
  // proves that the change of 5 posted nothing.
  sweep({alert(5, "TO", "W", "Tornado Warning"), alert(6, "FF", "W", "Flash Flood Warning")});
  EXPECT_EQ(titlesWhen(3), (std::vector<std::string>{"Severe Thunderstorm Warning", "Tornado Watch",
                                                      "Flash Flood Warning"}));
}

TEST_F(Toasts, AnAlertGoneFromFeedAndEndedListIsToastedAgainOnReturn) {
  startServer();
  startToasts();
  sweep({});
  sweep({alert(1, "TO", "W", "Tornado Warning")});
  ASSERT_EQ(titlesWhen(1).size(), 1u);  // a second showing of the same id would replace a waiting one
  sweep({});
  sweep({alert(1, "TO", "W", "Tornado Warning")});  // back within the hour: still known
  sweep({});
  // The jump passes the hour for which a vanished alert stays known. The empty sweep after it
  // makes the feed look once more without the alert before it returns. The clock is then at
  // 22:31:07Z, still before the alert's end at 23:00Z.
  w.clock.advance(61min);
  sweep({});
  sweep({alert(1, "TO", "W", "Tornado Warning")});
  EXPECT_EQ(titlesWhen(2), (std::vector<std::string>{"Tornado Warning", "Tornado Warning"}));
  // Both toasts have the same title, so the list above would look the same if the return within
  // the hour had made the second one, and titlesWhen stops waiting at two. The pause gives a third
  // time to arrive before the count.
  plugins::testing::settle(std::chrono::milliseconds(100));
  EXPECT_EQ(titles().size(), 2u) << "one toast for the return within the hour would make three";
}

TEST_F(Toasts, ActivationRaisesTheWindowWithTheTokenThenOpensTheAlert) {
  startServer();
  startToasts();
  sweep({});
  sweep({alert(1, "TO", "W", "Tornado Warning")});
  ASSERT_EQ(titlesWhen(1).size(), 1u);
  // The server's id reaches the notifier with the reply; a click comes after that.
  plugins::testing::settle(std::chrono::milliseconds(50));
  // The click names the toast by the server's own id, not the alert's; the notifier has to map it
  // back for "open:1" to come out. The token must reach the window with the show, and the show
  // must come before the open.
  server->invokeAction(server->received()[0].id, "default", "xdg-token-7");
  ASSERT_TRUE(plugins::testing::runUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<std::string>{"show:xdg-token-7", "open:1"}));
}

TEST_F(Toasts, HeadlineMarkupIsEscapedForMarkupServersAndSentAsIsToPlainOnes) {
  ChicagoTime tz;
  w.settings.setClock24(true);
  const std::string headline = "<b>Take cover</b> & <img src=\"http://127.0.0.1:9/x.png\">";
  // The feed and the notifier stay for both rounds while server and toasts are made anew. The
  // second round therefore needs its own seeding sweep and a new alert id, since the feed already
  // knows 1. The alert carries only an expiry, and 23:00Z gives the 18:00 in the body.
  for (bool markup : {true, false}) {
    startServer(markup);
    startToasts();
    sweep({});
    sweep({alert(markup ? 1 : 2, "TO", "W", "Tornado Warning", headline)});
    ASSERT_EQ(titlesWhen(1).size(), 1u);
    const std::string body = server->received()[0].body;
    EXPECT_EQ(body, markup ? "Underwood, IA \u00b7 until 18:00\n&lt;b&gt;Take cover&lt;/b&gt; &amp; &lt;img "
                             "src=&quot;http://127.0.0.1:9/x.png&quot;&gt;"
                           : "Underwood, IA \u00b7 until 18:00\n" + headline)
        << markup;
    // The toasts go before the server they post to, and the old server must have left the bus
    // before the next round starts another.
    toasts.reset();
    server.reset();
    plugins::testing::settle(std::chrono::milliseconds(20));
  }
}

TEST_F(Toasts, AWarningThatCannotBePostedBringsAHiddenWindowForward) {
  tk::log::Capture log;
  startToasts();  // no notification server on the bus
  sweep({});
  sweep({alert(1, "TO", "A", "Tornado Watch"), alert(2, "TO", "W", "Tornado Warning")});
  // The refusal comes back from the bus later, so the loop has to run until the window is raised.
  // The single entry shows that the watch, which the settings do not announce, raised nothing,
  // that there is no token without a click, and that the alert is not opened.
  ASSERT_TRUE(plugins::testing::runUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"show:"}));
  // The line names what went wrong: the bus's own answer.
  EXPECT_TRUE(log.contains(std::string(HvAlertToasts::kPostFailed) + "GDBus.Error"));
}

}  // namespace
}  // namespace hv
