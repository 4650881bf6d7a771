#include "app/theme/refresh_palette.h"

namespace hv {

namespace {

using N = RefreshPaletteName;
using B = HvBrightness;
constexpr auto S = RefreshContrast::standard;
constexpr Color c(std::uint32_t v) { return Color(v); }

// Columns: surface, surfaceGlass, onSurface, onSurfaceMuted, primary, onPrimary,
// primaryContainer, onPrimaryContainer, mapBackdrop, mutedBackdrop, card, outline, trackOff,
// scrim, outlineVariant, shadow.
const RefreshPalette kStandard[] = {
    {N::halvane, B::light, S, c(0xFFF8FAFC), c(0xE0F8FAFC), c(0xFF0F172A), c(0xFF3E5566), c(0xFF0F172A),
     c(0xFFFFFFFF), c(0xFFE3F3F7), c(0xFF0C2A35), c(0xFFEDF1F4), c(0xFFCDE6EC), c(0xFFFFFFFF),
     c(0xFFC2CFD8), c(0xFF6A7A88), c(0x6B0C1016), c(0xFFE3F3F7), c(0xFF0C1422)},
    {N::halvane, B::dark, S, c(0xFF020617), c(0xE0020617), c(0xFFF8FAFC), c(0xFF89C9D6), c(0xFF67E8F9),
     c(0xFF020617), c(0xFF0F1E33), c(0xFFE6F6FA), c(0xFF0B1324), c(0xFF0C2234), c(0xFF0B1222),
     c(0xFF334155), c(0xFF6E8396), c(0x99000000), c(0xFF1E2C44), c(0xFF000000)},
    {N::harbor, B::light, S, c(0xFFFBFDFF), c(0xE0FBFDFF), c(0xFF14202E), c(0xFF44566A), c(0xFF1F4E8C),
     c(0xFFFFFFFF), c(0xFFD6E4F6), c(0xFF0E2E58), c(0xFFE8ECF0), c(0xFFCBDCEA), c(0xFFFFFFFF),
     c(0xFFC2CAD4), c(0xFF717A86), c(0x6B0C1016), c(0xFFD6E4F6), c(0xFF0C1422)},
    {N::harbor, B::dark, S, c(0xFF0A1017), c(0xE00A1017), c(0xFFEAEFF6), c(0xFFB6BFCB), c(0xFF9AC7FF),
     c(0xFF061A36), c(0xFF1F2E44), c(0xFFD9E9FF), c(0xFF191F27), c(0xFF202B39), c(0xFF141A22),
     c(0xFF525962), c(0xFF7F8791), c(0x99000000), c(0xFF1F2E44), c(0xFF000000)},
    {N::dusk, B::light, S, c(0xFFFDFBFF), c(0xE0FDFBFF), c(0xFF1F1A2E), c(0xFF5A5170), c(0xFF5B3FA6),
     c(0xFFFFFFFF), c(0xFFE7DFF8), c(0xFF2D1B63), c(0xFFECEAF0), c(0xFFD2D6EA), c(0xFFFFFFFF),
     c(0xFFC9C7D3), c(0xFF797785), c(0x6B0C1016), c(0xFFE7DFF8), c(0xFF0C1422)},
    {N::dusk, B::dark, S, c(0xFF0F0E17), c(0xE00F0E17), c(0xFFEEEDF5), c(0xFFBDBCCA), c(0xFFC4B9FF),
     c(0xFF1B1434), c(0xFF2E2A43), c(0xFFE7E4FE), c(0xFF1E1D26), c(0xFF2A2838), c(0xFF191821),
     c(0xFF585662), c(0xFF868490), c(0x99000000), c(0xFF2E2A43), c(0xFF000000)},
    {N::sandstone, B::light, S, c(0xFFFFFBF6), c(0xE0FFFBF6), c(0xFF2A1F17), c(0xFF6A5849), c(0xFFA8431F),
     c(0xFFFFFFFF), c(0xFFF7DCCD), c(0xFF5C2008), c(0xFFEFEAE3), c(0xFFD1DDDF), c(0xFFFFFFFF),
     c(0xFFD3C6C1), c(0xFF85756F), c(0x6B0C1016), c(0xFFF7DCCD), c(0xFF0C1422)},
    {N::sandstone, B::dark, S, c(0xFF160D0A), c(0xE0160D0A), c(0xFFF5ECE9), c(0xFFCABAB5), c(0xFFFDAE94),
     c(0xFF310E04), c(0xFF41261D), c(0xFFFEE1D7), c(0xFF261B18), c(0xFF37251F), c(0xFF211713),
     c(0xFF615551), c(0xFF90837E), c(0x99000000), c(0xFF41261D), c(0xFF000000)},
    {N::graphite, B::light, S, c(0xFFFAFAFA), c(0xE6FAFAFA), c(0xFF16181B), c(0xFF555B63), c(0xFF2B3138),
     c(0xFFFFFFFF), c(0xFFE3E6EA), c(0xFF1B1F24), c(0xFFEDEDED), c(0xFFD5DDE4), c(0xFFFFFFFF),
     c(0xFFC4C9CF), c(0xFF767D86), c(0x6B0C1016), c(0xFFE3E6EA), c(0xFF0C1422)},
    {N::graphite, B::dark, S, c(0xFF0E1012), c(0xE60E1012), c(0xFFEDEFF1), c(0xFFBBBEC2), c(0xFFBFC5CC),
     c(0xFF181B1E), c(0xFF2A2E33), c(0xFFE4E8ED), c(0xFF1C1E21), c(0xFF252B30), c(0xFF181A1C),
     c(0xFF56585B), c(0xFF84868A), c(0x99000000), c(0xFF2A2E33), c(0xFF000000)},
};

}  // namespace

const RefreshPalette& RefreshPalette::standard(RefreshPaletteName name, HvBrightness b) {
  return kStandard[int(name) * 2 + (b == HvBrightness::dark ? 1 : 0)];
}

RefreshPalette RefreshPalette::resolve(RefreshPaletteName name, HvBrightness b, RefreshContrast contrast) {
  return withContrast(standard(name, b), contrast);
}

RefreshPalette withContrast(const RefreshPalette& p, RefreshContrast contrast) {
  if (contrast == p.contrast) return p;
  const RefreshPalette& s = RefreshPalette::standard(p.name, p.brightness);
  RefreshPalette out = s;
  out.contrast = contrast;
  switch (contrast) {
    case RefreshContrast::standard:
      break;
    case RefreshContrast::medium:
      out.outlineVariant = s.outline;
      out.onSurfaceMuted = tk::lerp(s.onSurfaceMuted, s.onSurface, 0.45);
      out.outline = s.trackOff;
      out.trackOff = tk::lerp(s.trackOff, s.onSurface, 0.25);
      break;
    case RefreshContrast::high:
      out.outlineVariant = s.trackOff;
      out.onSurfaceMuted = s.onSurface;
      out.outline = s.onSurface;
      out.trackOff = tk::lerp(s.trackOff, s.onSurface, 0.5);
      break;
  }
  return out;
}

tk::Shadows RefreshPalette::sheetShadow() const {
  return {{shadow.withOpacity(isDark() ? 0.5 : 0.16), 0, -8, 24, 0}};
}
tk::Shadows RefreshPalette::floatShadow() const {
  return {{shadow.withOpacity(isDark() ? 0.4 : 0.12), 0, 4, 16, 0}};
}
tk::Shadows RefreshPalette::buttonShadow() const {
  return {{shadow.withOpacity(isDark() ? 0.55 : 0.28), 0, 8, 24, 0}};
}
Color RefreshPalette::knob(bool selected) const {
  if (selected) return onPrimary;
  return isDark() ? surface : tk::kWhite;
}

}  // namespace hv
