/*
 * Exercises the secure store against the session's own keyring and against private buses where the
 * secret service is absent or silent. The private-bus tests run the lookup in the helper process,
 * because the bus address is passed through the environment and GLib keeps one shared session
 * connection per process. The helper prints an outcome and a duration, which the tests parse to
 * tell a quick refusal from a wait up to the limit. Tests on the real keyring use keys with the
 * process id in them and clear them at the end.
 */
#include "toolkit/platform/secure_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "plugins/secure_storage_plugin.h"
#include "tests/toolkit/platform/test_support.h"
#include "toolkit/engine/plugin_registry.h"
#include "toolkit/runtime/log.h"

namespace {

using namespace std::chrono_literals;

// A D-Bus session bus of our own that offers no services at all (nothing can be activated).
class EmptyBus {
 public:
  // Writes the config, starts the daemon and blocks until it has printed its address, so a client
  // can connect once the constructor returns. If the daemon cannot be started, the address stays
  // empty and the failure is recorded; tests check the address or the connection before going on.
  EmptyBus() {
    const auto config = dir_.path() / "bus.conf";
    // The config names no service folder, which is what leaves the daemon nothing to activate. Its
    // socket is created inside the scratch folder.
    tk::test::writeText(config, fmt::format(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)",
                                                       dir_.path().string()));
    GError* error = nullptr;
    // --nofork keeps the daemon our direct child, so the destructor can kill and reap it.
    // --print-address=1 sends the address to descriptor 1, the stdout pipe read below.
    daemon_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon", "--nofork", "--print-address=1",
                               (std::string("--config-file=") + config.string()).c_str(), nullptr);
    if (error) {
      ADD_FAILURE() << "dbus-daemon: " << error->message;
      g_error_free(error);
      return;
    }
    GDataInputStream* in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    gchar* line = g_data_input_stream_read_line(in, nullptr, nullptr, nullptr);
    // The line is null if the daemon exits without printing anything.
    address_ = line ? line : "";
    g_free(line);
    g_object_unref(in);
  }
  ~EmptyBus() {
    // daemon_ is null when the start failed. The wait comes before the members are destroyed, so
    // the scratch folder with the socket goes only after the daemon has ended.
    if (daemon_) {
      g_subprocess_force_exit(daemon_);
      g_subprocess_wait(daemon_, nullptr, nullptr);
      g_object_unref(daemon_);
    }
  }
  const std::string& address() const { return address_; }

 private:
  tk::test::ScratchDir dir_;
  GSubprocess* daemon_ = nullptr;
  std::string address_;
};

// The secure store's round trip runs against the session's real gnome-keyring.
TEST(LibsecretStore, RoundTripAgainstTheSessionKeyring) {
  tk::LibsecretStore store("net.halvane.test.SecureStore");
  // The process id keeps test runs that share one keyring from meeting each other's entry.
  const std::string key = "test.token." + std::to_string(getpid());

  // A missing key is a successful lookup with an empty optional; an error is kept for a store that
  // could not answer.
  auto none = tk::runUntilDone(store.lookup(key));
  ASSERT_TRUE(none.ok()) << none.error().describe();
  EXPECT_FALSE(none->has_value());

  // Starts before the first write, so the final check covers what is logged by the store, replace,
  // lookup and clear calls.
  tk::log::Capture capture;
  auto stored = tk::runUntilDone(store.store(key, tk::Secret("s3cr3t-välue")));
  ASSERT_TRUE(stored.ok()) << stored.error().describe();
  auto replaced = tk::runUntilDone(store.store(key, tk::Secret("second")));
  ASSERT_TRUE(replaced.ok());

  auto got = tk::runUntilDone(store.lookup(key));
  ASSERT_TRUE(got.ok()) << got.error().describe();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->reveal(), "second");

  // Another application id does not see it.
  tk::LibsecretStore other("net.halvane.test.Other");
  auto foreign = tk::runUntilDone(other.lookup(key));
  ASSERT_TRUE(foreign.ok());
  EXPECT_FALSE(foreign->has_value());

  ASSERT_TRUE(tk::runUntilDone(store.clear(key)).ok());
  auto cleared = tk::runUntilDone(store.lookup(key));
  ASSERT_TRUE(cleared.ok());
  EXPECT_FALSE(cleared->has_value());
  ASSERT_TRUE(tk::runUntilDone(store.clear(key)).ok()) << "clearing nothing is not a failure";
  EXPECT_FALSE(capture.contains("second"));
}

TEST(LibsecretStore, CancelledCallAnswersCancelled) {
  tk::LibsecretStore store("net.halvane.test.SecureStore");
  tk::CancelToken token;
  // The token is cancelled before the lookup begins, so the answer does not depend on how fast a
  // keyring replies.
  token.cancel();
  auto r = tk::runUntilDone(store.lookup("anything", token));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, tk::ErrorKind::Cancelled);
}

TEST(LibsecretStore, NoSecretServiceAnswersUnavailableQuickly) {
  EmptyBus bus;
  ASSERT_FALSE(bus.address().empty());
  // The limit of 5000 ms is also the bound checked below: an answer under it came from the missing
  // service and not from the timer.
  auto r = tk::test::runHelper({"secret-read", "net.halvane.test.SecureStore", "5000"},
                               {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_EQ(r.status, 0);
  int ms = -1;
  char kind[64] = {};
  // The set %63[^0-9] takes everything up to the first digit, including the space, so "unavailable
  // 12" gives kind "unavailable " and ms 12. Its width leaves one byte of the 64 for the
  // terminator.
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%63[^0-9]%d", kind, &ms), 2) << r.out;
  EXPECT_EQ(std::string(kind), "unavailable ");
  EXPECT_LT(ms, 5000);
}

// A secret service that takes every call and never answers, as a keyring stuck on an unlock
// prompt would: the store gives up at its time limit.
TEST(LibsecretStore, HangingSecretServiceAnswersTimedOutAtTheLimit) {
  EmptyBus bus;
  GError* error = nullptr;
  GDBusConnection* service = g_dbus_connection_new_for_address_sync(
      bus.address().c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  ASSERT_TRUE(service) << error->message;
  // The filter runs on GDBus's own worker thread, so calls are swallowed even while this thread
  // blocks in runHelper. It owns the message and must either return it or unref it and return
  // null. Replies are not method calls and pass through, which lets the RequestName call below get
  // its answer. Installing it before the name is requested leaves no moment when a caller could be
  // answered.
  g_dbus_connection_add_filter(
      service,
      [](GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) -> GDBusMessage* {
        if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
          g_object_unref(message);  // swallowed: no reply, ever
          return nullptr;
        }
        return message;
      },
      nullptr, nullptr);
  GVariant* owned = g_dbus_connection_call_sync(service, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", "org.freedesktop.secrets", 4u), nullptr,
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_TRUE(owned) << error->message;
  g_variant_unref(owned);

  auto r = tk::test::runHelper({"secret-read", "net.halvane.test.SecureStore", "1500"},
                               {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
  ASSERT_EQ(r.status, 0);
  int ms = -1;
  char kind[64] = {};
  ASSERT_EQ(std::sscanf(r.out.c_str(), "%63[^0-9]%d", kind, &ms), 2) << r.out;
  EXPECT_EQ(std::string(kind), "timed out ");
  // The lower bound, 100 ms under the limit passed in, shows that the store really waited; the
  // upper one leaves room for a slow machine.
  EXPECT_GE(ms, 1400);
  EXPECT_LT(ms, 5000);
  g_dbus_connection_close_sync(service, nullptr, nullptr);
  g_object_unref(service);
}

TEST(SecureStoragePlugin, RegistersTheStoreWithTheRegistry) {
  tk::engine::PluginRegistry registry;
  TkPluginRegistrar registrar{registry.registrarFor("secure_storage")};
  secure_storage_plugin_register_with_registrar(&registrar);
  // The lookup must use the same name that registrarFor was given, since that is how the registry
  // finds the plugin.
  auto plugin = registry.get<tk::SecureStoragePlugin>("secure_storage");
  ASSERT_TRUE(plugin);
  ASSERT_TRUE(plugin->store());
  const std::string key = "plugin.probe." + std::to_string(getpid());
  ASSERT_TRUE(tk::runUntilDone(plugin->store()->store(key, tk::Secret("v"))).ok());
  auto got = tk::runUntilDone(plugin->store()->lookup(key));
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ((*got)->reveal(), "v");
  EXPECT_TRUE(tk::runUntilDone(plugin->store()->clear(key)).ok());
}

}  // namespace
