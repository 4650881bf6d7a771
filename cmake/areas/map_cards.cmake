# The map's cards: the storm card and its popup, the couplet, station, storm-report and spotter
# report cards, and the report button.
hv_library(hv_screens_map_cards
  SOURCES app/screens/radar_map/cards/card_parts.cc app/screens/radar_map/cards/storm_history.cc
          app/screens/radar_map/cards/storm_card.cc
          app/screens/radar_map/cards/storm_popup.cc app/screens/radar_map/cards/themed_card.cc
          app/screens/radar_map/cards/couplet_card.cc app/screens/radar_map/cards/station_card.cc
          app/screens/radar_map/cards/lsr_card.cc app/screens/radar_map/cards/spotter_report_card.cc
          app/screens/radar_map/cards/spotter_report_button.cc app/screens/radar_map/cards/map_cards.cc
  LIBS hv_screens_radar_map hv_screens_map_menu_bar hv_widgets_map hv_state_radar hv_data_endpoints hv_theme tk_map hv_data_api hv_data_settings fmt::fmt
  APP)

hv_test(map_cards_test
  SOURCES tests/app/screens/radar_map/cards/storm_card_test.cc tests/app/screens/radar_map/cards/storm_popup_test.cc
          tests/app/screens/radar_map/cards/map_cards_test.cc tests/app/screens/radar_map/cards/spotter_report_button_test.cc
          tests/app/screens/radar_map/cards/cards_screenshots_test.cc
  LIBS hv_screens_map_cards hv_devserver PkgConfig::SOUP)

# The cards as the application opens them, placed by the real layouts.
hv_test(map_cards_layouts_test
  SOURCES tests/app/screens/radar_map/cards/cards_in_layouts_test.cc
    tests/app/screens/radar_map/cards/spotter_report_button_app_test.cc
    tests/app/screens/radar_map/cards/map_sheets_app_test.cc
    tests/app/screens/root/spotter_entries_app_test.cc tests/app/screens/root/report_page_app_test.cc
  LIBS hv_screens_map_cards hv_screens_root hv_devserver hv_plugins PkgConfig::SOUP)

hv_bench(map_cards_bench SOURCES bench/map_cards_bench.cc LIBS hv_screens_map_cards)
