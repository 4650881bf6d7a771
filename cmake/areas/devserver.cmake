# The local backend: a library that tests start in-process, and the program scripts/run starts.
add_library(hv_devserver STATIC
  tools/devserver/http.cc
  tools/devserver/signing_key.cc
  tools/devserver/accounts.cc
  tools/devserver/sign_in.cc
  tools/devserver/account_api.cc
  tools/devserver/places_api.cc
  tools/devserver/devserver.cc)
target_include_directories(hv_devserver PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(hv_devserver PUBLIC hv_data_endpoints tk_runtime PkgConfig::SOUP PkgConfig::GIO
  nlohmann_json::nlohmann_json OpenSSL::Crypto)

add_executable(devserver tools/devserver/main.cc)
target_link_libraries(devserver PRIVATE hv_devserver)
set_target_properties(devserver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

hv_test(devserver_test
  SOURCES tests/tools/devserver/devserver_test.cc
  LIBS hv_devserver hv_data_account hv_data_api PkgConfig::SOUP)
add_dependencies(devserver_test devserver)
