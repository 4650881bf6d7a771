# The consent question's host and the problem report form, in real windows.
hv_test(diagnostics_host_test
  SOURCES tests/app/widgets/diagnostics_host_test.cc
  LIBS hv_widgets)
