/*
 * Runs a child program through GIO. startProcess spawns it from an argument vector and returns a
 * Process owning a reference to the GSubprocess. wait suspends a coroutine until the child ends
 * and yields its exit status or an error, and kill ends it by force.
 */
#include "toolkit/platform/process.h"

#include <fmt/format.h>

#include "toolkit/runtime/gio_call.h"
#include "toolkit/runtime/handles.h"

namespace tk {

Result<Process> startProcess(const std::vector<std::string>& argv, const ProcessOptions& options) {
  if (argv.empty() || argv.front().empty()) return makeError(ErrorKind::Invalid, "no program to start");
  std::vector<const char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(a.c_str());
  // The spawn call finds the end of the vector by this null: {"ls", "-l"} becomes three pointers.
  // They borrow from argv, so argv must stay unchanged until the spawn returns.
  args.push_back(nullptr);

  auto flags = options.silence ? GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_SILENCE)
                               : G_SUBPROCESS_FLAGS_NONE;
  auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(flags));
  if (options.workingDir) g_subprocess_launcher_set_cwd(launcher.get(), options.workingDir->c_str());
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_launcher_spawnv(launcher.get(), args.data(), &error);
  if (p == nullptr) {
    ErrorPtr owned(error);
    return makeError(ErrorKind::Io, fmt::format("cannot start {}: {}", argv.front(), error->message));
  }
  return Process(GObjectPtr<GSubprocess>::adopt(p));
}

Task<Result<int>> Process::wait(CancelToken token) {
  // This reference lives in the coroutine frame, so the subprocess outlasts a Process destroyed
  // during the wait.
  auto process = process_;
  GioCall waiting([&](GAsyncReadyCallback cb, gpointer data) {
    g_subprocess_wait_async(process.get(), token.gcancellable(), cb, data);
  });
  auto done = co_await waiting;
  GError* error = nullptr;
  if (!g_subprocess_wait_finish(process.get(), done.get(), &error)) {
    ErrorPtr owned(error);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    co_return makeError(cancelled ? ErrorKind::Cancelled : ErrorKind::Io, error->message);
  }
  // A non-zero status is still a value: exit(3) yields 3, while SIGKILL yields the error "ended by
  // signal 9".
  if (g_subprocess_get_if_exited(process.get())) co_return g_subprocess_get_exit_status(process.get());
  co_return makeError(ErrorKind::Io, fmt::format("ended by signal {}", g_subprocess_get_term_sig(process.get())));
}

void Process::kill() { g_subprocess_force_exit(process_.get()); }

}  // namespace tk
