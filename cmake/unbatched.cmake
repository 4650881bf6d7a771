# Sources that g++ compiles alone even when the build batches them. g++ takes each source of a
# batch for a header, and warns (-Wsubobject-linkage) for a class of a header that holds a type
# private to one unit, since every unit including the header would define that class apart. The
# sources below hold such classes soundly, as they are compiled once: classes of their own with a
# member of their anonymous namespace, and coroutines that keep a lambda, or a type of that
# namespace, across a suspension (the coroutine's frame is such a class). Clang batches them.
set(HV_UNBATCHED
  app/data/account/auth.cc
  app/data/account/background_session.cc
  app/data/account/loopback_flow.cc
  app/data/alert_sound/alert_sound.cc
  app/data/geoclue/geoclue_position.cc
  app/data/gps/serial_gps_session.cc
  app/data/level2/broker_link.cc
  app/data/level2/declutter.cc
  app/data/level2/level2_feed.cc
  app/data/level2/level2_fetch.cc
  app/data/places/places_backend.cc
  app/data/places/saved_locations.cc
  app/data/push/push.cc
  app/data/spotter/spotter_api.cc
  app/data/spotter/spotter_beacon.cc
  app/data/spotter/spotter_queue.cc
  app/data/spotter/spotter_queue_sending.cc
  app/data/spotter/spotter_queue_storage.cc
  app/data/spotter/spotter_session.cc
  app/screens/radar_map/console_list/console_list.cc
  app/screens/spotter/message_options_sheet.cc
  app/screens/spotter/report/photo/report_actions.cc
  app/screens/spotter/report_thread_screen.cc
  app/state/radar/radar_console.cc
  app/state/radar/radar_level2.cc
  app/state/storms/storm_feed.cc
  app/state/storms/winter_map_feed.cc
  toolkit/engine/engine.cc
  toolkit/platform/http_client.cc
  # Their filing outcomes are types of the test or tool alone.
  tests/app/models/spotter_wizard/report_wizard_test.cc
  tests/app/screens/spotter/report/texts/report_texts_test.cc
  tools/inspect/report_cmd.cc
)
foreach(src ${HV_UNBATCHED})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${src})
    message(FATAL_ERROR "cmake/unbatched.cmake names ${src}, which is not in the tree")
  endif()
endforeach()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set_source_files_properties(${HV_UNBATCHED} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
