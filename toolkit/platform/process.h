#pragma once
// Starting another program from an argument vector, never through a shell: each argument
// reaches the program as it is, whatever characters it holds.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/gobject_ptr.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace tk {

struct ProcessOptions {
  std::optional<std::filesystem::path> workingDir;
  bool silence = false;  // discard its output instead of sharing ours
};

class Process {
 public:
  explicit Process(GObjectPtr<GSubprocess> process) : process_(std::move(process)) {}
  // Its exit status once it has ended; ErrorKind::Io when a signal ended it. Cancelling the
  // token stops the wait, not the process.
  Task<Result<int>> wait(CancelToken token = {});
  void kill();
  GSubprocess* gsubprocess() const { return process_.get(); }

 private:
  GObjectPtr<GSubprocess> process_;
};

// argv[0] is the program (looked up in PATH unless it holds a '/'). An empty vector or program
// name is refused with ErrorKind::Invalid; a program that cannot be started is ErrorKind::Io.
Result<Process> startProcess(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace tk
