#pragma once
// The shared vector-tile test data: real city tiles and the styles made for them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tk::vector::testdata {

inline const std::filesystem::path kData = std::filesystem::path(HV_TEST_DATA_DIR) / "vector-tiles";

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tk::vector::testdata
