#pragma once
// Where the application keeps its files: four separate directories under the XDG base
// directories, each named by the application id.
#include <filesystem>
#include <string>

#include "toolkit/runtime/result.h"

namespace tk {

struct Directories {
  std::filesystem::path config;     // $XDG_CONFIG_HOME/<app id>
  std::filesystem::path data;       // $XDG_DATA_HOME/<app id>: preferences, stored state
  std::filesystem::path cache;      // $XDG_CACHE_HOME/<app id>: what may be thrown away
  std::filesystem::path temporary;  // $XDG_RUNTIME_DIR/<app id>, else <tmp>/<app id>-<uid>

  // The paths for appId (a reverse-DNS name; '/' is not allowed and becomes '_'). Nothing is
  // created: call ensure() or ensurePrivate() before writing.
  static Directories forApp(const std::string& appId);

  // Creates dir and its parents (new directories get mode 0700).
  static Result<void> ensure(const std::filesystem::path& dir);
  // Like ensure(), and refuses a directory that is a symbolic link or belongs to another user:
  // for directories in shared places such as /tmp.
  static Result<void> ensurePrivate(const std::filesystem::path& dir);
};

}  // namespace tk
