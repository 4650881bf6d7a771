# The map's cards: the storm card and its popup, the couplet, station, storm-report and spotter
# report cards, and the report button.
hv_library(hv_screens_map_cards
  SOURCES app/screens/radar_map/cards/card_parts.cc app/screens/radar_map/cards/storm_history.cc
          app/screens/radar_map/cards/storm_card.cc
  LIBS hv_widgets_map hv_state_radar hv_data_api hv_data_settings fmt::fmt
  APP)

hv_test(map_cards_test
  SOURCES tests/app/screens/radar_map/cards/storm_card_test.cc
  LIBS hv_screens_map_cards hv_devserver PkgConfig::SOUP)
