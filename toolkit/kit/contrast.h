#pragma once
// Text colours that read on their ground, measured as the accessibility guidelines measure
// contrast.
#include "toolkit/kit/color.h"

namespace tk {

// The contrast of two opaque colours (1 to 21).
double contrast(Color a, Color b);
// `ink` when it reads at `least` on `ground`; else the same hue darkened (on a light ground) or
// lightened (on a dark one) just far enough that it does. Alpha is kept.
Color readableOn(Color ink, Color ground, double least = 4.5);
// What to ask of a text on a ground known only roughly (a panel or card a little translucent
// over the map): the guidelines' 4.5:1 with room for what shows through.
inline constexpr double kInkOnPanel = 5.2;

}  // namespace tk
