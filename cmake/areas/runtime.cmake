# The event loop's building blocks: tasks, cancel tokens, time limits, clock and timers,
# notifiers, the thread pool, the worker channel, the debug log.
hv_library(tk_runtime
  SOURCES toolkit/runtime/clock.cc toolkit/runtime/log.cc toolkit/runtime/task.cc
          toolkit/runtime/cancel_token.cc toolkit/runtime/result.cc toolkit/runtime/number_text.cc
          toolkit/runtime/thread_pool.cc toolkit/runtime/secure_random.cc
  LIBS PkgConfig::GIO fmt::fmt Threads::Threads
  APP)

hv_test(runtime_test
  SOURCES tests/toolkit/runtime/clock_test.cc tests/toolkit/runtime/task_test.cc
          tests/toolkit/runtime/handles_test.cc tests/toolkit/runtime/thread_pool_test.cc tests/toolkit/runtime/number_text_test.cc
  LIBS tk_runtime)
