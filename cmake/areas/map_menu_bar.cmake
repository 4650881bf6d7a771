# The refreshed map's menu bar with its arranger, the status sheet and the top bar's pieces.
hv_library(hv_screens_map_menu_bar
  SOURCES app/screens/radar_map/menu_bar/menu_entries.cc app/screens/radar_map/menu_bar/map_bar_tile.cc
          app/screens/radar_map/menu_bar/menu_arranger.cc app/screens/radar_map/menu_bar/map_menu_bar.cc
          app/screens/radar_map/menu_bar/map_sheet_nav.cc app/screens/radar_map/menu_bar/menu_drag_overlay.cc
          app/screens/radar_map/menu_bar/map_status_sheet.cc app/screens/radar_map/menu_bar/map_top_bar.cc
  LIBS hv_screens_radar_map hv_widgets_map hv_widgets hv_refresh hv_state_radar hv_data_map_menu hv_data_chase tk_kit
       fmt::fmt
  APP)

hv_test(map_menu_bar_test
  SOURCES tests/app/screens/radar_map/menu_bar/menu_entries_test.cc
          tests/app/screens/radar_map/menu_bar/map_menu_bar_test.cc
          tests/app/screens/radar_map/menu_bar/map_status_sheet_test.cc
          tests/app/screens/radar_map/menu_bar/map_top_bar_test.cc
          tests/app/screens/radar_map/menu_bar/menu_bar_in_layout_test.cc
  LIBS hv_screens_map_menu_bar)

hv_bench(menu_bar_bench SOURCES bench/menu_bar_bench.cc LIBS hv_screens_map_menu_bar)

hv_test(map_menu_bar_warned_test
  SOURCES tests/app/screens/radar_map/menu_bar/warned_place_test.cc
  LIBS hv_screens_map_menu_bar hv_devserver PkgConfig::SOUP)
