# The radar map's shared chrome: colours, card frame, buttons and the classic loop transport; the
# Level II sweep layer.
hv_library(hv_widgets_map
  SOURCES app/widgets/map/map_chrome.cc app/widgets/map/map_sheet.cc app/widgets/map/hv_controls.cc
          app/widgets/map/zoom_buttons.cc app/widgets/map/radar_transport.cc
          app/widgets/map/follow_location_button.cc app/widgets/map/loop_controls.cc
          app/widgets/map/shell_transport.cc app/widgets/map/sheet_curve.cc
          app/widgets/map/share_dialog.cc app/widgets/map/level2_sweep_layer.cc
          app/widgets/map/pane_ink.cc app/widgets/map/centred_glyph.cc
          app/widgets/map/map_chip.cc
  LIBS hv_widgets hv_refresh hv_theme hv_data_gps hv_data_level2 hv_data_endpoints hv_models_radar tk_map tk_kit fmt::fmt
  APP)

hv_test(map_widgets_test
  SOURCES tests/app/widgets/map/map_chrome_test.cc tests/app/widgets/map/map_sheet_test.cc
          tests/app/widgets/map/hv_controls_test.cc tests/app/widgets/map/radar_transport_test.cc
          tests/app/widgets/map/follow_location_button_test.cc tests/app/widgets/map/shell_transport_test.cc
          tests/app/widgets/map/sheet_curve_test.cc tests/app/widgets/map/share_dialog_test.cc
  LIBS hv_widgets_map
  # the share dialog's "E-mail" expects no e-mail portal on the bus, where email_test puts one
  LOCKS portal-desktop-name)

# The radar map screen and its layouts.
hv_library(hv_screens_radar_map
  SOURCES app/screens/radar_map/map_layout_rules.cc app/screens/radar_map/radar_map_screen.cc
          app/screens/radar_map/sheet_states.cc app/screens/radar_map/national_count.cc
          app/screens/radar_map/dark_map.cc app/screens/radar_map/keyed_stack.cc
          app/screens/radar_map/map_overlays.cc app/screens/radar_map/sheet_head.cc
          app/screens/radar_map/map_layout_base.cc app/screens/radar_map/desktop_layout.cc
          app/screens/radar_map/phone_layout.cc app/screens/radar_map/refresh_map_layout.cc
  LIBS hv_widgets_map hv_widgets_alerts hv_state_radar hv_data_map_menu hv_data_chase tk_map
  APP)

hv_test(radar_map_screen_test
  SOURCES tests/app/screens/radar_map/map_layout_rules_test.cc tests/app/screens/radar_map/radar_map_screen_test.cc
          tests/app/screens/radar_map/sheet_states_test.cc tests/app/screens/radar_map/national_count_test.cc
          tests/app/screens/radar_map/dark_map_test.cc tests/app/screens/radar_map/keyed_stack_test.cc
  LIBS hv_screens_radar_map)

hv_test(map_layouts_test
  SOURCES tests/app/screens/radar_map/map_layouts_test.cc tests/app/screens/radar_map/map_in_shell_test.cc
  LIBS hv_screens_radar_map hv_screens_root)

# The Level II picture decodes the devserver's replayed volume while the window draws.
hv_test(map_screenshots_test
  SOURCES tests/app/screens/radar_map/map_screenshots_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  PROCESSORS 3)

hv_bench(map_layouts_bench SOURCES bench/map_layouts_bench.cc LIBS hv_screens_radar_map)

# The layouts' map options, spotter card, layer panes' links, the list's picks, the picker's room
# and the wind's flow, in the whole app.
hv_test(map_layouts_app_test
  SOURCES tests/app/screens/radar_map/map_layouts_app_test.cc tests/app/screens/radar_map/map_cutoffs_app_test.cc
          tests/app/screens/radar_map/map_picks_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  PROCESSORS 2)

# The whole app taken between wide and phone sizes with the drawer and sheets open and closed.
hv_test(map_resize_app_test
  SOURCES tests/app/screens/radar_map/map_resize_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  PROCESSORS 2)

# The whole app in a window with a header bar: every destination reached from every other on
# either side of the wide breakpoint.
hv_test(header_bar_app_test
  SOURCES tests/app/screens/radar_map/header_bar_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  PROCESSORS 2)

# Pages over the whole shell in the whole app, kept open across a change of width class; texts
# given their room on the running screens.
hv_test(shell_pages_app_test
  SOURCES tests/app/screens/radar_map/shell_pages_app_test.cc tests/app/screens/radar_map/screen_room_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  PROCESSORS 2)

# The whole app under a German desktop locale, whose numbers have a decimal comma, set up as GTK
# does it at start from the environment.
hv_test(decimal_comma_app_test
  SOURCES tests/app/screens/radar_map/decimal_comma_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  LABELS locale
  PROCESSORS 2
  ENVIRONMENT LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8)

# The whole app at a larger desktop text size.
hv_test(larger_text_app_test
  SOURCES tests/app/screens/radar_map/larger_text_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  PROCESSORS 2)

# The layers in the whole app: the back action closes them first, and the classic page and dialog
# keep the form they opened in across a resize.
hv_test(map_layers_app_test
  SOURCES tests/app/screens/radar_map/layers_in_app_test.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP
  PROCESSORS 2)

# The map left idle in the real window on the system clock: CPU, wakeups and frames. Run by hand.
hv_bench(map_idle SOURCES bench/map_idle.cc
  LIBS hv_screens_root hv_devserver PkgConfig::SOUP GTest::gtest)
if(TARGET map_idle)
  target_compile_definitions(map_idle PRIVATE HV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" HV_BINARY_DIR="${CMAKE_BINARY_DIR}")
endif()
