#include "toolkit/kit/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>


#include "toolkit/kit/paint.h"

namespace tk {

namespace {
// Weight-named families of the web-font builds become weights of the base family.
constexpr const char* kScanRules = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="scan"><test name="family"><string>Newsreader Medium</string></test>
    <edit name="family" mode="assign_replace"><string>Newsreader</string></edit></match>
  <match target="scan"><test name="family"><string>Newsreader SemiBold</string></test>
    <edit name="family" mode="assign_replace"><string>Newsreader</string></edit></match>
  <match target="scan"><test name="family"><string>Space Grotesk Medium</string></test>
    <edit name="family" mode="assign_replace"><string>Space Grotesk</string></edit></match>
  <match target="scan"><test name="family"><string>Space Grotesk SemiBold</string></test>
    <edit name="family" mode="assign_replace"><string>Space Grotesk</string></edit></match>
</fontconfig>)";
}  // namespace

int registerAppFonts(const std::filesystem::path& dir) {
  static bool rulesLoaded = false;
  if (!rulesLoaded) {
    FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kScanRules), FcFalse);
    rulesLoaded = true;
  }
  const auto result = registerFonts(dir);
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
  return g_strcmp0(pango_font_description_get_family(actual.get()), iconFontFamily()) == 0 &&
         pango_font_has_char(font.get(), codepoint);
}

}  // namespace tk
