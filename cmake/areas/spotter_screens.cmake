# The spotter pages: the outbox in both looks and the texts they share.
hv_library(hv_screens_spotter
  SOURCES app/screens/spotter/spotter_texts.cc
  LIBS hv_data_spotter hv_data_settings fmt::fmt
  APP)

hv_test(spotter_texts_test SOURCES tests/app/screens/spotter/spotter_texts_test.cc LIBS hv_screens_spotter)
