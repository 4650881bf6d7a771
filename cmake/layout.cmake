# The include check: after every area has declared its libraries, write which folder links which
# and run cmake/check_includes.cmake over app/ and toolkit/ in every build, before any library
# compiles, so a wrong-way include fails `cmake --build` (and with it scripts/test and CI).
get_property(hv_layout_libs GLOBAL PROPERTY HV_LAYOUT_LIBS)
set(hv_layout_text "")
foreach(lib ${hv_layout_libs})
  get_target_property(folder ${lib} HV_FOLDER)
  get_target_property(links ${lib} LINK_LIBRARIES)
  set(dep_folders "")
  foreach(dep ${links})
    if(TARGET ${dep} AND dep IN_LIST hv_layout_libs)
      get_target_property(dep_folder ${dep} HV_FOLDER)
      list(APPEND dep_folders ${dep_folder})
    endif()
  endforeach()
  list(JOIN dep_folders "," dep_text)
  string(APPEND hv_layout_text "${folder}=${dep_text}\n")
endforeach()

file(GLOB_RECURSE hv_layout_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}
  ${CMAKE_SOURCE_DIR}/app/*.h ${CMAKE_SOURCE_DIR}/app/*.cc
  ${CMAKE_SOURCE_DIR}/toolkit/*.h ${CMAKE_SOURCE_DIR}/toolkit/*.cc)
list(SORT hv_layout_files)
list(JOIN hv_layout_files "\n" hv_layout_files_text)

set(hv_layout_dir ${CMAKE_BINARY_DIR}/layout)
file(CONFIGURE OUTPUT ${hv_layout_dir}/libraries.txt CONTENT "${hv_layout_text}")
file(CONFIGURE OUTPUT ${hv_layout_dir}/files.txt CONTENT "${hv_layout_files_text}\n")

list(TRANSFORM hv_layout_files PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE hv_layout_paths)
add_custom_command(
  OUTPUT ${hv_layout_dir}/checked.stamp
  COMMAND ${CMAKE_COMMAND} -DHV_SOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DHV_LAYOUT_LIBS=${hv_layout_dir}/libraries.txt -DHV_LAYOUT_FILES=${hv_layout_dir}/files.txt
          -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${hv_layout_dir}/checked.stamp
  DEPENDS ${hv_layout_paths} ${hv_layout_dir}/libraries.txt ${hv_layout_dir}/files.txt
          ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake
  COMMENT "Checking that includes follow the layout")
add_custom_target(layout_check ALL DEPENDS ${hv_layout_dir}/checked.stamp)
foreach(lib ${hv_layout_libs})
  add_dependencies(${lib} layout_check)
endforeach()

# The check itself, on a small tree: what it must pass, and what it must refuse for the stated
# reason (the reason is printed only when the check fails).
function(hv_layout_case name libs files expect)
  set(fixture ${CMAKE_SOURCE_DIR}/tests/cmake/layout)
  add_test(NAME layout.${name}
    COMMAND ${CMAKE_COMMAND} -DHV_SOURCE_DIR=${fixture} -DHV_LAYOUT_LIBS=${fixture}/${libs}
            -DHV_LAYOUT_FILES=${fixture}/${files} -P ${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake)
  if(expect STREQUAL "pass")
    set_tests_properties(layout.${name} PROPERTIES FAIL_REGULAR_EXPRESSION "layout:")
  else()
    set_tests_properties(layout.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${expect}")
  endif()
endfunction()
hv_layout_case(FollowsItsLinks libraries.txt files.txt pass)
hv_layout_case(RefusesAWrongWayInclude libraries.txt wrong_way_files.txt
  "app/models/m/wrong_way.h includes app/data/d/service.h, but app/models/m does not link app/data/d")
hv_layout_case(RefusesACircleOfLibraries circle_libraries.txt files.txt "app/models/m links itself through a circle")
hv_layout_case(RefusesALinkAgainstTheLayers against_layers_libraries.txt files.txt
  "app/theme links app/data/d, against the direction of the layers")
