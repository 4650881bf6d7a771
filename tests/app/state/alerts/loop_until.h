#pragma once
// Runs the main loop until `done` holds or `ms` of real time pass: sweeps and players answer on
// loopback sockets and child processes, which the manual clock does not drive.
#include <glib.h>

#include <chrono>

namespace hv::testing {

template <class Pred>
bool loopUntil(Pred done, int ms = 60000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
  return true;
}

}  // namespace hv::testing
