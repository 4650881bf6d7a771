/*
 * Resolves asset names to files below one folder and reads them whole. read() relies on find() for
 * the name checks, so both refuse the same names.
 */
#include "toolkit/platform/assets.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace tk {

std::optional<std::filesystem::path> Assets::find(std::string_view name) const {
  const std::filesystem::path relative{std::string(name)};
  if (name.empty() || relative.is_absolute() || relative.has_root_name()) return std::nullopt;
  // Compares whole components: "a/../b" is refused although it stays inside, while "a..b" passes.
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  auto path = dir_ / relative;
  std::error_code ec;
  // With the error_code overload, a file system error counts as not found instead of throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  return path;
}

Result<std::string> Assets::read(std::string_view name, std::size_t maxBytes) const {
  auto path = find(name);
  if (!path) return makeError(ErrorKind::Io, fmt::format("no asset {}", name));
  std::error_code ec;
  const auto size = std::filesystem::file_size(*path, ec);
  if (ec) return makeError(ErrorKind::Io, fmt::format("asset {}: {}", name, ec.message()));
  // Checked before any byte is loaded into memory.
  if (size > maxBytes) return makeError(ErrorKind::Invalid, fmt::format("asset {} is larger than {} bytes", name, maxBytes));
  std::ifstream in(*path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in && !in.eof()) return makeError(ErrorKind::Io, fmt::format("asset {} could not be read", name));
  return bytes.str();
}

}  // namespace tk
