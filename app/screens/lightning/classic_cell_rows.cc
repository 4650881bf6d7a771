/*
 * Shows the storm cells in two forms, a table with aligned columns and a stack of cards. Both
 * build CellRowView rows whose texts start empty, and updateCellRow then fills them from a
 * LightningFrame, so making a row and filling it are separate steps. The painted parts read their
 * values through pointers shared with the row, so an update writes the value and asks for a
 * redraw. A tap goes to the console, and the selected look comes back from the console's state at
 * the next update.
 */
#include "app/screens/lightning/lightning_parts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/models/lightning/lightning_texts.h"
#include "app/screens/lightning/lightning_kit.h"
#include "app/theme/text.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

using namespace lightning_glyph;
using namespace lightning_kit;
// By name: a source batched with this one may hold a text() of its own, which would hide the kit's.
using lightning_kit::text;
using tk::Insets;

}  // namespace

namespace {

// Holds the widgets of one table row or card as plain pointers, set by the builder that packs
// them. Cards leave dot and trend null, which updateCellRow tests for; the trend glyph and the bar
// are used there without a test, so a builder has to set them.
class CellRowView : public tk::Surface {
 public:
  CellRowView() : Glib::ObjectBase("HvLightningCellRow") {}
  tk::Painted* dot = nullptr;
  tk::Text *label = nullptr, *position = nullptr, *count = nullptr, *rate = nullptr, *share = nullptr,
           *trend = nullptr;
  Glyph* trendGlyph = nullptr;
  // The share in percent and the bar's colour. The bar's getter holds the same pointer, so a value
  // written here is what the next draw reads.
  std::shared_ptr<std::pair<int, Color>> bar = std::make_shared<std::pair<int, Color>>(0, Color{});
  tk::Painted* barView = nullptr;
  // The dot's paint function holds this pointer too. In a card the colour is still kept, with no
  // dot to redraw.
  std::shared_ptr<Color> key = std::make_shared<Color>();
  int id = 0;
};

// Brings one row to the state of its cell in this frame. The desktop flag picks the table's bare
// figures or the cards' figures with their units; the rest is common to both forms.
void updateCellRow(CellRowView& r, const StormCell& cell, const LightningFrame& f, bool desktop) {
  const bool selected = f.console.selectedCell() == cell.id;
  const Color keyColour = cellKeyColor(cell, f.view->radiusMi);
  // The colour depends on the alarm radius as well as the cell, so it can change while the cell
  // stays the same. An equal colour asks for no redraw.
  if (*r.key != keyColour) {
    *r.key = keyColour;
    if (r.dot) r.dot->queue_draw();
  }
  put(r.label, cell.label, selected ? HvColors::accent200() : HvColors::text());
  put(r.position, cell.positionLine());
  // The table's headings already name the unit, so it shows "12" where a card has to say "12
  // flashes".
  if (r.count) put(r.count, desktop ? std::to_string(cell.count) : fmt::format("{} flashes", cell.count));
  put(r.rate, desktop ? std::to_string(cell.rate) : fmt::format("{}/min", cell.rate));
  put(r.share, fmt::format("{}%", cell.share));
  if (r.trend) put(r.trend, trendWord(cell.trend));
  r.trendGlyph->set(trendGlyph(cell.trend), cellTrendColor(cell.trend));
  // Share and colour are compared together: a change in either one repaints the bar.
  if (*r.bar != std::pair{cell.share, keyColour}) {
    *r.bar = {cell.share, keyColour};
    r.barView->queue_draw();
  }
  r.setLook({.fill = selected ? HvColors::accent().withOpacity(0.1) : tk::kTransparent,
             .hoverTint = HvColors::text().withOpacity(0.04)},
            false);
  // Paints over the row's content: a 1 px line along the bottom edge and, when selected, a 2 px
  // accent strip down the left. The flag is captured by value, so the function is set again at
  // each update to follow the selection.
  r.setPaintOver([selected](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::neutral900());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
    if (selected) {
      tk::setColor(cr, HvColors::accent());
      cairo_rectangle(cr, 0, 0, 2, h);
      cairo_fill(cr);
    }
  });
  // Starts from a copy of what the builder set, so the key and the button role survive the update.
  // The builder must therefore have set semantics before this runs.
  auto sem = *tk::semanticsOf(r);
  sem.selected = selected;
  sem.label = cell.label;
  tk::setSemantics(r, sem);
}

// Columns that share the width in fixed parts, a gap apart, whatever their natural widths, so
// the header and every row line up. A column is never given less than its minimum; the others
// then share what is left in their parts.
class FlexRow : public Gtk::Box {
 public:
  // Needs one part for each cell: shares() sizes no more columns than there are parts, while
  // measuring and allocating read a width for each child.
  FlexRow(const std::vector<Gtk::Widget*>& cells, std::vector<int> parts, int gap)
      : Glib::ObjectBase("HvLightningFlexRow"), Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), parts_(std::move(parts)), gap_(gap) {
    for (auto* c : cells) pack_start(*c, false, false);
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  // Asks for the sum of the children's widths plus the gaps. The parts play no role here, so at
  // its natural width a row may still give a column less than its natural width.
  void get_preferred_width_vfunc(int& min, int& nat) const override {
    const auto cells = get_children();
    min = nat = gap_ * std::max(0, int(cells.size()) - 1);
    for (const auto* c : cells) {
      int m = 0, n = 0;
      c->get_preferred_width(m, n);
      min += m, nat += n;
    }
  }
  // Each child is measured at the width it will be given, so text that wraps or shortens reports
  // the right height. The tallest child sets the row's height.
  void get_preferred_height_for_width_vfunc(int width, int& min, int& nat) const override {
    const auto cells = get_children();
    const auto widths = shares(width);
    min = nat = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      int m = 0, n = 0;
      cells[i]->get_preferred_height_for_width(widths[i], m, n);
      min = std::max(min, m), nat = std::max(nat, n);
    }
  }
  // With no width given, the height is the one that goes with the natural width.
  void get_preferred_height_vfunc(int& min, int& nat) const override {
    int m = 0, n = 0;
    get_preferred_width_vfunc(m, n);
    get_preferred_height_for_width_vfunc(n, min, nat);
  }
  // The children only: the box's own CSS node is never allocated here.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    for (auto* c : get_children()) propagate_draw(*c, cr);
    return false;
  }
  // Replaces the box's own packing, which would size children by their natural widths. Only the
  // allocation is recorded, then the children are placed left to right at full height.
  void on_size_allocate(Gtk::Allocation& a) override {
    set_allocation(a);
    const auto cells = get_children();
    const auto widths = shares(a.get_width());
    int x = a.get_x();
    for (std::size_t i = 0; i < cells.size(); ++i) {
      Gtk::Allocation c(x, a.get_y(), widths[i], a.get_height());
      cells[i]->size_allocate(c);
      x += widths[i] + gap_;
    }
  }

 private:
  // Splits a width into whole-pixel columns. When the width can't hold all the minimums, each
  // column ends up at its minimum and the row runs past the given width.
  std::vector<int> shares(int width) const {
    const auto cells = get_children();
    const std::size_t n = std::min(cells.size(), parts_.size());
    std::vector<int> mins(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
      int nat = 0;
      cells[i]->get_preferred_width(mins[i], nat);
    }
    // Gaps come off first and the result stops at zero, so a very narrow row never shares out a
    // negative width.
    const int free = std::max(0, width - gap_ * std::max(0, int(n) - 1));
    std::vector<bool> atMin(n, false);
    int rest = free, parts = 0;
    // Columns whose part falls short of their minimum take it; the rest share what remains.
    for (bool again = true; again;) {
      // A column fixed at its minimum takes more than its part, which can push another below its
      // own minimum, so the shares are worked out afresh. Each further pass has fixed at least one
      // more column, so the loop ends.
      again = false;
      rest = free, parts = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (atMin[i]) rest -= mins[i];
        else parts += parts_[i];
      }
      // With no parts left all columns are fixed, and the test also keeps the division from having
      // a zero divisor.
      for (std::size_t i = 0; i < n && parts > 0; ++i) {
        if (!atMin[i] && double(rest) * parts_[i] / parts < mins[i]) atMin[i] = again = true;
      }
    }
    // Whole pixels that add up: each column ends where its running share rounds to.
    double before = 0;
    int placed = 0;
    for (std::size_t i = 0; i < n; ++i) {
      // Fixed widths were already taken out of rest, so they must not move the running share.
      if (atMin[i]) {
        out[i] = mins[i];
        continue;
      }
      // Say 690 wide with the third column needing 90: 540 is left for 56 parts. The running ends
      // 154.3, 289.3, 356.8, 462.9 and 540 round to widths 154, 135, 68, 106 and 77, which add up
      // to exactly 540.
      before += parts > 0 ? double(std::max(0, rest)) * parts_[i] / parts : 0;
      const int end = int(std::lround(before));
      out[i] = end - placed;
      placed = end;
    }
    return out;
  }
  std::vector<int> parts_;
  int gap_;
};

// Columns in the proportion 16 : 14 : 7 : 7 : 11 : 8, 12 apart.
Gtk::Box* tableRow(const std::vector<Gtk::Widget*>& cells) {
  // The parts add up to 63 and the five gaps take 60, so a row 690 wide gives 10 to a part: 160,
  // 140, 70, 70, 110 and 80, if no minimum is larger.
  return Gtk::make_managed<FlexRow>(cells, std::vector<int>{16, 14, 7, 7, 11, 8}, 12);
}

}  // namespace

// Builds the heading, the rows, the line for an empty list and the note, in one bordered frame.
// The console is captured by reference in the tap handlers, so it must outlive the table.
Gtk::Widget* cellTable(LightningBinder& b, LightningConsole& c) {
  auto* col = tk::column(0);
  std::vector<Gtk::Widget*> heads;
  int i = 0;
  for (const char* h : {"Cell", "Position", "Flashes", "Per min", "Share of window", "Trend"}) {
    auto* t = text(upper(h), HvText::sectionLabel());
    // Flashes, Per min and Trend stand at the right, as their cells do below; a new column shifts
    // these positions.
    if (i == 2 || i == 3 || i == 5) t->set_halign(Gtk::ALIGN_END);
    heads.push_back(t);
    ++i;
  }
  auto* head = tableRow(heads);
  tk::setKey(*head, "lightning-cell-head");
  // The side margins of 14 equal the rows' side padding. Both then share out the same inner width,
  // which keeps the headings over their columns.
  head->set_margin_start(14), head->set_margin_end(14), head->set_margin_top(10), head->set_margin_bottom(8);
  col->pack_start(*head, false, false);
  auto* rows = keyedRows<CellRowView>(
      b, 0,
      [&c](const StormCell& cell) {
        auto* r = Gtk::make_managed<CellRowView>();
        r->id = cell.id;
        // The paint function takes the shared colour and not the row, so it needs nothing but a
        // redraw when updateCellRow writes a new one.
        auto key = r->key;
        r->dot = Gtk::make_managed<tk::Painted>(tk::Size{6, 6}, [key](cairo_t* cr, double w, double h) {
          tk::setColor(cr, *key);
          cairo_arc(cr, w / 2, h / 2, 3, 0, 2 * 3.14159265358979);
          cairo_fill(cr);
        });
        r->dot->set_valign(Gtk::ALIGN_CENTER);
        auto* first = tk::row(8);
        r->label = text("", HvText::rowTitle(), {}, {.ellipsize = true, .shrink = true});
        first->pack_start(*r->dot, false, false);
        first->pack_start(*r->label, true, true);
        r->position = text("", HvText::body().withSize(14).withColor(HvColors::neutral400()), {}, {.ellipsize = true, .shrink = true});
        r->count = text("", HvText::body().withSize(14).withColor(HvColors::neutral300()));
        r->count->set_halign(Gtk::ALIGN_END);
        r->rate = text("", HvText::body().withSize(14).withColor(HvColors::neutral300()));
        r->rate->set_halign(Gtk::ALIGN_END);
        auto* shareBox = tk::row(8);
        r->barView = shareBar(3, [bar = r->bar] { return *bar; });
        r->barView->set_valign(Gtk::ALIGN_CENTER);
        r->share = text("", HvText::mono({.size = 14}));
        shareBox->pack_start(*r->barView, true, true);
        shareBox->pack_start(*r->share, false, false);
        auto* trendBox = tk::row(6);
        trendBox->set_halign(Gtk::ALIGN_END);
        r->trendGlyph = Gtk::make_managed<Glyph>(kFlat, 14, HvColors::neutral600());
        r->trend = text("", HvText::body().withSize(14).withColor(HvColors::neutral500()));
        trendBox->pack_start(*r->trendGlyph, false, false);
        trendBox->pack_start(*r->trend, false, false);
        auto* line = tableRow({first, r->position, r->count, r->rate, shareBox, trendBox});
        r->add(*line);
        r->setPadding(Insets::symmetric(14, 10));
        // The id is copied because the cell is a reference passed in for this call, while the tap
        // comes later.
        const int id = cell.id;
        r->setOnTap([&c, id] { c.toggleCell(id); });
        // The key drops the label's first five characters, so "Cell A" would give
        // "lightning-cell-A". A label shorter than five makes substr throw.
        tk::setSemantics(*r, {.key = "lightning-cell-" + cell.label.substr(5), .label = cell.label, .role = tk::Role::button});
        // GTK widgets start hidden, and a row may be made after the table around it was shown.
        r->show_all();
        return r;
      },
      [](CellRowView& r, const StormCell& cell, const LightningFrame& f) { updateCellRow(r, cell, f, true); });
  col->pack_start(*rows, false, false);
  auto* empty = text("", HvText::note(), "lightning-cells-empty", {.wrap = true});
  empty->set_margin_start(14), empty->set_margin_top(10), empty->set_margin_bottom(6);
  col->pack_start(*empty, false, false);
  auto* foot = text(kLightningNote, HvText::note(), "lightning-cells-note", {.wrap = true});
  foot->set_margin_start(14), foot->set_margin_end(14), foot->set_margin_top(10), foot->set_margin_bottom(12);
  col->pack_start(*foot, false, false);
  auto* frame = Gtk::make_managed<tk::Surface>(col);
  frame->setLook({.fill = fillStandard(), .border = HvColors::neutral900(), .borderWidth = 1, .corners = Corners::all(8)});
  frame->setClipChild(true);
  tk::setKey(*frame, "lightning-cell-table");
  // The text is set on each frame but the line is visible only while the view has no cells.
  b.add([empty](const LightningFrame& f) {
    put(empty, cellTableEmpty(*f.view));
    empty->set_visible(f.view->cells.empty());
  });
  return frame;
}

// The narrow counterpart of cellTable: label, trend glyph and rate on the first line, position,
// count and share on the second, the share bar below. It sets neither dot nor trend word.
Gtk::Widget* cellCards(LightningBinder& b, LightningConsole& c) {
  auto* col = tk::column(8);
  col->pack_start(*text("CELLS IN RANGE", HvText::sectionLabel()), false, false);
  auto* rows = keyedRows<CellRowView>(
      b, 8,
      [&c](const StormCell& cell) {
        auto* r = Gtk::make_managed<CellRowView>();
        r->id = cell.id;
        auto* lines = tk::column(6);
        auto* first = tk::row(8);
        r->label = text("", HvText::rowTitle(), {}, {.ellipsize = true, .shrink = true});
        r->trendGlyph = Gtk::make_managed<Glyph>(kFlat, 14, HvColors::neutral600());
        r->rate = text("", HvText::mono({.size = 14, .color = HvColors::neutral300()}));
        first->pack_start(*r->label, true, true);
        first->pack_start(*r->trendGlyph, false, false);
        first->pack_start(*r->rate, false, false);
        auto* second = tk::row(8);
        tk::TextStyle meta = HvText::body().withSize(14).withColor(HvColors::neutral600());
        // Digits of equal width keep the line from shifting as the counts change.
        meta.tabular = true;
        r->position = text("", meta, {}, {.ellipsize = true, .shrink = true});
        r->count = text("", meta);
        r->share = text("", meta);
        auto* rule = Gtk::make_managed<tk::Painted>(tk::Size{1, 12}, [](cairo_t* cr, double w, double h) {
          tk::setColor(cr, HvColors::neutral800());
          cairo_rectangle(cr, 0, 0, w, h);
          cairo_fill(cr);
        });
        rule->set_valign(Gtk::ALIGN_CENTER);
        second->pack_start(*r->position, false, true);
        second->pack_start(*rule, false, false);
        second->pack_start(*r->count, false, false);
        // Packed from the end, so the share stays at the right edge whatever the position's
        // length.
        second->pack_end(*r->share, false, false);
        r->barView = shareBar(2, [bar = r->bar] { return *bar; });
        lines->pack_start(*first, false, false);
        lines->pack_start(*second, false, false);
        lines->pack_start(*r->barView, false, false);
        r->add(*lines);
        r->setPadding(Insets::all(12));
        const int id = cell.id;
        r->setOnTap([&c, id] { c.toggleCell(id); });
        tk::setSemantics(*r, {.key = "lightning-cell-" + cell.label.substr(5), .label = cell.label, .role = tk::Role::button});
        r->show_all();
        return r;
      },
      [](CellRowView& r, const StormCell& cell, const LightningFrame& f) { updateCellRow(r, cell, f, false); });
  col->pack_start(*rows, false, false);
  auto* empty = text("", HvText::note(), "lightning-cells-empty");
  col->pack_start(*empty, false, false);
  tk::setKey(*col, "lightning-cell-cards");
  b.add([empty](const LightningFrame& f) {
    put(empty, cellCardsEmpty(*f.view));
    empty->set_visible(f.view->cells.empty());
  });
  return col;
}

}  // namespace hv
