/*
 * Builds the small widgets and texts that the layer panes share, each from the ink and values
 * passed in. Ramps go from raw stop values through rampPositions() to a cairo gradient in
 * paintRamp(), which rampKey() draws above its end labels. Chips and links carry the caller's
 * handler, while fieldNote() reads the console's observation feed once, so it shows a later state
 * only when the pane is rebuilt.
 */
#include "app/screens/radar_map/layer_panes/pane_parts.h"

#include <gtkmm/box.h>

#include <cmath>

#include <fmt/format.h>

#include "app/models/alerts/alert.h"
#include "app/state/radar/radar_console.h"
#include "app/widgets/map/map_chip.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"
#include "toolkit/kit/wrap.h"

namespace hv {

// Places each value by its share of the distance from first to last: 0, 10 and 40 give 0, 0.25 and
// 1. The values must ascend for the results to stay within 0..1; an empty list gives an empty one.
std::vector<double> rampPositions(const std::vector<double>& values) {
  std::vector<double> out;
  if (values.empty()) return out;
  double span = values.back() - values.front();
  // With equal ends the differences are 0 too, and dividing by 1 puts the stops at 0 instead of
  // giving NaN.
  if (span == 0) span = 1;
  for (double v : values) out.push_back((v - values.front()) / span);
  return out;
}

void paintRamp(cairo_t* cr, const std::vector<std::pair<double, Color>>& stops, double x, double y, double w,
               double h, double radius) {
  std::vector<double> values;
  for (const auto& s : stops) values.push_back(s.first);
  const auto at = rampPositions(values);
  // The gradient runs along x only, so its y coordinates do not matter; the rounded path below
  // sets what is painted.
  cairo_pattern_t* p = cairo_pattern_create_linear(x, 0, x + w, 0);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const Color c = stops[i].second;
    cairo_pattern_add_color_stop_rgba(p, at[i], c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.a() / 255.0);
  }
  tk::roundedRect(cr, x, y, w, h, tk::Corners::all(radius));
  cairo_set_source(cr, p);
  cairo_fill(cr);
  // The context holds its own reference to its source, so this gives up only the one made here.
  cairo_pattern_destroy(p);
}

TextStyle paneNoteStyle(const PaneInk& ink) {
  TextStyle s = ink.note();
  if (ink.classic()) {
    s.size = 14;
    s.lineHeight = 1.5;
  }
  return s;
}

Color paneWatchInk() { return Color(HvSignificance::watchInk()); }

Gtk::Widget* wrappedText(const std::string& text, const TextStyle& style) {
  auto* t = Gtk::make_managed<tk::Text>(text, style, tk::TextOptions{.wrap = true});
  t->set_halign(Gtk::ALIGN_FILL);
  return t;
}

namespace {

TextStyle plex(double size, double lineHeight, Color color) {
  TextStyle s;
  s.families = {"IBM Plex Sans"};
  s.size = size;
  s.lineHeight = lineHeight;
  s.color = color;
  return s;
}

}  // namespace

Gtk::Widget* rampKey(const PaneInk& ink, const RampKey& key) {
  auto* col = tk::column(0);
  // The stops are copied into the painter, as it runs long after the caller's key may be gone.
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{1, 8}, [stops = key.stops](cairo_t* cr, double w, double h) {
    paintRamp(cr, stops, 0, 0, w, h, 2);
  });
  bar->setMinWidth(1);
  tk::setKey(*bar, "ramp-bar");
  col->pack_start(*bar, false, false);
  col->pack_start(*tk::gap(0, 4), false, false);
  TextStyle labels = plex(14, 1.4, ink.n500());
  labels.tabular = true;
  auto* r = tk::row(0);
  auto* low = Gtk::make_managed<tk::Text>(key.low, labels);
  // The caption is built even when there is none: as the one expanding child it fills the middle,
  // and a long one is shortened before it can push the end labels out.
  auto* caption = Gtk::make_managed<tk::Text>(key.caption.value_or(""), labels,
                                              tk::TextOptions{.ellipsize = true, .align = PANGO_ALIGN_CENTER});
  auto* high = Gtk::make_managed<tk::Text>(key.high, labels);
  tk::setKey(*low, "ramp-low");
  tk::setKey(*caption, "ramp-caption");
  tk::setKey(*high, "ramp-high");
  r->pack_start(*low, false, false);
  r->pack_start(*caption, true, true);
  r->pack_end(*high, false, false);
  col->pack_start(*r, false, false);
  return col;
}

Gtk::Widget* paneChipView(const PaneInk& ink, const PaneChip& chip) {
  auto* s = mapChip(ink, {.label = plex(14, 1.2, ink.n400()), .padY = 6, .splash = true}, chip.label, chip.selected,
                    chip.onTap, {.key = "chip/" + chip.label});
  s->set_halign(Gtk::ALIGN_START);
  return s;
}

Gtk::Widget* paneChipRow(const PaneInk& ink, const std::vector<PaneChip>& chips) {
  auto* w = Gtk::make_managed<tk::Wrap>(5, 5);
  for (const auto& c : chips) w->append(*paneChipView(ink, c));
  return w;
}

Gtk::Widget* fieldNote(RadarConsole& console, const PaneInk& ink, const std::string& layer) {
  auto* col = tk::column(0);
  tk::setKey(*col, "field-note");
  ObsFieldFeed& feed = console.obsFields();
  // A field that is off still yields the keyed column, but empty. The gap is added below this
  // test, so such a field takes up no space in the pane.
  if (!feed.isOn(layer)) return col;
  TextStyle style = paneNoteStyle(ink);
  // A field whose feed is down has its note in the watch colour, which sets it apart from an
  // ordinary status.
  if (feed.downOf(layer)) style.color = paneWatchInk();
  col->pack_start(*tk::gap(0, 10), false, false);
  auto* text = wrappedText(feed.noteOf(layer), style);
  tk::setKey(*text, "field-note-text");
  col->pack_start(*text, false, false);
  return col;
}

Gtk::Widget* paneLink(const PaneInk& ink, const std::string& label, std::function<void()> onTap) {
  auto* text = Gtk::make_managed<tk::Text>(label, plex(15, 1.3, ink.accent200()));
  auto* s = Gtk::make_managed<tk::Surface>(text);
  tk::SurfaceLook look;
  look.corners = tk::Corners::all(4);
  look.splash = ink.accent200().withOpacity(0.16);
  s->setLook(look, false);
  s->setPadding({0, 6, 0, 6});
  s->setOnTap(std::move(onTap));
  s->set_halign(Gtk::ALIGN_START);
  // The underline runs under the text's last line, in its own colour.
  s->setPaintOver([underline = ink.accent600()](cairo_t* cr, double w, double h) {
    // The 6 is the bottom padding set above and must change with it; the 3 lifts the line into the
    // text's box. The half pixel keeps a 1 px stroke on one pixel row: a height of 32 gives 23.5,
    // which covers 23 to 24.
    const double y = std::round(h - 6 - 3) + 0.5;
    tk::setColor(cr, underline);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, 0, y);
    cairo_line_to(cr, w, y);
    cairo_stroke(cr);
  });
  tk::setSemantics(*s, {.key = "link/" + label, .label = label, .role = tk::Role::link});
  return s;
}

std::string speedText(double value, const std::string& unit) {
  // Metres per second are coarse steps, so they keep one decimal; other units are rounded to whole
  // numbers, halves away from zero, so 12.5 mph reads "13 mph".
  if (unit == "m/s") return fmt::format("{:.1f} {}", value, unit);
  return fmt::format("{} {}", static_cast<long long>(std::llround(value)), unit);
}

}  // namespace hv
