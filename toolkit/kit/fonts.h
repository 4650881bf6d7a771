#pragma once
// The application's own fonts: registered with fontconfig at start so Pango finds them by name.
#include <filesystem>
#include <string>
#include <vector>

#include <pango/pango.h>

#include "toolkit/kit/style.h"
#include "toolkit/platform/fonts.h"

namespace tk {

// A family whose weights ship as families of their own: `weighted` is folded into `base`, so a
// style asks for the base family at that weight.
struct FontFamilyFold {
  std::string weighted, base;
  friend bool operator==(const FontFamilyFold&, const FontFamilyFold&) = default;
};

// Adds the font files of `dir` (see registerFonts) and makes Pango's default font map see them,
// folding the application's weight-named families first. Returns the number of files added.
int registerAppFonts(const std::filesystem::path& dir = fontsDir(), const std::vector<FontFamilyFold>& folds = {});
// The family of the face Pango actually picks for the style (after fallback).
std::string resolvedFamily(PangoContext* context, const TextStyle& style);
// Whether the icon font has a glyph for the code point.
bool iconFontHasGlyph(PangoContext* context, unsigned codepoint);

}  // namespace tk
