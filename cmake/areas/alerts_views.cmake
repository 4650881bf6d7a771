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
