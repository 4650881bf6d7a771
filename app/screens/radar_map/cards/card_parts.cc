#include "app/screens/radar_map/cards/card_parts.h"

#include <fmt/format.h>

#include <cmath>

#include "app/theme/text.h"
#include "toolkit/kit/semantics.h"

namespace hv {

tk::Surface* classicCardBox(Gtk::Widget* child, std::optional<double> width, ClassicShadow shadow, tk::Insets pad) {
  auto* box = Gtk::make_managed<tk::Surface>(child);
  box->setLook({.fill = HvColors::surface().withOpacity(0.97),
                .border = HvColors::palette().border,
                .borderWidth = 1,
                .corners = tk::Corners::all(8),
                .shadows = shadow == ClassicShadow::lg ? HvShadow::lg() : HvShadow::md()});
  box->setPadding(pad);
  box->setFixedWidth(width);
  return box;
}

tk::Surface* classicCloseGlyph(std::function<void()> onClose, const std::string& label, double side) {
  const tk::Color ink = HvColors::neutral400();
  auto* cross = Gtk::make_managed<tk::Painted>(tk::Size{int(side), int(side)}, [ink](cairo_t* cr, double w, double h) {
    const double r = std::min(w, h) * 0.2;
    tk::setColor(cr, ink);
    cairo_set_line_width(cr, 1.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, w / 2 - r, h / 2 - r);
    cairo_line_to(cr, w / 2 + r, h / 2 + r);
    cairo_move_to(cr, w / 2 + r, h / 2 - r);
    cairo_line_to(cr, w / 2 - r, h / 2 + r);
    cairo_stroke(cr);
  });
  auto* tap = Gtk::make_managed<tk::Surface>(cross);
  tap->setOnTap(std::move(onClose));
  tap->set_valign(Gtk::ALIGN_START);
  tk::setSemantics(*tap, {.label = label, .role = tk::Role::button});
  return tap;
}

tk::Surface* classicReportBox(Gtk::Widget* mark, Gtk::Widget* column, std::function<void()> onClose,
                              const std::string& closeLabel, std::optional<double> width, const std::string& key) {
  auto* r = tk::row(10);
  mark->set_valign(Gtk::ALIGN_START);
  r->pack_start(*mark, false, false);
  r->pack_start(*column, true, true);
  r->pack_end(*classicCloseGlyph(std::move(onClose), closeLabel), false, false);
  auto* box = classicCardBox(r, width, ClassicShadow::md, tk::Insets::symmetric(12, 11));
  tk::setKey(*box, key);
  return box;
}

tk::Text* classicText(const std::string& text, tk::TextStyle style, int maxLines) {
  return Gtk::make_managed<tk::Text>(
      text, style, tk::TextOptions{.maxLines = maxLines, .ellipsize = maxLines > 0, .wrap = true, .shrink = true});
}

tk::TextStyle classicSerif(double size, int weight) {
  tk::TextStyle s;
  s.families = kNewsreader;
  s.size = size;
  s.weight = weight;
  s.color = HvColors::text();
  return s;
}

tk::TextStyle classicSans(double size, int weight, std::optional<tk::Color> color) {
  tk::TextStyle s;
  s.families = kPlexSans;
  s.size = size;
  s.weight = weight;
  s.color = color.value_or(HvColors::text());
  return s;
}

tk::Painted* classicMarker(double side, tk::Color fill, bool square, std::optional<tk::Color> ring, double ringWidth) {
  return Gtk::make_managed<tk::Painted>(tk::Size{int(side), int(side)}, [=](cairo_t* cr, double w, double h) {
    const tk::Corners c = square ? tk::Corners::all(2) : tk::Corners::stadium();
    tk::fillRounded(cr, 0, 0, w, h, c, fill);
    if (ring) tk::strokeRounded(cr, 0, 0, w, h, c, ringWidth, *ring);
  });
}

std::string wholeNumber(double v) { return fmt::format("{}", static_cast<long long>(std::round(v))); }

}  // namespace hv
