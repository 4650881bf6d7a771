#pragma once
// The classic look's text styles, shadows and button styles. Every getter builds a fresh value
// from HvColors::current, so it always reflects the active palette.
#include <optional>

#include "app/theme/palette.h"
#include "toolkit/kit/fonts.h"
#include "toolkit/kit/style.h"

namespace hv {

using tk::Shadows;
using tk::TextStyle;

inline const std::vector<std::string> kPlexSans{"IBM Plex Sans"};
inline const std::vector<std::string> kNewsreader{"Newsreader"};

// The web-font builds ship some weights as families of their own; styles ask for the base family.
inline const std::vector<tk::FontFamilyFold> kFontFolds{
    {"Newsreader Medium", "Newsreader"},
    {"Newsreader SemiBold", "Newsreader"},
    {"Space Grotesk Medium", "Space Grotesk"},
    {"Space Grotesk SemiBold", "Space Grotesk"},
};

struct HvText {
  static TextStyle note();
  static TextStyle panelTitle();
  static TextStyle sectionLabel();
  static TextStyle control();
  static TextStyle body();
  static TextStyle rowTitle();
  static TextStyle rowMeta();
  static TextStyle rowArea();
  struct MonoArgs {
    double size = 14;
    int weight = 500;
    std::optional<Color> color;
    double letterSpacing = 0.06;
  };
  static TextStyle mono(MonoArgs a);
  static TextStyle mono() { return mono(MonoArgs{}); }
  // The time axis under the flash-rate bars, shared with the radar map's storm card.
  static TextStyle flashRateAxis();
};

struct HvShadow {
  static Shadows md();
  static Shadows lg();
  static Shadows sheet();
};

// The classic button styles, made from one palette.
struct HvButtonStyle {
  Color foreground, disabledForeground;
  Color background = tk::kTransparent, disabledBackground = tk::kTransparent;
  Color side = tk::kTransparent, disabledSide = tk::kTransparent;
  double minWidth, minHeight, padH, padV;
  double radius = 10;
  TextStyle label;
};
struct HvButtonStyles {
  explicit HvButtonStyles(const HvPalette& p) : p_(p) {}
  HvButtonStyle text() const;
  HvButtonStyle outlined() const;
  HvButtonStyle filled() const;

 private:
  const HvPalette& p_;
};

// Desktop platforms never enlarge controls for touch.
inline bool hvTouch() { return false; }

}  // namespace hv
