# The lightning destination: the snapshot of flashes around the watched place (cells, rates,
# alarm) and its texts, the console that keeps its own feed, and the screens.
target_sources(hv_models_lightning PRIVATE app/models/lightning/lightning_view.cc app/models/lightning/lightning_texts.cc)
target_link_libraries(hv_models_lightning PUBLIC hv_models_places)

hv_test(lightning_view_test
  SOURCES tests/app/models/lightning/lightning_view_test.cc tests/app/models/lightning/lightning_texts_test.cc
  LIBS hv_models_lightning)

hv_library(hv_state_lightning
  SOURCES app/state/lightning/lightning_console.cc
  LIBS hv_models_lightning hv_data_feeds_lightning hv_data_api hv_data_places hv_state_places tk_runtime
  APP)
target_link_libraries(hv_state_root PUBLIC hv_state_lightning)

hv_test(lightning_console_test
  SOURCES tests/app/state/lightning/lightning_console_test.cc
  LIBS hv_state_lightning hv_devserver PkgConfig::SOUP)

hv_library(hv_screens_lightning
  SOURCES app/screens/lightning/proximity_plot.cc app/screens/lightning/lightning_kit.cc app/screens/lightning/classic_lightning_panels.cc
          app/screens/lightning/classic_cell_rows.cc app/screens/lightning/classic_lightning_controls.cc
          app/screens/lightning/lightning_site_pickers.cc app/screens/lightning/refresh_lightning_parts.cc
          app/screens/lightning/lightning_screen.cc
  LIBS hv_state_lightning hv_models_lightning hv_refresh hv_theme hv_widgets hv_widgets_map tk_kit tk_map fmt::fmt PkgConfig::GTK3
  APP)
target_link_libraries(hv_screens_root PUBLIC hv_screens_lightning)

hv_test(proximity_plot_test
  SOURCES tests/app/screens/lightning/proximity_plot_test.cc
  LIBS hv_screens_lightning LABELS display)

hv_test(lightning_screen_test
  SOURCES tests/app/screens/lightning/lightning_screen_test.cc
  LIBS hv_screens_lightning hv_screens_alerts hv_widgets hv_devserver PkgConfig::SOUP LABELS display)

hv_bench(lightning_view_bench SOURCES bench/lightning_view_bench.cc LIBS hv_screens_lightning)
hv_bench(lightning_screen_bench SOURCES bench/lightning_screen_bench.cc LIBS hv_screens_lightning)

target_sources(inspect PRIVATE tools/inspect/lightning_cmd.cc)
target_link_libraries(inspect PRIVATE hv_models_lightning)
hv_test(inspect_lightning_test SOURCES tests/tools/inspect/lightning_cmd_test.cc LIBS PkgConfig::GIO nlohmann_json::nlohmann_json
  DEPENDS inspect)
