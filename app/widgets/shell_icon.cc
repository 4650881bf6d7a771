/*
 * Turns SVG path data held in two constant tables into painted icon widgets. An enum value is the
 * index into its table; that row's data is parsed into a per-glyph cache the first time it is
 * asked for, and paintGlyph draws the cached paths with cairo. The widget builders capture just
 * the enum value, size, colour and stroke width, so parsing waits until a glyph is first painted.
 * The caches are function-local statics, filled once and not cleared, which keeps the returned
 * references and raw path pointers usable afterwards. The sky-condition lookup at the end shares
 * none of this state.
 */
#include "app/widgets/shell_icon.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>

#include "app/models/icon_glyphs.h"

namespace hv {

namespace {

using I = ShellIcon;
// Rows must stand in the order of the ShellIcon enum, because dataOf indexes by number and does
// not look at the name: menu is 0, chevronUp is 31. One row too few still compiles and leaves an
// empty last entry, so a new icon needs its enum value, its row and kShellIconCount changed
// together. Segments such as "h.01" are dots: a line that short shows little but its round caps,
// about as wide as the stroke (1.8 units, 2.6 for grip).
const std::array<ShellIconData, kShellIconCount> kShellIcons{{
    {"menu", 1.8, {"M4 7h16M4 12h16M4 17h10"}},
    {"layers", 1.8, {"M12 2 2 7l10 5 10-5-10-5z", "M2 17l10 5 10-5", "M2 12l10 5 10-5"}},
    {"forecast", 1.8, {"M12 5a7 7 0 1 0 0 14 7 7 0 0 0 0-14z", "M12 1v5M12 18v5", "M1 12h5M18 12h5"}},
    {"follow", 1.8, {"M3 11 22 2l-9 19-2-8-8-2z"}},
    {"chase", 1.8, {"M21 4H3M18 8H6M19 12H9", "M16 16h-6M11 20H9"}},
    {"report", 1.8, {"M21 15a2 2 0 0 1-2 2H7l-4 4V5a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2z", "M12 8v6M9 11h6"}},
    {"settings", 1.8, {"M4 21v-7M4 10V3M12 21v-9M12 8V3M20 21v-5M20 12V3", "M1 14h6M9 8h6M17 16h6"}},
    {"lightning", 1.8, {"M13 2 3 14h9l-1 8 10-12h-9l1-8z"}},
    {"radar", 1.8, {"M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z", "M12 7a5 5 0 1 0 0 10 5 5 0 0 0 0-10z", "M12 12l6-6"}},
    {"warning", 1.8, {"M10.29 3.86 1.82 18a2 2 0 0 0 1.71 3h16.94a2 2 0 0 0 1.71-3L13.71 3.86a2 2 0 0 0-3.42 0z", "M12 9v4", "M12 17h.01"}},
    {"thermometer", 1.8, {"M14 14.76V3.5a2.5 2.5 0 0 0-5 0v11.26a4.5 4.5 0 1 0 5 0z"}},
    {"places", 1.8, {"M21 10c0 7-9 13-9 13s-9-6-9-13a9 9 0 0 1 18 0z", "M12 7a3 3 0 1 0 0 6 3 3 0 0 0 0-6z"}},
    {"bell", 1.8, {"M18 8A6 6 0 0 0 6 8c0 7-3 9-3 9h18s-3-2-3-9", "M13.73 21a2 2 0 0 1-3.46 0"}},
    {"map", 1.8, {"M1 6v16l7-4 8 4 7-4V2l-7 4-8-4z", "M8 2v16", "M16 6v16"}},
    {"storm", 1.8, {"M19 16.9A5 5 0 0 0 18 7h-1.26a8 8 0 1 0-11.62 9", "M13 11l-4 6h6l-4 6"}},
    {"outlook", 1.8, {"M23 6l-9.5 9.5-5-5L1 18", "M17 6h6v6"}},
    {"hurricane", 1.8, {"M14 3C8.5 3 5 7 5 12a7 7 0 0 0 7 7", "M10 21c5.5 0 9-4 9-9a7 7 0 0 0-7-7", "M12 9.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5z"}},
    {"winter", 1.8, {"M20 17.58A5 5 0 0 0 18 8h-1.26A8 8 0 1 0 4 16.25", "M8 16h.01M8 20h.01M12 18h.01M12 22h.01M16 16h.01M16 20h.01"}},
    {"inbox", 1.8, {"M22 12h-6l-2 3h-4l-2-3H2", "M5.45 5.11 2 12v6a2 2 0 0 0 2 2h16a2 2 0 0 0 2-2v-6l-3.45-6.89A2 2 0 0 0 16.76 4H7.24a2 2 0 0 0-1.79 1.11z"}},
    {"card", 1.8, {"M5 5h14a3 3 0 0 1 3 3v8a3 3 0 0 1-3 3H5a3 3 0 0 1-3-3V8a3 3 0 0 1 3-3z", "M2 10h20"}},
    {"lock", 1.8, {"M5 11h14a1 1 0 0 1 1 1v8a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1v-8a1 1 0 0 1 1-1z", "M8 11V7a4 4 0 0 1 8 0v4"}},
    {"trash", 1.8, {"M3 6h18", "M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2m3 0v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6", "M10 11v6M14 11v6"}},
    {"clipboard", 1.8, {"M16 4h2a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2h2", "M9 2h6a1 1 0 0 1 1 1v2a1 1 0 0 1-1 1H9a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1z", "M8 12h8M8 16h5"}},
    {"user", 1.8, {"M20 21v-2a4 4 0 0 0-4-4H8a4 4 0 0 0-4 4v2", "M12 3a4 4 0 1 0 0 8 4 4 0 0 0 0-8z"}},
    {"grip", 2.6, {"M9 6h.01M15 6h.01M9 12h.01M15 12h.01M9 18h.01M15 18h.01"}},
    {"search", 1.8, {"M11 3a8 8 0 1 0 0 16 8 8 0 0 0 0-16z", "M21 21l-4.3-4.3"}},
    {"home", 1.8, {"M3 10 12 3l9 7v11H3z"}},
    {"signal", 2.2, {"M5 19h.01", "M4 13a7 7 0 0 1 7 7", "M4 8a12 12 0 0 1 12 12", "M4 3a17 17 0 0 1 17 17"}},
    {"diamond", 1.8, {"M12 2 22 12 12 22 2 12z"}},
    {"cell", 1.8, {"M12 9a3 3 0 1 0 0 6 3 3 0 0 0 0-6z", "M12 3a9 9 0 0 1 9 9", "M3 12a9 9 0 0 0 9 9"}},
    {"pinPlus", 1.8, {"M20 10c0 5-5.5 10.2-7.4 11.8a1 1 0 0 1-1.2 0C9.5 20.2 4 15 4 10a8 8 0 0 1 16 0z", "M12 7v6M9 10h6"}},
    {"chevronUp", 2.2, {"M18 15l-6-6-6 6"}},
}};

// The circle fields stay zero and `filled` stays false, so path data in the bar table is outlined,
// not filled.
BarStroke p(std::string_view d) { return {d}; }
// The absent path is what makes pathsOf read the centre and radius instead; ring differs from this
// in `filled` alone.
BarStroke dot(double x, double y, double r) { return {std::nullopt, x, y, r, true}; }
BarStroke ring(double x, double y, double r) { return {std::nullopt, x, y, r, false}; }
// Shared by pin and pinAdd, which lay a ring or a plus over the same outline.
constexpr std::string_view kPin = "M12 21.4s6.9-6.1 6.9-11A6.9 6.9 0 0 0 5.1 10.4c0 4.9 6.9 11 6.9 11z";

struct BarRow {
  std::string_view name;
  std::vector<BarStroke> strokes;
};
// Indexed by BarGlyph, so the order rule of kShellIcons holds here too: alerts is 0, pinAdd is 20.
// Names such as radar, cell, diamond and home occur in both tables with different drawings.
const std::array<BarRow, kBarGlyphCount> kBar{{
    {"alerts", {p("M12 3.5 21.5 20H2.5z"), p("M12 9.3v4.2"), dot(12, 16.7, 0.95)}},
    {"radar", {dot(6.6, 17.4, 1.35), p("M6.6 12.9a4.5 4.5 0 0 1 4.5 4.5"), p("M6.6 8.9a8.5 8.5 0 0 1 8.5 8.5"), p("M6.6 4.9a12.5 12.5 0 0 1 12.5 12.5")}},
    {"play", {p("M7.6 4.4 16.6 9.9 7.6 15.4z"), p("M3.4 19.2h17.2"), dot(9.4, 19.2, 1.5)}},
    {"bolt", {p("M13.6 2.6 6.2 13.4h4.9l-1.5 8 8.2-11.5h-5z")}},
    {"cell", {ring(12, 12, 2.1), p("M11.8 9.9C7.4 6.5 2.9 8.9 2.9 11.9"), p("M12.2 14.1c4.4 3.4 8.9 1 8.9-2"), p("M14.1 11.8C17.5 7.4 15.1 2.9 12.1 2.9"), p("M9.9 12.2c-3.4 4.4-1 8.9 2 8.9")}},
    {"gauge", {p("M3.6 16.8a8.4 8.4 0 0 1 16.8 0"), p("M12 16.8 15.9 11"), dot(12, 16.8, 1.35), p("M2.6 20.2h18.8")}},
    {"diamond", {p("M12 2.9 21.1 12 12 21.1 2.9 12z"), dot(12, 12, 1.35)}},
    {"pin", {p(kPin), ring(12, 10.1, 2.4)}},
    {"calendar", {p("M5.6 5.1h12.8a2.2 2.2 0 0 1 2.2 2.2v11.1a2.2 2.2 0 0 1-2.2 2.2H5.6a2.2 2.2 0 0 1-2.2-2.2V7.3a2.2 2.2 0 0 1 2.2-2.2z"), p("M8 2.9v4.3M16 2.9v4.3M3.4 10.1h17.2")}},
    {"waves", {p("M2.4 7.6q2.4-2.4 4.8 0t4.8 0 4.8 0 4.8 0"), p("M2.4 12.3q2.4-2.4 4.8 0t4.8 0 4.8 0 4.8 0"), p("M2.4 17q2.4-2.4 4.8 0t4.8 0 4.8 0 4.8 0")}},
    {"cast", {dot(12, 12, 1.6), p("M8.5 15.5a5 5 0 0 1 0-7"), p("M15.5 8.5a5 5 0 0 1 0 7"), p("M5.7 18.3a9 9 0 0 1 0-12.6"), p("M18.3 5.7a9 9 0 0 1 0 12.6")}},
    {"sites", {p("M12 20.8v-5.4"), p("M7.6 20.8h8.8"), ring(12, 9.4, 2.6), p("M6.9 14.3a7.6 7.6 0 0 1 0-9.8"), p("M17.1 4.5a7.6 7.6 0 0 1 0 9.8")}},
    {"home", {p("M3.5 11.2 12 4l8.5 7.2"), p("M5.8 9.6v10.6h12.4V9.6"), p("M10 20.2v-5.4h4v5.4")}},
    {"thermo", {p("M14.4 14.3V5.2a2.4 2.4 0 0 0-4.8 0v9.1a3.9 3.9 0 1 0 4.8 0z"), p("M12 9.6v6")}},
    {"rain", {p("M6.8 15.6a4.4 4.4 0 0 1 .6-8.7 5.6 5.6 0 0 1 10.7 1.6 3.8 3.8 0 0 1-.6 7.1"), p("M9 18.3l-1 2.6M12.5 18.3l-1 2.6M16 18.3l-1 2.6")}},
    {"wind", {p("M3 8.6h10.4a2.6 2.6 0 1 0-2.6-2.6"), p("M3 12.4h15a2.8 2.8 0 1 1-2.8 2.8"), p("M3 16.2h7.4")}},
    {"gust", {p("M4.6 21V3.4"), p("M4.6 4.6 19.6 7.2v5L4.6 14.6z"), p("M9.6 5.5v8.2M14.6 6.3v6.6")}},
    {"baro", {ring(12, 12, 8.6), p("M12 12 15.6 7.4"), dot(12, 12, 1.3), p("M6.4 15.6h2.2M15.4 15.6h2.2")}},
    {"satellite", {p("M10.4 7.4h3.2a1 1 0 0 1 1 1v4.4a1 1 0 0 1-1 1h-3.2a1 1 0 0 1-1-1V8.4a1 1 0 0 1 1-1z"), p("M2.9 8.4h4.4v4.4H2.9zM16.7 8.4h4.4v4.4h-4.4z"), p("M7.3 10.6h2.1M14.6 10.6h2.1"), p("M10.3 13.8 9.2 16.6h5.6l-1.1-2.8"), p("M8.4 19.6q3.6 1.6 7.2 0")}},
    {"stack", {p("M12 2.9 21.3 8 12 13.1 2.7 8z"), p("M2.7 12.4 12 17.5l9.3-5.1"), p("M2.7 16.4 12 21.5l9.3-5.1")}},
    {"pinAdd", {p(kPin), p("M12 7.4v5.4M9.3 10.1h5.4")}},
}};

// Built-in data always parses; an unreadable entry would draw nothing rather than crash.
std::unique_ptr<tk::VectorPath> parsed(std::string_view d) {
  // The result is never null, so pathsOf can pass the raw pointer on and paintGlyph can follow it
  // unchecked.
  return std::make_unique<tk::VectorPath>(tk::parseSvgPath(d).value_or(tk::VectorPath{}));
}

struct Cache {
  // Each path has its own heap allocation: when this vector grows, the unique_ptrs move but the
  // objects stay put, so the pointers in `paths` remain valid.
  std::vector<std::unique_ptr<tk::VectorPath>> owned;
  std::vector<GlyphPath> paths;
  // Says that the entry has been built, unlike GlyphPath::filled, which picks fill over stroke. A
  // glyph without strokes counts as built too and is not tried again.
  bool filled = false;
};

}  // namespace

// No bounds check here or in the BarGlyph lookups below: the argument must be one of the
// enumerators.
const ShellIconData& dataOf(ShellIcon icon) { return kShellIcons[int(icon)]; }
const std::vector<BarStroke>& strokesOf(BarGlyph g) { return kBar[int(g)].strokes; }
std::string_view nameOf(BarGlyph g) { return kBar[int(g)].name; }
std::string toString(BarGlyph g) { return "BarGlyph." + std::string(nameOf(g)); }

const std::vector<GlyphPath>& pathsOf(ShellIcon icon) {
  static std::array<Cache, kShellIconCount> cache;
  Cache& c = cache[int(icon)];
  if (!c.filled) {
    for (auto d : dataOf(icon).paths) {
      c.owned.push_back(parsed(d));
      c.paths.push_back({c.owned.back().get(), false});
    }
    c.filled = true;
  }
  return c.paths;
}

// Works like the ShellIcon overload with a cache of its own, but a stroke may also be a circle.
// The diamond glyph, for example, gives two entries: an outlined rhombus and a filled dot of
// radius 1.35 at (12, 12).
const std::vector<GlyphPath>& pathsOf(BarGlyph g) {
  static std::array<Cache, kBarGlyphCount> cache;
  Cache& c = cache[int(g)];
  if (!c.filled) {
    for (const auto& s : strokesOf(g)) {
      if (s.path) {
        c.owned.push_back(parsed(*s.path));
        c.paths.push_back({c.owned.back().get(), false});
      } else {
        auto oval = std::make_unique<tk::VectorPath>();
        // Equal radii make the oval a circle.
        oval->addOval(s.cx, s.cy, s.r, s.r);
        c.owned.push_back(std::move(oval));
        c.paths.push_back({c.owned.back().get(), s.filled});
      }
    }
    c.filled = true;
  }
  return c.paths;
}

void paintGlyph(cairo_t* cr, const std::vector<GlyphPath>& paths, double w, double h,
                double strokeWidth, tk::Color color) {
  cairo_save(cr);
  // From here on units are grid units, for the line width as well: a stroke of 1.8 comes out 3.6
  // wide in a 48 box and 0.9 in a 12 box. Neither side may be zero, since cairo rejects a scale of
  // 0 and puts the context in an error state.
  cairo_scale(cr, w / 24, h / 24);
  tk::setColor(cr, color);
  cairo_set_line_width(cr, strokeWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  for (const auto& gp : paths) {
    // Starts each path clean, so that nothing left in the context by the caller is drawn along
    // with it.
    cairo_new_path(cr);
    gp.path->appendTo(cr);
    if (gp.filled) {
      cairo_fill(cr);
    } else {
      cairo_stroke(cr);
    }
  }
  cairo_restore(cr);
}

tk::Painted* shellGlyph(ShellIcon icon, double size, tk::Color color, std::optional<double> strokeWidth) {
  // Settled when the widget is made: the caller's width if given, otherwise the icon's own from
  // the table. Both are in grid units, not pixels.
  const double sw = strokeWidth.value_or(dataOf(icon).strokeWidth);
  // Widget sizes are whole pixels, so a fraction is rounded up to avoid cutting the glyph: size
  // 17.5 asks for an 18 square, while the drawing is still scaled to 17.5.
  const int side = int(std::ceil(size));
  // The size passed to the callback is ignored, so the glyph keeps the requested size whatever the
  // callback is told.
  auto* g = Gtk::make_managed<tk::Painted>(tk::Size{side, side}, [icon, size, color, sw](cairo_t* cr, double, double) {
    paintGlyph(cr, pathsOf(icon), size, size, sw, color);
  });
  return g;
}

tk::Painted* barGlyphIcon(BarGlyph glyph, double size, tk::Color color) {
  const int side = int(std::ceil(size));
  return Gtk::make_managed<tk::Painted>(tk::Size{side, side}, [glyph, size, color](cairo_t* cr, double, double) {
    // Bar glyphs have no width of their own in the table; they share 1.7 grid units, which is 1.7
    // pixels at size 24.
    paintGlyph(cr, pathsOf(glyph), size, size, 1.7, color);
  });
}

// Several conditions share one glyph, and just the clear and partly cloudy ones have day and night
// forms. A missing condition and an unknown name both give nullopt, so the caller can't tell them
// apart.
std::optional<unsigned> weatherGlyph(std::optional<std::string_view> condition) {
  if (!condition) return std::nullopt;
  const std::string_view c = *condition;
  if (c == "clear-day") return glyph::sun;
  if (c == "clear-night") return glyph::moon;
  if (c == "partly-cloudy-day") return glyph::cloudSun;
  if (c == "partly-cloudy-night") return glyph::cloudMoon;
  if (c == "cloudy" || c == "overcast") return glyph::cloud;
  if (c == "rain" || c == "freezing-rain") return glyph::cloudRain;
  if (c == "snow" || c == "sleet") return glyph::cloudSnow;
  if (c == "thunderstorm") return glyph::stormCell;
  return std::nullopt;
}

}  // namespace hv
