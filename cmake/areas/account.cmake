# Sign-in and the backend client.
hv_library(hv_account
  SOURCES
    app/data/oidc.cc
    app/data/api.cc
    app/data/loopback_flow.cc
    app/data/auth.cc
    app/data/background_session.cc
    app/models/place_forecast.cc
    app/models/sky_score.cc
  LIBS hv_foundation tk_platform PkgConfig::SOUP PkgConfig::GIO nlohmann_json::nlohmann_json OpenSSL::Crypto tk_runtime
  APP)

hv_test(account_test
  SOURCES tests/app/data/oidc_test.cc tests/app/data/api_test.cc tests/app/data/auth_test.cc
  LIBS hv_account PkgConfig::SOUP)
