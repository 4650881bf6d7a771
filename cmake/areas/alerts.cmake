# The alerts core's records: the alert model, hazard table, protective actions, alert links and
# the warning-text reader (plain products and CAP alerts).
hv_library(hv_alerts
  SOURCES
    app/models/alert.cc
    app/models/alert_actions.cc
    app/models/alert_hazards.cc
    app/models/alert_link.cc
    app/models/warning_text/blocks.cc
    app/models/warning_text/cap_product.cc
    app/models/warning_text/chunker.cc
    app/models/warning_text/clean.cc
    app/models/warning_text/pattern.cc
    app/models/warning_text/product_text.cc
    app/models/warning_text/text.cc
  LIBS tk_runtime nlohmann_json::nlohmann_json fmt::fmt ICU::i18n ICU::uc PkgConfig::PUGIXML
  APP)

set(hv_alerts_tests
  tests/app/models/alerts/alert_test.cc
  tests/app/models/alerts/alert_tables_test.cc
  tests/app/models/alerts/text_clean_test.cc
  tests/app/models/alerts/product_text_test.cc
  tests/app/models/alerts/real_products_test.cc)
set(hv_alerts_existing_tests)
foreach(t ${hv_alerts_tests})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${t})
    list(APPEND hv_alerts_existing_tests ${t})
  endif()
endforeach()
if(hv_alerts_existing_tests)
  hv_test(alerts_test SOURCES ${hv_alerts_existing_tests} LIBS hv_alerts)
endif()

# How the settings' alert types and life-safety set read the alert record (their library is
# declared in foundation.cmake).
if(EXISTS ${CMAKE_SOURCE_DIR}/cmake/areas/foundation.cmake AND
   EXISTS ${CMAKE_SOURCE_DIR}/tests/app/models/alerts/alert_settings_fit_test.cc)
  hv_test(alerts_settings_fit_test SOURCES tests/app/models/alerts/alert_settings_fit_test.cc
          LIBS hv_alerts hv_foundation)
endif()

hv_fuzz(alerts_product_fuzz SOURCES fuzz/alerts_product_fuzz.cc LIBS hv_alerts)

target_sources(inspect PRIVATE tools/inspect/warning_cmd.cc)
target_link_libraries(inspect PRIVATE hv_alerts)
