#pragma once
// Subcommands of the inspect tool register themselves; each lives in its own file.
#include <functional>
#include <string>
#include <vector>

namespace hv::inspect {

struct Command {
  std::string name;
  std::string usage;  // one line: arguments after the name
  std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& commands();

struct Registration {
  explicit Registration(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace hv::inspect
