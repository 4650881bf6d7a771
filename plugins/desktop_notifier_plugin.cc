#include "plugins/desktop_notifier_plugin.h"

#include <gio/gio.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/platform/desktop/desktop_notifier.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"

namespace hv::plugins {

std::string notificationBodyText(const std::string& plain, bool serverReadsMarkup) {
  if (!serverReadsMarkup) return plain;
  return tk::adoptString(g_markup_escape_text(plain.c_str(), static_cast<gssize>(plain.size())));
}

}  // namespace hv::plugins

namespace {

using tk::desktop::Notification;
using tk::desktop::NotificationCallbacks;

constexpr const char* kBusName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kIface = "org.freedesktop.Notifications";
// A server that takes longer than this is treated as gone; the UI never waits for it either way.
constexpr int kCallTimeoutMs = 10000;

// Speaks org.freedesktop.Notifications over GDBus with asynchronous calls only: posting a toast
// never waits for the bus or the server, so a server that hangs cannot stall the UI thread.
// Every reply and signal arrives on the main loop.
class DesktopNotifierPlugin final : public tk::desktop::DesktopNotifier {
 public:
  DesktopNotifierPlugin() : state_(std::make_shared<State>()) {}

  ~DesktopNotifierPlugin() override {
    g_cancellable_cancel(state_->cancel.get());
    if (state_->bus && state_->signals != 0) g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->signals);
    state_->signals = 0;
    state_->shown.clear();
  }

  bool setUp(const std::string& appName) override {
    state_->appName = appName;
    connect(state_);
    return true;
  }

  void show(const Notification& n, NotificationCallbacks callbacks) override {
    auto& s = *state_;
    if (s.appName.empty()) s.appName = g_get_application_name() != nullptr ? g_get_application_name() : "Halvane";
    auto& entry = s.shown[n.id];
    if (!entry) entry = std::make_shared<Entry>();
    entry->id = n.id;
    entry->notification = n;
    entry->callbacks = std::move(callbacks);
    entry->token.clear();
    entry->closeAsked = false;
    // One call per notification at a time: a replacement waits for the server id it replaces.
    if (entry->inFlight) {
      entry->resend = true;
      return;
    }
    if (std::find(s.waiting.begin(), s.waiting.end(), entry) == s.waiting.end()) s.waiting.push_back(entry);
    // The server may have changed since it last said whether it reads markup: asked again, as
    // part of this post's way out.
    if (!s.asking) s.markup.reset();
    connect(state_);
    flush(state_);
  }

  void close(const std::string& id) override {
    auto it = state_->shown.find(id);
    if (it == state_->shown.end()) return;
    auto entry = it->second;
    entry->closeAsked = true;
    if (entry->serverId != 0) closeOnServer(state_, entry->serverId);
    // Not yet answered: the close follows the server's answer.
  }

 private:
  struct Entry {
    std::string id;
    Notification notification;
    NotificationCallbacks callbacks;
    std::uint32_t serverId = 0;
    std::string token;
    bool closeAsked = false;
    bool inFlight = false, resend = false;
  };

  struct State {
    State() : cancel(tk::GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {}
    std::string appName;
    tk::GObjectPtr<GCancellable> cancel;
    tk::GObjectPtr<GDBusConnection> bus;
    std::string busError;
    bool connecting = false, asking = false;
    std::optional<bool> markup;  // whether the server reads markup in bodies, once it has said
    guint signals = 0;
    std::map<std::string, std::shared_ptr<Entry>> shown;
    std::vector<std::shared_ptr<Entry>> waiting;  // to send once the bus and the server's capabilities are known
  };
  using Weak = std::weak_ptr<State>;

  // Heap-held user data of one asynchronous call: the plugin may be gone when the reply comes.
  struct Call {
    Weak state;
    std::shared_ptr<Entry> entry;
  };

  // A method call's answer: its value or its error, and the plugin's state while it lives.
  struct Reply {
    std::unique_ptr<Call> call;
    std::shared_ptr<State> state;
    std::unique_ptr<GVariant, void (*)(GVariant*)> value{nullptr, g_variant_unref};
    std::string error;
  };
  static Reply finish(GObject* source, GAsyncResult* result, gpointer data) {
    Reply r;
    r.call.reset(static_cast<Call*>(data));
    GError* error = nullptr;
    r.value.reset(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
    if (!r.value) r.error = error ? error->message : "no answer";
    g_clear_error(&error);
    r.state = r.call->state.lock();
    return r;
  }

  static void connect(const std::shared_ptr<State>& s) {
    if (s->bus || s->connecting) return;
    s->connecting = true;
    g_bus_get(G_BUS_TYPE_SESSION, s->cancel.get(), onBus, new Call{s, nullptr});
  }

  static void onBus(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    auto s = call->state.lock();
    if (!s) {
      if (bus) g_object_unref(bus);
      g_clear_error(&error);
      return;
    }
    s->connecting = false;
    if (!bus) {
      s->busError = error ? error->message : "no session bus";
      g_clear_error(&error);
      failWaiting(s, s->busError);
      return;
    }
    s->bus = tk::GObjectPtr<GDBusConnection>::adopt(bus);
    s->signals = g_dbus_connection_signal_subscribe(bus, kBusName, kIface, nullptr, kPath, nullptr,
                                                    G_DBUS_SIGNAL_FLAGS_NONE, onSignal, new Weak(s),
                                                    [](gpointer d) { delete static_cast<Weak*>(d); });
    flush(s);
  }

  static void failWaiting(const std::shared_ptr<State>& s, const std::string& why) {
    auto waiting = std::exchange(s->waiting, {});
    for (auto& e : waiting) fail(s, e, why);
  }

  // Drops the entry (when it is still this showing of its id) and tells the caller why.
  static void fail(const std::shared_ptr<State>& s, const std::shared_ptr<Entry>& e, const std::string& why) {
    auto it = s->shown.find(e->id);
    if (it == s->shown.end() || it->second != e) return;
    auto onFailed = e->callbacks.onFailed;
    s->shown.erase(it);
    if (onFailed) onFailed(e->id, why);
  }

  static void flush(const std::shared_ptr<State>& s) {
    if (s->waiting.empty()) return;
    if (!s->bus) {
      if (!s->connecting) connect(s);
      return;
    }
    if (!s->markup) {
      askCapabilities(s);
      return;
    }
    auto waiting = std::exchange(s->waiting, {});
    for (auto& e : waiting) send(s, e);
  }

  // One method call on the server, answered on the main loop through `done` (see finish).
  static void callServer(const std::shared_ptr<State>& s, const char* method, GVariant* params,
                         const GVariantType* reply, GAsyncReadyCallback done, std::shared_ptr<Entry> e = nullptr) {
    g_dbus_connection_call(s->bus.get(), kBusName, kPath, kIface, method, params, reply, G_DBUS_CALL_FLAGS_NONE,
                           kCallTimeoutMs, s->cancel.get(), done, new Call{s, std::move(e)});
  }

  static void askCapabilities(const std::shared_ptr<State>& s) {
    if (s->asking) return;
    s->asking = true;
    callServer(s, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"), onCapabilities);
  }

  static void onCapabilities(GObject* source, GAsyncResult* result, gpointer data) {
    const Reply r = finish(source, result, data);
    const auto& s = r.state;
    if (!s) return;
    s->asking = false;
    if (!r.value) {
      // Without an answer nothing is known about markup; the notifications themselves say
      // whether a server is there.
      tk::log::debug("Notification server capabilities unknown: {}", r.error);
      s->markup = false;
    } else {
      bool markup = false;
      GVariantIter* caps = nullptr;
      g_variant_get(r.value.get(), "(as)", &caps);
      const char* cap = nullptr;
      while (g_variant_iter_next(caps, "&s", &cap)) markup = markup || g_strcmp0(cap, "body-markup") == 0;
      g_variant_iter_free(caps);
      s->markup = markup;
    }
    flush(s);
  }

  static void send(const std::shared_ptr<State>& s, const std::shared_ptr<Entry>& e) {
    const Notification& n = e->notification;
    const std::string body = hv::plugins::notificationBodyText(n.body, s->markup.value_or(false));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(n.urgent ? 2 : 1));
    if (const char* app = g_get_prgname()) g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(app));
    e->inFlight = true;
    GVariant* params = g_variant_new("(susssasa{sv}i)", s->appName.c_str(), e->serverId, n.iconPath.c_str(),
                                     n.title.c_str(), body.c_str(), &actions, &hints, -1);
    callServer(s, "Notify", params, G_VARIANT_TYPE("(u)"), onNotified, e);
  }

  static void onNotified(GObject* source, GAsyncResult* result, gpointer data) {
    const Reply r = finish(source, result, data);
    const auto& s = r.state;
    if (!s) return;
    auto& e = r.call->entry;
    e->inFlight = false;
    if (!r.value) {
      if (std::exchange(e->resend, false)) return send(s, e);
      fail(s, e, r.error);
      return;
    }
    std::uint32_t serverId = 0;
    g_variant_get(r.value.get(), "(u)", &serverId);
    e->serverId = serverId;
    auto it = s->shown.find(e->id);
    if (it == s->shown.end() || it->second != e) {
      closeOnServer(s, serverId);
      return;
    }
    if (std::exchange(e->resend, false)) return send(s, e);  // replaces it, by its server id
    if (e->closeAsked) closeOnServer(s, serverId);
  }

  static void closeOnServer(const std::shared_ptr<State>& s, std::uint32_t serverId) {
    if (!s->bus) return;
    callServer(s, "CloseNotification", g_variant_new("(u)", serverId), nullptr, onClosedReply);
  }

  static void onClosedReply(GObject* source, GAsyncResult* result, gpointer data) {
    const Reply r = finish(source, result, data);
    if (r.state && !r.value) tk::log::debug("Could not close a desktop notification: {}", r.error);
  }

  static std::shared_ptr<Entry> byServerId(const State& s, std::uint32_t serverId) {
    for (const auto& [id, e] : s.shown)
      if (e->serverId == serverId) return e;
    return nullptr;
  }

  static void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* params, gpointer data) {
    auto s = static_cast<Weak*>(data)->lock();
    if (!s) return;
    if (g_strcmp0(signal, "ActivationToken") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      std::uint32_t serverId = 0;
      const char* token = nullptr;
      g_variant_get(params, "(u&s)", &serverId, &token);
      if (auto e = byServerId(*s, serverId)) e->token = token;
    } else if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      std::uint32_t serverId = 0;
      const char* action = nullptr;
      g_variant_get(params, "(u&s)", &serverId, &action);
      auto e = byServerId(*s, serverId);
      if (!e || g_strcmp0(action, "default") != 0) return;
      // Copies: the callback may replace this notification.
      if (auto onActivate = e->callbacks.onActivate) {
        onActivate(e->id, e->token);
      } else if (auto onClick = e->callbacks.onClick) {
        onClick(e->id);
      }
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
      std::uint32_t serverId = 0, reason = 0;
      g_variant_get(params, "(uu)", &serverId, &reason);
      auto e = byServerId(*s, serverId);
      if (!e) return;
      auto onClose = e->callbacks.onClose;
      s->shown.erase(e->id);
      if (onClose) onClose(e->id);
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace

void desktop_notifier_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  registrar->registrar->registerPlugin(std::make_shared<DesktopNotifierPlugin>());
}
