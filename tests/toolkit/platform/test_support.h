/*
 * Reads and writes whole text files and launches the helper with its stdout on a pipe. runHelper
 * is startHelper followed at once by finish; a test that must act while the helper is alive calls
 * the two separately. finish consumes the process reference, so it may be called once per start.
 */
#pragma once
// Shared by the platform tests: a scratch folder and running the helper program.
#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace tk::test {

using ScratchDir = hv::testing::ScratchDir;

// A file that cannot be opened reads as an empty string.
inline std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeText(const std::filesystem::path& p, const std::string& text) {
  // The stream closes on return, so a process started afterwards can read the text.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// Starts the helper program with extra environment variables; wait with finish().
inline GSubprocess* startHelper(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE);
  // TRUE replaces an inherited value; variables not named here are inherited unchanged.
  for (const auto& [k, v] : env) g_subprocess_launcher_setenv(launcher, k.c_str(), v.c_str(), TRUE);
  std::vector<const char*> argv{HV_PLATFORM_HELPER};
  // These pointers borrow from args, and the array must end in a null for spawnv.
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (error) {
    g_printerr("cannot start the helper: %s\n", error->message);
    g_error_free(error);
  }
  return p;
}

struct HelperExit {
  int status = -1;
  std::string out;
};

// Reads stdout to its end and waits for the exit before asking for the status. A null process or
// one killed by a signal gives -1.
inline HelperExit finish(GSubprocess* p) {
  HelperExit r;
  if (p == nullptr) return r;
  gchar* out = nullptr;
  g_subprocess_communicate_utf8(p, nullptr, nullptr, &out, nullptr, nullptr);
  r.out = out ? out : "";
  g_free(out);
  r.status = g_subprocess_get_if_exited(p) ? g_subprocess_get_exit_status(p) : -1;
  g_object_unref(p);
  return r;
}

inline HelperExit runHelper(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
  return finish(startHelper(args, env));
}

}  // namespace tk::test
