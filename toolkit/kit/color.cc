/*
 * Scales a colour's lightness by a round trip through HSL, and picks text colours by contrast
 * ratio. For the second, readableOn tries candidates against the ground with contrast, which
 * compares two relative luminances. Luminance ignores alpha, so readableOn measures the ink as
 * opaque and puts its own alpha back on the result.
 */
#include "toolkit/kit/color.h"
#include "toolkit/kit/contrast.h"

namespace tk {

Color scaleLightness(Color c, double factor) {
  const double r = c.r() / 255.0, g = c.g() / 255.0, b = c.b() / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double h = 0, s = 0, l = (mx + mn) / 2;
  const double d = mx - mn;
  // A grey has no hue or saturation, and d would be a zero divisor.
  if (d > 0) {
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // Hue counts sixths of the circle, and the 6 keeps it from going negative: r 1, g 0, b 0.5
    // gives -0.5 + 6 = 5.5.
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  l = std::clamp(l * factor, 0.0, 1.0);
  auto hue = [](double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  double rr = l, gg = l, bb = l;
  if (s > 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    rr = hue(p, q, h + 1.0 / 3);
    gg = hue(p, q, h);
    bb = hue(p, q, h - 1.0 / 3);
  }
  auto to8 = [](double v) { return int(std::lround(v * 255)); };
  return Color::fromArgb(c.a(), to8(rr), to8(gg), to8(bb));
}

namespace {
double luminance(Color c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r()) + 0.7152 * channel(c.g()) + 0.0722 * channel(c.b());
}
}  // namespace

double contrast(Color a, Color b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color readableOn(Color ink, Color ground, double least) {
  const Color opaque = ink.withAlpha(255);
  if (contrast(opaque, ground) >= least) return ink;
  // Toward black on a light ground, toward white on a dark one, in small steps so that the hue
  // stays as light (or as dark) as the ground allows.
  const Color end = luminance(ground) > 0.18 ? kBlack : kWhite;
  for (int step = 1; step <= 40; ++step) {
    const Color c = lerp(opaque, end, step / 40.0);
    if (contrast(c, ground) >= least) return c.withAlpha(ink.a());
  }
  // Reached when even pure black or white misses `least`: on a ground of luminance 0.18, white
  // gives 1.05 / 0.23, about 4.57, short of 5.2.
  return end.withAlpha(ink.a());
}

}  // namespace tk
