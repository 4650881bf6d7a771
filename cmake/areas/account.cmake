# Sign-in, its reminders and account deletion; the backend client.
hv_library(hv_data_account
  SOURCES
    app/data/account/oidc.cc
    app/data/account/loopback_flow.cc
    app/data/account/auth.cc
    app/data/account/background_session.cc
    app/data/account/account_deletion.cc
    app/data/account/reach.cc
  LIBS hv_models hv_data_settings tk_platform tk_runtime PkgConfig::SOUP PkgConfig::GIO
       nlohmann_json::nlohmann_json OpenSSL::Crypto
  APP)

hv_library(hv_data_api
  SOURCES app/data/api/api.cc
  LIBS hv_data_account hv_data_settings hv_models_places hv_models_weather hv_models_gps
       tk_platform tk_runtime PkgConfig::SOUP nlohmann_json::nlohmann_json
  APP)

hv_test(account_test
  SOURCES
    tests/app/data/account/oidc_test.cc
    tests/app/data/account/auth_test.cc
    tests/app/data/account/reach_test.cc
    tests/app/data/account/account_deletion_test.cc
  LIBS hv_data_account hv_data_places PkgConfig::SOUP)

hv_test(api_test SOURCES tests/app/data/api/api_test.cc LIBS hv_data_api PkgConfig::SOUP)
