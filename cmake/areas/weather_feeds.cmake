# Lightning, spotters on the map, stations and current conditions: their records, the public reads
# of the backend client, and the feeds that keep them current.
hv_library(hv_models_lightning
  SOURCES app/models/lightning/flash.cc
  LIBS hv_models fmt::fmt
  APP)

hv_library(hv_models_spotter
  SOURCES app/models/spotter/event_type.cc app/models/spotter/map_spotter.cc
    app/models/spotter/hail_measurement.cc app/models/spotter/spotter_draft.cc app/models/spotter/spotter_records.cc
    app/models/spotter/spotter_profile.cc
  LIBS hv_models hv_models_storms hv_models_spotter_notes fmt::fmt
  APP)

target_sources(hv_models_weather PRIVATE app/models/weather/station.cc app/models/weather/conditions.cc)
target_link_libraries(hv_models_weather PUBLIC hv_models_storms fmt::fmt)
target_link_libraries(hv_data_api PUBLIC hv_models_lightning hv_models_spotter hv_models_weather)

target_sources(hv_theme PRIVATE app/theme/station_colour.cc)
target_link_libraries(hv_theme PUBLIC hv_models_weather)

hv_library(hv_data_feeds_lightning
  SOURCES app/data/feeds/lightning/lightning_feed.cc
  LIBS hv_models_lightning tk_runtime
  APP)

hv_test(weather_feeds_models_test
  SOURCES tests/app/models/lightning/flash_test.cc tests/app/models/spotter/map_spotter_test.cc
    tests/app/models/spotter/spotter_draft_test.cc tests/app/models/spotter/spotter_profile_test.cc
    tests/app/models/weather/station_test.cc tests/app/models/weather/conditions_test.cc
    tests/app/models/weather/place_forecast_test.cc
  LIBS hv_models_lightning hv_models_spotter hv_models_weather hv_models_storms)


hv_test(lightning_feed_test
  SOURCES tests/app/data/feeds/lightning/lightning_feed_test.cc
  LIBS hv_data_feeds_lightning hv_data_api hv_devserver PkgConfig::SOUP)

hv_library(hv_state_spotter
  SOURCES app/state/spotter/map_spotter_feeds.cc
  LIBS hv_data_api hv_models_spotter hv_state_storms tk_runtime fmt::fmt
  APP)

hv_library(hv_state_weather
  SOURCES app/state/weather/station_feed.cc app/state/weather/conditions_console.cc
  LIBS hv_data_api hv_data_places hv_models_weather hv_state_places hv_state_storms tk_runtime fmt::fmt
  APP)

hv_test(weather_feeds_state_test
  SOURCES tests/app/state/spotter/map_spotter_feeds_test.cc tests/app/state/weather/station_feed_test.cc
    tests/app/state/weather/conditions_console_test.cc
  LIBS hv_state_spotter hv_state_weather hv_devserver PkgConfig::SOUP)

# The root state holds the conditions services of app/state/weather.
target_link_libraries(hv_state_root PUBLIC hv_state_weather)

hv_test(station_colour_test SOURCES tests/app/theme/station_colour_test.cc LIBS hv_theme)

hv_bench(lightning_feed_bench SOURCES bench/lightning_feed_bench.cc LIBS hv_data_feeds_lightning)
