/*
 * Draws the key of a radar product: a title with the unit, a colour bar and three figures under
 * it, in a bordered box. RadarRamp holds the two scales, and radarLegend() takes the one that fits
 * the product's measure, paints its stops with paintRamp() and has the ramp format its own labels.
 * The ramps are built once on first use and then shared by every legend.
 */
#include "app/screens/radar_map/layer_panes/radar_legend.h"

#include <gtkmm/box.h>

#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "app/screens/radar_map/layer_panes/pane_parts.h"
#include "app/theme/text.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

// The stops must be listed in ascending order: labels() reads the first and last as the ends, and
// the gradient is spaced from them.
std::vector<std::pair<double, Color>> rampStops(std::initializer_list<std::pair<double, std::uint32_t>> list) {
  std::vector<std::pair<double, Color>> out;
  for (const auto& [v, c] : list) out.emplace_back(v, Color(c));
  return out;
}

std::string whole(double v) { return fmt::format("{:.0f}", v); }

}  // namespace

const RadarRamp& RadarRamp::reflectivity() {
  static const RadarRamp ramp{whole,
                              rampStops({{5, 0xFF04E9E7},  {10, 0xFF019FF4}, {15, 0xFF0300F4}, {20, 0xFF02FD02},
                                     {25, 0xFF01C501}, {30, 0xFF008E00}, {35, 0xFFFDF802}, {40, 0xFFE5BC00},
                                     {45, 0xFFFD9500}, {50, 0xFFFD0000}, {55, 0xFFD40000}, {60, 0xFFBC0000},
                                     {65, 0xFFF800FD}, {70, 0xFF9854C6}, {75, 0xFFFDFDFD}}),
                              "dBZ"};
  return ramp;
}

const RadarRamp& RadarRamp::velocity() {
  // Both directions carry a sign so that they can be told apart without the colours; zero has
  // none. The sign is added by hand, so the number itself is formatted from its absolute value.
  static const RadarRamp ramp{[](double v) {
                                if (v == 0) return std::string("0");
                                // A true minus sign, not the hyphen.
                                return (v > 0 ? std::string("+") : std::string("\u2212")) + whole(std::fabs(v));
                              },
                              rampStops({{-70, 0xFF00F5BE}, {-50, 0xFF00E260}, {-32, 0xFF00B242}, {-16, 0xFF007036},
                                     {-5, 0xFF2C3E46}, {5, 0xFF4A3838}, {16, 0xFF942A2A}, {32, 0xFFCA2E2E},
                                     {50, 0xFFF64A3E}, {70, 0xFFFFBABA}}),
                              "kt"};
  return ramp;
}

const RadarRamp& RadarRamp::forProduct(const RadarProduct& product) {
  // Every measure other than velocity falls back to the reflectivity scale.
  return product.measure() == RadarMeasure::velocity ? velocity() : reflectivity();
}

std::vector<std::string> RadarRamp::labels() const {
  const double lo = stops.front().first, hi = stops.back().first;
  // The middle label is the midpoint of the range, not the middle stop: 5 to 75 gives 40, and -70
  // to 70 gives exactly 0, which the velocity format shows without a sign.
  return {format(lo), format(lo + (hi - lo) / 2), format(hi)};
}

Gtk::Widget* radarLegend(const PaneInk& ink, const RadarProduct& product) {
  const RadarRamp& ramp = RadarRamp::forProduct(product);
  auto* col = tk::column(0);
  std::string title = product.label;
  // toupper is undefined for negative values other than EOF, and a plain char may be negative,
  // hence the cast.
  for (char& ch : title) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  TextStyle heading = ink.sectionLabel();
  heading.size = 14;
  heading.letterSpacing = 0.9;
  auto* head = Gtk::make_managed<tk::Text>(title + " \u00B7 " + ramp.unit, heading);
  tk::setKey(*head, "legend-title");
  head->set_halign(Gtk::ALIGN_START);
  col->pack_start(*head, false, false);
  col->pack_start(*tk::gap(0, 6), false, false);
  // The painter may keep a reference to the ramp because both ramps are function statics and
  // outlive the widget; a ramp made locally would have to be copied.
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{kRadarLegendWidth, 8}, [&ramp](cairo_t* cr, double w, double h) {
    paintRamp(cr, ramp.stops, 0, 0, w, h, 4);
  });
  tk::setKey(*bar, "legend-bar");
  bar->set_halign(Gtk::ALIGN_START);
  col->pack_start(*bar, false, false);
  col->pack_start(*tk::gap(0, 6), false, false);
  const TextStyle figures = HvText::mono({.weight = 400});
  const auto labels = ramp.labels();
  auto* r = tk::row(0);
  r->set_size_request(kRadarLegendWidth, -1);
  // Three equal cells over the bar's width, aligned left, centre and right, keep the middle figure
  // under the bar's middle however long the outer ones are.
  r->set_homogeneous(true);
  r->set_halign(Gtk::ALIGN_START);
  const PangoAlignment aligns[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT};
  // The count has to match what labels() returns and the alignments listed above.
  for (int i = 0; i < 3; ++i) {
    auto* t = Gtk::make_managed<tk::Text>(labels[i], figures, tk::TextOptions{.align = aligns[i]});
    tk::setKey(*t, "legend-label/" + std::to_string(i));
    r->pack_start(*t, true, true);
  }
  col->pack_start(*r, false, false);

  auto* box = Gtk::make_managed<tk::Surface>(col);
  tk::SurfaceLook look;
  look.fill = ink.panel();
  look.border = ink.n800();
  look.borderWidth = 1;
  look.corners = tk::Corners::all(8);
  box->setLook(look, false);
  box->setPadding({12, 10, 12, 10});
  box->set_halign(Gtk::ALIGN_START);
  box->set_valign(Gtk::ALIGN_START);
  tk::setKey(*box, "radar-legend");
  return box;
}

}  // namespace hv
