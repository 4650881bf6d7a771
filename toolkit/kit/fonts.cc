/*
 * Makes an application's font files visible to Pango and checks which fonts Pango then picks.
 * registerAppFonts first loads fontconfig rules built by scanRules, then registers the directory,
 * and last resets the default font map if files were added. The two queries ask a Pango context
 * for a real font instead of trusting the requested name, since Pango substitutes another when it
 * has no match.
 */
#include "toolkit/kit/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "toolkit/kit/paint.h"
#include "toolkit/runtime/handles.h"

namespace tk {

namespace {
// Family names go into XML text, where a bare & or < would break the whole rule document.
std::string escaped(const std::string& text) {
  return adoptString(g_markup_escape_text(text.c_str(), -1));
}

// Scan rules: each weight-named family becomes a weight of its base family.
std::string scanRules(const std::vector<FontFamilyFold>& folds) {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  for (const auto& f : folds) {
    // Only the family is edited; the weight stays as read from the file, which is what tells the
    // folded faces apart within the base family.
    xml += "  <match target=\"scan\"><test name=\"family\"><string>" + escaped(f.weighted) +
           "</string></test>\n    <edit name=\"family\" mode=\"assign_replace\"><string>" + escaped(f.base) +
           "</string></edit></match>\n";
  }
  return xml + "</fontconfig>";
}
}  // namespace

int registerAppFonts(const std::filesystem::path& dir, const std::vector<FontFamilyFold>& folds) {
  // Scan rules apply to files scanned afterwards, and loading them twice would only repeat them.
  static std::vector<FontFamilyFold> loaded;
  std::vector<FontFamilyFold> fresh;
  for (const auto& f : folds) {
    if (std::find(loaded.begin(), loaded.end(), f) == loaded.end()) fresh.push_back(f);
  }
  if (!fresh.empty()) {
    const std::string rules = scanRules(fresh);
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse);
    loaded.insert(loaded.end(), fresh.begin(), fresh.end());
  }
  const auto result = registerFonts(dir);
  // A failed registration counts as no files added, so the font map is left as it is.
  const int added = result ? *result : 0;
  if (added > 0) {
    // Pango caches the font set: a fresh default map reads fontconfig again.
    pango_cairo_font_map_set_default(nullptr);
  }
  return added;
}

std::string resolvedFamily(PangoContext* context, const TextStyle& style) {
  const auto layout = makeTextLayout(context, "Ag", style);
  std::string family;
  PangoLayoutIterPtr it(pango_layout_get_iter(layout.get()));
  // The first run's font stands for the style; without a run the result stays empty. The name
  // belongs to the description, so it is copied into the string before that is freed.
  if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it.get())) {
    PangoFontDescriptionPtr d(pango_font_describe(run->item->analysis.font));
    family = pango_font_description_get_family(d.get());
  }
  return family;
}

bool iconFontHasGlyph(PangoContext* context, unsigned codepoint) {
  PangoFontDescriptionPtr fd(pango_font_description_from_string(iconFontFamily()));
  pango_font_description_set_absolute_size(fd.get(), 24 * PANGO_SCALE);
  const auto font = PangoFontPtr::adopt(pango_context_load_font(context, fd.get()));
  if (!font) return false;
  PangoFontDescriptionPtr actual(pango_font_describe(font.get()));
  // The family is compared first because a substitute font may well have the code point, with a
  // different picture or letter for it.
  return g_strcmp0(pango_font_description_get_family(actual.get()), iconFontFamily()) == 0 &&
         pango_font_has_char(font.get(), codepoint);
}

}  // namespace tk
