#pragma once
// Colours as 0xAARRGGBB values. Giving a colour an opacity replaces its alpha.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tk {

struct Color {
  std::uint32_t argb = 0;

  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t v) : argb(v) {}

  constexpr int a() const { return (argb >> 24) & 0xFF; }
  constexpr int r() const { return (argb >> 16) & 0xFF; }
  constexpr int g() const { return (argb >> 8) & 0xFF; }
  constexpr int b() const { return argb & 0xFF; }
  constexpr double alpha() const { return a() / 255.0; }

  static constexpr Color fromArgb(int a, int r, int g, int b) {
    return Color((std::uint32_t(a & 0xFF) << 24) | (std::uint32_t(r & 0xFF) << 16) |
                 (std::uint32_t(g & 0xFF) << 8) | std::uint32_t(b & 0xFF));
  }
  // Opacity 0..1 replaces the alpha channel (rounded to the nearest 8-bit step).
  Color withOpacity(double opacity) const {
    const int a8 = int(std::lround(std::clamp(opacity, 0.0, 1.0) * 255.0));
    return fromArgb(a8, r(), g(), b());
  }
  Color withAlpha(int a8) const { return fromArgb(a8, r(), g(), b()); }

  constexpr bool operator==(const Color&) const = default;
};

inline constexpr Color kTransparent{0x00000000};
inline constexpr Color kWhite{0xFFFFFFFF};
inline constexpr Color kBlack{0xFF000000};

// Channel-wise linear interpolation (alpha included), rounded to 8 bits.
inline Color lerp(Color a, Color b, double t) {
  auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
  return Color::fromArgb(mix(a.a(), b.a()), mix(a.r(), b.r()), mix(a.g(), b.g()), mix(a.b(), b.b()));
}

// Source-over of `top` on `bottom`.
inline Color alphaBlend(Color top, Color bottom) {
  const double ta = top.alpha(), ba = bottom.alpha();
  const double oa = ta + ba * (1 - ta);
  if (oa <= 0) return kTransparent;
  auto ch = [&](int t, int b) { return int(std::lround((t * ta + b * ba * (1 - ta)) / oa)); };
  return Color::fromArgb(int(std::lround(oa * 255)), ch(top.r(), bottom.r()), ch(top.g(), bottom.g()),
                         ch(top.b(), bottom.b()));
}

// Lightness scaled in HSL space (kept within 0..1); alpha is kept.
Color scaleLightness(Color c, double factor);

}  // namespace tk
