# The application's offline basemap: tile store, offline-first provider, themes and prefetch.
hv_library(hv_data_basemap
  SOURCES app/data/basemap/basemap_store.cc app/data/basemap/basemap_provider.cc app/data/basemap/basemap.cc
          app/data/basemap/basemap_prefetch.cc
  LIBS hv_data_endpoints hv_data_diagnostics tk_map tk_vector tk_runtime tk_platform OpenSSL::Crypto PkgConfig::GIO
  APP)

hv_test(basemap_test SOURCES tests/app/data/basemap/basemap_store_test.cc tests/app/data/basemap/basemap_provider_test.cc
  tests/app/data/basemap/basemap_test.cc LIBS hv_data_basemap)
