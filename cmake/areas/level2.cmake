# Level II decode: chunk framing, radar messages, coverage pattern, sweeps, volume status.
# Headless: no GTK.
hv_library(hv_level2
  SOURCES
    app/data/level2/chunk.cc
    app/data/level2/coverage_pattern.cc
    app/data/level2/radial.cc
    app/data/level2/radar_sweep.cc
  LIBS BZip2::BZip2 fmt::fmt
  APP)
