/*
 * Keeps a palette as plain data, with softer fills computed from its base colours on each call,
 * and forwards static getters through one shared pointer to the palette in force. A getter returns
 * a copy, so a colour kept from before a palette switch stays the old one until it is asked for
 * again.
 */
#pragma once
// The classic look's colours: two constant palettes and the static tokens that read the active
// one. Only the theme host writes HvColors::current.
#include "toolkit/kit/color.h"

namespace hv {

using tk::Color;

enum class HvBrightness { dark, light };

struct HvPalette {
  HvBrightness brightness;
  Color bg, surface, text, accent, accentStrong, well, border, hairline;
  Color neutral100, neutral200, neutral300, neutral400, neutral500, neutral600, neutral700,
      neutral800, neutral900;
  Color accent100, accent200, accent300, accent400, accent500, accent600, accent700, accent800,
      accent900;
  Color scrim, ok, okBright, warningInk, watchInk, advisoryInk, statementInk, shadow;
  // Shadow opacity is kept apart from the opaque shadow colour and differs widely by palette: 0.55
  // and 0.65 in dark, 0.1 and 0.18 in light.
  double shadowMdAlpha, shadowLgAlpha;
  Color onAccent;

  static const HvPalette& dark();
  static const HvPalette& light();

  bool isDark() const { return brightness == HvBrightness::dark; }
  Color menuFill() const { return surface.withOpacity(0.97); }
  Color panel() const { return surface.withOpacity(0.96); }
  Color railFill() const { return panel(); }
  Color controlFill() const { return surface.withOpacity(0.94); }
  // Blends an 18% accent tint with the resting fill, so a change to controlFill carries over to
  // the switched-on state.
  Color controlFillOn() const { return tk::alphaBlend(accent.withOpacity(0.18), controlFill()); }
  Color accentRow() const { return accent.withOpacity(0.12); }
  Color accentRowSoft() const { return accent.withOpacity(0.1); }
  Color accentChip() const { return accent.withOpacity(0.16); }
  Color accentOn() const { return accent.withOpacity(0.18); }
  Color accentTrack() const { return accent.withOpacity(0.35); }
};

// Every getter reads `current` at the moment it is called.
struct HvColors {
  static const HvPalette* current;
  static const HvPalette& palette() { return *current; }
// The argument names both the getter and the palette member, so HV_COLOR(bg) becomes bg()
// returning current->bg. Members without a getter, such as hairline or accent900, are reached
// through palette().
#define HV_COLOR(name) \
  static Color name() { return current->name; }
  HV_COLOR(bg) HV_COLOR(surface) HV_COLOR(text) HV_COLOR(accent) HV_COLOR(well) HV_COLOR(border)
  HV_COLOR(scrim) HV_COLOR(okBright) HV_COLOR(onAccent)
  HV_COLOR(neutral100) HV_COLOR(neutral200) HV_COLOR(neutral300) HV_COLOR(neutral400)
  HV_COLOR(neutral500) HV_COLOR(neutral600) HV_COLOR(neutral700) HV_COLOR(neutral800)
  HV_COLOR(neutral900)
  HV_COLOR(accent100) HV_COLOR(accent200) HV_COLOR(accent300) HV_COLOR(accent400)
  HV_COLOR(accent500) HV_COLOR(accent600) HV_COLOR(accent700) HV_COLOR(accent800)
#undef HV_COLOR
#define HV_DERIVED(name) \
  static Color name() { return current->name(); }
  HV_DERIVED(menuFill) HV_DERIVED(panel) HV_DERIVED(railFill) HV_DERIVED(controlFill)
  HV_DERIVED(controlFillOn) HV_DERIVED(accentRow) HV_DERIVED(accentRowSoft) HV_DERIVED(accentChip)
  HV_DERIVED(accentOn) HV_DERIVED(accentTrack)
#undef HV_DERIVED
};

}  // namespace hv
