# Sign-in and the backend client.
hv_library(hv_account
  SOURCES app/data/oidc.cc
  LIBS PkgConfig::GIO nlohmann_json::nlohmann_json OpenSSL::Crypto tk_runtime
  APP)

hv_test(account_test SOURCES tests/app/data/oidc_test.cc LIBS hv_account)
