# The application library: the entry point plus every area library marked APP. Only the entry
# point is exported; everything else stays inside the library.
add_library(application SHARED app/main.cc)
target_include_directories(application PRIVATE ${CMAKE_SOURCE_DIR})
get_property(hv_app_libs GLOBAL PROPERTY HV_APP_LIBS)
target_link_libraries(application PRIVATE ${hv_app_libs} PkgConfig::GTK3 PkgConfig::GTKMM)
set_target_properties(application PROPERTIES
  PREFIX "lib" OUTPUT_NAME application
  LIBRARY_OUTPUT_DIRECTORY ${HV_BUNDLE_DIR}/lib
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_link_options(application PRIVATE -Wl,-Bsymbolic)
# clang's sanitizers leave their runtime to the program that loads the library.
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (HV_FUZZ OR HV_SANITIZE)))
  target_link_options(application PRIVATE -Wl,--no-undefined)
endif()

# Assets are copied into the bundle on every build (cheap; keeps the bundle runnable in place).
add_custom_target(bundle_assets ALL
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/assets ${HV_BUNDLE_ASSETS}
  COMMENT "Copying assets into the bundle")
add_dependencies(application bundle_assets)
