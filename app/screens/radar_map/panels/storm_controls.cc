/*
 * Builds the pane body with the lead-time chips and the legend of the storm layer. StormControls()
 * wraps it in a tk::Rebuild that watches the feed, so the whole column is made afresh from
 * feed.lead() on a notification and nothing is patched in place. A tap goes out through onLead,
 * and the new selection shows once the feed has told the view. The look, classic or not, is read
 * from the widget inside the build, and the helpers before it make the chips and the colour bar
 * for it.
 */
#include "app/screens/radar_map/panels/storm_controls.h"

#include <cmath>

#include "app/models/storms/storm_scan.h"
#include "app/screens/radar_map/panels/pane_parts.h"
#include "app/state/storms/storm_feed.h"
#include "app/theme/text.h"
#include "toolkit/kit/paint.h"

namespace hv {
namespace {

// Copies the channels unscaled: r, g and b run to 255 while alpha is a fraction, which is why
// chanceBar() divides the first three alone.
HvRgba rgbaOf(Color c) { return {c.r(), c.g(), c.b(), c.alpha()}; }

Gtk::Widget* leadChip(const PaneInk& ink, int minutes, bool selected, std::function<void()> onTap) {
  const std::string key = "storm-lead/" + std::to_string(minutes);
  if (!ink.classic()) return paneChip(ink, std::to_string(minutes) + " min", selected, std::move(onTap), {}, key);
  auto* chip = paneBoxChip(ink, std::to_string(minutes), selected, ink.accentOn(), std::move(onTap));
  chip->setPadding(tk::Insets::symmetric(7, 3));
  // The classic chip shows a bare number, so the unit reaches screen readers through the label: 30
  // is read as "30 minutes".
  tk::setSemantics(*chip, {.key = key,
                           .label = std::to_string(minutes) + " minutes",
                           .role = tk::Role::button,
                           .selected = selected});
  return chip;
}

// The tornado-chance bar: seven even samples of the colour ramp from 0 to 70 %.
Gtk::Widget* chanceBar() {
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{0, 8}, [](cairo_t* cr, double w, double h) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, w, 0);
    // Chance and position advance together: i = 3 gives 70 / 6 * 3 = 35 % at offset 0.5, and i = 6
    // gives 70 % at offset 1.
    for (int i = 0; i <= 6; ++i) {
      const Color c = colourOfRgba(torColor(70.0 / 6 * i));
      cairo_pattern_add_color_stop_rgba(g, i / 6.0, c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.alpha());
    }
    tk::roundedRect(cr, 0, 0, w, h, tk::Corners::all(2));
    cairo_set_source(cr, g);
    cairo_fill(cr);
    // cairo_set_source holds its own reference until the context drops it; without this release a
    // pattern would leak at each draw.
    cairo_pattern_destroy(g);
  });
  bar->setMinWidth(0);
  tk::setKey(*bar, "storm-bar");
  return bar;
}

}  // namespace

Gtk::Widget* StormControls(StormFeed& feed, std::function<void(int)> onLead, tk::Insets outer) {
  // The feed is captured by reference and read again at later rebuilds, so it must outlive the
  // view; onLead is copied.
  auto* view = Gtk::make_managed<tk::Rebuild>([&feed, onLead](tk::Rebuild& self) -> Gtk::Widget* {
    const PaneInk ink = PaneInk::of(self);
    auto* col = tk::column(0);
    std::vector<Gtk::Widget*> chips;
    // m is captured by value because the tap comes long after the loop has ended.
    for (int m : kStormLeads) chips.push_back(leadChip(ink, m, feed.lead() == m, [onLead, m] { onLead(m); }));
    auto* label = paneText("Path ahead", ink.sectionLabel(), {.ellipsize = true, .shrink = true});
    // The classic chips are short enough to share one line with the label, which shrinks first;
    // the wider "min" chips wrap below it.
    if (ink.classic()) {
      auto* line = tk::row(4);
      line->pack_start(*label, true, true);
      for (auto* c : chips) line->pack_start(*c, false, false);
      col->pack_start(*line, false, false);
    } else {
      col->pack_start(*label, false, false);
      auto* wrap = paneWrap(8, 8, chips);
      wrap->set_margin_top(6);
      col->pack_start(*wrap, false, false);
    }

    const tk::TextStyle note = ink.note().withSize(14).withLineHeight(1.45);
    const Color emphasis = ink.n200();
    auto* bar = chanceBar();
    bar->set_margin_top(10);
    col->pack_start(*bar, false, false);
    auto* ends = tk::row(0);
    ends->set_margin_top(3);
    const tk::TextStyle small = ink.note().withColor(ink.n500());
    ends->pack_start(*paneText("Low", small), false, false);
    ends->set_center_widget(*paneText("Tornado chance", small));
    ends->pack_end(*paneText("Extreme", small), false, false);
    col->pack_start(*ends, false, false);

    auto* first = paneParagraph({{"Blue is under the alert threshold. "}, {"Yellow through pink is "},
                                 {"Significant", true}, {" and above: the bands that can notify you."}},
                                note, emphasis);
    first->set_margin_top(10);
    col->pack_start(*first, false, false);

    // Derived from the pane's text colour, so the sample follows the look instead of being a fixed
    // colour.
    const Color ring = colourOfRgba(severeCasingOn(rgbaOf(ink.text())));
    auto* ringRow = tk::row(8);
    auto* box = Gtk::make_managed<tk::Painted>(tk::Size{16, 10}, [ring](cairo_t* cr, double w, double h) {
      tk::strokeRounded(cr, 0, 0, w, h, tk::Corners::all(2), 2, ring);
    });
    box->set_valign(Gtk::ALIGN_START);
    box->set_margin_top(5);
    ringRow->pack_start(*box, false, false);
    ringRow->pack_start(*paneParagraph({{"A white ring marks a storm rated severe-likely on "}, {"any", true},
                                        {" hazard: damaging wind, hail or a tornado."}},
                                       note, emphasis),
                        true, true);
    ringRow->set_margin_top(8);
    col->pack_start(*ringRow, false, false);
    for (auto runs : {std::vector<PaneRun>{{"The solid inner cone is the "}, {"rotation's", true},
                                           {", capped at 25 min because beyond that it stops being the smaller one."}},
                      std::vector<PaneRun>{{"Dashed behind a cell is where it has been; dotted ahead is where its "
                                            "motion puts it, with a bar every 15 min "},
                                           {"from the scan", true},
                                           {", not from now."}}}) {
      auto* p = paneParagraph(runs, note, emphasis);
      p->set_margin_top(8);
      col->pack_start(*p, false, false);
    }
    return col;
  });
  view->watch(feed.changes());
  // GTK margins are whole pixels, so a fraction is cut off: 7.5 becomes 7.
  view->set_margin_start(static_cast<int>(outer.left));
  view->set_margin_top(static_cast<int>(outer.top));
  view->set_margin_end(static_cast<int>(outer.right));
  view->set_margin_bottom(static_cast<int>(outer.bottom));
  return view;
}

}  // namespace hv
