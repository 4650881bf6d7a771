# Sign-in and the backend client.
hv_library(hv_account
  SOURCES
    app/data/account/oidc.cc
    app/data/api/api.cc
    app/data/account/loopback_flow.cc
    app/data/account/auth.cc
    app/data/account/background_session.cc
    app/models/weather/place_forecast.cc
    app/models/weather/sky_score.cc
  LIBS hv_foundation tk_platform PkgConfig::SOUP PkgConfig::GIO nlohmann_json::nlohmann_json OpenSSL::Crypto tk_runtime
  APP)

hv_test(account_test
  SOURCES tests/app/data/account/oidc_test.cc tests/app/data/api/api_test.cc tests/app/data/account/auth_test.cc
  LIBS hv_account PkgConfig::SOUP)
