#pragma once
// The refreshed look's colour roles: five named palettes, each light and dark, and the medium
// and high contrast variants derived from the standard colours.
#include <array>
#include <string>
#include <string_view>

#include "app/models/settings/refresh_choice.h"
#include "app/theme/palette.h"
#include "toolkit/kit/style.h"

namespace hv {

inline constexpr std::array kRefreshPaletteNames{RefreshPaletteName::halvane, RefreshPaletteName::harbor,
                                                 RefreshPaletteName::dusk, RefreshPaletteName::sandstone,
                                                 RefreshPaletteName::graphite};

struct RefreshPalette {
  RefreshPaletteName name;
  HvBrightness brightness;
  RefreshContrast contrast;
  Color surface, surfaceGlass, onSurface, onSurfaceMuted, primary, onPrimary, primaryContainer,
      onPrimaryContainer, mapBackdrop, mutedBackdrop, card, outline, trackOff, scrim,
      outlineVariant, shadow;

  bool isDark() const { return brightness == HvBrightness::dark; }
  // Equal when name, brightness and contrast agree; colours are not compared.
  bool operator==(const RefreshPalette& o) const {
    return name == o.name && brightness == o.brightness && contrast == o.contrast;
  }

  // The standard palette of the table, turned to the contrast. With standard contrast the same
  // constant object is returned every time.
  static const RefreshPalette& standard(RefreshPaletteName name, HvBrightness b);
  static RefreshPalette resolve(RefreshPaletteName name, HvBrightness b,
                                RefreshContrast contrast = RefreshContrast::standard);

  tk::Shadows sheetShadow() const;
  tk::Shadows floatShadow() const;
  tk::Shadows buttonShadow() const;
  // Switch thumb colour.
  Color knob(bool selected) const;
};

RefreshPalette withContrast(const RefreshPalette& p, RefreshContrast contrast);

}  // namespace hv
