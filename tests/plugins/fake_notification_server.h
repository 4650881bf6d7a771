#pragma once
// A tiny notification server on the session bus for tests: keeps what arrives, answers with or
// without body markup, and closes on request as a real one would.
#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/plugins/fake_bus_service.h"

namespace hv::plugins::testing {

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
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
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
    int urgency = -1;  // the hint, when sent
  };

  explicit FakeNotificationServer(bool bodyMarkup)
      : markup_(bodyMarkup),
        service_(kIface, "/org/freedesktop/Notifications", kXml,
                 [this](const std::string&, const std::string& m, GVariant* p) { return handle(m, p); }) {}

  bool start() { return service_.start(); }
  // A server that takes every call and never answers any.
  bool startSilent() {
    service_.holdCalls([](const std::string&) { return true; });
    return service_.start();
  }
  int unansweredCalls() const { return service_.heldCalls(); }

  std::vector<Received> received() {
    std::lock_guard lock(mu_);
    return received_;
  }

  // With a token, the server first hands the activation token, as Wayland servers do.
  void invokeAction(uint32_t id, const char* action, const char* activationToken = nullptr) {
    if (activationToken != nullptr) {
      service_.emitSignal(kIface, "ActivationToken", g_variant_new("(us)", id, activationToken));
    }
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
    guchar urgency = 0;
    if (g_variant_lookup(hints, "urgency", "y", &urgency)) r.urgency = urgency;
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

}  // namespace hv::plugins::testing
