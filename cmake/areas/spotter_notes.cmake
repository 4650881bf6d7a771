# The spotter report's notes checker: problems found in the notes, spelling hints, the fixers and
# the placing of the server's findings on the notes.
hv_library(hv_models_spotter_notes
  SOURCES app/models/spotter_notes/notes_checker.cc
  LIBS hv_models_warning_text nlohmann_json::nlohmann_json fmt::fmt ICU::uc
  APP)

hv_test(spotter_notes_test
  SOURCES tests/app/models/spotter_notes/notes_checker_test.cc
  LIBS hv_models_spotter_notes)

hv_bench(notes_checker_bench SOURCES bench/notes_checker_bench.cc LIBS hv_models_spotter_notes)

target_sources(inspect PRIVATE tools/inspect/notes_cmd.cc)
target_link_libraries(inspect PRIVATE hv_models_spotter_notes)
