#pragma once
// Subcommands of the inspect tool register themselves; each lives in its own file.
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/runtime/number_text.h"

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

// A whole argument read as a finite number, with a point whatever the locale; none for anything else.
inline std::optional<double> parseNumber(std::string_view text) {
  const auto v = tk::readNumber(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

// The number a text starts with, 0 when none (atof's reading, with a point whatever the locale).
inline double leadingNumber(std::string_view text) {
  const auto v = tk::readNumberPrefix(text);
  return v ? v->value : 0;
}

// "A,B,C": exactly `count` finite numbers parted by commas; none for anything else.
inline std::optional<std::vector<double>> parseNumbers(std::string_view text, std::size_t count) {
  std::vector<double> out;
  for (std::size_t at = 0;;) {
    const auto comma = text.find(',', at);
    const auto v = parseNumber(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (!v || out.size() == count) return std::nullopt;
    out.push_back(*v);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  if (out.size() != count) return std::nullopt;
  return out;
}

struct Registration {
  explicit Registration(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace hv::inspect
