#pragma once
// The application's own fonts: registered with fontconfig at start so Pango finds them by name.
#include <filesystem>
#include <string>

#include <pango/pango.h>

#include "toolkit/kit/style.h"
#include "toolkit/platform/fonts.h"

namespace tk {

// Adds the font files of `dir` (see registerFonts) and makes Pango's default font map see them.
// Weights that ship as separate families ("Newsreader SemiBold") are folded into their base
// family so a style asks for "Newsreader" at weight 600. Returns the number of files added.
int registerAppFonts(const std::filesystem::path& dir = fontsDir());
// The family of the face Pango actually picks for the style (after fallback).
std::string resolvedFamily(PangoContext* context, const TextStyle& style);
// Whether the icon font has a glyph for the code point.
bool iconFontHasGlyph(PangoContext* context, unsigned codepoint);

}  // namespace tk
