# The alerts core's records: the alert model, hazard table, protective actions, alert links, the
# alert types; and the warning-text reader (plain products and CAP alerts).
hv_library(hv_models_warning_text
  SOURCES
    app/models/warning_text/blocks.cc
    app/models/warning_text/cap_product.cc
    app/models/warning_text/chunker.cc
    app/models/warning_text/clean.cc
    app/models/warning_text/pattern.cc
    app/models/warning_text/product_text.cc
    app/models/warning_text/text.cc
  LIBS tk_runtime nlohmann_json::nlohmann_json fmt::fmt ICU::i18n ICU::uc PkgConfig::PUGIXML
  APP)

hv_library(hv_models_alerts
  SOURCES
    app/models/alerts/alert.cc
    app/models/alerts/alert_actions.cc
    app/models/alerts/alert_hazards.cc
    app/models/alerts/alert_link.cc
    app/models/alerts/alert_types.cc
  LIBS hv_models hv_models_warning_text tk_runtime
  APP)

hv_test(warning_text_test
  SOURCES
    tests/app/models/warning_text/text_clean_test.cc
    tests/app/models/warning_text/product_text_test.cc
    tests/app/models/warning_text/real_products_test.cc
  LIBS hv_models_alerts)

hv_test(alerts_test
  SOURCES
    tests/app/models/alerts/alert_test.cc
    tests/app/models/alerts/alert_tables_test.cc
    tests/app/models/alerts/alert_types_test.cc
  LIBS hv_models_alerts)

hv_fuzz(alerts_product_fuzz SOURCES fuzz/alerts_product_fuzz.cc LIBS hv_models_warning_text)

target_sources(inspect PRIVATE tools/inspect/warning_cmd.cc)
target_link_libraries(inspect PRIVATE hv_models_alerts)
