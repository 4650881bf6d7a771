/*
 * Supplies the shared pieces of the layer panes: a view that rebuilds itself on console
 * notifications, and builders for text, chips, check boxes and mixed-weight paragraphs. The
 * builders take the pane's ink and choose between the classic look and the palette of the
 * refreshed one, so panes need not branch themselves. Widgets come back managed, to be owned by
 * the container they are added to. What they show is fixed when they are built, so a change of
 * state reaches them through a rebuild.
 */
#include "app/screens/radar_map/panels/pane_parts.h"

#include <cmath>

#include "app/refresh/controls.h"
#include "app/state/radar/radar_console.h"
#include "app/theme/text.h"
#include "app/widgets/map/map_chip.h"
#include "toolkit/kit/paint.h"

namespace hv {

// With a stamp function, a notification rebuilds the pane only if the stamp's text has changed;
// without one, each notification does. Whatever the pane shows from the console must therefore be
// part of its stamp.
PaneView::PaneView(RadarConsole& console, BuildFn build, std::function<std::string()> stamp)
    : tk::Rebuild(std::move(build)), stamp_(std::move(stamp)) {
  // Taken up front, so a first notification that changes nothing does not cause a rebuild.
  if (stamp_) last_ = stamp_();
  sub_ = console.listen([this] {
    if (stamp_) {
      std::string now = stamp_();
      if (now == last_) return;
      last_ = std::move(now);
    }
    rebuild();
  });
}

Color colourOfRgba(const HvRgba& c) {
  // Alpha is a fraction from 0 to 1 and is rounded, not cut: 0.5 gives 127.5 and so 128.
  return Color::fromArgb(static_cast<int>(std::lround(c.alpha * 255)), c.red, c.green, c.blue);
}

tk::Text* paneText(const std::string& text, tk::TextStyle style, tk::TextOptions options) {
  return Gtk::make_managed<tk::Text>(text, std::move(style), options);
}

// A line limit of 0 also turns the ellipsis off, so the note wraps to its full length.
tk::Text* paneNote(const std::string& text, tk::TextStyle style, int lines) {
  return paneText(text, std::move(style), {.maxLines = lines, .ellipsize = lines > 0, .wrap = true, .shrink = true});
}

tk::Wrap* paneWrap(int spacing, int runSpacing, const std::vector<Gtk::Widget*>& children) {
  auto* wrap = Gtk::make_managed<tk::Wrap>(spacing, runSpacing);
  for (auto* c : children) wrap->append(*c);
  return wrap;
}

// The tooltip doubles as the announced label. Outside the classic look the ink must have a
// palette, as it is dereferenced here.
tk::Surface* paneChip(const PaneInk& ink, const std::string& label, bool selected, std::function<void()> onTap,
                      const std::string& tooltip, const std::string& key) {
  const MapChipAnnounce announce{.key = key, .label = tooltip, .tooltip = tooltip};
  if (ink.classic()) return mapChip(ink, {.label = HvText::control()}, label, selected, std::move(onTap), announce);
  tk::Surface* chip = refreshFilterChip(*ink.palette(), label, selected, std::move(onTap));
  // The refreshed chip's builder takes no announcement, so the key and label are attached
  // afterwards.
  announceMapChip(*chip, label, selected, announce);
  return chip;
}

// Only draws the state; a caller that wants taps wraps it in a surface. The enabled flag affects
// just the edge of a box that is not on.
tk::Painted* paneCheckBox(const PaneInk& ink, TriState value, int side, bool enabled) {
  const Color accent = ink.accent();
  const Color mark = ink.classic() ? HvColors::onAccent() : ink.palette()->onPrimary;
  const Color edge = enabled ? ink.n600() : ink.n700();
  auto* box = Gtk::make_managed<tk::Painted>(tk::Size{side, side}, [=](cairo_t* cr, double w, double) {
    // Marks are placed as fractions of the inner side, so they scale. For a side of 20, s is 18
    // and the mixed bar runs from x = 4.96 for 10.08 px, centred on 10.
    const double s = w - 2;  // the box inside a 1-px margin
    if (value != TriState::on) {
      tk::strokeRounded(cr, 1, 1, s, s, tk::Corners::all(s / 4.5), 1.4, edge);
      if (value == TriState::mixed) tk::fillRounded(cr, 1 + s * 0.22, 1 + s * 0.44, s * 0.56, 2, tk::Corners::all(1), accent);
      return;
    }
    tk::fillRounded(cr, 1, 1, s, s, tk::Corners::all(s / 4.5), accent);
    cairo_set_line_width(cr, 2);
    tk::setColor(cr, mark);
    cairo_move_to(cr, 1 + s * 0.25, 1 + s * 0.53);
    cairo_line_to(cr, 1 + s * 0.42, 1 + s * 0.70);
    cairo_line_to(cr, 1 + s * 0.75, 1 + s * 0.31);
    cairo_stroke(cr);
  });
  box->set_valign(Gtk::ALIGN_CENTER);
  return box;
}

tk::Surface* paneBoxChip(const PaneInk& ink, const std::string& label, bool selected, Color selectedFill,
                         std::function<void()> onTap) {
  auto* text = paneText(label, HvText::mono({.size = 14, .color = selected ? ink.accent200() : ink.n400()}));
  text->set_halign(Gtk::ALIGN_CENTER);
  auto* chip = Gtk::make_managed<tk::Surface>(text);
  chip->setLook({.fill = selected ? selectedFill : tk::kTransparent,
                 .border = selected ? ink.accent() : ink.n800(),
                 .borderWidth = 1,
                 .corners = tk::Corners::all(4),
                 .hoverTint = ink.text().withOpacity(0.06)});
  chip->setOnTap(std::move(onTap));
  return chip;
}

namespace {

// The layout of the runs with the emphasised ranges weighted and coloured.
tk::PangoLayoutPtr runsLayout(Gtk::Widget& w, const std::string& text,
                              const std::vector<std::pair<std::size_t, std::size_t>>& spans,
                              const tk::TextStyle& style, tk::Color emphasis, int width) {
  auto layout = tk::makeTextLayout(w.get_pango_context()->gobj(), text, style, {.width = width});
  PangoAttrList* had = pango_layout_get_attributes(layout.get());
  // The list belongs to the layout, so it is copied before the spans are added; this keeps the
  // attributes the style has already set.
  PangoAttrList* attrs = had ? pango_attr_list_copy(had) : pango_attr_list_new();
  for (auto [start, end] : spans) {
    PangoAttribute* weight = pango_attr_weight_new(PANGO_WEIGHT_SEMIBOLD);
    weight->start_index = static_cast<guint>(start);
    weight->end_index = static_cast<guint>(end);
    pango_attr_list_insert(attrs, weight);
    // Pango's colour channels have 16 bits, and 255 * 257 = 65535 maps the full range exactly.
    PangoAttribute* colour = pango_attr_foreground_new(static_cast<guint16>(emphasis.r() * 257),
                                                       static_cast<guint16>(emphasis.g() * 257),
                                                       static_cast<guint16>(emphasis.b() * 257));
    colour->start_index = static_cast<guint>(start);
    colour->end_index = static_cast<guint>(end);
    // The list takes ownership of each inserted attribute, so none is freed here.
    pango_attr_list_insert(attrs, colour);
  }
  pango_layout_set_attributes(layout.get(), attrs);
  // The layout holds its own reference, so this releases only the local one.
  pango_attr_list_unref(attrs);
  return layout;
}

}  // namespace

// Joins the runs into one string, so that lines wrap across their borders, and remembers where the
// emphasised ones lie.
Gtk::Widget* paneParagraph(std::vector<PaneRun> runs, tk::TextStyle style, tk::Color emphasis) {
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const auto& r : runs) {
    // Recorded before the run is appended, in bytes as Pango counts them: after 5 bytes of plain
    // text, a 6-byte run gives the range 5 to 11, end excluded.
    if (r.emphasised) spans.emplace_back(text.size(), text.size() + r.text.size());
    text += r.text;
  }
  auto* p = Gtk::make_managed<tk::Painted>();
  p->setMinWidth(0);
  p->setMeasure([p, text, spans, style, emphasis](int forWidth) {
    // A width of 0 or less asks for the natural size, which Pango expresses as -1. Measuring and
    // painting use the same layout function, so the lines break alike at the same width.
    auto layout = runsLayout(*p, text, spans, style, emphasis, forWidth > 0 ? forWidth : -1);
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout.get(), &w, &h);
    return tk::Size{forWidth > 0 ? forWidth : w, h};
  });
  p->setPaint([p, text, spans, style, emphasis](cairo_t* cr, double w, double) {
    auto layout = runsLayout(*p, text, spans, style, emphasis, static_cast<int>(w));
    // Colours the plain runs; the emphasised ones carry their own foreground attribute.
    tk::setColor(cr, style.color);
    pango_cairo_show_layout(cr, layout.get());
  });
  tk::setSemantics(*p, {.label = text});
  return p;
}

}  // namespace hv
