/*
 * Stores the standard colours as a table with a light and a dark row per palette name, and derives
 * the two stronger contrasts from a row on request. resolve finds the row through standard and
 * passes it to withContrast, which returns a new value and leaves the table untouched. Shadows and
 * the thumb colour are computed from whichever palette they are called on.
 */
#include "app/theme/refresh_palette.h"

namespace hv {

namespace {

using N = RefreshPaletteName;
using B = HvBrightness;
constexpr auto S = RefreshContrast::standard;
constexpr Color argb(std::uint32_t v) { return Color(v); }

// Columns: surface, surfaceGlass, onSurface, onSurfaceMuted, primary, onPrimary,
// primaryContainer, onPrimaryContainer, mapBackdrop, mutedBackdrop, card, outline, trackOff,
// scrim, outlineVariant, shadow.
const RefreshPalette kStandard[] = {
    {N::halvane, B::light, S, argb(0xFFF8FAFC), argb(0xE0F8FAFC), argb(0xFF0F172A), argb(0xFF3E5566), argb(0xFF0F172A),
     argb(0xFFFFFFFF), argb(0xFFE3F3F7), argb(0xFF0C2A35), argb(0xFFEDF1F4), argb(0xFFCDE6EC), argb(0xFFFFFFFF),
     argb(0xFFC2CFD8), argb(0xFF6A7A88), argb(0x6B0C1016), argb(0xFFE3F3F7), argb(0xFF0C1422)},
    {N::halvane, B::dark, S, argb(0xFF020617), argb(0xE0020617), argb(0xFFF8FAFC), argb(0xFF89C9D6), argb(0xFF67E8F9),
     argb(0xFF020617), argb(0xFF0F1E33), argb(0xFFE6F6FA), argb(0xFF0B1324), argb(0xFF0C2234), argb(0xFF0B1222),
     argb(0xFF334155), argb(0xFF6E8396), argb(0x99000000), argb(0xFF1E2C44), argb(0xFF000000)},
    {N::harbor, B::light, S, argb(0xFFFBFDFF), argb(0xE0FBFDFF), argb(0xFF14202E), argb(0xFF44566A), argb(0xFF1F4E8C),
     argb(0xFFFFFFFF), argb(0xFFD6E4F6), argb(0xFF0E2E58), argb(0xFFE8ECF0), argb(0xFFCBDCEA), argb(0xFFFFFFFF),
     argb(0xFFC2CAD4), argb(0xFF717A86), argb(0x6B0C1016), argb(0xFFD6E4F6), argb(0xFF0C1422)},
    {N::harbor, B::dark, S, argb(0xFF0A1017), argb(0xE00A1017), argb(0xFFEAEFF6), argb(0xFFB6BFCB), argb(0xFF9AC7FF),
     argb(0xFF061A36), argb(0xFF1F2E44), argb(0xFFD9E9FF), argb(0xFF191F27), argb(0xFF202B39), argb(0xFF141A22),
     argb(0xFF525962), argb(0xFF7F8791), argb(0x99000000), argb(0xFF1F2E44), argb(0xFF000000)},
    {N::dusk, B::light, S, argb(0xFFFDFBFF), argb(0xE0FDFBFF), argb(0xFF1F1A2E), argb(0xFF5A5170), argb(0xFF5B3FA6),
     argb(0xFFFFFFFF), argb(0xFFE7DFF8), argb(0xFF2D1B63), argb(0xFFECEAF0), argb(0xFFD2D6EA), argb(0xFFFFFFFF),
     argb(0xFFC9C7D3), argb(0xFF797785), argb(0x6B0C1016), argb(0xFFE7DFF8), argb(0xFF0C1422)},
    {N::dusk, B::dark, S, argb(0xFF0F0E17), argb(0xE00F0E17), argb(0xFFEEEDF5), argb(0xFFBDBCCA), argb(0xFFC4B9FF),
     argb(0xFF1B1434), argb(0xFF2E2A43), argb(0xFFE7E4FE), argb(0xFF1E1D26), argb(0xFF2A2838), argb(0xFF191821),
     argb(0xFF585662), argb(0xFF868490), argb(0x99000000), argb(0xFF2E2A43), argb(0xFF000000)},
    {N::sandstone, B::light, S, argb(0xFFFFFBF6), argb(0xE0FFFBF6), argb(0xFF2A1F17), argb(0xFF6A5849), argb(0xFFA8431F),
     argb(0xFFFFFFFF), argb(0xFFF7DCCD), argb(0xFF5C2008), argb(0xFFEFEAE3), argb(0xFFD1DDDF), argb(0xFFFFFFFF),
     argb(0xFFD3C6C1), argb(0xFF85756F), argb(0x6B0C1016), argb(0xFFF7DCCD), argb(0xFF0C1422)},
    {N::sandstone, B::dark, S, argb(0xFF160D0A), argb(0xE0160D0A), argb(0xFFF5ECE9), argb(0xFFCABAB5), argb(0xFFFDAE94),
     argb(0xFF310E04), argb(0xFF41261D), argb(0xFFFEE1D7), argb(0xFF261B18), argb(0xFF37251F), argb(0xFF211713),
     argb(0xFF615551), argb(0xFF90837E), argb(0x99000000), argb(0xFF41261D), argb(0xFF000000)},
    {N::graphite, B::light, S, argb(0xFFFAFAFA), argb(0xE6FAFAFA), argb(0xFF16181B), argb(0xFF555B63), argb(0xFF2B3138),
     argb(0xFFFFFFFF), argb(0xFFE3E6EA), argb(0xFF1B1F24), argb(0xFFEDEDED), argb(0xFFD5DDE4), argb(0xFFFFFFFF),
     argb(0xFFC4C9CF), argb(0xFF767D86), argb(0x6B0C1016), argb(0xFFE3E6EA), argb(0xFF0C1422)},
    {N::graphite, B::dark, S, argb(0xFF0E1012), argb(0xE60E1012), argb(0xFFEDEFF1), argb(0xFFBBBEC2), argb(0xFFBFC5CC),
     argb(0xFF181B1E), argb(0xFF2A2E33), argb(0xFFE4E8ED), argb(0xFF1C1E21), argb(0xFF252B30), argb(0xFF181A1C),
     argb(0xFF56585B), argb(0xFF84868A), argb(0x99000000), argb(0xFF2A2E33), argb(0xFF000000)},
};

}  // namespace

// The row is found by arithmetic, so the table must follow the enumerators' order, counted from 0,
// with light directly before dark. A name numbered 1 in dark gives 1 * 2 + 1 = 3, the fourth row,
// harbor dark. The reference is to a constant and stays valid.
const RefreshPalette& RefreshPalette::standard(RefreshPaletteName name, HvBrightness b) {
  return kStandard[int(name) * 2 + (b == HvBrightness::dark ? 1 : 0)];
}

RefreshPalette RefreshPalette::resolve(RefreshPaletteName name, HvBrightness b, RefreshContrast contrast) {
  return withContrast(standard(name, b), contrast);
}

// A palette already at the wanted contrast is returned as it is. Otherwise the work restarts from
// the standard row rather than from p, so changes never add up: going from high to medium gives
// the same as going straight to medium. Colours altered by hand in p are lost on that path.
RefreshPalette withContrast(const RefreshPalette& p, RefreshContrast contrast) {
  if (contrast == p.contrast) return p;
  const RefreshPalette& s = RefreshPalette::standard(p.name, p.brightness);
  RefreshPalette out = s;
  // Equality and the early return above go by this field, so it has to change along with the
  // colours.
  out.contrast = contrast;
  switch (contrast) {
    case RefreshContrast::standard:
      break;
    case RefreshContrast::medium:
      // Two line roles take the colour of the next stronger one, read from s so that the order of
      // assignments does not matter. In halvane light, outlineVariant goes from 0xFFE3F3F7 to
      // 0xFFC2CFD8 and outline from that to 0xFF6A7A88; trackOff is mixed a quarter of the way
      // towards the text colour instead.
      out.outlineVariant = s.outline;
      out.onSurfaceMuted = tk::lerp(s.onSurfaceMuted, s.onSurface, 0.45);
      out.outline = s.trackOff;
      out.trackOff = tk::lerp(s.trackOff, s.onSurface, 0.25);
      break;
    case RefreshContrast::high:
      // Goes a step further than medium: outlineVariant skips outline and takes trackOff, while
      // muted text and outline both become the full text colour. trackOff goes only halfway, which
      // keeps it apart from outline.
      out.outlineVariant = s.trackOff;
      out.onSurfaceMuted = s.onSurface;
      out.outline = s.onSurface;
      out.trackOff = tk::lerp(s.trackOff, s.onSurface, 0.5);
      break;
  }
  return out;
}

// The opacity is higher on dark because a shadow hardly shows against a near-black surface.
tk::Shadows RefreshPalette::sheetShadow() const {
  return {{shadow.withOpacity(isDark() ? 0.5 : 0.16), 0, -8, 24, 0}};
}
tk::Shadows RefreshPalette::floatShadow() const {
  return {{shadow.withOpacity(isDark() ? 0.4 : 0.12), 0, 4, 16, 0}};
}
tk::Shadows RefreshPalette::buttonShadow() const {
  return {{shadow.withOpacity(isDark() ? 0.55 : 0.28), 0, 8, 24, 0}};
}
// An unselected thumb on light is pure white even where the palette's surface is tinted, as
// sandstone's 0xFFFFFBF6 is.
Color RefreshPalette::knob(bool selected) const {
  if (selected) return onPrimary;
  return isDark() ? surface : tk::kWhite;
}

}  // namespace hv
