# Error reporting as the application configures it, and the diagnostics consent with its country
# lookup.
hv_library(hv_data_diagnostics
  SOURCES app/data/diagnostics/scrub.cc app/data/diagnostics/diagnostics.cc
          app/data/diagnostics/error_reporting.cc
  LIBS hv_data_endpoints hv_data_settings tk_platform tk_runtime tk_vector nlohmann_json::nlohmann_json
       OpenSSL::Crypto PkgConfig::GIO
  APP)

hv_test(diagnostics_test
  SOURCES tests/app/data/diagnostics/scrub_test.cc tests/app/data/diagnostics/diagnostics_test.cc
          tests/app/data/diagnostics/error_reporting_test.cc
  LIBS hv_data_diagnostics PkgConfig::SOUP)
