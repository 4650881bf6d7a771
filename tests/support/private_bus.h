#pragma once
// A private D-Bus session for one test program, so the services it plays reach no other test.
// Starting one unsets DISPLAY; the display is kept.
#include <gio/gio.h>
#include <glib.h>

#include <string>

namespace hv::testing {

inline GTestDBus* startPrivateBus() {
  const std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
  GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
  g_test_dbus_up(bus);
  g_setenv("DISPLAY", display.c_str(), TRUE);
  return bus;
}

inline void stopPrivateBus(GTestDBus*& bus) {
  if (!bus) return;
  g_test_dbus_stop(bus);
  g_object_unref(bus);
  bus = nullptr;
}

}  // namespace hv::testing
