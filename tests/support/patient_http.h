#pragma once
// The options of an HTTP client for a test that reads from a server of its own: the connect and
// receive limits run on a clock that never moves, so a machine slowed by other work delays the
// answer instead of failing the request; ctest's timeout still ends a case that never gets one.
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/clock.h"

namespace hv::testing {

inline tk::HttpClientOptions patientHttp() {
  static tk::ManualClock still;
  tk::HttpClientOptions options;
  options.clock = &still;
  return options;
}

}  // namespace hv::testing
