/*
 * Builds the outlook pane from the console's feed: rows of product chips, a note on the drawn
 * issuance, a legend and a status line. The pane keeps no state of its own; each rebuild reads the
 * feed again and leaves out the parts that have nothing to show. A tap on a chip goes to the
 * console, and the notifications that the pane listens for bring the result back.
 */
#include "app/screens/radar_map/panels/outlook_menu.h"

#include "app/screens/radar_map/panels/pane_parts.h"
#include "app/state/radar/radar_console.h"
#include <cmath>

#include "toolkit/kit/paint.h"

namespace hv {
namespace {

// The same two colours as the outlook drawn on the map.
constexpr Color kNoColourGrey{0xFF7A8B96};
constexpr Color kHatchInk{0xFF12181D};


// The 45-degree hatch: its picture never changes, so it is drawn once into an image and only
// composited afterwards.
cairo_surface_t* hatchImage() {
  // A function-local static, so the image is made at the first hatched swatch and kept for the
  // life of the process; callers must not destroy it.
  static cairo_surface_t* image = [] {
    constexpr int w = 16, h = 10;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    tk::setColor(cr, kHatchInk);
    cairo_set_line_width(cr, 1.4);
    // Each line rises 10 px over a run of 10, which gives the 45 degrees. Starting at -10 fills
    // the upper left corner, which lines starting at 0 would leave bare.
    for (int x = -h; x < w; x += 4) {
      cairo_move_to(cr, x, h);
      cairo_line_to(cr, x + h, 0);
    }
    cairo_stroke(cr);
    cairo_destroy(cr);
    return s;
  }();
  return image;
}

// The summaries are pointers used only during the build; the tap handler copies the product's key,
// so it does not depend on them later.
Gtk::Widget* chipRow(const std::vector<const HvOutlookSummary*>& summaries, RadarConsole& console,
                     const PaneInk& ink, const std::string& key) {
  const OutlookFeed& feed = console.outlooks();
  std::vector<Gtk::Widget*> chips;
  for (const HvOutlookSummary* s : summaries) {
    // The feed can still name a product while it is disabled, so both tests are needed to keep a
    // chip from looking selected then.
    const bool selected = s->product == feed.product() && feed.enabled();
    chips.push_back(paneChip(ink, s->chipLabel(), selected,
                             [&console, product = s->product] { console.setOutlook(product); },
                             ink.classic() ? s->label : std::string(), "outlook/chip/" + s->product));
  }
  auto* row = paneWrap(5, 5, chips);
  tk::setKey(*row, key);
  return row;
}

}  // namespace

// Border and fill each fall back on the other's colour before the grey: an area with only a fill
// gets a border of that same colour. A significant area takes its border from the ink and the
// hatch in place of the fill.
Gtk::Widget* outlookSwatch(const HvOutlookArea& area, const PaneInk& ink) {
  const Color border = area.significant ? ink.n600()
                       : area.stroke    ? colourOfRgba(*area.stroke)
                       : area.fill      ? colourOfRgba(*area.fill)
                                        : kNoColourGrey;
  const Color fill = area.fill ? colourOfRgba(*area.fill) : area.stroke ? colourOfRgba(*area.stroke) : kNoColourGrey;
  const bool hatched = area.significant;
  auto* p = Gtk::make_managed<tk::Painted>(tk::Size{16, 10}, [border, fill, hatched](cairo_t* cr, double w, double h) {
    if (hatched) {
      cairo_save(cr);
      tk::roundedRect(cr, 0, 0, w, h, tk::Corners::all(2));
      // The clip rounds the hatch's corners; restoring before the border is drawn keeps the clip
      // from cutting into that stroke.
      cairo_clip(cr);
      cairo_set_source_surface(cr, hatchImage(), 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
    } else {
      tk::fillRounded(cr, 0, 0, w, h, tk::Corners::all(2), fill);
    }
    tk::strokeRounded(cr, 0, 0, w, h, tk::Corners::all(2), 1, border);
  });
  p->set_valign(Gtk::ALIGN_CENTER);
  return p;
}

// Keeps the order in which the feed gives its areas, with no sorting here.
Gtk::Widget* OutlookLegendRows(const OutlookFeed& feed, const PaneInk& ink) {
  auto* col = tk::column(3);
  const tk::TextStyle style = ink.note().withSize(14).withColor(ink.n400());
  for (const HvOutlookArea& area : feed.legend()) {
    auto* line = tk::row(7);
    line->pack_start(*outlookSwatch(area, ink), false, false);
    line->pack_start(*paneText(area.legendLabel(), style, {.ellipsize = true, .shrink = true}), true, true);
    col->pack_start(*line, false, false);
  }
  tk::setKey(*col, "outlook/legend");
  return col;
}

// Passes no stamp, so the pane is rebuilt on each notification of the console.
Gtk::Widget* OutlookMenu(RadarConsole& console) {
  return Gtk::make_managed<PaneView>(console, [&console](tk::Rebuild& view) -> Gtk::Widget* {
    const PaneInk ink = PaneInk::of(view);
    const OutlookFeed& feed = console.outlooks();
    const Color warning = HvColors::palette().watchInk;
    auto* col = tk::column(0);

    // Splits the catalog into two rows, keeping its order within each. The pointers refer to the
    // feed's own entries and are not used after this build.
    std::vector<const HvOutlookSummary*> categorical, other;
    for (const auto& s : feed.catalog()) (s.isCategorical() ? categorical : other).push_back(&s);
    if (!categorical.empty()) col->pack_start(*chipRow(categorical, console, ink, "outlook/row/categorical"), false, false);
    if (!other.empty()) {
      auto* row = chipRow(other, console, ink, "outlook/row/other");
      if (!categorical.empty()) row->set_margin_top(5);
      col->pack_start(*row, false, false);
    }
    if (!feed.catalog().empty()) {
      const auto& shown = feed.summary();
      // A failed load, or a summary that is stale or expired, turns the note to the warning
      // colour. Without a summary only the failure counts.
      const bool doubtful = feed.failed() || (shown && (shown->stale || shown->expired));
      auto* note = paneNote(feed.note(), ink.note().withSize(14).withColor(doubtful ? warning : ink.n500()));
      note->set_margin_top(9);
      tk::setKey(*note, "outlook/note");
      col->pack_start(*note, false, false);
    }
    if (!feed.legend().empty()) {
      auto* legend = OutlookLegendRows(feed, ink);
      legend->set_margin_top(9);
      col->pack_start(*legend, false, false);
    }
    // Separate from the note, so that the state of the catalog can be shown even while the catalog
    // is empty.
    if (auto status = feed.status()) {
      const bool failing = feed.catalogFailed() || feed.failed();
      auto* text = paneNote(*status, ink.note().withSize(14).withColor(failing ? warning : ink.n600()));
      text->set_margin_top(9);
      tk::setKey(*text, "outlook/status");
      col->pack_start(*text, false, false);
    }
    return col;
  });
}

}  // namespace hv
