#pragma once
// Runs the built inspect tool as a program: its exit status (0 when it succeeded) and standard
// output; standard error is dropped.
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hv::testing {

struct InspectRun {
  int status = -1;
  std::string out;
};

inline InspectRun runInspect(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(HV_BINARY_DIR) + "/tools/inspect");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  const bool ran = g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, &out,
                                nullptr, &status, &error);
  EXPECT_TRUE(ran) << (error ? error->message : "");
  if (error) g_error_free(error);
  InspectRun r{ran && g_spawn_check_wait_status(status, nullptr) ? 0 : 1, out ? out : ""};
  g_free(out);
  return r;
}

}  // namespace hv::testing
