# hv_library(NAME SOURCES ... [LIBS ...] [APP]): a static (PIC) library of one folder. APP adds
# it to the application shared library. Its folder's includes are checked against what it links
# (cmake/layout.cmake).
function(hv_library name)
  cmake_parse_arguments(A "APP" "" "SOURCES;LIBS" ${ARGN})
  set(folder "")
  foreach(src ${A_SOURCES})
    get_filename_component(dir ${src} DIRECTORY)
    if(folder AND NOT dir STREQUAL folder)
      message(FATAL_ERROR "${name}: one library per folder, but it has sources in ${folder} and ${dir}")
    endif()
    set(folder ${dir})
  endforeach()
  get_property(taken GLOBAL PROPERTY HV_LAYOUT_FOLDER_${folder})
  if(taken)
    message(FATAL_ERROR "${name}: ${folder} already holds the library ${taken}")
  endif()
  set_property(GLOBAL PROPERTY HV_LAYOUT_FOLDER_${folder} ${name})
  set_property(GLOBAL APPEND PROPERTY HV_LAYOUT_LIBS ${name})
  add_library(${name} STATIC ${A_SOURCES})
  hv_pch_consumer(${name} library)
  set_target_properties(${name} PROPERTIES HV_FOLDER ${folder})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  if(A_APP)
    set_property(GLOBAL APPEND PROPERTY HV_APP_LIBS ${name})
  endif()
endfunction()

# hv_test(NAME SOURCES ... [LIBS ...] [LABELS ...] [LOCKS ...] [PROCESSORS n] [DEPENDS ...]
#         [DEFINITIONS ...] [ENVIRONMENT VAR=value ...]): a group of GoogleTest cases. The groups
# of one area (cmake/areas/AREA) are built into one program, AREA_tests, so that the area's
# cases share their compile (unity batches) and one link; groups that ctest must schedule
# differently (LABELS, LOCKS, PROCESSORS) get a program of their own in the area, and so do groups that run a program of the tree (DEPENDS:
# built first), so that building the others never waits for it. Cases are discovered when ctest runs, so building never
# needs a display, and ctest still runs each case apart. Every case runs on an X server of its own
# (scripts/test-display), so windows and pointer events of parallel cases never meet. Cases of
# programs that name the same lock (e.g. a well-known D-Bus name they own) never run at the same
# time. PROCESSORS counts a case as that many of ctest's parallel jobs: for cases that keep several
# cores busy (a replayed radar volume decoded while the window draws), so that the cases beside
# them are not starved into their time limits. DEPENDS names targets the cases run (built first).
# ENVIRONMENT is what the program's cases start with (a desktop's locale, say); give such a group
# a label of its own, so that no other group shares its program.
function(hv_test name)
  cmake_parse_arguments(A "" "PROCESSORS" "SOURCES;LIBS;LABELS;LOCKS;DEPENDS;DEFINITIONS;ENVIRONMENT" ${ARGN})
  get_filename_component(area ${CMAKE_CURRENT_LIST_FILE} NAME_WE)
  set(program ${area}_tests)
  foreach(part ${A_LABELS} ${A_LOCKS} ${A_DEPENDS})
    string(MAKE_C_IDENTIFIER ${part} part)
    string(APPEND program _${part})
  endforeach()
  if(A_PROCESSORS)
    string(APPEND program _p${A_PROCESSORS})
  endif()
  set_property(GLOBAL PROPERTY HV_TEST_PROGRAM_${name} ${program})
  if(NOT TARGET ${program})
    # Every program says where it crashed (the stacks of its threads, when a debugger is there).
    add_executable(${program} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/crash_stacks.cc)
    hv_pch_consumer(${program} test)
    target_include_directories(${program} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${program} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
    hv_test_flags(${program})
    # gtest_discover_tests runs both the listing and every case through the target's emulator.
    set_target_properties(${program} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/test-display")
    if(A_ENVIRONMENT)
      # Through env(1) in front of the display: ctest's ENVIRONMENT property, a list, does not
      # survive the discovery's properties whole.
      set_target_properties(${program} PROPERTIES
        CROSSCOMPILING_EMULATOR "env;${A_ENVIRONMENT};${CMAKE_SOURCE_DIR}/scripts/test-display")
    endif()
    set(props TIMEOUT 300)
    if(A_LABELS)
      list(APPEND props LABELS "${A_LABELS}")
    endif()
    if(A_LOCKS)
      list(APPEND props RESOURCE_LOCK "${A_LOCKS}")
    endif()
    if(A_PROCESSORS)
      list(APPEND props PROCESSORS ${A_PROCESSORS})
    endif()
    gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  else()
    target_sources(${program} PRIVATE ${A_SOURCES})
  endif()
  target_link_libraries(${program} PRIVATE ${A_LIBS})
  if(A_DEPENDS)
    add_dependencies(${program} ${A_DEPENDS})
  endif()
  if(A_DEFINITIONS)
    target_compile_definitions(${program} PRIVATE ${A_DEFINITIONS})
  endif()
endfunction()

# The flags every test program (and the precompiled header they share) is built with.
function(hv_test_flags target)
  # A test's own code runs once and briefly: -O1 compiles it about a third faster than -O2, and
  # the code under test keeps the build's optimisation.
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
  target_compile_definitions(${target} PRIVATE
    HV_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    HV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    HV_BINARY_DIR="${CMAKE_BINARY_DIR}"
    HV_BUNDLE_DIR="${HV_BUNDLE_DIR}")
endfunction()

# hv_bench(NAME SOURCES ... [LIBS ...]): a Google Benchmark program (not run by ctest).
function(hv_bench name)
  if(NOT HV_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  # No test runs a benchmark: they are built when asked for (the target, or `benchmarks`).
  add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  add_dependencies(benchmarks ${name})
  hv_pch_consumer(${name} tool)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
  target_compile_definitions(${name} PRIVATE
    HV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# hv_fuzz(NAME SOURCES ... [LIBS ...]): a fuzz target and its corpus fuzz/corpus/NAME. Every build
# replays the corpus through the target once (NAME_replay, a ctest test) so that inputs that once
# failed stay fixed; HV_FUZZ under clang also builds the libFuzzer program NAME.
function(hv_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name}_replay ${A_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/replay_main.cc)
  hv_pch_consumer(${name}_replay tool)
  target_include_directories(${name}_replay PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name}_replay PRIVATE ${A_LIBS})
  set_target_properties(${name}_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_test(NAME ${name}.replay COMMAND ${name}_replay ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
  set_tests_properties(${name}.replay PROPERTIES TIMEOUT 300 LABELS fuzz)
  if(NOT HV_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/fuzz/quiet_log.cc)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${A_LIBS} PkgConfig::GIO)
  # The sanitizers themselves come from the directory's flags (which leave clang's function check out).
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
