#pragma once
// Runs the thread's default main context until done() holds or the real-time limit passes, for
// tests whose other side lives in real time (a child process, a library's own threads).
#include <glib.h>

#include <chrono>
#include <thread>

namespace hv::testing {

template <typename F>
bool pumpUntil(F done, std::chrono::milliseconds limit = std::chrono::milliseconds(60000)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace hv::testing
