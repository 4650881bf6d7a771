/*
 * Drives the window manager plugin on a real GTK window and compares what it reports with the
 * state of the widget. The fixture registers the plugin with the view inside the window and
 * records its events in events_. A weak pointer turns window_ null when the window is destroyed,
 * which is how the tests see that it has gone. Changes that pass through the X server are waited
 * for with runUntil, while show, hide and destroy are also checked for events straight after the
 * call.
 */
#include <vector>

#include "plugins/window_manager_plugin.h"
#include "tests/plugins/plugin_fixture.h"
#include "toolkit/platform/desktop/window_manager.h"

// After the test framework, whose names the X headers' macros would clash with.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

using hv::plugins::testing::registerPlugin;
using hv::plugins::testing::runUntil;
using hv::plugins::testing::settle;
using tk::desktop::WindowEvent;
using tk::desktop::WindowManager;

class WindowManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hv::plugins::testing::initGtk();
    view_ = hv::plugins::testing::newWindowWithView(&window_);
    // GObject sets window_ to null when the window goes away, whoever destroyed it. Tests wait on
    // that, and TearDown uses it to avoid destroying the window twice.
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    wm_ = registerPlugin<WindowManager>(registry_, WindowManager::kName, window_manager_plugin_register_with_registrar,
                                        view_);
    ASSERT_NE(wm_, nullptr);
    wm_->addListener([this](WindowEvent e) { events_.push_back(e); });
  }

  // The plugin reference is dropped before the window it acts on, and the loop then runs briefly
  // to work off what the destruction queued.
  void TearDown() override {
    wm_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
    settle(std::chrono::milliseconds(20));
  }

  // What the window manager's close button sends: WM_DELETE_WINDOW through the X server.
  void sendCloseRequest() {
    // The window must be realized before this is called, because until then it has no GdkWindow to
    // address.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    Display* dpy = GDK_WINDOW_XDISPLAY(gdk);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = GDK_WINDOW_XID(gdk);
    ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    // Format 32 makes the data an array of longs, which is why the atom is stored through data.l.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the X server delivers the event to the client that created the
    // window, which is this process. The flush sends it at once instead of leaving it in Xlib's
    // buffer.
    XSendEvent(dpy, GDK_WINDOW_XID(gdk), False, NoEventMask, &ev);
    XFlush(dpy);
  }

  // Looks through everything recorded since SetUp or the last events_.clear(), so clear first when
  // an earlier event of the same kind would count.
  bool saw(WindowEvent e) const {
    for (auto x : events_) {
      if (x == e) return true;
    }
    return false;
  }

  tk::engine::PluginRegistry registry_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::shared_ptr<WindowManager> wm_;
  std::vector<WindowEvent> events_;
};

TEST_F(WindowManagerTest, PreventCloseTurnsTheCloseButtonIntoAnEventAndTheWindowStays) {
  wm_->show();
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window_); }));
  wm_->setPreventClose(true);
  EXPECT_TRUE(wm_->isPreventClose());

  sendCloseRequest();
  ASSERT_TRUE(runUntil([&] { return saw(WindowEvent::closeRequested); }));
  // The event alone does not prove the window survived, so the loop runs on to let a wrongly
  // allowed close take effect.
  settle();
  ASSERT_NE(window_, nullptr);
  EXPECT_TRUE(wm_->isVisible());
  EXPECT_TRUE(gtk_widget_get_mapped(window_));

  // Lifted, the same request closes the window as usual.
  wm_->setPreventClose(false);
  // The closeRequested from the first half would otherwise make the check below fail.
  events_.clear();
  sendCloseRequest();
  ASSERT_TRUE(runUntil([&] { return window_ == nullptr; }));
  EXPECT_FALSE(saw(WindowEvent::closeRequested));
  EXPECT_FALSE(wm_->isVisible());
}

TEST_F(WindowManagerTest, HideAndShowChangeVisibilityAndAreReported) {
  EXPECT_FALSE(wm_->isVisible());
  wm_->show();
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window_); }));
  EXPECT_TRUE(wm_->isVisible());
  EXPECT_TRUE(saw(WindowEvent::shown));

  wm_->hide();
  ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(window_); }));
  EXPECT_FALSE(wm_->isVisible());
  EXPECT_TRUE(saw(WindowEvent::hidden));

  wm_->show();
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window_); }));
  EXPECT_TRUE(wm_->isVisible());
}

TEST_F(WindowManagerTest, FocusGivesTheWindowTheKeyboardAndLosingItIsReported) {
  // A second window gives the focus somewhere to go, so that losing it can be tested.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(other);
  wm_->show();
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window_) && gtk_widget_get_mapped(other); }));

  wm_->focus();
  ASSERT_TRUE(runUntil([&] { return wm_->isFocused(); }));
  EXPECT_TRUE(saw(WindowEvent::focused));

  gtk_window_present_with_time(GTK_WINDOW(other), GDK_CURRENT_TIME);
  ASSERT_TRUE(runUntil([&] { return !wm_->isFocused(); }));
  EXPECT_TRUE(saw(WindowEvent::blurred));

  // Focus on a hidden window shows it as well.
  wm_->hide();
  // Waiting for the unmap makes sure the next wait is met by focus() and not by state left from
  // before the hide.
  ASSERT_TRUE(runUntil([&] { return !gtk_widget_get_mapped(window_); }));
  wm_->focus();
  ASSERT_TRUE(runUntil([&] { return wm_->isVisible() && wm_->isFocused(); }));
  gtk_widget_destroy(other);
}

TEST_F(WindowManagerTest, DestroyEndsTheWindowEvenWhileCloseIsPrevented) {
  wm_->setPreventClose(true);
  wm_->show();
  ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window_); }));
  std::vector<tk::desktop::WindowEvent> events;
  const auto id = wm_->addListener([&](tk::desktop::WindowEvent e) { events.push_back(e); });
  wm_->destroy();
  // No loop runs between destroy() and this check, so the window must be gone by the time the call
  // returns.
  EXPECT_EQ(window_, nullptr);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), tk::desktop::WindowEvent::destroyed);
  // The listener refers to the local events vector, so it is taken off before that goes out of
  // scope.
  wm_->removeListener(id);
  EXPECT_FALSE(wm_->isVisible());
  wm_->show();  // nothing left to act on: no crash
}

TEST_F(WindowManagerTest, ReadyToShowWaitsForTheViewToBeRealized) {
  int calls = 0;
  wm_->whenReadyToShow([&] { ++calls; });
  settle(std::chrono::milliseconds(50));
  EXPECT_EQ(calls, 0);
  // Realizing creates the view's window resources without showing anything, and that alone must
  // set off the callback.
  gtk_widget_realize(view_);
  ASSERT_TRUE(runUntil([&] { return calls == 1; }));
  wm_->whenReadyToShow([&] { ++calls; });  // already realized: answered from the loop
  // Still 1: even when the view is ready, the callback must not run inside whenReadyToShow itself.
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(runUntil([&] { return calls == 2; }));
}

TEST_F(WindowManagerTest, ListenersMayRemoveThemselvesAndOthersDuringAnEvent) {
  int first = 0, second = 0;
  // The ids are known only after addListener returns, so the first listener captures these
  // variables by reference and reads them when the event comes.
  WindowManager::ListenerId a = 0, b = 0;
  a = wm_->addListener([&](WindowEvent) {
    ++first;
    wm_->removeListener(a);
    // b is registered after a and is removed while the first event is still being handed out, so
    // it must be passed over for that very event and second stays 0.
    wm_->removeListener(b);
  });
  b = wm_->addListener([&](WindowEvent) { ++second; });
  wm_->show();
  wm_->hide();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // The fixture's own listener was added before both and must still hear the two events in spite
  // of the removals.
  EXPECT_TRUE(saw(WindowEvent::shown));
  EXPECT_TRUE(saw(WindowEvent::hidden));
}

}  // namespace
