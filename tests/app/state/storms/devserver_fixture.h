#pragma once
// The storm feeds' tests run against an in-process devserver on a manual clock: what it was asked
// for, and the loop turned until something holds.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tools/devserver/devserver.h"

namespace hv::testing {

struct DevserverFixture : ::testing::Test {
  tk::ManualClock clock{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  devserver::Devserver ds{{.clock = &clock}};

  // The query of the last request for that path, as sent.
  std::string lastQuery(const std::string& path) {
    for (auto it = ds.requests().rbegin(); it != ds.requests().rend(); ++it) {
      if (it->path == path) return it->query;
    }
    return "<none>";
  }
  std::size_t requestsFor(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : ds.requests()) n += r.path == path;
    return n;
  }
  void pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, TRUE);
    ASSERT_TRUE(done());
  }
  void pumpFor(int turns) {
    for (int i = 0; i < turns; ++i) g_main_context_iteration(nullptr, FALSE);
  }
};

}  // namespace hv::testing
