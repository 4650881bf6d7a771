/*
 * Runs one GeoClue conversation over the system bus as a single coroutine and boils it down to a
 * PositionFix. currentPosition() puts a time limit around take(), which goes step by step: manager
 * proxy, client path, accuracy check, client proxy, client settings, start, first location signal,
 * location proxy. Each step needs the result of the one before, and the first that fails ends the
 * run with a fix kind chosen by fromError(). One cancel token runs through the whole sequence,
 * both into the GIO calls and into the wait for the signal.
 */
#include "app/data/geoclue/geoclue_position.h"

#include <geoclue.h>

#include "toolkit/runtime/completion.h"
#include "toolkit/runtime/gio_call.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/time_limit.h"

namespace hv {
namespace {

constexpr const char* kService = "org.freedesktop.GeoClue2";
constexpr const char* kManagerPath = "/org/freedesktop/GeoClue2/Manager";
constexpr const char* kClientInterface = "org.freedesktop.GeoClue2.Client";
// Milliseconds for each D-Bus call sent through call(); the limit given to currentPosition() still
// covers the whole sequence, so a shorter limit wins.
constexpr int kCallMs = 10000;

// The point stays empty for every kind built here; only the last line of take() fills it.
PositionFix failure(PositionFix::Kind kind, std::string error = {}) { return {kind, std::nullopt, std::move(error)}; }

// No service on the bus, or no bus at all: nothing on this machine gives positions.
bool serviceMissing(const GError* e) {
  return g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SPAWN_SERVICE_INVALID) ||
         g_error_matches(e, G_IO_ERROR, G_IO_ERROR_NOT_FOUND) ||
         g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_FILE_NOT_FOUND) ||
         g_error_matches(e, G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED);
}

// GeoClue refuses a client with AccessDenied either way; its own configuration says so in the
// message ("disallowed by configuration"), and an application nobody can be asked about ("no
// agent") is as refused as one the configuration names.
PositionFix refusal(const GError* e) {
  // GLib allows a GError without a message, and building a std::string from null is undefined, so
  // null becomes empty text and ends up as declined.
  const std::string m = e->message ? e->message : "";
  if (m.find("configuration") != std::string::npos || m.find("no agent") != std::string::npos) {
    return failure(PositionFix::Kind::blocked, m);
  }
  return failure(PositionFix::Kind::declined, m);
}

// Takes ownership of the error, so callers must not free or reuse it; the message is copied into
// the result before the owner goes. Pass `starting` only for the error of the Start call: an
// AccessDenied there is sorted into blocked or declined, while the same error from an earlier step
// stays a plain failure.
PositionFix fromError(GError* e, bool starting = false) {
  tk::ErrorPtr owned(e);
  if (serviceMissing(e)) return failure(PositionFix::Kind::switchedOff, e->message);
  if (starting && g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED)) return refusal(e);
  return failure(PositionFix::Kind::failed, e->message);
}

// A method of a proxy by its full name ("org.freedesktop.DBus.Properties.Get"); the reply or an
// error.
tk::Task<std::pair<tk::VariantPtr, GError*>> call(GDBusProxy* proxy, const char* method, GVariant* args,
                                                  tk::CancelToken token) {
  // GDBus splits a dotted method name at its last dot into interface and method, which is how a
  // proxy made for one interface can reach the standard Properties interface.
  tk::GioCall sent([&](GAsyncReadyCallback cb, gpointer data) {
    g_dbus_proxy_call(proxy, method, args, G_DBUS_CALL_FLAGS_NONE, kCallMs, token.gcancellable(), cb, data);
  });
  auto res = co_await sent;
  GError* e = nullptr;
  GVariant* reply = g_dbus_proxy_call_finish(proxy, res.get(), &e);
  // Exactly one of the pair is set. The error is a raw pointer that the caller has to hand on,
  // here always to fromError(), which frees it.
  co_return std::pair(tk::VariantPtr(reply), e);
}

}  // namespace

GeoCluePositionSource::GeoCluePositionSource(tk::Clock& clock, std::string desktopId)
    : clock_(clock), desktopId_(std::move(desktopId)) {}

tk::Task<PositionFix> GeoCluePositionSource::currentPosition(std::chrono::milliseconds limit, tk::CancelToken token) {
  // The sequence runs on the token that withTimeout passes in, not on the caller's own, so the
  // limit can act on whichever step is pending.
  auto limited = tk::withTimeout(clock_, limit, token, [this](tk::CancelToken t) { return take(t); });
  auto got = co_await limited;
  if (got) co_return std::move(*got);
  co_return failure(PositionFix::Kind::failed, got.error().describe());
}

tk::Task<PositionFix> GeoCluePositionSource::take(tk::CancelToken token) {
  GError* e = nullptr;
  tk::GioCall managerMade([&](GAsyncReadyCallback cb, gpointer data) {
    gclue_manager_proxy_new_for_bus(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE, kService, kManagerPath,
                                    token.gcancellable(), cb, data);
  });
  auto res = co_await managerMade;
  auto manager = tk::GObjectPtr<GClueManager>::adopt(gclue_manager_proxy_new_for_bus_finish(res.get(), &e));
  // Each finish function returns null or false exactly when it has set `e`, so fromError() never
  // receives a null error, and `e` is still null when the next step uses it.
  if (!manager) co_return fromError(e);

  // Asking for a client starts the service where the bus can; one that is not there is off.
  tk::GioCall clientAsked([&](GAsyncReadyCallback cb, gpointer data) {
    gclue_manager_call_get_client(manager.get(), token.gcancellable(), cb, data);
  });
  res = co_await clientAsked;
  gchar* path = nullptr;
  if (!gclue_manager_call_get_client_finish(manager.get(), &path, res.get(), &e)) co_return fromError(e);
  tk::GCharPtr clientPath(path);

  // Location switched off on the device leaves no accuracy to give. Read now, not from the
  // proxy's cache, which is empty when the call above started the service.
  auto levelRead = call(G_DBUS_PROXY(manager.get()), "org.freedesktop.DBus.Properties.Get",
                        g_variant_new("(ss)", "org.freedesktop.GeoClue2.Manager", "AvailableAccuracyLevel"), token);
  auto [level, levelError] = co_await levelRead;
  if (!level) co_return fromError(levelError);
  // Properties.Get replies with a tuple around a variant, "(v)". Unpacking it hands out a new
  // reference, which `inner` owns from here on.
  tk::VariantPtr inner(nullptr);
  {
    GVariant* v = nullptr;
    g_variant_get(level.get(), "(v)", &v);
    inner = tk::VariantPtr(v);
  }
  // The type is tested first because g_variant_get_uint32 may only be called on a uint32. A value
  // of 0, or one of another type, ends the search before a client is set up.
  if (!g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_UINT32) || g_variant_get_uint32(inner.get()) == 0) {
    co_return failure(PositionFix::Kind::switchedOff, "no accuracy available");
  }

  tk::GioCall clientMade([&](GAsyncReadyCallback cb, gpointer data) {
    gclue_client_proxy_new_for_bus(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE, kService, clientPath.get(),
                                   token.gcancellable(), cb, data);
  });
  res = co_await clientMade;
  auto client = tk::GObjectPtr<GClueClient>::adopt(gclue_client_proxy_new_for_bus_finish(res.get(), &e));
  if (!client) co_return fromError(e);
  auto* proxy = G_DBUS_PROXY(client.get());
  // The values start as floating references; packing each into the "(ssv)" tuple below takes it
  // over, so nothing here is unreferenced by hand.
  const std::pair<const char*, GVariant*> settings[] = {
      {"DesktopId", g_variant_new_string(desktopId_.c_str())},
      {"RequestedAccuracyLevel", g_variant_new_uint32(GCLUE_ACCURACY_LEVEL_NEIGHBORHOOD)},
      {"DistanceThreshold", g_variant_new_uint32(0)},
  };
  // Each Set is awaited, and its error returned, before the next one is sent. All three have
  // therefore been answered by the time Start goes out.
  for (const auto& [name, value] : settings) {
    auto set = call(proxy, "org.freedesktop.DBus.Properties.Set", g_variant_new("(ssv)", kClientInterface, name, value),
                    token);
    auto [ok, setError] = co_await set;
    if (!ok) co_return fromError(setError);
  }

  // The first location the client reports after it starts.
  struct Wait {
    // Finished by whichever comes first, the signal or a cancellation. The path tells them apart:
    // it stays empty when no location arrived.
    tk::Completion done;
    std::string path;
  } wait;
  // Connected before Start is sent, so a location reported ahead of the reply to Start is not
  // missed. The handler writes into `wait` through a raw pointer, so it must be disconnected
  // before `wait` goes.
  const gulong handler = g_signal_connect(
      client.get(), "location-updated",
      G_CALLBACK(+[](GClueClient*, const char*, const char* now, gpointer data) {
        auto* w = static_cast<Wait*>(data);
        // Later signals, or one that follows a cancellation, must neither replace the path nor
        // finish the completion a second time.
        if (w->done.done()) return;
        w->path = now ? now : "";
        w->done.finish();
      }),
      &wait);
  // Declared after `wait` and `client`, so it is destroyed before them: on every return below, the
  // handler is gone while both still exist.
  struct Disconnect {
    gpointer instance;
    gulong id;
    ~Disconnect() { g_signal_handler_disconnect(instance, id); }
  } disconnect{client.get(), handler};
  // The wait for the signal is not a GIO call, so the token's gcancellable cannot end it. Without
  // this hook a time-out would leave the coroutine suspended when no location ever comes.
  auto cancelled = token.onCancel([&wait] {
    if (!wait.done.done()) wait.done.finish();
  });

  tk::GioCall started([&](GAsyncReadyCallback cb, gpointer data) {
    gclue_client_call_start(client.get(), token.gcancellable(), cb, data);
  });
  res = co_await started;
  // The one step whose AccessDenied is read as a refusal, hence `true`.
  if (!gclue_client_call_start_finish(client.get(), res.get(), &e)) co_return fromError(e, true);

  // Returns at once if the signal already came while Start was pending.
  auto located = wait.done.wait();
  co_await located;
  // One fix is all the search wants: the client stops whatever came of the wait.
  gclue_client_call_stop(client.get(), nullptr, nullptr, nullptr);
  // The stop request above carries no cancellable, so it is sent even when the token is already
  // cancelled. A cancellation counts here even if a path did arrive.
  if (token.cancelled() || wait.path.empty()) co_return failure(PositionFix::Kind::failed, "cancelled");

  tk::GioCall locationMade([&](GAsyncReadyCallback cb, gpointer data) {
    gclue_location_proxy_new_for_bus(G_BUS_TYPE_SYSTEM, G_DBUS_PROXY_FLAGS_NONE, kService, wait.path.c_str(),
                                     token.gcancellable(), cb, data);
  });
  res = co_await locationMade;
  auto location = tk::GObjectPtr<GClueLocation>::adopt(gclue_location_proxy_new_for_bus_finish(res.get(), &e));
  if (!location) co_return fromError(e);
  const double lat = gclue_location_get_latitude(location.get()), lon = gclue_location_get_longitude(location.get());
  // Written as negated comparisons so that NaN is refused too: every comparison with NaN is false.
  // A latitude of 90 passes, 90.5 does not.
  if (!(std::abs(lat) <= 90) || !(std::abs(lon) <= 180)) {
    co_return failure(PositionFix::Kind::failed, "position out of range");
  }
  co_return PositionFix{PositionFix::Kind::fix, HvLatLng{lat, lon}, {}};
}

}  // namespace hv
