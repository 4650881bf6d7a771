#pragma once
// "--name=value" arguments of the benches that run by hand.
#include <cstring>
#include <string>

namespace hv::bench {

// The text after `name` when `arg` starts with it, else null.
inline const char* optionValue(const std::string& arg, const char* name) {
  const std::size_t n = std::strlen(name);
  return arg.compare(0, n, name) == 0 ? arg.c_str() + n : nullptr;
}

}  // namespace hv::bench
