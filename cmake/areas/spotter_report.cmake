# The spotter report's model: the per-type form and its composition, the hail size arithmetic,
# and the wizard's state machine.
hv_library(hv_models_spotter_form
  SOURCES app/models/spotter_form/report_form.cc
  LIBS hv_models hv_models_settings hv_models_spotter hv_models_warning_text fmt::fmt
  APP)

hv_library(hv_models_hail_measurement
  SOURCES app/models/hail_measurement/hail_estimate.cc app/models/hail_measurement/hail_measure.cc
  LIBS hv_models_spotter hv_models_spotter_form fmt::fmt
  APP)

hv_library(hv_models_spotter_wizard
  SOURCES app/models/spotter_wizard/report_wizard.cc app/models/spotter_wizard/report_wizard_answers.cc
    app/models/spotter_wizard/report_wizard_positions.cc app/models/spotter_wizard/report_wizard_photos.cc
    app/models/spotter_wizard/report_wizard_filing.cc app/models/spotter_wizard/where_entry.cc
  LIBS hv_models_spotter_form hv_models_spotter hv_models_spotter_notes hv_models hv_models_warning_text tk_runtime fmt::fmt
  APP)

hv_test(spotter_report_model_test
  SOURCES tests/app/models/spotter_form/report_form_test.cc
    tests/app/models/hail_measurement/hail_estimate_test.cc
    tests/app/models/hail_measurement/hail_measure_test.cc
    tests/app/models/spotter_wizard/report_wizard_test.cc
    tests/app/models/spotter_wizard/where_entry_test.cc
  LIBS hv_models_spotter_wizard hv_models_hail_measurement)

hv_test(spotter_wizard_filing_test
  SOURCES tests/app/models/spotter_wizard/report_wizard_filing_test.cc
  LIBS hv_models_spotter_wizard hv_models_hail_measurement hv_data_spotter hv_devserver PkgConfig::SOUP)

target_sources(inspect PRIVATE tools/inspect/report_cmd.cc tools/inspect/hail_cmd.cc)
target_link_libraries(inspect PRIVATE hv_models_spotter_wizard hv_models_hail_measurement)
hv_test(inspect_report_test SOURCES tests/tools/inspect/report_cmd_test.cc
  LIBS PkgConfig::GIO nlohmann_json::nlohmann_json
  DEPENDS inspect)
# The report button picks own or relayed before a wizard exists.
target_link_libraries(hv_screens_map_cards PUBLIC hv_models_spotter_wizard)
