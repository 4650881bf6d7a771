# The nine platform plugins of the host program.
hv_library(hv_plugins
  SOURCES
    plugins/file_selector_plugin.cc
    plugins/secure_storage_plugin.cc
    plugins/time_zone_plugin.cc
    plugins/desktop_notifier_plugin.cc
    plugins/screen_info_plugin.cc
    plugins/tray_plugin.cc
    plugins/url_launcher_plugin.cc
    plugins/window_manager_plugin.cc
  LIBS tk_engine tk_runtime tk_platform PkgConfig::GTK3 PkgConfig::GIO PkgConfig::APPINDICATOR)

hv_test(plugins_test
  SOURCES
    tests/plugins/desktop_notifier_test.cc
    tests/plugins/file_selector_test.cc
    tests/plugins/screen_info_test.cc
    tests/plugins/time_zone_test.cc
    tests/plugins/tray_test.cc
    tests/plugins/url_launcher_test.cc
    tests/plugins/window_manager_test.cc
  LIBS hv_plugins PkgConfig::NOTIFY PkgConfig::X11
  # Notifier and tray cases own well-known names on the one session bus of the test run.
  LOCKS session-bus-names)
