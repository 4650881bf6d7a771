# Precompiled headers, shared across targets: a unit spends more time parsing the standard
# library, GLib, GTK, gtkmm, nlohmann-json and gtest than its own code. One header is compiled per
# family of targets whose flags agree, and every target of the family reuses it (REUSE_FROM), so
# the whole tree compiles four headers:
#   core     static libraries that do not use the widget toolkit (models, decoders, services)
#   gui      static libraries that do
#   test     the test programs
#   tool     benchmarks, fuzz replays and development tools
# A header is only valid for units built with the flags it was built with (GCC checks and says so
# with -Winvalid-pch): every member of a family gets the same defines and flags as its holder.
# Sanitizer, TSan and fuzz builds set their flags for the whole tree, holders included.
option(HV_PCH "Precompile the heavy common headers" ON)
if(HV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # ccache can only reuse what a header without a build time stamp produced.
  add_compile_options(-Xclang -fno-pch-timestamp)
endif()

# hv_pch_consumer(TARGET KIND): KIND is library, test or tool; a library's family (core or gui)
# is chosen once every area has declared its links.
function(hv_pch_consumer target kind)
  # Flags every family agrees on, whether or not the target's own links would bring them.
  target_link_libraries(${target} PRIVATE fmt::fmt Threads::Threads)
  target_compile_options(${target} PRIVATE -pthread)
  set_property(GLOBAL APPEND PROPERTY HV_PCH_CONSUMERS "${target}=${kind}")
endfunction()

# Whether TARGET links the widget toolkit, directly or through other targets of the tree.
function(hv_links_toolkit target out)
  set(queue ${target})
  set(seen "")
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue t)
    if(t IN_LIST seen OR t MATCHES "^\\$<")
      continue()
    endif()
    list(APPEND seen ${t})
    if(t MATCHES "^PkgConfig::GTK(3|MM)$")
      set(found TRUE)
      break()
    endif()
    if(TARGET ${t})
      get_target_property(imported ${t} IMPORTED)
      if(NOT imported)
        get_target_property(links ${t} LINK_LIBRARIES)
        if(links)
          list(APPEND queue ${links})
        endif()
      endif()
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(hv_pch_holder name kind header)
  if(kind STREQUAL "library")
    add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/pch/holder.cc)
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/cmake/pch/holder_main.cc)
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE fmt::fmt Threads::Threads nlohmann_json::nlohmann_json)
  target_compile_options(${name} PRIVATE -pthread)
  if(NOT header STREQUAL "core")
    target_link_libraries(${name} PRIVATE PkgConfig::GTKMM PkgConfig::GTK3 PkgConfig::GIO PkgConfig::SOUP
                          PkgConfig::CAIRO PkgConfig::PANGOCAIRO)
  endif()
  if(kind STREQUAL "test")
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock)
    hv_test_flags(${name})
  endif()
  target_precompile_headers(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch/${header}.h)
endfunction()

# Called once, after every area: builds the holders and points each consumer at its family's.
function(hv_pch_apply)
  if(NOT HV_PCH)
    return()
  endif()
  hv_pch_holder(hv_pch_core library core)
  hv_pch_holder(hv_pch_gui library gui)
  hv_pch_holder(hv_pch_test test test)
  hv_pch_holder(hv_pch_tool tool gui)
  get_property(consumers GLOBAL PROPERTY HV_PCH_CONSUMERS)
  foreach(entry ${consumers})
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 target)
    list(GET entry 1 kind)
    if(kind STREQUAL "library")
      hv_links_toolkit(${target} gui)
      if(gui)
        set(holder hv_pch_gui)
      else()
        set(holder hv_pch_core)
      endif()
    else()
      set(holder hv_pch_${kind})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${holder})
  endforeach()
endfunction()
