// The desktop's colour scheme reaches the theme host without the UI thread waiting on D-Bus: a
// settings portal played by the test on a private session bus answers when the test lets it.
#include <gtest/gtest.h>

#include "toolkit/runtime/glib_quark_block.h"
#include "tests/support/private_bus.h"
#include <gtkmm/label.h>
#include <gtkmm/main.h>
#include <gtkmm/settings.h>
#include <gtkmm/widget.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "app/theme/theme_host.h"
#include "tests/plugins/fake_bus_service.h"

namespace hv {
namespace {

using plugins::testing::FakeBusService;

constexpr const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="Read">
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="out" type="v"/>
    </method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
  </interface>
</node>)";

// Runs the loop until done() or a bounded while.
bool runUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(2000);
  }
  return true;
}

void runFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  runUntil([&] { return std::chrono::steady_clock::now() >= end; });
}

// A portal whose Read replies with `scheme` once the test opens the gate.
class Portal {
 public:
  explicit Portal(guint32 scheme)
      : service_("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml,
                 [this, scheme](const std::string&, const std::string&, GVariant*) -> GVariant* {
                   ++reads;
                   std::unique_lock lock(mu_);
                   cv_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
                   return g_variant_new("(v)", g_variant_new_variant(g_variant_new_uint32(scheme)));
                 }) {}
  ~Portal() { open(); }
  bool start() { return service_.start(); }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  void announce(guint32 scheme) {
    service_.emitSignal("org.freedesktop.portal.Settings", "SettingChanged",
                        g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme", g_variant_new_uint32(scheme)));
  }
  std::atomic<int> reads = 0;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  FakeBusService service_;
};

class DesktopBrightness : public ::testing::Test {
 protected:
  // A private session bus, so the portal played here reaches no other test program.
  static void SetUpTestSuite() {
    bus_ = testing::startPrivateBus();
    Gtk::Main::init_gtkmm_internals();
    gtk_init(nullptr, nullptr);
    // GTK's own answer, whatever the machine's theme: light.
    auto settings = Gtk::Settings::get_default();
    settings->property_gtk_application_prefer_dark_theme() = false;
    settings->property_gtk_theme_name() = "Adwaita";
  }
  static void TearDownTestSuite() { testing::stopPrivateBus(bus_); }
  static inline GTestDBus* bus_ = nullptr;
};

TEST_F(DesktopBrightness, TheHostIsBuiltAtOnceAndFollowsThePortalWhenItAnswers) {
  Portal portal(1);  // prefers dark
  ASSERT_TRUE(portal.start());
  HvThemeHost host({HvThemeChoice::system}, [](tk::Rebuild&, const HvPalette&) {
    return Gtk::make_managed<Gtk::Label>("x");
  });
  EXPECT_EQ(host.platformBrightness(), HvBrightness::light);  // GTK's answer, while the portal holds its reply
  ASSERT_TRUE(runUntil([&] { return portal.reads > 0; }));
  runFor(std::chrono::milliseconds(100));  // the loop turns freely meanwhile
  EXPECT_EQ(host.platformBrightness(), HvBrightness::light);

  portal.open();
  ASSERT_TRUE(runUntil([&] { return host.platformBrightness() == HvBrightness::dark; }));
  EXPECT_EQ(HvColors::current, &HvPalette::dark());

  portal.announce(2);  // prefers light
  ASSERT_TRUE(runUntil([&] { return host.platformBrightness() == HvBrightness::light; }));
  EXPECT_EQ(HvColors::current, &HvPalette::light());

  // A GTK theme change asks the portal again, without waiting for it.
  const int before = portal.reads;
  Gtk::Settings::get_default()->property_gtk_theme_name() = "Adwaita-dark";
  EXPECT_EQ(host.platformBrightness(), HvBrightness::light);  // the portal's word still holds
  ASSERT_TRUE(runUntil([&] { return portal.reads > before; }));
  ASSERT_TRUE(runUntil([&] { return host.platformBrightness() == HvBrightness::dark; }));  // its reply: 1
  Gtk::Settings::get_default()->property_gtk_theme_name() = "Adwaita";
}

TEST_F(DesktopBrightness, AWatchGoneWithItsCallInFlightIsToldNothing) {
  Portal portal(1);
  ASSERT_TRUE(portal.start());
  int told = 0;
  {
    DesktopBrightnessWatch watch([&](HvBrightness) { ++told; });
    ASSERT_TRUE(runUntil([&] { return portal.reads > 0; }));
  }
  portal.open();
  runFor(std::chrono::milliseconds(300));
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace hv
