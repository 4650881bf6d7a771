/*
 * Drives DBusWakeLock against fake D-Bus services and compares the calls it sends with the
 * expected ones. Each fake's handler writes its calls into a Calls record and answers Inhibit with
 * the handle that the later release has to use. The tests offer the desktop portal, then only the
 * screen saver service, then neither, which covers both the choice of service and the failure to
 * find one.
 */
#include "toolkit/platform/desktop/wake_lock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/plugins/fake_bus_service.h"

namespace tk::desktop {
namespace {

using hv::plugins::testing::FakeBusService;

constexpr const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.portal.Request"><method name="Close"/></interface>
</node>)";

constexpr const char* kSaverXml = R"(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="u" direction="out"/></method>
    <method name="UnInhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>)";

// What a fake service was asked, as "Method(arguments)".
struct Calls {
  std::mutex mu;
  std::vector<std::string> seen;
  // Printed without type annotations: the 32-bit 4242 becomes "(4242,)", with the comma that
  // GVariant text gives a one-element tuple, and a call without arguments becomes "()". The
  // expected strings in the tests rely on this form.
  void add(const std::string& method, GVariant* parameters) {
    gchar* text = g_variant_print(parameters, FALSE);
    std::lock_guard lock(mu);
    seen.push_back(method + text);
    g_free(text);
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mu);
    return seen;
  }
};

std::optional<std::string> set(WakeLock& lock, bool on) { return runUntilDone(lock.set(on)); }

TEST(WakeLock, ThePortalInhibitsIdleUntilTheRequestIsClosed) {
  Calls calls;
  FakeBusService portal("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml,
                        [&](const std::string&, const std::string& method, GVariant* p) -> GVariant* {
                          calls.add(method, p);
                          // The request handle is the path the fake itself is registered at, so
                          // the later Close() reaches this same handler.
                          if (method == "Inhibit") return g_variant_new("(o)", "/org/freedesktop/portal/desktop");
                          return nullptr;
                        });
  ASSERT_TRUE(portal.start());
  DBusWakeLock lock("keeps it on");
  EXPECT_EQ(set(lock, true), std::nullopt);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(set(lock, true), std::nullopt);  // already held: nothing sent
  EXPECT_EQ(set(lock, false), std::nullopt);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(set(lock, false), std::nullopt);
  // Four set() calls made two bus calls: asking again for the state the lock is already in sends
  // nothing.
  EXPECT_EQ(calls.get(), (std::vector<std::string>{"Inhibit('', 8, {'reason': <'keeps it on'>})", "Close()"}));

  // Released while the taking is still on its way: the release waits for it and wins.
  auto taking = lock.set(true);
  taking.start();
  auto releasing = lock.set(false);
  releasing.start();
  EXPECT_EQ(runUntilDone(std::move(taking)), std::nullopt);
  EXPECT_EQ(runUntilDone(std::move(releasing)), std::nullopt);
  EXPECT_FALSE(lock.held());
  // Two calls from the first half plus one Inhibit and one Close: the release was neither skipped
  // nor sent ahead of the taking.
  EXPECT_EQ(calls.get().size(), 4u);
  EXPECT_EQ(calls.get().back(), "Close()");
}

TEST(WakeLock, WithoutThePortalTheScreenSaverCookieIsGivenBack) {
  Calls calls;
  FakeBusService saver("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kSaverXml,
                       [&](const std::string&, const std::string& method, GVariant* p) -> GVariant* {
                         calls.add(method, p);
                         // The number is arbitrary; it only has to come back unchanged in
                         // UnInhibit.
                         if (method == "Inhibit") return g_variant_new("(u)", 4242u);
                         return nullptr;
                       });
  ASSERT_TRUE(saver.start());
  DBusWakeLock lock("keeps it on");
  EXPECT_EQ(set(lock, true), std::nullopt);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(set(lock, false), std::nullopt);
  EXPECT_FALSE(lock.held());
  const auto seen = calls.get();
  ASSERT_EQ(seen.size(), 2u);
  // Only the method and the reason at the end are compared; the first argument is left open.
  EXPECT_TRUE(seen[0].starts_with("Inhibit(")) << seen[0];
  EXPECT_TRUE(seen[0].ends_with(", 'keeps it on')")) << seen[0];
  EXPECT_EQ(seen[1], "UnInhibit(4242,)");
}

TEST(WakeLock, WithNeitherServiceTakingFailsWithAReason) {
  DBusWakeLock lock;
  const auto error = set(lock, true);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("no inhibitor"), std::string::npos) << *error;
  EXPECT_FALSE(lock.held());
  // Releasing after a failed taking succeeds, as nothing is held.
  EXPECT_EQ(set(lock, false), std::nullopt);
}

}  // namespace
}  // namespace tk::desktop
