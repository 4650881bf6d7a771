#pragma once
// The application's bundled files (images, sounds, licence texts, styles), in the asset folder
// the engine host reports (tk::engine::Host::assetDir()). Names are relative paths inside it; a
// name that would lead outside (absolute, "..") finds nothing.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/runtime/result.h"

namespace tk {

class Assets {
 public:
  explicit Assets(std::filesystem::path dir) : dir_(std::move(dir)) {}
  const std::filesystem::path& dir() const { return dir_; }

  // The regular file under that name; none when it is missing or the name is not allowed.
  std::optional<std::filesystem::path> find(std::string_view name) const;
  // Its bytes, at most maxBytes (a larger file is ErrorKind::Invalid).
  Result<std::string> read(std::string_view name, std::size_t maxBytes = 64u << 20) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace tk
