#pragma once
// Subcommands of the inspect tool register themselves; each lives in its own file.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace hv::inspect {

struct Command {
  std::string name;
  std::string usage;  // one line: arguments after the name
  std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& commands();

// A whole file's bytes; none when it cannot be opened.
inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A whole argument read as a finite number; none for anything else.
inline std::optional<double> parseNumber(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != 0 || !std::isfinite(v)) return std::nullopt;
  return v;
}

struct Registration {
  explicit Registration(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace hv::inspect
