/*
 * Builds the pieces of the lightning screen: closest strike, alarm state, proximity plot,
 * controls, four figures, two bar charts, cell list, feed line and a page for when no place is
 * saved. Each builder but the last lays out its widgets once and registers callbacks with the
 * LightningBinder, which write a LightningFrame into those widgets. The callbacks hold raw widget
 * pointers, so they must not run once the widgets are gone. State that a painter and a callback
 * both need sits in a shared_ptr, because each lambda keeps its own copy of what it captures. Taps
 * change the LightningConsole, and the callbacks pick the change up from there.
 */
#include "app/screens/lightning/lightning_parts.h"

#include <gtkmm/overlay.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/models/lightning/lightning_texts.h"
#include "app/refresh/controls.h"
#include "app/screens/lightning/lightning_kit.h"
#include "app/screens/lightning/proximity_plot.h"
#include "app/theme/text.h"
#include "toolkit/kit/text_scale.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

using namespace lightning_glyph;
using namespace lightning_kit;
// By name: a source batched with this one may hold a text() of its own, which would hide the kit's.
using lightning_kit::text;
using tk::Insets;

}  // namespace

// The two texts start empty and get their words from the callback, so the card has nothing to say
// until the first frame has run.
Gtk::Widget* closestStrikeCard(LightningBinder& b, const RefreshPalette& p) {
  const Color ink = inkOf(p, RefreshCardTone::primary);
  auto* col = tk::column(6);
  col->pack_start(*refreshEyebrow(p, "Closest strike", ink), false, false);
  tk::TextStyle figureStyle = refreshSerif(40, 500, 1.1, ink);
  // Tabular digits have equal widths, so the figure does not shift sideways as its digits change.
  figureStyle.tabular = true;
  auto* figure = text("", figureStyle, "lightning-closest-figure");
  auto* line = text("", refreshSans(15, 400, 1.4, ink), "lightning-closest-line", {.wrap = true});
  col->pack_start(*figure, false, false);
  col->pack_start(*line, false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::primary});
  tk::setSemantics(*card, {.key = "lightning-closest"});
  b.add([=](const LightningFrame& f) {
    put(figure, closestStrikeFigure(*f.view));
    put(line, closestStrikeLine(*f.view));
    // The spoken label is read back from the two texts, so this must come after both put() calls
    // or it would announce the previous frame's words.
    speak(*card, {.key = "lightning-closest", .label = "Closest strike " + figure->text() + ". " + line->text()});
  });
  return card;
}

// The disc's colour and its glyph are updated by different routes: the painter reads the shared
// flag when it next draws, while the glyph is set directly on each frame. Both follow
// alarm.raised().
Gtk::Widget* alarmStatusCard(LightningBinder& b, const RefreshPalette& p) {
  auto* r = tk::row(16);
  // Starts false, which matches the check glyph the disc is built with, so a first frame without
  // an alarm needs no redraw of the disc.
  auto holding = std::make_shared<bool>(false);
  auto* disc = Gtk::make_managed<tk::Painted>(tk::Size{40, 40}, [holding, p](cairo_t* cr, double w, double h) {
    tk::setColor(cr, *holding ? kAlarmRed : p.primaryContainer);
    cairo_arc(cr, w / 2, h / 2, 20, 0, 2 * 3.14159265358979);
    cairo_fill(cr);
  });
  auto* discGlyph = Gtk::make_managed<Glyph>(kCheck, 20, p.onPrimaryContainer);
  auto* discBox = Gtk::make_managed<Gtk::Overlay>();
  discBox->add(*disc);
  discBox->add_overlay(*discGlyph);
  discBox->set_valign(Gtk::ALIGN_START);
  r->pack_start(*discBox, false, false);
  auto* texts = tk::column(4);
  const Color ink = inkOf(p, RefreshCardTone::outlined);
  auto* title = text("", refreshSans(16, 600, 1.3, ink), "lightning-alarm-title");
  auto* body = text("", refreshSans(15, 400, 1.45, p.onSurfaceMuted), "lightning-alarm-body", {.wrap = true});
  texts->pack_start(*title, false, false);
  texts->pack_start(*body, false, false);
  r->pack_start(*texts, true, true);
  auto* card = refreshCard(p, {.child = r, .tone = RefreshCardTone::outlined});
  // Capturing by value copies the palette behind the reference p as well, so the callback does not
  // depend on the caller's palette staying alive.
  b.add([=](const LightningFrame& f) {
    const bool hold = f.view->alarm.raised();
    // The flag has to change before queue_draw() matters: the painter looks at nothing else to
    // choose its colour. Frames that leave the alarm as it was skip the redraw.
    if (*holding != hold) {
      *holding = hold;
      disc->queue_draw();
    }
    discGlyph->set(hold ? kBolt : kCheck, hold ? tk::kWhite : p.onPrimaryContainer);
    put(title, alarmTitle(*f.view));
    put(body, alarmBody(*f.view));
    // A live region is read out when its text changes, without the user moving to it, so a raised
    // or cleared alarm is heard at once. The label is taken from the texts just put.
    speak(*card, {.key = "lightning-alarm", .label = title->text() + ". " + body->text(), .role = tk::Role::liveRegion});
  });
  return card;
}

// One panel serves both layouts. The wide one adds cells and the compass to the plot and lets it
// grow to 420 instead of 300; neither draws axes. The width choice is fixed at build time, so a
// change of layout needs a new panel.
Gtk::Widget* refreshProximityPanel(LightningBinder& b, const RefreshPalette& p, bool wide) {
  PlotOptions o = wide ? PlotOptions::large() : PlotOptions::small();
  o.axes = false;
  o.showCells = wide;
  o.compass = wide;
  auto* plot = Gtk::make_managed<ProximityPlot>(o, plotInkOf(p));
  plot->setMaxWidth(wide ? 420 : 300);
  plot->set_halign(Gtk::ALIGN_CENTER);
  tk::setKey(*plot, "lightning-plot");
  auto* col = tk::column(12);
  col->pack_start(*plot, false, false);
  auto* caption = text("Rings at 10, 20, 30 and 40 mi. The dashed ring is your alarm range. Bigger dots carried more "
                       "energy; fainter dots are older.",
                       refreshSans(13, 400, 1.4, p.onSurfaceMuted), {}, {.wrap = true});
  // The plot's own label says it for screen readers.
  tk::setKey(*caption, "lightning-plot-caption");
  tk::hideFromScreenReaders(*caption);
  col->pack_start(*caption, false, false);
  auto* card = refreshCard(p, {.child = col, .tone = RefreshCardTone::container});
  tk::setKey(*card, "lightning-proximity");
  const PlotInk ink = plotInkOf(p);
  b.add([plot, ink](const LightningFrame& f) {
    // Read once per frame and used for both the plot and its label, so what is drawn and what is
    // spoken describe the same selection.
    const auto sel = f.console.selectedCell();
    plot->set(f.view, sel, ink);
    speak(*plot, {.key = "lightning-plot", .label = plotImageLabel(*f.view, sel), .role = tk::Role::image});
  });
  return card;
}

// The holder stays in place for the life of the screen while its single child is replaced. The
// console is captured by reference, in the callback and in every chip's handler, so it must
// outlive both.
Gtk::Widget* lightningControls(LightningBinder& b, const RefreshPalette& p, LightningConsole& c) {
  // The chips' selection is their look: the block is made again when a choice changes (never on a tick).
  auto* holder = tk::column(0);
  // Empty at first, which can't equal a key containing slashes, so the first frame builds the
  // block.
  auto shown = std::make_shared<std::string>();
  b.add([holder, shown, p, &c](const LightningFrame&) {
    // The key covers each console value the block displays. With a radius of 10, a window of 30
    // and the plot live it reads "10/30/true"; pausing gives "10/30/false" and a rebuild. A new
    // control that shows further state must add it here, or its chip will go stale.
    const std::string now = fmt::format("{}/{}/{}", c.radiusMi(), c.windowMin(), c.live());
    if (now == *shown) return;
    *shown = now;
    // The tapped chip's own handler is what changed the choice.
    for (auto* w : holder->get_children()) {
      holder->remove(*w);
      // Disposal is put off because the tapped chip may still be inside its handler; deleting it
      // here would destroy the closure that is running.
      tk::disposeLater(w);
    }
    auto* col = tk::column(0);
    col->pack_start(*refreshSectionHeading(p, "Alarm when lightning is within", 10), false, false);
    std::vector<ChipOption<int>> radii;
    for (int r : LightningConsole::radii) radii.push_back({r, fmt::format("{} mi", r)});
    col->pack_start(*refreshChipGroup<int>(p, radii, c.radiusMi(), [&c](const int& r) { c.setRadius(r); }), false, false);
    auto* note = refreshNote(p, "All clear after 30 minutes with no strike inside that range.");
    note->set_margin_top(8);
    col->pack_start(*note, false, false);
    auto* heading = refreshSectionHeading(p, "Show the last", 10);
    heading->set_margin_top(20);
    col->pack_start(*heading, false, false);
    std::vector<Gtk::Widget*> chips;
    // These chips are made one by one rather than with refreshChipGroup, so that the live toggle
    // can share their wrapping row.
    for (int m : LightningConsole::windows) {
      auto* chip = refreshFilterChip(p, fmt::format("{} min", m), c.windowMin() == m, [&c, m] { c.setWindow(m); });
      tk::setSemantics(*chip, {.key = fmt::format("lightning-window-{}", m), .label = fmt::format("{} min", m),
                               .role = tk::Role::button, .selected = c.windowMin() == m});
      chips.push_back(chip);
    }
    auto* live = refreshFilterChip(p, c.live() ? "Live" : "Paused", c.live(), [&c] { c.toggleLive(); },
                                   c.live() ? kLive : kPaused);
    live->setTooltip(c.live() ? "Pause the plot" : "Resume the live plot");
    tk::setSemantics(*live, {.key = "lightning-live", .label = c.live() ? "Live" : "Paused", .role = tk::Role::toggle,
                             .checked = c.live()});
    chips.push_back(live);
    col->pack_start(*refreshChipWrap(chips), false, false);
    holder->pack_start(*col, false, false);
    // New GTK 3 widgets start hidden, and the holder may already have been shown, so the fresh
    // block has to be shown explicitly.
    holder->show_all();
  });
  tk::setKey(*holder, "lightning-controls");
  return holder;
}

namespace {

// Tiles of equal widths, four in a row, or two rows of two when the user's text is more than half
// as large again or when four do not fit the width (a phone's 400 px): never wider than it is
// given. A row is as high as its tallest tile.
class TileRows : public Gtk::Container {
 public:
  // The name registers a GType of its own for the class, which gtkmm needs to route the overridden
  // vfuncs here. Without a window of its own, the container must place its children in its parent
  // window's coordinates.
  TileRows(int gap, bool pairs) : Glib::ObjectBase("HvLightningTileRows"), gap_(gap), pairs_(pairs) { set_has_window(false); }
  // The loop ends because remove() reaches on_remove(), which takes the child out of children_. It
  // has to run here, while that override and the vector still exist.
  ~TileRows() override {
    while (!children_.empty()) remove(*children_.front());
  }

 protected:
  GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }
  void forall_vfunc(gboolean, GtkCallback callback, gpointer data) override {
    // Iterates over a copy because the callback may remove the child it is given, as GTK does when
    // destroying a container, and that would invalidate iterators into children_.
    const auto copy = children_;
    for (auto* c : copy) callback(c->gobj(), data);
  }
  void on_add(Gtk::Widget* w) override {
    children_.push_back(w);
    w->set_parent(*this);
    queue_resize();
  }
  void on_remove(Gtk::Widget* w) override {
    auto it = std::find(children_.begin(), children_.end(), w);
    // A widget that is not a child is left alone: it is neither unparented nor the cause of a new
    // layout.
    if (it == children_.end()) return;
    // Erased before unparent(), which can drop the last reference to the widget, so children_ does
    // not keep a pointer to something already destroyed.
    children_.erase(it);
    w->unparent();
    queue_resize();
  }
  // Height depends on width here, since a narrow width turns one row into two and wraps the
  // labels, so GTK is told to settle the width first.
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    const auto [most, natural] = widest();
    // The minimum is that of two columns even when four are preferred, because layout() can fall
    // back to pairs. With a widest minimum of 100, a widest natural width of 120 and a gap of 8,
    // the minimum is 208 and the natural width 504, or 248 in pairs mode.
    min = 2 * most + gap_;
    nat = pairs_ ? 2 * natural + gap_ : 4 * natural + 3 * gap_;
  }
  void get_preferred_height_vfunc(int& min, int& nat) const override {
    int wm = 0, wn = 0;
    get_preferred_width_vfunc(wm, wn);
    // A height asked for without a width is the height at the natural width, so minimum and
    // natural are the same.
    min = nat = layout(wn, nullptr);
  }
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override { min = nat = layout(width, nullptr); }
  void get_preferred_width_for_height_vfunc(int, int& min, int& nat) const override { get_preferred_width_vfunc(min, nat); }
  void on_size_allocate(Gtk::Allocation& a) override {
    set_allocation(a);
    // Uses the same routine that measured the height, this time with a place, so the rows drawn
    // agree with the height requested for that width.
    layout(a.get_width(), &a);
  }

 private:
  // Finds the largest minimum and the largest natural width among the children. All tiles share
  // one width, so the neediest child decides for the rest.
  std::pair<int, int> widest() const {
    int most = 0, natural = 0;
    for (auto* c : children_) {
      int m = 0, n = 0;
      c->get_preferred_width(m, n);
      most = std::max(most, m), natural = std::max(natural, n);
    }
    return {most, natural};
  }
  // Measures and, when place is given, also allocates; returns the total height either way. With
  // no children it returns 0.
  int layout(int width, const Gtk::Allocation* place) const {
    const int n = static_cast<int>(children_.size());
    // Four columns need room for four widest minimums and three gaps. With a minimum of 100 and a
    // gap of 8 that is 424: a width of 400 gives two columns of 196, and 424 gives four of 100.
    const int columns = pairs_ || width < 4 * widest().first + 3 * gap_ ? 2 : 4;
    // The floor of 1 keeps the tile width positive when the allocation is smaller than the gaps: a
    // width of 0 with two columns and a gap of 8 would otherwise give -4.
    const int w = std::max(1, (width - (columns - 1) * gap_) / columns);
    int y = 0;
    for (int row = 0; row * columns < n; ++row) {
      int h = 0;
      for (int i = row * columns; i < std::min(n, (row + 1) * columns); ++i) {
        int hm = 0, hn = 0;
        children_[static_cast<std::size_t>(i)]->get_preferred_height_for_width(w, hm, hn);
        // The row takes the tallest natural height at the shared width, and this pass must finish
        // before any tile is placed, since each tile in the row is given that height.
        h = std::max(h, hn);
      }
      // The gap goes before each row but the first, so the returned height has no trailing space.
      if (row > 0) y += gap_;
      for (int i = row * columns; place && i < std::min(n, (row + 1) * columns); ++i) {
        Gtk::Allocation ca(place->get_x() + (i - row * columns) * (w + gap_), place->get_y() + y, w, h);
        children_[static_cast<std::size_t>(i)]->size_allocate(ca);
      }
      y += h;
    }
    return y;
  }
  int gap_;
  bool pairs_;
  std::vector<Gtk::Widget*> children_;
};

}  // namespace

Gtk::Widget* lightningStats(LightningBinder& b, const RefreshPalette& p) {
  // The text scale is read once, when the grid is built; the width test inside TileRows is made
  // again at each layout.
  auto* grid = Gtk::make_managed<TileRows>(8, tk::textScale() > 1.5);
  // Tile 0 holds the strike rate under a fixed label. Tiles 1 to 3 show rings[0] to rings[2] and
  // take their distance from the ring itself, so the view must supply at least three rings.
  for (int i = 0; i < 4; ++i) {
    auto* col = tk::column(2);
    auto* v = text("", refreshSerif(24, 600, 1.15, p.onSurface), fmt::format("lightning-stat-{}", i));
    auto* l = text(i == 0 ? "Strike rate" : "", refreshSans(12, 400, 1.3, p.onSurfaceMuted));
    col->pack_start(*v, false, false);
    col->pack_start(*l, false, false);
    auto* tile = Gtk::make_managed<tk::Surface>(col);
    tile->setLook({.fill = p.card, .border = p.outlineVariant, .borderWidth = 1, .corners = Corners::all(20)});
    tile->setPadding(Insets::all(12));
    grid->add(*tile);
    const std::string tileKey = fmt::format("lightning-stat-tile-{}", i);
    tk::setKey(*tile, tileKey);
    b.add([tile, tileKey, v, l, i](const LightningFrame& f) {
      // Each tile is read as one figure, its label with its value.
      if (i == 0) {
        put(v, fmt::format("{}/min", f.view->ratePerMin()));
        speak(*tile, {.key = tileKey,
                      .label = figureSpoken("Strike rate", std::to_string(f.view->ratePerMin()), "/min"),
                      .role = tk::Role::group});
      } else {
        const RingCount& r = f.view->rings[static_cast<std::size_t>(i - 1)];
        put(v, std::to_string(r.count));
        put(l, fmt::format("Within {} mi", r.mi));
        speak(*tile, {.key = tileKey, .label = bandSpoken(r), .role = tk::Role::group});
      }
    });
  }
  tk::setKey(*grid, "lightning-stats");
  return grid;
}

namespace {

// Bars over a row of counts, with an optional tick row; one image for screen readers.
Gtk::Widget* refreshBars(LightningBinder& b, const RefreshPalette& p, int height, double gap,
                         std::function<std::vector<int>(const LightningView&)> values, std::function<bool(int, int)> highlight,
                         std::function<std::string(const LightningView&)> label, const std::vector<std::string>& ticks,
                         const std::string& key) {
  auto* col = tk::column(6);
  // The closure copies the three functions and the palette, because it paints long after this call
  // has returned.
  auto* bars = chart(b, height, [=](cairo_t* cr, double w, double h, const LightningView& v) {
    const auto vals = values(v);
    const int n = static_cast<int>(vals.size());
    // The tallest bar sets the scale. When there are no values, or none above zero, the scale
    // becomes 1 so that the division below is defined.
    int scale = vals.empty() ? 1 : *std::max_element(vals.begin(), vals.end());
    if (scale <= 0) scale = 1;
    // The bars and the gaps between them fill the width exactly. At 300 wide with 30 bars and a
    // gap of 3, each bar is (300 - 87) / 30 = 7.1 wide, and the last one starts at 292.9 and ends
    // at 300.
    const double bw = (w - gap * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
      // With a height of 60 and values 0, 3 and 12, the bars are 3, 15 and 60 high: a zero still
      // leaves a 3 px stub, so an empty bin keeps its place in the row. std::clamp requires h to
      // be at least 3.
      const double bh = std::clamp(h * vals[static_cast<std::size_t>(i)] / scale, 3.0, h);
      const Color c = highlight(i, n) ? p.primary : p.primary.withOpacity(p.primary.alpha() * 0.45);
      bar(cr, i * (bw + gap), h - bh, bw, bh, Corners{4, 4, 0, 0}, c);
    }
  });
  tk::setKey(*bars, key);
  b.add([bars, label, key](const LightningFrame& f) {
    speak(*bars, {.key = key, .label = label(*f.view), .role = tk::Role::image});
  });
  col->pack_start(*bars, false, false);
  if (!ticks.empty()) {
    // Equal cells with the same spacing as the bars put each tick under the middle of its bar,
    // provided there are as many ticks as values. The cast drops any fraction of the gap.
    auto* r = tk::row(static_cast<int>(gap));
    r->set_homogeneous(true);
    for (const auto& t : ticks) {
      auto* l = text(t, refreshSans(12, 400, 1.2, p.onSurfaceMuted));
      l->set_halign(Gtk::ALIGN_CENTER);
      r->pack_start(*l, true, true);
    }
    col->pack_start(*r, false, false);
  }
  return col;
}

}  // namespace

// Time runs from left to right: the line below names the start of the window at one end and "now"
// at the other.
Gtk::Widget* refreshFlashRate(LightningBinder& b, const RefreshPalette& p, int height) {
  auto* col = tk::column(10);
  auto* heading = text("", refreshSans(13, 600, 1.25, p.onSurfaceMuted, 0.52), "lightning-rate-heading");
  col->pack_start(*heading, false, false);
  // The line under the bars stands closer to them than the heading above.
  auto* chart = tk::column(6);
  chart->pack_start(*refreshBars(
                        b, p, height, 3,
                        [](const LightningView& v) { return std::vector<int>(v.rateBins.begin(), v.rateBins.end()); },
                        [](int i, int n) { return i >= n - 2; }, [](const LightningView& v) { return refreshRateLabel(v); },
                        {}, "lightning-rate-bars"),
                    false, false);
  col->pack_start(*chart, false, false);
  auto* under = tk::row(0);
  auto* left = text("", refreshSans(12, 400, 1.2, p.onSurfaceMuted));
  auto* mid = text("", refreshSans(12, 400, 1.2, p.onSurfaceMuted), "lightning-rate-peak");
  under->pack_start(*left, false, false);
  // A centre widget is centred on the whole row, so the peak stays in the middle although the
  // texts at either side differ in width.
  under->set_center_widget(*mid);
  under->pack_end(*text("now", refreshSans(12, 400, 1.2, p.onSurfaceMuted)), false, false);
  // The chart's own label says all this.
  tk::setKey(*under, "lightning-rate-under");
  tk::hideFromScreenReaders(*under);
  chart->pack_start(*under, false, false);
  b.add([=](const LightningFrame& f) {
    put(heading, upper(refreshRateHeading(*f.view)));
    // Screen readers get the heading as it was before upper(), since words in capitals may be
    // spelled out letter by letter.
    speak(*heading, {.key = "lightning-rate-heading", .label = refreshRateHeading(*f.view), .role = tk::Role::heading});
    put(left, fmt::format("{} min ago", f.view->windowMin));
    put(mid, refreshRatePeak(*f.view));
  });
  return col;
}

Gtk::Widget* refreshEnergy(LightningBinder& b, const RefreshPalette& p, int height) {
  auto* col = tk::column(10);
  col->pack_start(*refreshSectionHeading(p, "Optical energy, femtojoules"), false, false);
  col->pack_start(*refreshBars(
                      b, p, height, 6,
                      [](const LightningView& v) { return std::vector<int>(v.energyBins.begin(), v.energyBins.end()); },
                      [](int i, int) { return i >= 4; }, [](const LightningView& v) { return refreshEnergyLabel(v); },
                      {kEnergyTicks.begin(), kEnergyTicks.end()}, "lightning-energy-bars"),
                  false, false);
  return col;
}

namespace {

// A row together with handles to the parts that change. The make function of refreshCellList fills
// the pointers in, and its update function writes through them, so a row must be fully made before
// it is updated.
class RefreshCellRowView : public tk::Surface {
 public:
  RefreshCellRowView() : Glib::ObjectBase("HvLightningRefreshCellRow") {}
  tk::Text *label = nullptr, *rate = nullptr, *detail = nullptr;
  tk::Painted* barView = nullptr;
  // Share in percent, track colour and fill colour, shared with the painter of barView.
  std::shared_ptr<std::tuple<int, Color, Color>> bar = std::make_shared<std::tuple<int, Color, Color>>();
  // Empty until the first update, so that update differs from either choice and gives the row its
  // look.
  std::optional<bool> selected;
};

}  // namespace

Gtk::Widget* refreshCellList(LightningBinder& b, const RefreshPalette& p, LightningConsole& c) {
  auto* col = tk::column(10);
  col->pack_start(*refreshSectionHeading(p, "Cells in range"), false, false);
  auto* chipBox = tk::column(0);
  col->pack_start(*chipBox, false, false);
  // The label the filter chip was last built for; empty matches the empty chipBox, so nothing is
  // built until a cell is chosen.
  auto chipFor = std::make_shared<std::optional<std::string>>();
  auto* rows = keyedRows<RefreshCellRowView>(
      b, 2,
      [&c, p](const StormCell& cell) {
        auto* r = Gtk::make_managed<RefreshCellRowView>();
        auto* lines = tk::column(6);
        auto* first = tk::row(8);
        r->label = text("", refreshSans(16, 600, 1.3, p.onSurface));
        r->rate = text("", refreshSans(14, 400, 1.3, p.onSurface));
        first->pack_start(*r->label, true, true);
        first->pack_end(*r->rate, false, false);
        r->detail = text("", refreshSans(14, 400, 1.35, p.onSurfaceMuted), {}, {.wrap = true});
        // The painter holds the shared tuple rather than the row, so it does not need the row's
        // address.
        auto data = r->bar;
        r->barView = Gtk::make_managed<tk::Painted>(tk::Size{40, 4}, [data](cairo_t* cr, double w, double h) {
          const auto& [share, track, fill] = *data;
          tk::fillRounded(cr, 0, 0, w, h, Corners::all(2), track);
          // A share of 25 on a bar 40 wide fills 10. Shares outside 0 to 100 are held to the ends
          // of the track, and a zero share draws the track alone.
          const double fr = std::clamp(share / 100.0, 0.0, 1.0);
          if (fr > 0) tk::fillRounded(cr, 0, 0, w * fr, h, Corners::all(2), fill);
        });
        lines->pack_start(*first, false, false);
        lines->pack_start(*r->detail, false, false);
        lines->pack_start(*r->barView, false, false);
        r->add(*lines);
        r->setPadding(Insets::symmetric(16, 14));
        r->setMinSize(0, 72);
        // The handler keeps the id by value, since the cell is just a reference passed to this
        // call. The id does not change afterwards, so the row must go on standing for the same
        // cell.
        const int id = cell.id;
        r->setOnTap([&c, id] { c.toggleCell(id); });
        // substr(5) drops the first five characters of the label and throws if there are fewer.
        // The update function builds the same key, and the two must stay alike.
        tk::setSemantics(*r, {.key = "lightning-cell-" + cell.label.substr(5), .role = tk::Role::button});
        r->show_all();
        return r;
      },
      [p](RefreshCellRowView& r, const StormCell& cell, const LightningFrame& f) {
        const bool selected = f.console.selectedCell() == cell.id;
        // The limit is inclusive: a cell at exactly 10 miles counts as inside a 10 mile radius.
        const bool inside = cell.miles <= f.view->radiusMi;
        const Color ink = selected ? p.onPrimary : p.onPrimaryContainer;
        put(r.label, cell.label, ink);
        put(r.rate, refreshCellRate(cell), ink);
        put(r.detail, refreshCellDetail(cell, *f.view), selected ? ink.withOpacity(ink.alpha() * 0.85) : p.onSurfaceMuted);
        // Red for a cell inside the alarm range takes precedence over the selection colour, while
        // the track follows the selection in both cases.
        const std::tuple<int, Color, Color> barNow{cell.share, ink.withOpacity(ink.alpha() * 0.15), inside ? kAlarmRed : ink};
        // The tuple is overwritten in place. Giving r.bar a new pointer instead would leave the
        // painter reading the old values.
        if (*r.bar != barNow) {
          *r.bar = barNow;
          r.barView->queue_draw();
        }
        if (r.selected != selected) {
          r.selected = selected;
          r.setLook({.fill = selected ? p.primary : p.primaryContainer, .corners = Corners::all(4)}, false);
        }
        tk::setSemantics(r, {.key = "lightning-cell-" + cell.label.substr(5),
                             .label = cell.label + ", " + refreshCellRate(cell) + ". " + refreshCellDetail(cell, *f.view),
                             .role = tk::Role::button,
                             .selected = selected});
      });
  auto* group = Gtk::make_managed<tk::Surface>(rows);
  group->setLook({.corners = Corners::all(24)});
  // Clipping gives the outer rows the group's 24 px corners, while the rows themselves keep
  // corners of 4.
  group->setClipChild(true);
  col->pack_start(*group, false, false);
  auto* empty = refreshNote(p, "");
  tk::setKey(*empty, "lightning-cells-empty");
  col->pack_start(*empty, false, false);
  auto* hint = refreshNote(p, "Tap a cell to plot only its flashes.");
  col->pack_start(*hint, false, false);
  tk::setKey(*col, "lightning-cell-list");
  b.add([=, &c](const LightningFrame& f) {
    // A null cell means there is nothing in this view to name, whether no cell is selected or the
    // selected one is not listed; the filter chip is then taken away.
    const StormCell* cell = f.view->cell(c.selectedCell());
    const std::optional<std::string> want = cell ? std::optional(cell->label) : std::nullopt;
    if (want != *chipFor) {
      *chipFor = want;
      // Closing the filter chip is what clears the cell.
      for (auto* w : chipBox->get_children()) {
        chipBox->remove(*w);
        tk::disposeLater(w);
      }
      if (want) {
        auto* chip = refreshFilterChip(p, "Showing only " + *want, true, [&c] { c.clearCell(); }, kClose);
        chip->set_halign(Gtk::ALIGN_START);
        tk::setSemantics(*chip, {.key = "lightning-cell-filter", .label = "Showing only " + *want, .role = tk::Role::button});
        chipBox->pack_start(*chip, false, false);
        chipBox->show_all();
      }
    }
    put(empty, cellCardsEmpty(*f.view));
    // The note and the group are opposites, so one of them shows at a time. This is set on each
    // frame because cells can come and go between frames.
    empty->set_visible(f.view->cells.empty());
    group->set_visible(!f.view->cells.empty());
  });
  return col;
}

Gtk::Widget* refreshFeedStatus(LightningBinder& b, const RefreshPalette& p) {
  auto* col = tk::column(8);
  auto* r = tk::row(8);
  // Starts amber, so the dot does not suggest a working feed before the first frame has reported
  // one.
  auto colour = std::make_shared<Color>(kAmber);
  auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{8, 8}, [colour](cairo_t* cr, double w, double h) {
    tk::setColor(cr, *colour);
    cairo_arc(cr, w / 2, h / 2, 4, 0, 2 * 3.14159265358979);
    cairo_fill(cr);
  });
  dot->set_valign(Gtk::ALIGN_CENTER);
  auto* line = text("", refreshSans(14, 400, 1.35, p.onSurface), "lightning-feed", {.wrap = true});
  r->pack_start(*dot, false, false);
  r->pack_start(*line, true, true);
  col->pack_start(*r, false, false);
  col->pack_start(*refreshNote(p, kLightningNote), false, false);
  b.add([=](const LightningFrame& f) {
    const LightningFeedStatus s = f.console.feedState();
    put(line, refreshFeedLine(s, *f.view, f.console.live()));
    // The condition groups as (not both enabled and connected) or capped. A feed that is enabled
    // and connected but capped is amber; the normal colour needs all three to be right.
    const Color want = !(s.enabled && s.connected) || s.capped ? kAmber : p.primary;
    if (*colour != want) {
      *colour = want;
      dot->queue_draw();
    }
  });
  return col;
}

// Takes no binder because nothing here changes with a frame. The action is moved into the button,
// which keeps it from then on.
Gtk::Widget* refreshNoHome(const RefreshPalette& p, LightningAction onAdd) {
  auto* col = tk::column(14);
  auto* title = text("Nowhere to watch yet", refreshSerif(26, 500, 1.2, p.onSurface));
  tk::setSemantics(*title, {.label = "Nowhere to watch yet", .role = tk::Role::heading});
  col->pack_start(*title, false, false);
  col->pack_start(*text("The lightning screen measures everything from one place: how far the closest strike is, what is "
                        "inside your alarm range, and when it is clear again. Save a place and it centers on the first one.",
                        refreshSans(15, 400, 1.45, p.onSurfaceMuted), {}, {.wrap = true, .maxWidth = 420}),
                  false, false);
  auto* button = refreshButton(p, {.label = "Watch a place", .onPressed = std::move(onAdd), .key = "lightning-watch-place"});
  button->set_halign(Gtk::ALIGN_START);
  col->pack_start(*button, false, false);
  // At most as wide as its words wrap (420); a narrower window narrows it.
  col->set_halign(Gtk::ALIGN_CENTER);
  col->set_valign(Gtk::ALIGN_CENTER);
  tk::setKey(*col, "lightning-no-home");
  return col;
}

}  // namespace hv
