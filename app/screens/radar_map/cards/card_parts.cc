/*
 * Builds the small widgets and text styles that the classic cards are put together from. The
 * widgets come from Gtk::make_managed, so the container a caller adds them to takes over their
 * lifetime. The report box is itself made of other builders here: the close glyph joins the
 * caller's mark and column in a row, and the row goes into the card box. Paint callbacks hold
 * copies of their colours, so a widget keeps the ones it was built with.
 */
#include "app/screens/radar_map/cards/card_parts.h"

#include <fmt/format.h>

#include <gtkmm/label.h>

#include <cmath>

#include "app/theme/text.h"
#include "app/widgets/map/centred_glyph.h"
#include "toolkit/kit/paint.h"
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
    // The arms follow the size handed to the callback. At 22 by 22, `r` is 4.4 and each stroke
    // runs from 6.6 to 15.4.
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
  // GTK's default alignment would stretch the tap area down the full height of a tall row.
  tap->set_valign(Gtk::ALIGN_START);
  tk::setSemantics(*tap, {.label = label, .role = tk::Role::button});
  return tap;
}

// Only the column expands, so it takes the width left between the mark and the close glyph. Both
// widgets are packed into a new row here, so neither may already have a parent.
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

// With `maxLines` at 0, the default, the ellipsis is off; a positive limit turns it on.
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
  // Everything is captured by copy because painting happens after this function has returned. The
  // ring is stroked after the fill, so it lies on top where they overlap.
  return Gtk::make_managed<tk::Painted>(tk::Size{int(side), int(side)}, [=](cairo_t* cr, double w, double h) {
    const tk::Corners c = square ? tk::Corners::all(2) : tk::Corners::stadium();
    tk::fillRounded(cr, 0, 0, w, h, c, fill);
    if (ring) tk::strokeRounded(cr, 0, 0, w, h, c, ringWidth, *ring);
  });
}

// Uses a GTK label for its text selection. The text is set literally, so characters such as < and
// & show as they are, and the style is applied through Pango attributes instead of markup.
Gtk::Widget* selectableText(const std::string& text, const tk::TextStyle& style, const std::string& key,
                            const std::string& label) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_text(text);
  l->set_selectable(true);
  l->set_xalign(0);
  l->set_line_wrap(true);
  l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // Its natural width would be the whole text on one line: let the card's width decide.
  l->set_max_width_chars(1);
  PangoAttrList* attrs = pango_attr_list_new();
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, style.familyList().c_str());
  // An absolute size is in device units, so it skips the conversion from points by screen
  // resolution that the plain size setter implies.
  pango_font_description_set_absolute_size(fd, style.size * PANGO_SCALE);
  pango_font_description_set_weight(fd, static_cast<PangoWeight>(style.weight));
  pango_attr_list_insert(attrs, pango_attr_font_desc_new(fd));
  // The attribute holds its own copy of the description, so this one can go. The attributes
  // themselves belong to the list once inserted and must not be freed here.
  pango_font_description_free(fd);
  const tk::Color c = style.color;
  // Pango's channels are 16 bits wide: 255 * 257 is exactly 65535, while a factor of 256 would
  // stop at 65280.
  pango_attr_list_insert(attrs, pango_attr_foreground_new(c.r() * 257, c.g() * 257, c.b() * 257));
  pango_attr_list_insert(attrs, pango_attr_foreground_alpha_new(c.a() * 257));
  // `lineHeight` is a multiple of the font size, and zero or less keeps the font's own spacing.
  // Size 14 at 1.5 is 21 units, or 21504 after Pango's scale of 1024.
  if (style.lineHeight > 0)
    pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(int(style.size * style.lineHeight * PANGO_SCALE)));
  gtk_label_set_attributes(l->gobj(), attrs);
  // The label took its own reference to the list, so the one from its creation is dropped.
  pango_attr_list_unref(attrs);
  tk::setSemantics(*l, {.key = key, .label = label});
  return l;
}

tk::Painted* classicGlyphDisc(double side, tk::Color fill, unsigned codepoint, double glyphSize, tk::Color ink) {
  // The callback needs this widget's own Pango context, so the widget is made without one and
  // given it once the pointer exists. Capturing the raw pointer fits because the callback is held
  // by the disc itself.
  auto* disc = Gtk::make_managed<tk::Painted>(tk::Size{int(side), int(side)}, nullptr);
  disc->setPaint([disc, fill, codepoint, glyphSize, ink](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), fill);
    paintCentredGlyph(cr, disc->get_pango_context()->gobj(), codepoint, glyphSize, ink, w, h);
  });
  return disc;
}

// `v` must be finite and fit a long long. Passing through an integer also drops the sign of a
// rounded zero: -0.4 gives "0", not "-0".
std::string wholeNumber(double v) { return fmt::format("{}", static_cast<long long>(std::round(v))); }

}  // namespace hv
