#include <libnotify/notify.h>

#include <mutex>
#include <vector>

#include "plugins/desktop_notifier_plugin.h"
#include "tests/plugins/fake_bus_service.h"
#include "tests/plugins/plugin_fixture.h"
#include "toolkit/platform/desktop/desktop_notifier.h"

namespace {

using hv::plugins::testing::FakeBusService;
using hv::plugins::testing::registerPlugin;
using hv::plugins::testing::runUntil;
using tk::desktop::DesktopNotifier;
using tk::desktop::Notification;

constexpr const char* kXml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/><arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

constexpr const char* kIface = "org.freedesktop.Notifications";

// A tiny notification server: keeps what arrives and closes on request, as a real one would.
class FakeNotificationServer {
 public:
  struct Received {
    uint32_t id, replaces;
    std::string app, summary, body;
    std::vector<std::string> actions;
  };

  explicit FakeNotificationServer(bool bodyMarkup)
      : markup_(bodyMarkup),
        service_(kIface, "/org/freedesktop/Notifications", kXml,
                 [this](const std::string&, const std::string& m, GVariant* p) { return handle(m, p); }) {}

  bool start() { return service_.start(); }

  std::vector<Received> received() {
    std::lock_guard lock(mu_);
    return received_;
  }

  void invokeAction(uint32_t id, const char* action) {
    service_.emitSignal(kIface, "ActionInvoked", g_variant_new("(us)", id, action));
    close(id, 2);  // a server closes a notification once the user has acted on it
  }
  void close(uint32_t id, uint32_t reason) {
    service_.emitSignal(kIface, "NotificationClosed", g_variant_new("(uu)", id, reason));
  }

 private:
  GVariant* handle(const std::string& method, GVariant* p) {
    if (method == "GetCapabilities") {
      const char* withMarkup[] = {"body", "actions", "body-markup", nullptr};
      const char* plain[] = {"body", "actions", nullptr};
      return g_variant_new("(^as)", markup_ ? withMarkup : plain);
    }
    if (method == "GetServerInformation") return g_variant_new("(ssss)", "fake", "test", "1", "1.2");
    if (method == "CloseNotification") {
      uint32_t id = 0;
      g_variant_get(p, "(u)", &id);
      close(id, 3);
      return nullptr;
    }
    // Notify
    Received r{};
    const char *app, *icon, *summary, *body;
    GVariantIter* actions;
    GVariant* hints;
    int timeout;
    g_variant_get(p, "(&su&s&s&sas@a{sv}i)", &app, &r.replaces, &icon, &summary, &body, &actions, &hints, &timeout);
    r.app = app;
    r.summary = summary;
    r.body = body;
    const char* a;
    while (g_variant_iter_next(actions, "&s", &a)) r.actions.emplace_back(a);
    g_variant_iter_free(actions);
    g_variant_unref(hints);
    std::lock_guard lock(mu_);
    r.id = r.replaces != 0 ? r.replaces : ++last_id_;
    received_.push_back(r);
    return g_variant_new("(u)", r.id);
  }

  bool markup_;
  std::mutex mu_;
  std::vector<Received> received_;
  uint32_t last_id_ = 0;
  FakeBusService service_;
};

class DesktopNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    notifier_ = registerPlugin<DesktopNotifier>(registry_, DesktopNotifier::kName,
                                                desktop_notifier_plugin_register_with_registrar);
    ASSERT_NE(notifier_, nullptr);
  }
  void TearDown() override {
    notifier_.reset();
    hv::plugins::testing::settle(std::chrono::milliseconds(20));
    if (notify_is_initted()) notify_uninit();
  }

  tk::engine::PluginRegistry registry_;
  std::shared_ptr<DesktopNotifier> notifier_;
};

TEST(NotificationBody, IsEscapedOnlyForServersThatReadMarkup) {
  const std::string text = "Tornado Warning <b>until</b> 5 PM & \"later\" 'today'";
  EXPECT_EQ(hv::plugins::notificationBodyText(text, false), text);
  EXPECT_EQ(hv::plugins::notificationBodyText(text, true),
            "Tornado Warning &lt;b&gt;until&lt;/b&gt; 5 PM &amp; &quot;later&quot; &apos;today&apos;");
}

TEST_F(DesktopNotifierTest, TheServerGetsTitleAndPlainBodyAndAClickCallsBack) {
  FakeNotificationServer server(/*bodyMarkup=*/true);
  ASSERT_TRUE(server.start());
  ASSERT_TRUE(notifier_->setUp("Halvane"));

  std::vector<std::string> clicked, closed;
  Notification n{"alert-1", "Tornado Warning", "Take cover <now> & stay low", "", true};
  ASSERT_TRUE(notifier_->show(n, {[&](const std::string& id) { clicked.push_back(id); },
                                  [&](const std::string& id) { closed.push_back(id); }}));
  auto got = server.received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].app, "Halvane");
  EXPECT_EQ(got[0].summary, "Tornado Warning");
  EXPECT_EQ(got[0].body, "Take cover &lt;now&gt; &amp; stay low");  // shows as the plain text
  ASSERT_GE(got[0].actions.size(), 2u);
  EXPECT_EQ(got[0].actions[0], "default");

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
  ASSERT_TRUE(notifier_->show({"a", "Flood Watch", "<i>first</i>", "", false}, {nullptr, [&](auto&) { ++firstClosed; }}));
  ASSERT_TRUE(notifier_->show({"a", "Flood Warning", "second & last", "", false},
                              {[&](auto&) { ++clicks; }, [&](auto&) { ++secondClosed; }}));
  auto got = server.received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].replaces, got[0].id);
  EXPECT_EQ(got[1].summary, "Flood Warning");
  EXPECT_EQ(got[0].body, "<i>first</i>");  // a server without markup shows the text as sent
  EXPECT_EQ(got[1].body, "second & last");

  notifier_->close("a");
  ASSERT_TRUE(runUntil([&] { return secondClosed == 1; }));
  EXPECT_EQ(firstClosed, 0);  // the replacement's callbacks took over
  EXPECT_EQ(clicks, 0);
  notifier_->close("a");  // already gone: nothing happens
}

TEST_F(DesktopNotifierTest, WithoutANotificationServerShowFails) {
  ASSERT_TRUE(notifier_->setUp("Halvane"));
  EXPECT_FALSE(notifier_->show({"x", "Title", "Body", "", false}, {}));
}

}  // namespace
