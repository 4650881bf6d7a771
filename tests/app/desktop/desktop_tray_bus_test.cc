// The desktop shell over the real window manager and tray plugins in a real window: with a
// StatusNotifierWatcher and its host on the test bus the close button hides the window into the
// tray; without one it minimises and the window stays on screen.
#include <gtest/gtest.h>

#include <atomic>

#include "app/desktop/desktop_shell.h"
#include "plugins/tray_plugin.h"
#include "plugins/window_manager_plugin.h"
#include "tests/app/desktop/tray_inputs.h"
#include "tests/plugins/fake_bus_service.h"
#include "tests/plugins/plugin_fixture.h"

namespace hv {
namespace {

using hv::plugins::testing::registerPlugin;
using hv::plugins::testing::runUntil;
using hv::plugins::testing::FakeBusService;

// Just the part of the watcher's interface that the test serves: the call that registers an item,
// and the property that says whether a host is there to display it.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg direction="in" type="s"/></method>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  </interface>
</node>)";

// Keeps a real GTK window with the two plugins and the shell on top. The members hold their order
// from SetUp: the window first, then the plugins, then the shell that uses them.
class DesktopTrayOnTheBus : public ::testing::Test {
 protected:
  void SetUp() override {
    hv::plugins::testing::initGtk();
    view_ = hv::plugins::testing::newWindowWithView(&window_);
    // GTK sets window_ to null when the widget is destroyed. TearDown relies on that to avoid
    // destroying it twice, and the test of the close button to see that the window survived. It
    // holds the address of the member, so the fixture must stay where it is.
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    wm_ = registerPlugin<tk::desktop::WindowManager>(registry_, tk::desktop::WindowManager::kName,
                                                     window_manager_plugin_register_with_registrar, view_);
    tray_ = registerPlugin<hv::plugins::TrayPlugin>(registry_, hv::plugins::TrayPlugin::kName,
                                                    tray_plugin_register_with_registrar);
    ASSERT_TRUE(wm_ && tray_);
  }
  void TearDown() override {
    // The reverse of the set-up: the shell lets go of the plugins, and the window manager goes
    // before the window it works on.
    shell_.reset();
    tray_.reset();
    wm_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
    hv::plugins::testing::settle(std::chrono::milliseconds(20));
  }
  void startShell() {
    shell_ = HvDesktopShell::create(wm_, nullptr, nullptr, tray_);
    gtk_widget_realize(view_);  // as the view is before the first frame
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window_); }));
    shell_->attach(in_.alerts, in_.conditions, in_.places, [](const ScopedAlert&) {}, [] {}, in_.settings);
    // The tray picks its backend after attach has returned. A backend does not yet mean a
    // reachable tray: the test without a watcher passes this wait too and then finds reachable()
    // false.
    ASSERT_TRUE(runUntil([&] { return tray_->backend() != hv::plugins::TrayBackend::none; }));
  }
  bool menuOffers(const char* label) const {
    bool found = false;
    // The list belongs to the caller but the items in it stay the menu's, so only the list is
    // freed. The loop runs to its end instead of returning on a match, so that the free is always
    // reached.
    GList* kids = gtk_container_get_children(GTK_CONTAINER(tray_->menu()));
    for (GList* l = kids; l != nullptr; l = l->next) {
      // g_strcmp0 accepts null, which a menu item without a label can give.
      if (GTK_IS_MENU_ITEM(l->data) && g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), label) == 0) {
        found = true;
      }
    }
    g_list_free(kids);
    return found;
  }
  // The close button as the window manager sends it.
  void close() { gtk_window_close(GTK_WINDOW(window_)); }

  tk::engine::PluginRegistry registry_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::shared_ptr<tk::desktop::WindowManager> wm_;
  std::shared_ptr<hv::plugins::TrayPlugin> tray_;
  test::TrayInputs in_;
  std::unique_ptr<HvDesktopShell> shell_;
};

TEST_F(DesktopTrayOnTheBus, WithAWatcherAndItsHostCloseHidesIntoTheTray) {
  FakeBusService watcher("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
                         [](const std::string&, const std::string& method, GVariant*) -> GVariant* {
                           // Whatever property is asked for, Get answers true, boxed as a variant
                           // in a tuple as D-Bus requires. That is how the tray learns that a host
                           // is registered.
                           return method == "Get" ? g_variant_new("(v)", g_variant_new_boolean(TRUE)) : nullptr;
                         });
  // Must be on the bus before the shell starts, so that the tray finds it when choosing its
  // backend.
  ASSERT_TRUE(watcher.start());
  startShell();
  ASSERT_TRUE(runUntil([&] { return tray_->reachable(); }));
  EXPECT_TRUE(runUntil([&] { return menuOffers("Hide window"); }));
  close();
  // gtk_window_close only queues the close, so the window is still mapped right after the call and
  // the loop has to run.
  ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(window_); }));
  EXPECT_NE(window_, nullptr) << "closing never ends the application";
  EXPECT_TRUE(runUntil([&] { return menuOffers("Open Halvane"); }));

  // Another window takes the focus, then ours is brought back by other means than the tray.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(other);
  gtk_window_present_with_time(GTK_WINDOW(other), GDK_CURRENT_TIME);
  // The focus must really have gone elsewhere first; otherwise presenting the window again would
  // be no change and no event would reach the shell.
  ASSERT_TRUE(runUntil([&] { return !wm_->isFocused(); }));
  EXPECT_TRUE(runUntil([&] { return menuOffers("Open Halvane"); }));
  // Goes straight to GTK, past the shell, so the menu can only turn back through the window's own
  // events.
  gtk_widget_show(window_);
  gtk_window_present_with_time(GTK_WINDOW(window_), GDK_CURRENT_TIME);
  EXPECT_TRUE(runUntil([&] { return menuOffers("Hide window"); }));
  gtk_widget_destroy(other);
}

TEST_F(DesktopTrayOnTheBus, WithoutATrayCloseMinimisesAndTheWindowStaysMapped) {
  startShell();
  // There is no event to wait for when a tray does not appear, so the test gives it a fixed time.
  // The same holds after the close below.
  hv::plugins::testing::settle();
  ASSERT_FALSE(tray_->reachable());
  close();
  hv::plugins::testing::settle();
  EXPECT_TRUE(gtk_widget_get_mapped(window_));
  // A minimised window still counts as shown, so the entry keeps offering to hide it.
  EXPECT_TRUE(runUntil([&] { return menuOffers("Hide window"); }));
}

}  // namespace
}  // namespace hv
