#pragma once
// Text styles and shadows as plain values; painting them is in paint.h.
#include <string>
#include <vector>

#include "toolkit/kit/color.h"

namespace tk {

struct TextStyle {
  // Families in order of preference; the first is the style's own.
  std::vector<std::string> families{"IBM Plex Sans"};
  double size = 14;         // logical pixels
  int weight = 400;         // 100..900
  double lineHeight = 0;    // multiple of the size; 0 = the font's own
  double letterSpacing = 0; // logical pixels
  Color color{0xFF000000};
  bool tabular = false;     // tabular figures
  bool italic = false;

  TextStyle withColor(Color c) const { auto s = *this; s.color = c; return s; }
  TextStyle withSize(double v) const { auto s = *this; s.size = v; return s; }
  TextStyle withWeight(int w) const { auto s = *this; s.weight = w; return s; }
  TextStyle withLineHeight(double h) const { auto s = *this; s.lineHeight = h; return s; }
  TextStyle withItalic(bool on = true) const { auto s = *this; s.italic = on; return s; }
  // "A, B, C" as Pango reads a family list.
  std::string familyList() const;
};

struct Shadow {
  Color color;
  double dx = 0, dy = 0;
  double blur = 0;    // blur radius (sigma is about half of it)
  double spread = 0;
  bool operator==(const Shadow&) const = default;
};
using Shadows = std::vector<Shadow>;

inline std::string TextStyle::familyList() const {
  std::string out;
  for (const auto& f : families) {
    if (!out.empty()) out += ",";
    out += f;
  }
  return out;
}

}  // namespace tk
