# The root state: every long-lived service, its start order, the account start, the lifecycle
# and disposal.
hv_library(hv_state_root
  SOURCES app/state/root/root_state.cc app/state/root/start_up.cc
  LIBS hv_data_settings hv_data_account hv_data_api hv_data_gps hv_data_basemap hv_data_places hv_data_chase
       hv_state_places hv_state_alerts hv_state_settings_console hv_state_radar hv_data_map_menu hv_data_map_memory hv_data_push
       hv_data_beacon hv_data_diagnostics hv_data_level2 hv_data_level2_gpu hv_models_alerts hv_models hv_data_spotter
       tk_platform tk_runtime fmt::fmt
  APP)

hv_test(root_state_test SOURCES tests/app/state/root_state_test.cc LIBS hv_state_root hv_devserver)

# The root view over the root state and the navigation shell.
hv_library(hv_screens_root
  SOURCES app/screens/root/halvane_app.cc
  LIBS hv_state_root hv_widgets hv_widgets_alerts hv_screens_radar_map hv_screens_alerts hv_screens_locations hv_screens_storm_center hv_screens_conditions
       hv_screens_settings hv_screens_notifications hv_screens_settings_serial_gps tk_kit
       hv_screens_map_cards hv_screens_map_list hv_screens_map_layers hv_screens_map_layer_panes
       hv_screens_map_panels hv_screens_map_menu_bar hv_screens_map_search hv_screens_map_chase hv_data_geoclue
       hv_screens_spotter hv_screens_spotter_report_screen
  APP)

hv_test(halvane_app_test SOURCES tests/app/state/halvane_app_test.cc tests/app/state/start_up_test.cc
          tests/app/screens/root/settings_app_test.cc tests/app/screens/root/looks_app_test.cc
          tests/app/screens/root/error_reporting_app_test.cc tests/app/screens/root/readable_screens_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP)

# The desktop shell: window, close to the tray, quit.
hv_library(hv_desktop
  SOURCES app/desktop/desktop_shell.cc app/desktop/tray.cc app/desktop/quit_paths.cc
  LIBS hv_state_root hv_desktop_alerts hv_theme hv_models_alerts hv_data_endpoints tk_engine tk_platform tk_runtime PkgConfig::GTK3
  APP)

hv_test(desktop_shell_test SOURCES tests/app/desktop/desktop_shell_test.cc tests/app/desktop/tray_test.cc
          tests/app/desktop/quit_paths_test.cc
  LIBS hv_desktop hv_widgets PkgConfig::SOUP)

# The shell with the real window manager and tray plugins; its cases own the watcher's name.
hv_test(desktop_tray_bus_test SOURCES tests/app/desktop/desktop_tray_bus_test.cc
  LIBS hv_desktop hv_plugins PkgConfig::X11 PkgConfig::SOUP
  LOCKS session-bus-names)

# The bench feeds the tray through the tests' own inputs, which check their loopback server with gtest.
hv_bench(tray_bench SOURCES bench/tray_bench.cc LIBS hv_desktop hv_widgets GTest::gtest)

# The real application under the X server: start to first frame and idle CPU.
hv_bench(startup_bench SOURCES bench/startup_bench.cc LIBS hv_data_places tk_platform PkgConfig::X11)
if(TARGET startup_bench)
  target_compile_definitions(startup_bench PRIVATE HV_BUNDLE_DIR="${HV_BUNDLE_DIR}" HV_APP_ID="${HV_APP_ID}")
  add_dependencies(startup_bench runner)
endif()
