#pragma once
// The map glyphs of tropical cyclones: the hurricane symbol at a system's position and the round
// symbol of each forecast point, coloured by the system's code with the code written inside.
#include <string>
#include <vector>

#include "toolkit/kit/widgets.h"

typedef struct _cairo cairo_t;

namespace hv {

// One arm of the hurricane shape, as the points of its path: the start, then each quadratic
// curve's control and end point (c the centre, r = 0.27 of the shorter side).
struct ArmPath {
  double startX, startY;
  double c1x, c1y, e1x, e1y;
  double c2x, c2y, e2x, e2y;
};
ArmPath tropicalArm(double theta, double cx, double cy, double r);

// Paints the hurricane symbol of a code in a w × h box, code text included.
void paintTropicalStormSymbol(cairo_t* cr, const std::string& code, double w, double h);
// Paints the forecast point symbol of a code in a box of that diameter.
void paintTropicalPointSymbol(cairo_t* cr, const std::string& code, double size);

// The symbol widgets: a square of `size` (44 where used) and a circle of `size` (24).
tk::Painted* tropicalStormSymbol(const std::string& code, double size);
tk::Painted* tropicalPointSymbol(const std::string& code, double size);

}  // namespace hv
