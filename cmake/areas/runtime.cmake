# The event loop's building blocks: clock and timers, notifiers, the debug log.
hv_library(tk_runtime
  SOURCES toolkit/runtime/clock.cc toolkit/runtime/log.cc
  LIBS PkgConfig::GIO fmt::fmt Threads::Threads
  APP)

hv_test(runtime_test SOURCES tests/toolkit/runtime/clock_test.cc LIBS tk_runtime)
