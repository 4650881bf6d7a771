/*
 * Turns SVG path text into a flat list of moves, lines, cubic curves and closes, and replays that
 * list into a Cairo context. The text is first cut into letter and number tokens; the parser then
 * walks them with a current command, a pen position and the start of the subpath, adding to a
 * VectorPath as it goes. Quadratic curves and arcs become cubics on the way in, so the replay
 * knows four operations. Malformed data yields no path at all, not the part read so far.
 */
#include "toolkit/kit/svg_path.h"

#include <cairo.h>

#include <cctype>
#include <cmath>
#include <numbers>

#include "toolkit/runtime/number_text.h"

namespace tk {

void VectorPath::moveTo(double x, double y) {
  ops_.push_back(Op::Move);
  coords_.insert(coords_.end(), {x, y});
}
void VectorPath::lineTo(double x, double y) {
  ops_.push_back(Op::Line);
  coords_.insert(coords_.end(), {x, y});
}
void VectorPath::cubicTo(double x1, double y1, double x2, double y2, double x, double y) {
  ops_.push_back(Op::Cubic);
  coords_.insert(coords_.end(), {x1, y1, x2, y2, x, y});
}
void VectorPath::close() { ops_.push_back(Op::Close); }

// Starts at the rightmost point and goes round through cy + ry first, ending where it began. With
// centre 0,0 and both radii 10, the first curve leaves 10,0 with its control point at 10,5.52.
void VectorPath::addOval(double cx, double cy, double rx, double ry) {
  constexpr double k = 0.5522847498307936;  // 4/3 (sqrt 2 - 1): quarter circle as one cubic
  moveTo(cx + rx, cy);
  cubicTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  cubicTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  cubicTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  cubicTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  close();
}

// The cursor walks the coordinates with no bounds check: it relies on each operation having been
// stored together with exactly the numbers read for it here, two, six or none.
void VectorPath::appendTo(cairo_t* cr) const {
  const double* c = coords_.data();
  for (Op op : ops_) {
    switch (op) {
      case Op::Move: cairo_move_to(cr, c[0], c[1]); c += 2; break;
      case Op::Line: cairo_line_to(cr, c[0], c[1]); c += 2; break;
      case Op::Cubic: cairo_curve_to(cr, c[0], c[1], c[2], c[3], c[4], c[5]); c += 6; break;
      case Op::Close: cairo_close_path(cr); break;
    }
  }
}

namespace {

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the number starting at i, or 0 when none starts there.
std::size_t numberLength(std::string_view s, std::size_t i) {
  std::size_t j = i;
  if (j < s.size() && s[j] == '-') ++j;
  const std::size_t body = j;
  if (j < s.size() && isDigit(s[j])) {
    while (j < s.size() && isDigit(s[j])) ++j;
    if (j < s.size() && s[j] == '.') {
      ++j;
      while (j < s.size() && isDigit(s[j])) ++j;
    }
  } else if (j + 1 < s.size() && s[j] == '.' && isDigit(s[j + 1])) {
    ++j;
    while (j < s.size() && isDigit(s[j])) ++j;
  } else {
    return 0;
  }
  if (j == body) return 0;
  // Exponent: "e", an optional minus, digits.
  std::size_t k = j;
  // The exponent is taken only when digits follow; otherwise j stays before the "e", which then
  // becomes a letter token of its own.
  if (k < s.size() && s[k] == 'e') {
    ++k;
    if (k < s.size() && s[k] == '-') ++k;
    if (k < s.size() && isDigit(s[k])) {
      while (k < s.size() && isDigit(s[k])) ++k;
      j = k;
    }
  }
  return j - i;
}

// Zero stands both for Z and for letters that are no command; the parser tells them apart. The
// largest count, 7, is also the size of its operand array.
int argCount(char upper) {
  switch (upper) {
    case 'M': case 'L': case 'T': return 2;
    case 'H': case 'V': return 1;
    case 'C': return 6;
    case 'S': case 'Q': return 4;
    case 'A': return 7;
    default: return 0;
  }
}

// One elliptical arc as cubic curves (the endpoint-to-centre conversion of the SVG rules).
void arcTo(VectorPath& p, double x0, double y0, double rx, double ry, double phi, bool large,
           bool sweep, double x, double y) {
  if (x0 == x && y0 == y) return;
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  // A zero radius degenerates to a straight line, which also keeps the divisions below from
  // dividing by zero.
  if (rx == 0 || ry == 0) {
    p.lineTo(x, y);
    return;
  }
  const double cphi = std::cos(phi), sphi = std::sin(phi);
  const double dx = (x0 - x) / 2, dy = (y0 - y) / 2;
  const double x1p = cphi * dx + sphi * dy, y1p = -sphi * dx + cphi * dy;
  // Above 1, the radii are too small to span the two ends, and both grow by the same factor until
  // they just do. From 0,0 to 10,0 with radius 2, lambda is 25/4 = 6.25, so the radius becomes 2 *
  // 2.5 = 5.
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  const double num = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
  const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // After the radii have been enlarged, num should be zero but rounding can leave it slightly
  // negative; the clamp keeps the square root from giving NaN.
  double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num / den));
  if (large == sweep) coef = -coef;
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cphi * cxp - sphi * cyp + (x0 + x) / 2;
  const double cy = sphi * cxp + cphi * cyp + (y0 + y) / 2;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  const double th1 = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
  double dth = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
  // The angle comes back between minus and plus half a turn; a full turn is added or taken away so
  // that its sign matches the sweep flag. With sweep set, -90 degrees becomes 270.
  if (!sweep && dth > 0) dth -= 2 * std::numbers::pi;
  if (sweep && dth < 0) dth += 2 * std::numbers::pi;
  // At most a quarter turn per cubic: 270 degrees gives three. The small subtraction stops
  // rounding from adding a piece to an exact multiple of a quarter.
  const int segs = std::max(1, int(std::ceil(std::fabs(dth) / (std::numbers::pi / 2) - 1e-9)));
  const double step = dth / segs;
  // The handle length as a factor of the derivative, about 0.552 for a quarter turn. It is
  // negative when the step is, so the handles still point along the direction of travel.
  const double t = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double th, double& px, double& py) {
    const double ex = rx * std::cos(th), ey = ry * std::sin(th);
    px = cphi * ex - sphi * ey + cx;
    py = sphi * ex + cphi * ey + cy;
  };
  auto deriv = [&](double th, double& px, double& py) {
    const double ex = -rx * std::sin(th), ey = ry * std::cos(th);
    px = cphi * ex - sphi * ey;
    py = sphi * ex + cphi * ey;
  };
  double th = th1;
  for (int i = 0; i < segs; ++i) {
    double ax, ay, bx, by, dax, day, dbx, dby;
    point(th, ax, ay);
    point(th + step, bx, by);
    deriv(th, dax, day);
    deriv(th + step, dbx, dby);
    if (i == segs - 1) {
      bx = x;  // land exactly on the end point
      by = y;
    }
    p.cubicTo(ax + t * dax, ay + t * day, bx - t * dbx, by - t * dby, bx, by);
    th += step;
  }
}

}  // namespace

// Tokens are never empty, and a number starts with a digit, a minus or a point, so the parser can
// tell the two kinds apart by the first character.
std::vector<std::string> svgPathTokens(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (isLetter(s[i])) {
      out.emplace_back(1, s[i]);
      ++i;
      continue;
    }
    if (std::size_t n = numberLength(s, i)) {
      out.emplace_back(s.substr(i, n));
      i += n;
      continue;
    }
    ++i;  // separator
  }
  return out;
}

std::optional<VectorPath> parseSvgPath(std::string_view text) {
  if (text.size() > 64 * 1024) return std::nullopt;
  const std::vector<std::string> tokens = svgPathTokens(text);
  VectorPath path;
  // Zero until the first letter, so text that begins with a number falls into the branch for
  // non-commands and is refused.
  char cmd = 0;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  bool hasCubic = false, hasQuad = false;
  double lcx = 0, lcy = 0, lqx = 0, lqy = 0;
  std::size_t i = 0;
  while (i < tokens.size()) {
    if (isLetter(tokens[i][0])) {
      cmd = tokens[i][0];
      ++i;
    } else if (cmd == 'M') {
      cmd = 'L';
    } else if (cmd == 'm') {
      cmd = 'l';
    }
    const char up = char(std::toupper(static_cast<unsigned char>(cmd)));
    const int n = argCount(up);
    const bool isCommand = n > 0 || up == 'Z';
    if (!isCommand) {
      // A letter that draws nothing; a number here has no command to belong to.
      if (i < tokens.size() && !isLetter(tokens[i][0])) return std::nullopt;
      hasCubic = hasQuad = false;
      continue;
    }
    double v[7];
    if (i + n > tokens.size()) return std::nullopt;
    for (int k = 0; k < n; ++k) {
      const std::string& t = tokens[i + k];
      if (isLetter(t[0])) return std::nullopt;
      const auto number = readNumber(t);
      if (!number || !std::isfinite(*number)) return std::nullopt;
      v[k] = *number;
    }
    const bool rel = cmd != up;
    const double bx = rel ? cx : 0, by = rel ? cy : 0;
    bool keepCubic = false, keepQuad = false;
    switch (up) {
      case 'M':
        cx = sx = bx + v[0];
        cy = sy = by + v[1];
        path.moveTo(cx, cy);
        break;
      case 'L':
        cx = bx + v[0];
        cy = by + v[1];
        path.lineTo(cx, cy);
        break;
      case 'H':
        cx = bx + v[0];
        path.lineTo(cx, cy);
        break;
      case 'V':
        cy = by + v[0];
        path.lineTo(cx, cy);
        break;
      case 'C':
      case 'S': {
        double x1, y1, k = 0;
        if (up == 'C') {
          x1 = bx + v[0];
          y1 = by + v[1];
          k = 2;
        } else if (hasCubic) {
          // The previous second control point mirrored through the pen: pen at 10 and control at 8
          // give 12. This holds only directly after C or S; otherwise the pen itself serves.
          x1 = 2 * cx - lcx;
          y1 = 2 * cy - lcy;
        } else {
          x1 = cx;
          y1 = cy;
        }
        const int o = int(k);
        lcx = bx + v[o];
        lcy = by + v[o + 1];
        const double x = bx + v[o + 2], y = by + v[o + 3];
        path.cubicTo(x1, y1, lcx, lcy, x, y);
        cx = x;
        cy = y;
        keepCubic = true;
        break;
      }
      case 'Q':
      case 'T': {
        double qx, qy, x, y;
        if (up == 'Q') {
          qx = bx + v[0];
          qy = by + v[1];
          x = bx + v[2];
          y = by + v[3];
        } else {
          qx = hasQuad ? 2 * cx - lqx : cx;
          qy = hasQuad ? 2 * cy - lqy : cy;
          x = bx + v[0];
          y = by + v[1];
        }
        // Each cubic control lies two thirds of the way from its end to the quadratic one: ends 0
        // and 6 with control 3 give 2 and 4.
        path.cubicTo(cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), x + 2.0 / 3 * (qx - x),
                     y + 2.0 / 3 * (qy - y), x, y);
        // Stored for T as well, even when its control was itself a reflection, so a run of T
        // commands keeps mirroring the last one.
        lqx = qx;
        lqy = qy;
        cx = x;
        cy = y;
        keepQuad = true;
        break;
      }
      case 'A': {
        const double x = bx + v[5], y = by + v[6];
        arcTo(path, cx, cy, v[0], v[1], v[2] * std::numbers::pi / 180, v[3] != 0, v[4] != 0, x, y);
        cx = x;
        cy = y;
        break;
      }
      case 'Z':
        path.close();
        // The pen returns to the subpath's start, so a relative command after Z is measured from
        // there.
        cx = sx;
        cy = sy;
        // A number straight after Z has nothing to repeat.
        if (i < tokens.size() && !isLetter(tokens[i][0])) return std::nullopt;
        break;
    }
    hasCubic = keepCubic;
    hasQuad = keepQuad;
    i += n;
  }
  return path;
}

}  // namespace tk
