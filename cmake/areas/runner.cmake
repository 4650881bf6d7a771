# The host program, placed at the top of the bundle.
add_executable(runner runner/main.cc runner/my_application.cc runner/generated_plugin_registrant.cc)
target_include_directories(runner PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_definitions(runner PRIVATE HV_APP_ID="${HV_APP_ID}" TK_ASSET_FOLDER="${HV_ASSET_FOLDER}")
target_link_libraries(runner PRIVATE tk_engine hv_plugins PkgConfig::GTK3 PkgConfig::X11)
set_target_properties(runner PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${HV_BUNDLE_DIR})
add_dependencies(runner application)

# A stand-in application library for the runner's own tests: it reports its arguments and puts
# up its root only when told to, so the tests can watch the window before the first frame.
add_library(runner_test_app MODULE tests/runner/test_app.cc)
target_include_directories(runner_test_app PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(runner_test_app PRIVATE PkgConfig::GTK3)
set_target_properties(runner_test_app PROPERTIES PREFIX "" OUTPUT_NAME libapplication
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/runner_test_app)

hv_test(runner_test SOURCES tests/runner/runner_test.cc LIBS PkgConfig::GIO PkgConfig::X11
  DEPENDS runner runner_test_app
  DEFINITIONS HV_RUNNER_TEST_APP="${CMAKE_BINARY_DIR}/runner_test_app/libapplication.so")
