# The screen wake lock: the headers of toolkit/platform/desktop belong to the platform library.
target_sources(tk_platform PRIVATE toolkit/platform/desktop/wake_lock.cc)

hv_test(wake_lock_test SOURCES tests/toolkit/platform/desktop/wake_lock_test.cc LIBS tk_platform
  # Its fake services own well-known names on the one session bus of the test run.
  LOCKS session-bus-names)
