/*
 * Registers the platform plugins with a view by walking a fixed table of names and register
 * functions. Each entry gets a registrar of its own, requested under the entry's name and released
 * once its function returns.
 */
#include "runner/generated_plugin_registrant.h"

#include "plugins/desktop_notifier_plugin.h"
#include "plugins/file_selector_plugin.h"
#include "plugins/screen_info_plugin.h"
#include "plugins/secure_storage_plugin.h"
#include "plugins/time_zone_plugin.h"
#include "plugins/tray_plugin.h"
#include "plugins/url_launcher_plugin.h"
#include "plugins/window_manager_plugin.h"

// The crash library is linked by the host; its plugin side has nothing to register.
static void error_reporting_plugin_register_with_registrar(TkPluginRegistrar* registrar) {}

void register_plugins(TkView* registry) {
  struct Entry {
    const char* name;
    void (*register_with)(TkPluginRegistrar*);
  };
  // The table is walked from top to bottom, so moving an entry changes the order of registration.
  static const Entry kPlugins[] = {
      {"file_selector", file_selector_plugin_register_with_registrar},
      {"secure_storage", secure_storage_plugin_register_with_registrar},
      {"time_zone", time_zone_plugin_register_with_registrar},
      {"desktop_notifier", desktop_notifier_plugin_register_with_registrar},
      {"screen_info", screen_info_plugin_register_with_registrar},
      {"error_reporting", error_reporting_plugin_register_with_registrar},
      {"tray", tray_plugin_register_with_registrar},
      {"url_launcher", url_launcher_plugin_register_with_registrar},
      {"window_manager", window_manager_plugin_register_with_registrar},
  };
  for (const Entry& p : kPlugins) {
    TkPluginRegistrar* registrar = tk_view_get_registrar_for_plugin(registry, p.name);
    p.register_with(registrar);
    // Drops the loop's own reference, so a register function must not count on this one to keep
    // the registrar alive after it returns.
    tk_plugin_registrar_unref(registrar);
  }
}
