#pragma once
// The application's fonts (text faces and the icon font), installed by scripts/fonts and
// registered with fontconfig at start, before the first text is laid out.
#include <filesystem>

#include "toolkit/runtime/result.h"

namespace tk {

// $HV_FONTS_DIR when set, else third_party/fonts/ttf of the source tree the program was built from.
std::filesystem::path fontsDir();

// Adds every regular file of dir to the current fontconfig configuration as an application
// font; answers how many were taken. Files fontconfig refuses are skipped with a warning; a
// missing directory is ErrorKind::Io.
Result<int> registerFonts(const std::filesystem::path& dir);

}  // namespace tk
