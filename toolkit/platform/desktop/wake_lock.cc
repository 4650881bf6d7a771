/*
 * Holds off the session's idle state over D-Bus, asking the desktop portal first and the screen
 * saver service second. set() lets one switch run at a time and awaits take() or release(), which
 * both go through call(). via_ records who granted the inhibition, and with it whether
 * portalRequest_ or cookie_ is needed to undo it. The tasks that switch answer nullopt on success,
 * otherwise the error text.
 */
#include "toolkit/platform/desktop/wake_lock.h"

#include "toolkit/runtime/gio_call.h"
#include "toolkit/runtime/handles.h"

namespace tk::desktop {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";
constexpr guint32 kInhibitIdle = 8;
constexpr const char* kSaverName = "org.freedesktop.ScreenSaver";
constexpr const char* kSaverPath = "/org/freedesktop/ScreenSaver";
// Applies per call: a take() that times out at the portal and then at the screen saver waits 10
// seconds.
constexpr int kCallTimeoutMs = 5000;

}  // namespace

DBusWakeLock::DBusWakeLock(std::string reason) : reason_(std::move(reason)) {}

DBusWakeLock::~DBusWakeLock() {
  if (!bus_ || via_ == Via::none) return;
  // Sent without waiting: the bus drops the inhibition with our connection in any case, this
  // only ends it sooner while the process lives on.
  if (via_ == Via::portal) {
    g_dbus_connection_call(bus_.get(), kPortalName, portalRequest_.c_str(), kPortalRequest, "Close", nullptr, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  } else {
    g_dbus_connection_call(bus_.get(), kSaverName, kSaverPath, kSaverName, "UnInhibit", g_variant_new("(u)", cookie_),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
  }
}

Task<std::optional<std::string>> DBusWakeLock::set(bool on) {
  // A loop, because another waiter may resume first and begin its own switch.
  while (switching_) {
    auto w = switched_.wait();
    co_await w;
  }
  // Tested after the wait, so it sees the outcome of the previous switch.
  if (on == held()) co_return std::nullopt;
  switching_ = true;
  Completion done;
  switched_ = done;
  std::optional<std::string> error;
  if (on) {
    auto t = take();
    error = co_await t;
  } else {
    auto r = release();
    error = co_await r;
  }
  // Cleared before finish(), so that a woken waiter does not find the switch still in progress.
  switching_ = false;
  done.finish();
  co_return error;
}

// Answers the reply (owned by the caller) or null with error set.
Task<GVariant*> DBusWakeLock::call(const char* name, const char* path, const char* interface, const char* method,
                                   GVariant* parameters, const GVariantType* replyType, std::string& error) {
  // The connection is made on first use and kept; a failed attempt leaves bus_ null, so the next
  // call tries again.
  if (!bus_) {
    GioCall got([](GAsyncReadyCallback cb, gpointer data) { g_bus_get(G_BUS_TYPE_SESSION, nullptr, cb, data); });
    auto res = co_await got;
    GError* e = nullptr;
    GDBusConnection* bus = g_bus_get_finish(res.get(), &e);
    if (bus == nullptr) {
      ErrorPtr owned(e);
      // The parameters arrive floating and the D-Bus call would have consumed them; with no call
      // made, they are sunk and released here.
      if (parameters) g_variant_unref(g_variant_ref_sink(parameters));
      error = e->message;
      co_return nullptr;
    }
    bus_ = GObjectPtr<GDBusConnection>::adopt(bus);
  }
  GioCall sent([&](GAsyncReadyCallback cb, gpointer data) {
    g_dbus_connection_call(bus_.get(), name, path, interface, method, parameters, replyType, G_DBUS_CALL_FLAGS_NONE,
                           kCallTimeoutMs, nullptr, cb, data);
  });
  auto res = co_await sent;
  GError* e = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(bus_.get(), res.get(), &e);
  if (reply == nullptr) {
    ErrorPtr owned(e);
    error = e->message;
  }
  co_return reply;
}

Task<std::optional<std::string>> DBusWakeLock::take() {
  std::string portalError;
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "reason", g_variant_new_string(reason_.c_str()));
  // g_variant_new consumes the options builder, so it needs no clearing afterwards.
  auto viaPortal = call(kPortalName, kPortalPath, kPortalInhibit, "Inhibit",
                        g_variant_new("(sua{sv})", "", kInhibitIdle, &options), G_VARIANT_TYPE("(o)"), portalError);
  if (GVariant* reply = co_await viaPortal) {
    VariantPtr owned(reply);
    const gchar* handle = nullptr;
    // "&o" borrows the string from the reply, so it is copied into portalRequest_ before owned
    // releases it.
    g_variant_get(reply, "(&o)", &handle);
    portalRequest_ = handle;
    via_ = Via::portal;
    co_return std::nullopt;
  }
  // Without a connection the screen saver cannot be reached either; only a failure of the portal
  // call itself goes on to the fallback.
  if (!bus_) co_return portalError;
  std::string saverError;
  auto viaSaver = call(kSaverName, kSaverPath, kSaverName, "Inhibit",
                       g_variant_new("(ss)", g_get_prgname() ? g_get_prgname() : "halvane", reason_.c_str()),
                       G_VARIANT_TYPE("(u)"), saverError);
  if (GVariant* reply = co_await viaSaver) {
    VariantPtr owned(reply);
    // UnInhibit must be given this same cookie to end the inhibition.
    g_variant_get(reply, "(u)", &cookie_);
    via_ = Via::screenSaver;
    co_return std::nullopt;
  }
  co_return "no inhibitor: " + portalError + "; " + saverError;
}

Task<std::optional<std::string>> DBusWakeLock::release() {
  std::string error;
  GVariant* reply = nullptr;
  if (via_ == Via::portal) {
    auto closed = call(kPortalName, portalRequest_.c_str(), kPortalRequest, "Close", nullptr, nullptr, error);
    reply = co_await closed;
  } else {
    auto closed = call(kSaverName, kSaverPath, kSaverName, "UnInhibit", g_variant_new("(u)", cookie_), nullptr, error);
    reply = co_await closed;
  }
  // On failure via_ and its handle stay as they were, so the release can be attempted again.
  if (reply == nullptr) co_return error;
  g_variant_unref(reply);
  via_ = Via::none;
  portalRequest_.clear();
  cookie_ = 0;
  co_return std::nullopt;
}

}  // namespace tk::desktop
