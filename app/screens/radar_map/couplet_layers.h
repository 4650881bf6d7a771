#pragma once
// Rotation couplets as rotating-arrow glyphs coloured by strength; the selected one larger with a
// white ring. The glyph painter also serves the couplet card.
#include <cairo.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/data/level2/map_couplets.h"
#include "toolkit/map/layers.h"

namespace hv {

class CoupletGlyphPainter {
 public:
  CoupletGlyphPainter(CoupletStrength strength, bool emphasis) : strength_(strength), emphasis_(emphasis) {}
  // Paints into the box (0, 0, w, h) without clipping: the emphasis ring reaches past it.
  void paint(cairo_t* cr, double w, double h) const;
  double radius(double w, double h) const;
  static std::uint32_t colour(CoupletStrength s);
  bool shouldRepaint(const CoupletGlyphPainter& old) const {
    return old.strength_ != strength_ || old.emphasis_ != emphasis_;
  }

 private:
  CoupletStrength strength_;
  bool emphasis_;
};

bool coupletSelected(const HvCouplet& c, const std::optional<std::string>& selectedKey);
std::string coupletLabel(CoupletStrength s);
// Weakest first so the strongest lie on top.
std::vector<tk::map::Marker> coupletMarkers(const std::vector<HvCouplet>& couplets,
                                            const std::optional<std::string>& selectedKey,
                                            std::function<void(const HvCouplet&)> onTap);

}  // namespace hv
