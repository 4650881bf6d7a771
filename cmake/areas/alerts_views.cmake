# How an alert reads everywhere: the time texts, tones and glyphs of the alert model, the alert
# views shared by the map and the alerts screens, and the still preview map they and the storm
# pages embed.
target_sources(hv_models_alerts PRIVATE
  app/models/alerts/list_clock.cc
  app/models/alerts/alert_texts.cc
  app/models/alerts/alert_tone.cc)
target_link_libraries(hv_models_alerts PUBLIC hv_models_settings fmt::fmt)

hv_test(alert_views_model_test
  SOURCES
    tests/app/models/alerts/list_clock_test.cc
    tests/app/models/alerts/alert_texts_test.cc
    tests/app/models/alerts/alert_tone_test.cc
  LIBS hv_models_alerts hv_devserver)

target_sources(hv_widgets_alerts PRIVATE
  app/widgets/alerts/alert_view_kit.cc
  app/widgets/alerts/alert_badges.cc
  app/widgets/alerts/alert_product_text.cc
  app/widgets/alerts/alert_full.cc
  app/widgets/alerts/alert_row.cc
  app/widgets/alerts/alert_cards.cc
  app/widgets/alerts/alert_product_detail.cc)
target_link_libraries(hv_widgets_alerts PUBLIC hv_refresh hv_widgets_storms hv_data_endpoints tk_platform tk_engine)

hv_library(hv_widgets_storms
  SOURCES app/widgets/storms/storm_fit.cc app/widgets/storms/storm_preview_map.cc
  LIBS hv_data_basemap hv_refresh hv_widgets_map tk_map tk_kit fmt::fmt
  APP)

hv_test(alert_views_ui_test
  SOURCES
    tests/app/widgets/alerts/alert_full_test.cc
    tests/app/widgets/alerts/alert_row_test.cc
    tests/app/widgets/alerts/alert_cards_test.cc
    tests/app/widgets/storms/storm_preview_map_test.cc
  LIBS hv_widgets_alerts hv_widgets hv_devserver)

target_sources(inspect PRIVATE tools/inspect/alert_texts_cmd.cc)
target_link_libraries(inspect PRIVATE hv_models_alerts hv_devserver)

hv_bench(alert_views_bench SOURCES bench/alert_views_bench.cc LIBS hv_widgets_alerts hv_widgets)
