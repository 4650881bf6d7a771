#pragma once
// Line glyphs painted from path data on a 24 × 24 grid: the shell's icons (ShellIcon) and the
// map bars' icons (BarGlyph). Path data is read once per glyph and kept for the process.
#include <cairo.h>

#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/kit/color.h"
#include "toolkit/kit/svg_path.h"
#include "toolkit/kit/widgets.h"

namespace hv {

enum class ShellIcon {
  menu, layers, forecast, follow, chase, report, settings, lightning, radar, warning, thermometer,
  places, bell, map, storm, outlook, hurricane, winter, inbox, card, lock, trash, clipboard, user,
  grip, search, home, signal, diamond, cell, pinPlus, chevronUp
};
inline constexpr int kShellIconCount = 32;

struct ShellIconData {
  std::string_view name;
  double strokeWidth;
  std::vector<std::string_view> paths;
};
const ShellIconData& dataOf(ShellIcon icon);

enum class BarGlyph {
  alerts, radar, play, bolt, cell, gauge, diamond, pin, calendar, waves, cast, sites, home, thermo,
  rain, wind, gust, baro, satellite, stack, pinAdd
};
inline constexpr int kBarGlyphCount = 21;

// One stroke of a bar glyph: path data, or a circle (filled or outlined).
struct BarStroke {
  std::optional<std::string_view> path;
  double cx = 0, cy = 0, r = 0;
  bool filled = false;
};
const std::vector<BarStroke>& strokesOf(BarGlyph g);
std::string_view nameOf(BarGlyph g);
std::string toString(BarGlyph g);  // "BarGlyph.alerts"

struct GlyphPath {
  const tk::VectorPath* path;
  bool filled;
};
// The cached paths (parsed on first use).
const std::vector<GlyphPath>& pathsOf(ShellIcon icon);
const std::vector<GlyphPath>& pathsOf(BarGlyph g);

// Strokes (and fills) the paths scaled from the 24 grid to a w × h box, round caps and joins.
void paintGlyph(cairo_t* cr, const std::vector<GlyphPath>& paths, double w, double h,
                double strokeWidth, tk::Color color);

// A square view of side `size` with the shell glyph painted in it.
tk::Painted* shellGlyph(ShellIcon icon, double size, tk::Color color,
                        std::optional<double> strokeWidth = std::nullopt);
tk::Painted* barGlyphIcon(BarGlyph g, double size, tk::Color color);

// Sky-condition name to a glyph of the icon font, or none (exact, case-sensitive names).
std::optional<unsigned> weatherGlyph(std::optional<std::string_view> condition);

}  // namespace hv
