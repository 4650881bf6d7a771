#pragma once
// Reads SVG path data (M L H V C S Q T A Z, absolute and relative, implicit repetition) into a
// path of moves, lines, cubic curves and closes that Cairo can draw. Quadratic curves and
// elliptical arcs are converted to cubic curves when read, so drawing is a plain replay.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;

namespace tk {

class VectorPath {
 public:
  enum class Op : unsigned char { Move, Line, Cubic, Close };

  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void cubicTo(double x1, double y1, double x2, double y2, double x, double y);
  void close();
  // An ellipse inscribed in the box, as four cubic curves.
  void addOval(double cx, double cy, double rx, double ry);

  const std::vector<Op>& ops() const { return ops_; }
  // Two numbers per point: one point for Move/Line, three for Cubic, none for Close.
  const std::vector<double>& coords() const { return coords_; }
  bool empty() const { return ops_.empty(); }

  // Appends the path to the context's current path (no stroke or fill).
  void appendTo(cairo_t* cr) const;

 private:
  std::vector<Op> ops_;
  std::vector<double> coords_;
};

// The reader's tokens: single ASCII letters and numbers; everything else only separates.
std::vector<std::string> svgPathTokens(std::string_view text);

// None for malformed data: a number where no command takes one, a command cut short by the end
// of the text, a number that is not finite, or a text longer than 64 KiB. Letters that are no
// path command draw nothing.
std::optional<VectorPath> parseSvgPath(std::string_view text);

}  // namespace tk
