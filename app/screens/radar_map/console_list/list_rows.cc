/*
 * Draws two kinds of list row, one for alerts and one for storm cells, each built once and then
 * changed in place. The constructors make the text widgets with their styles and end with a call
 * to update, which fills in the data, so the first build and later changes share one path. After
 * that, update takes new data, retime rewrites the time texts, and setMarks or setSelected changes
 * the fill and the spoken state. The coloured bar at the edge is painted by a closure that reads
 * the row's fields when it runs, so a new colour needs a redraw and no new widget.
 */
#include "app/screens/radar_map/console_list/list_rows.h"

#include <cmath>

#include "app/models/alerts/list_clock.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/theme/text.h"
#include "app/widgets/alerts/alert_badges.h"
#include "toolkit/kit/contrast.h"
#include "toolkit/kit/paint.h"

namespace hv {
namespace {

constexpr unsigned kStormGlyph = glyph::target;

// The source alpha is a fraction and the toolkit wants a byte: 0.5 gives 127.5, which rounds to
// 128.
Color colourOf(const HvRgba& c) { return Color::fromArgb(int(std::lround(c.alpha * 255)), c.red, c.green, c.blue); }

tk::TextOptions oneLine() { return {.maxLines = 1, .ellipsize = true, .shrink = true}; }
// A storm's motion and tracked time run long ("moving ENE at 28 mph · tracked 42 min"): they wrap
// once before they are cut.
tk::TextOptions twoLines() { return {.maxLines = 2, .ellipsize = true, .wrap = true, .shrink = true}; }

// Writes only when the text or its colour differs, and the result tells the caller whether
// anything changed. The rest of the style is not compared: a style that differs in size or weight
// alone would be dropped here.
bool setText(tk::Text& t, const std::string& text, const tk::TextStyle& style) {
  if (t.text() == text && t.style().color == style.color) return false;
  t.set(text, style);
  return true;
}

tk::TextStyle tabular(tk::TextStyle s) {
  s.tabular = true;
  return s;
}

// Selection wins over hover: a row that is both gets the accent fill alone. torInk also calls
// this, so the ink is judged against the fill the classic row really has.
Color rowFill(bool selected, bool hovered) {
  if (selected) return HvColors::accent().withOpacity(0.12);
  if (hovered) return HvColors::text().withOpacity(0.05);
  return tk::kTransparent;
}

}  // namespace

// ---- Classic alert row ----

ClassicAlertRow::ClassicAlertRow(const HvAlert& alert, bool selected, bool hovered, tk::TimePoint now,
                                 std::function<void()> tap, std::function<void(std::optional<std::int64_t>)> hover)
    : Glib::ObjectBase("HvClassicAlertRow"), id_(alert.id) {
  auto* col = tk::column(3);
  auto* line1 = tk::row(8);
  title_ = Gtk::make_managed<tk::Text>("", HvText::rowTitle(),
                                       tk::TextOptions{.maxLines = 2, .ellipsize = true, .wrap = true, .shrink = true});
  line1->pack_start(*title_, true, true);
  age_ = Gtk::make_managed<tk::Text>("", tabular(HvText::rowMeta().withColor(HvColors::neutral500())));
  age_->set_valign(Gtk::ALIGN_START);
  age_->set_margin_top(2);
  line1->pack_start(*age_, false, false);
  col->pack_start(*line1, false, false);
  area_ = Gtk::make_managed<tk::Text>("", HvText::rowArea(), oneLine());
  col->pack_start(*area_, false, false);
  auto* line3 = tk::row(8);
  until_ = Gtk::make_managed<tk::Text>("", tabular(HvText::rowMeta()));
  line3->pack_start(*until_, false, false);
  office_ = Gtk::make_managed<tk::Text>("", HvText::rowMeta(), oneLine());
  line3->pack_start(*office_, true, true);
  col->pack_start(*line3, false, false);
  add(*col);
  setPadding({17, 10, 14, 10});
  setPaintOver([this](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, 3, h, {}, bar_);
    tk::fillRounded(cr, 0, h - 1, w, 1, {}, HvColors::border());
  });
  setOnTap(std::move(tap));
  if (hover) {
    // The handler reads id_ when the pointer enters, not when the row is built, so a row that
    // update has given another alert reports the new one.
    signal_enter_notify_event().connect([this, hover](GdkEventCrossing* e) {
      // GDK sends this detail when the pointer passes between the row's window and one inside it,
      // which is no real entering or leaving. Without the test the hover would flicker off and on
      // within one row. Returning false lets other handlers see the event.
      if (e->detail != GDK_NOTIFY_INFERIOR) hover(id_);
      return false;
    });
    signal_leave_notify_event().connect([hover](GdkEventCrossing* e) {
      if (e->detail != GDK_NOTIFY_INFERIOR) hover(std::nullopt);
      return false;
    });
  }
  update(alert, selected, hovered, now);
}

// Each text is set with the style the widget already has, so the text alone decides whether it is
// written again. The redraw at the end is for bar_, which no child widget shows.
void ClassicAlertRow::update(const HvAlert& alert, bool selected, bool hovered, tk::TimePoint now) {
  id_ = alert.id;
  bar_ = Color(HvSignificance::of(alert.severity, alert.significance));
  setText(*title_, alert.event, title_->style());
  setText(*area_, alert.area, area_->style());
  setText(*office_, alert.office, office_->style());
  retime(alert, now);
  tk::setSemantics(*this, {.key = "map-alert-row-" + std::to_string(alert.id),
                           .label = alert.event + ", " + alert.area,
                           .role = tk::Role::button,
                           .selected = selected});
  // The semantics just written already hold this selected state, so setMarks only sets the fill
  // and does not write them a second time.
  setMarks(selected, hovered);
  queue_draw();
}

// Both texts are set before the results are joined. Put straight into the || expression, the
// second call would be skipped whenever the age had changed, and the "Until" text would stay old.
bool ClassicAlertRow::retime(const HvAlert& alert, tk::TimePoint now) {
  const bool age = setText(*age_, timeAgo(alert.issued, now), age_->style());
  const bool until = setText(*until_, "Until " + untilZ(alert.end(), now), until_->style());
  return age || until;
}

// Can be called without an alert at hand: it copies the semantics update has left on the row and
// changes the selected flag alone, keeping key and label.
void ClassicAlertRow::setMarks(bool selected, bool hovered) {
  setLook({.fill = rowFill(selected, hovered)}, true);
  if (const auto* s = tk::semanticsOf(*this); s && s->selected != selected) {
    tk::Semantics next = *s;
    next.selected = selected;
    tk::setSemantics(*this, next);
  }
}

// ---- Storm row ----

StormRow::StormRow(bool classic, const RefreshPalette& p, const StormRowTexts& texts, const HvStormCell& cell,
                   bool selected, std::function<void()> tap)
    : Glib::ObjectBase("HvMapStormRow"), classic_(classic), palette_(p) {
  // The two looks fill the same members with different widgets. torText_ and torDot_ are made in
  // the classic look only and badgeBox_ in the other only, and each stays null otherwise, so code
  // that touches them has to ask for the look first.
  auto* r = tk::row(0);
  auto* col = tk::column(2);
  col->set_valign(Gtk::ALIGN_CENTER);
  auto* end = tk::column(1);
  end->set_valign(Gtk::ALIGN_CENTER);
  if (classic_) {
    title_ = Gtk::make_managed<tk::Text>("", HvText::rowTitle(), oneLine());
    second_ = Gtk::make_managed<tk::Text>("", HvText::rowArea().withColor(HvColors::neutral500()), oneLine());
    severe_ = Gtk::make_managed<tk::Text>("", tabular(HvText::rowTitle().withSize(18)),
                                          tk::TextOptions{.align = PANGO_ALIGN_RIGHT});
    severe_->set_halign(Gtk::ALIGN_END);
    auto* under = tk::row(0);
    under->set_halign(Gtk::ALIGN_END);
    // In this look the word is fixed and update leaves it alone; in the other look below_ carries
    // a text from the feed's answer.
    below_ = Gtk::make_managed<tk::Text>("severe", HvText::rowMeta());
    // A dot between the two, so that "severe" reads with the figure above it and not as the
    // tornado chance's word.
    torDot_ = Gtk::make_managed<tk::Text>("\u00B7", HvText::rowMeta());
    torDot_->set_margin_start(6), torDot_->set_margin_end(6);
    torText_ = Gtk::make_managed<tk::Text>("", HvText::rowMeta());
    under->pack_start(*below_, false, false);
    under->pack_start(*torDot_, false, false);
    under->pack_start(*torText_, false, false);
    end->pack_start(*severe_, false, false);
    end->pack_start(*under, false, false);
    setPadding({17, 10, 14, 10});
  } else {
    badgeBox_ = tk::column(0);
    badgeBox_->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*badgeBox_, false, false);
    r->pack_start(*tk::gap(14, 0), false, false);
    title_ = Gtk::make_managed<tk::Text>("", refreshSans(16, 600, 1.25, p.onSurface), oneLine());
    second_ = Gtk::make_managed<tk::Text>("", refreshSans(13, 400, 1.3, p.onSurfaceMuted), twoLines());
    severe_ = Gtk::make_managed<tk::Text>("", tabular(refreshSerif(20, 500, 1.1, p.onSurface)),
                                          tk::TextOptions{.align = PANGO_ALIGN_RIGHT});
    severe_->set_halign(Gtk::ALIGN_END);
    below_ = Gtk::make_managed<tk::Text>("", refreshSans(12, 400, 1.3, p.onSurfaceMuted),
                                         tk::TextOptions{.maxLines = 2, .ellipsize = true, .wrap = true,
                                                         .align = PANGO_ALIGN_RIGHT, .maxWidth = 120});
    below_->set_halign(Gtk::ALIGN_END);
    end->pack_start(*severe_, false, false);
    end->pack_start(*below_, false, false);
    end->set_size_request(-1, -1);
    setPadding({16, 12, 16, 12});
    setMinSize(0, 68);
  }
  col->pack_start(*title_, false, false);
  col->pack_start(*second_, false, false);
  r->pack_start(*col, true, true);
  // The motion line is cut before the chances begin, never run into them.
  r->pack_start(*tk::gap(kStormRowColumnGap, 0), false, false);
  r->pack_start(*end, false, false);
  add(*r);
  setPaintOver([this](cairo_t* cr, double w, double h) {
    if (!classic_) return;
    tk::fillRounded(cr, 0, 0, 3, h, {}, tor_);
    if (severeRing_) {
      const HvRgba text{HvColors::text().r(), HvColors::text().g(), HvColors::text().b(), HvColors::text().alpha()};
      tk::strokeRounded(cr, 0, 0, 3, h, {}, 1, colourOf(severeCasingOn(text)));
    }
    tk::fillRounded(cr, 0, h - 1, w, 1, {}, HvColors::border());
  });
  update(texts, cell, selected, std::move(tap));
}

// The tornado colours run to pale cyan and orange: the bar keeps the colour, the figure takes the
// same hue dark or light enough to read on the row as it is filled.
Color StormRow::torInk() const {
  // The panel is the surface a little translucent over the map: read with room to spare.
  return tk::readableOn(tor_, tk::alphaBlend(rowFill(selected_, false), HvColors::surface()), tk::kInkOnPanel);
}

// Takes the colour and the ring flag from the cell. tor_ has to be set first because torInk reads
// it. A cell with no severe chance gets no ring, and 70 itself counts as reaching the mark.
void StormRow::paintMarks(const HvStormCell& cell) {
  tor_ = colourOf(torColor(cell.probTor));
  severeRing_ = cell.probSevere && *cell.probSevere >= 70;
  if (classic_) {
    setText(*severe_, texts_.severe, severe_->style().withColor(severeRing_ ? HvColors::text() : HvColors::neutral300()));
    setText(*torText_, texts_.tor, torText_->style().withColor(torInk()));
    torText_->set_visible(!texts_.tor.empty());
    torDot_->set_visible(!texts_.tor.empty());
  } else {
    // The badge is replaced whole and not recoloured. get_children returns a list of its own, so
    // taking children out does not disturb the loop.
    for (auto* old : badgeBox_->get_children()) badgeBox_->remove(*old);
    auto* mark = alertsBadgeMark(palette_, tor_, kStormGlyph, 40, false);
    badgeBox_->pack_start(*mark, false, false);
    // The row may already be on screen, and a child added later stays hidden until it is shown
    // itself.
    mark->show();
  }
}

void StormRow::update(const StormRowTexts& texts, const HvStormCell& cell, bool selected, std::function<void()> tap) {
  // Both comparisons below need what the row shows now, so they have to come before texts_ and
  // tor_ are overwritten.
  const Color oldTor = tor_;
  // The classic look has no badge box, so this is true there every time, and setText inside
  // paintMarks skips what is unchanged. In the other look it spares the badge from being built
  // again.
  const bool marksChanged = !badgeBox_ || texts.severe != texts_.severe || texts.tor != texts_.tor ||
                            colourOf(torColor(cell.probTor)) != oldTor || badgeBox_->get_children().empty();
  // A new answer of the feed that says of this cell what the row shows: nothing to draw again.
  const bool same = shown_ && texts.title == texts_.title && texts.second == texts_.second &&
                    texts.severe == texts_.severe && texts.below == texts_.below && texts.tor == texts_.tor &&
                    colourOf(torColor(cell.probTor)) == oldTor &&
                    (cell.probSevere && *cell.probSevere >= 70) == severeRing_ && selected == selected_ &&
                    (!badgeBox_ || !badgeBox_->get_children().empty());
  if (same) {
    // Callbacks cannot be compared, so the new one is taken even when nothing is drawn.
    setOnTap(std::move(tap));
    return;
  }
  shown_ = true;
  texts_ = texts;
  setText(*title_, texts.title, title_->style());
  setText(*second_, texts.second, second_->style());
  // The classic figures are left to paintMarks, because their colours depend on the cell as well
  // as their text.
  if (!classic_) {
    setText(*severe_, texts.severe, severe_->style());
    setText(*below_, texts.below, below_->style());
  }
  // Reads texts_, so it runs after they are stored. selected_ is still the old state here;
  // setSelected below picks the tornado ink again for the new fill.
  if (marksChanged) paintMarks(cell);
  setOnTap(std::move(tap));
  selected_ = !selected;  // forces the look and the spoken state
  setSelected(selected);
  queue_draw();
}

// Returns early when nothing changes, which is why update flips selected_ first. The field is set
// before torInk is asked, as the ink depends on the fill that selection gives.
void StormRow::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  if (classic_) {
    setLook({.fill = rowFill(selected, false), .hoverTint = HvColors::text().withOpacity(0.05)}, true);
    if (shown_) setText(*torText_, texts_.tor, torText_->style().withColor(torInk()));
  } else {
    setLook({.fill = selected ? palette_.primaryContainer : tk::kTransparent,
             .corners = tk::Corners::all(24),
             .hoverTint = palette_.onSurface.withOpacity(0.05)},
            true);
  }
  speak();
}

// Stores the new text as well as showing it, so that the next update compares with what is on the
// row. The spoken label contains this line and is made again.
bool StormRow::retime(const StormRowTexts& texts) {
  if (texts.second == texts_.second) return false;
  texts_.second = texts.second;
  setText(*second_, texts_.second, second_->style());
  speak();
  return true;
}

void StormRow::speak() {
  const std::string label =
      texts_.title + ", " + texts_.second + ", " + texts_.severe + " " + (classic_ ? "severe" : texts_.below) +
      (classic_ && !texts_.tor.empty() ? ", " + texts_.tor : "");
  // The key ends in the last word of the title: "Cell A4" gives "A4". With no space in the title
  // rfind returns npos, adding 1 wraps to 0, and the whole title is used.
  tk::setSemantics(*this, {.key = "map-storm-row-" + texts_.title.substr(texts_.title.rfind(' ') + 1),
                           .label = label,
                           .role = tk::Role::button,
                           .selected = selected_});
}

}  // namespace hv
