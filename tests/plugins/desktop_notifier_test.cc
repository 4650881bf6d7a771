/*
 * Drives the desktop notifier plugin against a notification server that the test plays on the
 * session bus from its own thread. A test starts the server, sets up the notifier with an app
 * name, shows notifications and then runs the main loop until the server's record or the callbacks
 * reach the expected state. Waiting is needed because answers, clicks and failures arrive through
 * the loop, after show has returned. Two tests cover a bus without a server and a server that
 * stays silent.
 */
#include <mutex>
#include <vector>

#include "plugins/desktop_notifier_plugin.h"
#include "tests/plugins/fake_bus_service.h"
#include "tests/plugins/fake_notification_server.h"
#include "tests/plugins/plugin_fixture.h"
#include "toolkit/platform/desktop/desktop_notifier.h"

namespace {

using hv::plugins::testing::FakeBusService;
using hv::plugins::testing::FakeNotificationServer;
using hv::plugins::testing::registerPlugin;
using hv::plugins::testing::runUntil;
using tk::desktop::DesktopNotifier;
using tk::desktop::Notification;

// Registers the plugin anew for each test. The assertion in SetUp keeps a test body from running
// with a null notifier.
class DesktopNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    notifier_ = registerPlugin<DesktopNotifier>(registry_, DesktopNotifier::kName,
                                                desktop_notifier_plugin_register_with_registrar);
    ASSERT_NE(notifier_, nullptr);
  }
  void TearDown() override {
    // The notifier goes first, then the loop runs briefly so that leftover events do not reach the
    // next test.
    notifier_.reset();
    hv::plugins::testing::settle(std::chrono::milliseconds(20));
  }
  // What the server has received once it holds n notifications.
  std::vector<FakeNotificationServer::Received> receivedWhen(FakeNotificationServer& server, std::size_t n) {
    // On a timeout this records a failure and still returns what has arrived, possibly more or
    // fewer than n. Callers therefore assert the exact size before indexing.
    EXPECT_TRUE(runUntil([&] { return server.received().size() >= n; })) << "the server got " << server.received().size();
    return server.received();
  }

  tk::engine::PluginRegistry registry_;
  std::shared_ptr<DesktopNotifier> notifier_;
};

TEST(NotificationBody, IsEscapedOnlyForServersThatReadMarkup) {
  // Holds all five characters that XML escapes: both angle brackets, the ampersand and both kinds
  // of quote.
  const std::string text = "Tornado Warning <b>until</b> 5 PM & \"later\" 'today'";
  EXPECT_EQ(hv::plugins::notificationBodyText(text, false), text);
  EXPECT_EQ(hv::plugins::notificationBodyText(text, true),
            "Tornado Warning &lt;b&gt;until&lt;/b&gt; 5 PM &amp; &quot;later&quot; &apos;today&apos;");
}

TEST_F(DesktopNotifierTest, TheServerGetsTitleAndPlainBodyAndAClickCallsBack) {
  FakeNotificationServer server(/*bodyMarkup=*/true);
  // start returns once the bus name is owned, so calls made after it find the server.
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(notifier_->setUp("Halvane"));

  std::vector<std::string> clicked, closed;
  Notification n{"alert-1", "Tornado Warning", "Take cover <now> & stay low", "", true};
  notifier_->show(n, {[&](const std::string& id) { clicked.push_back(id); },
                      [&](const std::string& id) { closed.push_back(id); }});
  auto got = receivedWhen(server, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].app, "Halvane");
  EXPECT_EQ(got[0].summary, "Tornado Warning");
  EXPECT_EQ(got[0].body, "Take cover &lt;now&gt; &amp; stay low");  // shows as the plain text
  // Actions travel as pairs of key and label, so one action is at least two strings. The key
  // "default" stands for a click on the notification itself.
  ASSERT_GE(got[0].actions.size(), 2u);
  EXPECT_EQ(got[0].actions[0], "default");

  // The server follows the action with a closed signal, so one click must run both callbacks, each
  // exactly once.
  server.invokeAction(got[0].id, "default");
  ASSERT_TRUE(runUntil([&] { return !clicked.empty() && !closed.empty(); }));
  EXPECT_EQ(clicked, std::vector<std::string>{"alert-1"});
  EXPECT_EQ(closed, std::vector<std::string>{"alert-1"});
}

TEST_F(DesktopNotifierTest, ShowingAnIdAgainReplacesItAndCloseRemovesIt) {
  FakeNotificationServer server(/*bodyMarkup=*/false);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(notifier_->setUp("Halvane"));

  int firstClosed = 0, secondClosed = 0, clicks = 0;
  // The null shows that a caller may leave out the click callback.
  notifier_->show({"a", "Flood Watch", "<i>first</i>", "", false}, {nullptr, [&](auto&) { ++firstClosed; }});
  // The server must hold the first notification before the second show, so that there is one to
  // replace.
  receivedWhen(server, 1);
  notifier_->show({"a", "Flood Warning", "second & last", "", false},
                  {[&](auto&) { ++clicks; }, [&](auto&) { ++secondClosed; }});
  auto got = receivedWhen(server, 2);
  ASSERT_EQ(got.size(), 2u);
  // The server numbers from 1 and reads 0 as "replaces nothing", so the second call must carry the
  // id handed out for the first.
  EXPECT_EQ(got[1].replaces, got[0].id);
  EXPECT_EQ(got[1].summary, "Flood Warning");
  EXPECT_EQ(got[0].body, "<i>first</i>");  // a server without markup shows the text as sent
  EXPECT_EQ(got[1].body, "second & last");

  // Takes the caller's id, not the server's number. The server answers with a closed signal, and
  // that signal is what counts secondClosed up.
  notifier_->close("a");
  ASSERT_TRUE(runUntil([&] { return secondClosed == 1; }));
  EXPECT_EQ(firstClosed, 0);  // the replacement's callbacks took over
  EXPECT_EQ(clicks, 0);
  notifier_->close("a");  // already gone: nothing happens
}

TEST_F(DesktopNotifierTest, AnActivationCarriesTheServersTokenAndUrgencyIsSent) {
  FakeNotificationServer server(/*bodyMarkup=*/false);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(notifier_->setUp("Halvane"));
  std::vector<std::string> tokens;
  tk::desktop::NotificationCallbacks callbacks;
  callbacks.onActivate = [&](const std::string& id, const std::string& token) { tokens.push_back(id + "/" + token); };
  notifier_->show({"w", "Tornado Warning", "", "", true}, callbacks);
  // Both share one set of callbacks; the id passed in tells them apart.
  notifier_->show({"a", "Tornado Watch", "", "", false}, callbacks);
  auto got = receivedWhen(server, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].urgency, 2);  // critical
  EXPECT_EQ(got[1].urgency, 1);  // normal
  // The token is sent as a signal of its own before the action. The second click comes without one
  // and must yield an empty token, not the one left from the first.
  server.invokeAction(got[0].id, "default", "token-123");
  server.invokeAction(got[1].id, "default");
  ASSERT_TRUE(runUntil([&] { return tokens.size() == 2; }));
  EXPECT_EQ(tokens, (std::vector<std::string>{"w/token-123", "a/"}));
}

TEST_F(DesktopNotifierTest, WithoutANotificationServerTheFailureArrivesLaterWithItsReason) {
  // No server is started, and setUp still succeeds: the lack of one shows up per notification.
  // This needs a session bus without a real notification server.
  ASSERT_TRUE(notifier_->setUp("Halvane"));
  std::vector<std::string> failed;
  tk::desktop::NotificationCallbacks callbacks;
  callbacks.onFailed = [&](const std::string& id, const std::string& error) { failed.push_back(id + ": " + error); };
  notifier_->show({"x", "Title", "Body", "", false}, callbacks);
  EXPECT_TRUE(failed.empty()) << "never from inside show";
  ASSERT_TRUE(runUntil([&] { return !failed.empty(); }));
  ASSERT_EQ(failed.size(), 1u);
  // rfind from position 0 is a test for the prefix, here the id the failure belongs to.
  EXPECT_EQ(failed[0].rfind("x: ", 0), 0u);
  EXPECT_NE(failed[0].find("org.freedesktop.Notifications"), std::string::npos) << failed[0];
}

TEST_F(DesktopNotifierTest, AServerThatNeverAnswersLeavesShowAndCloseReturningAtOnce) {
  FakeNotificationServer server(/*bodyMarkup=*/false);
  // The silent server owns its name but holds every call, so calls are delivered and stay open
  // instead of failing as they do without a server.
  ASSERT_TRUE(server.startSilent());
  ASSERT_TRUE(notifier_->setUp("Halvane"));
  // Each call returns without waiting for the server: the loop keeps turning meanwhile.
  int turns = 0;
  // Ticks every 5 ms on the main loop, so 20 turns take about 100 ms, far within the limit of 5
  // seconds.
  const guint ticker = g_timeout_add(5, [](gpointer d) -> gboolean { return ++*static_cast<int*>(d), G_SOURCE_CONTINUE; }, &turns);
  for (int i = 0; i < 5; ++i) notifier_->show({std::to_string(i), "Tornado Warning", "", "", true}, {});
  notifier_->close("0");
  EXPECT_TRUE(runUntil([&] { return turns >= 20; }, std::chrono::seconds(5)));
  // The ticker writes to turns through a pointer and must go before that local does. The check
  // above is an EXPECT, so a failure there still reaches this line.
  g_source_remove(ticker);
}

}  // namespace
