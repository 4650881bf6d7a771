#pragma once
// The first chunks of a real chunk set, in feed order.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/data/level2/level2_fixtures.h"

namespace hv::test {

inline std::vector<Bytes> chunkSet(const std::string& dir, std::size_t count) {
  std::vector<std::filesystem::path> names;
  for (const auto& e : std::filesystem::directory_iterator(dataDir() / "chunks" / dir)) names.push_back(e.path());
  std::sort(names.begin(), names.end());
  std::vector<Bytes> out;
  for (std::size_t i = 0; i < std::min(count, names.size()); ++i) out.push_back(readFile(names[i]));
  return out;
}

}  // namespace hv::test
