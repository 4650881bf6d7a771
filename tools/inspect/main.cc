// Development tool: reads real data through the application's own code and prints what it found.
#include <algorithm>
#include <cstdio>

#include "toolkit/runtime/glib_quark_block.h"  // its screens make more quarks than GLib's first block holds
#include "tools/inspect/command.h"

namespace hv::inspect {
std::vector<Command>& commands() {
  static std::vector<Command> all;
  return all;
}
}  // namespace hv::inspect

int main(int argc, char** argv) {
  auto& all = hv::inspect::commands();
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  if (argc >= 2) {
    for (const auto& c : all) {
      if (c.name == argv[1]) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    }
  }
  std::fprintf(stderr, "usage: inspect COMMAND ...\n");
  for (const auto& c : all) std::fprintf(stderr, "  inspect %s %s\n", c.name.c_str(), c.usage.c_str());
  return 2;
}
