/*
 * Works out the application's per-user directories from GLib's base paths and creates them on
 * request. forApp only computes paths; ensure makes one directory, and ensurePrivate builds on it
 * with checks of type, owner and mode. Failures come back as Result errors that name the
 * directory.
 */
#include "toolkit/platform/directories.h"

#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tk {

Directories Directories::forApp(const std::string& appId) {
  std::string name = appId.empty() ? std::string("application") : appId;
  std::replace(name.begin(), name.end(), '/', '_');
  // Either name would resolve to the base directory or its parent, so they become "_." and "_..".
  if (name == "." || name == "..") name = "_" + name;
  Directories d;
  d.config = std::filesystem::path(g_get_user_config_dir()) / name;
  d.data = std::filesystem::path(g_get_user_data_dir()) / name;
  d.cache = std::filesystem::path(g_get_user_cache_dir()) / name;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime == '/' && g_file_test(runtime, G_FILE_TEST_IS_DIR)) {
    d.temporary = std::filesystem::path(runtime) / name;
  } else {
    d.temporary = std::filesystem::path(g_get_tmp_dir()) / fmt::format("{}-{}", name, getuid());
  }
  return d;
}

Result<void> Directories::ensure(const std::filesystem::path& dir) {
  if (g_mkdir_with_parents(dir.c_str(), 0700) != 0) {
    return makeError(ErrorKind::Io, fmt::format("cannot create {}: {}", dir.string(), std::strerror(errno)));
  }
  return {};
}

Result<void> Directories::ensurePrivate(const std::filesystem::path& dir) {
  if (auto made = ensure(dir); !made) return made;
  struct stat st {};
  // lstat looks at a link itself, so a link to a directory fails S_ISDIR below.
  if (lstat(dir.c_str(), &st) != 0) {
    return makeError(ErrorKind::Io, fmt::format("cannot inspect {}: {}", dir.string(), std::strerror(errno)));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
    return makeError(ErrorKind::Refused, fmt::format("{} is not a directory of this user", dir.string()));
  }
  // A directory that already existed keeps its mode in ensure(): 0755 has 055 set for others and
  // is narrowed here.
  if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) {
    return makeError(ErrorKind::Io, fmt::format("cannot make {} private", dir.string()));
  }
  return {};
}

}  // namespace tk
