# The map's console list of alerts and storm cells, and the alert detail beside the map.
hv_library(hv_screens_map_list
  SOURCES app/screens/radar_map/console_list/console_list.cc
          app/screens/radar_map/console_list/console_list_texts.cc
          app/screens/radar_map/console_list/list_rows.cc
          app/screens/radar_map/console_list/alert_detail.cc
  LIBS hv_screens_radar_map hv_widgets_alerts hv_state_radar hv_data_settings hv_refresh hv_theme fmt::fmt
  APP)

hv_test(map_list_test
  SOURCES tests/app/screens/radar_map/console_list/console_list_test.cc
          tests/app/screens/radar_map/console_list/alert_detail_test.cc
  LIBS hv_screens_map_list hv_devserver)

hv_test(map_list_devserver_test
  SOURCES tests/app/screens/radar_map/console_list/console_list_devserver_test.cc
  LIBS hv_screens_map_list hv_devserver)

hv_bench(map_list_bench SOURCES bench/map_list_bench.cc LIBS hv_screens_map_list PkgConfig::SOUP)
