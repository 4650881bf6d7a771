/*
 * Finds the folder of the application's fonts and hands its files to fontconfig; a file that is
 * refused lowers the count but does not fail the call.
 */
#include "toolkit/platform/fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "toolkit/runtime/log.h"

namespace tk {

std::filesystem::path fontsDir() {
  const char* env = g_getenv("HV_FONTS_DIR");
  // A variable that is set but empty counts as unset.
  if (env != nullptr && *env != '\0') return env;
  return TK_FONTS_FALLBACK_DIR;
}

Result<int> registerFonts(const std::filesystem::path& dir) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    // Hidden files are passed over without a warning.
    if (entry.is_regular_file(ec) && entry.path().filename().string().front() != '.') files.push_back(entry.path());
  }
  if (ec) return makeError(ErrorKind::Io, fmt::format("fonts folder {}: {}", dir.string(), ec.message()));
  // Directory order is unspecified; sorting makes the order of registration repeatable.
  std::sort(files.begin(), files.end());
  FcConfig* config = FcConfigGetCurrent();
  int added = 0;
  for (const auto& file : files) {
    if (FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(file.c_str()))) {
      ++added;
    } else {
      log::warning("Font file {} was not accepted", file.string());
    }
  }
  log::debug("Registered {} font files from {}", added, dir.string());
  return added;
}

}  // namespace tk
