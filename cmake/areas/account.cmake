# The addresses of the outside services: build settings, each replaceable at run time by a
# same-named environment variable that names this machine (a local backend).
set(HV_API_BASE "https://api.halvane.net" CACHE STRING "Backend REST API base address")
set(HV_OIDC_DISCOVERY "https://auth.halvane.net/application/o/halvane-mobile/.well-known/openid-configuration"
    CACHE STRING "Sign-in provider discovery address")
set(HV_LEVEL2_BASE "https://level2.halvane.net" CACHE STRING "Level II data host")
set(HV_BROKER_URL "wss://broker.halvane.net:443/mqtt" CACHE STRING "Level II notice broker")
set(HV_RADAR_TILES_BASE "https://tiles.halvane.net/radar" CACHE STRING "Radar tile service base")
set(HV_SATELLITE_BASE "https://tiles.halvane.net/satellite" CACHE STRING "Satellite service base")
set(HV_BASEMAP_TEMPLATE "https://tiles.halvane.net/halvane-basemap/{z}/{x}/{y}.mvt"
    CACHE STRING "Basemap tile address template")
set(HV_WEB_BASE "https://halvane.net" CACHE STRING "Product web host")
set(HV_DOWNLOAD_BASE "https://download.halvane.net" CACHE STRING "Download host (update manifest)")
set(HV_PHOTO_ORIGIN "https://photos.halvane.net" CACHE STRING "Photo host origin")
set(HV_ALERT_RECORDS_BASE "https://api.weather.gov" CACHE STRING "Public weather-service API (alert records)")
set(HV_SENTRY_DSN "" CACHE STRING "Error-reporting DSN (empty: none)")
# Build-only: no environment variable replaces these.
set(HV_OIDC_CLIENT_ID "6c0e9d2b7f41a85e3b9d0c6f2e17a4b8d5c3e90f" CACHE STRING "Sign-in client id")
set(HV_UPDATE_KEY "" CACHE STRING "Update manifest public key (base64 Ed25519)")
set(HV_SUPPORT_EMAIL "support@halvane.app" CACHE STRING "Support desk address named in the texts")

hv_library(hv_data_endpoints
  SOURCES app/data/endpoints/endpoints.cc app/data/endpoints/website.cc app/data/endpoints/email.cc
  LIBS tk_runtime tk_platform PkgConfig::GIO
  APP)
set(hv_endpoint_defines "")
foreach(v API_BASE OIDC_DISCOVERY LEVEL2_BASE BROKER_URL RADAR_TILES_BASE SATELLITE_BASE BASEMAP_TEMPLATE
          WEB_BASE DOWNLOAD_BASE PHOTO_ORIGIN ALERT_RECORDS_BASE SENTRY_DSN OIDC_CLIENT_ID UPDATE_KEY)
  list(APPEND hv_endpoint_defines "HV_BUILD_${v}=\"${HV_${v}}\"")
endforeach()
target_compile_definitions(hv_data_endpoints PRIVATE ${hv_endpoint_defines})

# Sign-in, its reminders and account deletion; the backend client.
hv_library(hv_data_account
  SOURCES
    app/data/account/oidc.cc
    app/data/account/loopback_flow.cc
    app/data/account/auth.cc
    app/data/account/background_session.cc
    app/data/account/account_deletion.cc
    app/data/account/reach.cc
    app/data/account/refused_token.cc
  LIBS hv_models hv_data_settings hv_data_endpoints tk_platform tk_runtime PkgConfig::SOUP PkgConfig::GIO
       nlohmann_json::nlohmann_json OpenSSL::Crypto
  APP)

target_compile_definitions(hv_data_account PRIVATE "HV_SUPPORT_EMAIL=\"${HV_SUPPORT_EMAIL}\"")

hv_library(hv_data_api
  SOURCES app/data/api/api.cc
  LIBS hv_data_account hv_data_endpoints hv_data_settings hv_models_alerts hv_models_places hv_models_weather hv_models_gps
       tk_platform tk_runtime PkgConfig::SOUP nlohmann_json::nlohmann_json
  APP)

hv_test(account_test
  SOURCES
    tests/app/data/account/oidc_test.cc
    tests/app/data/account/auth_test.cc
    tests/app/data/account/reach_test.cc
    tests/app/data/account/account_deletion_test.cc
  LIBS hv_data_account hv_data_places hv_devserver PkgConfig::SOUP)

hv_test(api_test SOURCES tests/app/data/api/api_test.cc LIBS hv_data_api PkgConfig::SOUP)

# Owns the e-mail portal's well-known name on the test bus.
hv_test(email_test SOURCES tests/app/data/endpoints/email_test.cc LIBS hv_data_endpoints LOCKS portal-desktop-name)
hv_test(endpoints_test SOURCES tests/app/data/endpoints/endpoints_test.cc tests/app/data/endpoints/website_test.cc
  LIBS hv_data_endpoints)
