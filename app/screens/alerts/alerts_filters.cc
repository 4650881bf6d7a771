/*
 * Builds the filter controls of the alerts list: a row of places, a row of alert kinds, and the
 * header that folds the expired alerts. scopeChips and kindFilter read the current choice and the
 * counts from the console when called, and their taps write the new choice back to it. The rows
 * they return are snapshots, so a changed choice or count needs a new row, and the console must
 * outlive them because the tap handlers hold a reference to it. ExpiredHeader is kept instead and
 * brought up to date through update, which turns its glyph.
 */
#include "app/screens/alerts/alerts_filters.h"

#include <gtkmm/scrolledwindow.h>
#include <pango/pangocairo.h>

#include <cmath>

#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/models/named_enum.h"
#include "app/theme/text.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/wrap.h"

namespace hv {
namespace {

// Two spaces set the number apart within the single text of a refreshed chip, as in "All  3".
std::string countLabel(const std::string& label, int n) { return label + "  " + std::to_string(n); }

// Chips one after another: a sideways-scrolling row or wrapping runs.
Gtk::Widget* chipRow(const std::vector<Gtk::Widget*>& chips, int spacing, int runSpacing, bool scroll) {
  // Each chip at its whole width ("All places  2", never "All pla…"), the row scrolling across
  // and fading at an end beyond which more chips lie.
  if (scroll) return Gtk::make_managed<tk::SidewaysRow>(chips, spacing);
  // runSpacing counts only here; the scrolling row has a single run and ignores it.
  auto* w = Gtk::make_managed<tk::Wrap>(spacing, runSpacing);
  for (auto* c : chips) w->append(*c);
  return w;
}

// Being selected changes the colours and the spoken state, never the font, border width or
// padding, so a chip keeps its size when tapped.
tk::Surface* classicChip(const std::string& label, int count, bool selected, bool device,
                         std::function<void()> onTap, const std::string& key) {
  auto* r = tk::row(0);
  const Color ink = selected ? HvColors::accent200() : HvColors::neutral400();
  const Color soft = selected ? HvColors::accent100() : HvColors::neutral500();
  if (device) {
    auto* icon = Gtk::make_managed<tk::IconGlyph>(kLocationGlyph, 11, soft);
    icon->set_margin_end(5);
    r->pack_start(*icon, false, false);
  }
  r->pack_start(*Gtk::make_managed<tk::Text>(label, HvText::control().withColor(ink)), false, false);
  auto* n = Gtk::make_managed<tk::Text>(std::to_string(count), HvText::mono({.size = 12, .color = soft}));
  n->set_margin_start(6);
  r->pack_start(*n, false, false);
  r->set_valign(Gtk::ALIGN_CENTER);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = selected ? HvColors::accentChip() : tk::kTransparent,
              .border = selected ? HvColors::accent600() : HvColors::neutral800(),
              .borderWidth = 1,
              .corners = tk::Corners::stadium(),
              .hoverTint = HvColors::text().withOpacity(0.04)},
             false);
  s->setPadding(tk::Insets::symmetric(12, 0));
  s->setFixedHeight(30);
  s->setOnTap(std::move(onTap));
  // Label and count are separate texts on screen but are spoken as one, for example "Home, 2".
  tk::setSemantics(*s, {.key = key, .label = label + ", " + std::to_string(count), .role = tk::Role::button,
                        .selected = selected});
  return s;
}

// The kind button's label over its count, both scaled down together when the button is narrower
// than the label: five buttons share a phone's width, and "Advisories" would run past its border.
class KindFace : public tk::Painted {
 public:
  KindFace(std::string label, tk::TextStyle labelStyle, std::string count, tk::TextStyle countStyle)
      : Glib::ObjectBase("HvKindFace"),
        label_(std::move(label)),
        count_(std::move(count)),
        labelStyle_(std::move(labelStyle)),
        countStyle_(std::move(countStyle)) {
    // Lets the row give the face less than its text's width, which is the case the scaling below
    // exists for.
    setMinWidth(0);
    // Asks for the unscaled size whatever width is offered; shrinking happens only when painting.
    measure_ = [this](int) {
      const auto [l, c] = layouts();
      return natural(l.get(), c.get());
    };
    paint_ = [this](cairo_t* cr, double w, double h) {
      const auto [l, c] = layouts();
      const tk::Size size = natural(l.get(), c.get());
      // Shrinks but never enlarges: text 80 wide gets 0.75 in a width of 60 and stays at 1 in 100.
      // Only the width is looked at.
      const double k = size.width > w ? w / size.width : 1.0;
      cairo_save(cr);
      // Centres the scaled text. This comes before cairo_scale, so the offsets are in widget
      // pixels: text of 80 by 30 in 60 by 40 has k = 0.75 and moves by 0 across and 8.75 down.
      cairo_translate(cr, (w - size.width * k) / 2, (h - size.height * k) / 2);
      cairo_scale(cr, k, k);
      int lw = 0, lh = 0, cw = 0, ch = 0;
      pango_layout_get_pixel_size(l.get(), &lw, &lh);
      pango_layout_get_pixel_size(c.get(), &cw, &ch);
      tk::setColor(cr, labelStyle_.color);
      // From here on coordinates are in unscaled text units. Each line is centred in the wider of
      // the two: with a label 80 wide, a count 10 wide starts at 35.
      cairo_move_to(cr, (size.width - lw) / 2.0, 0);
      pango_cairo_show_layout(cr, l.get());
      tk::setColor(cr, countStyle_.color);
      cairo_move_to(cr, (size.width - cw) / 2.0, lh + kGap);
      pango_cairo_show_layout(cr, c.get());
      cairo_restore(cr);
    };
  }

 private:
  static constexpr int kGap = 1;
  // Made afresh for each measure and paint, so that both use the widget's current Pango context.
  // The const_cast is there because get_pango_context is not a const method.
  std::pair<tk::PangoLayoutPtr, tk::PangoLayoutPtr> layouts() const {
    auto* context = const_cast<KindFace*>(this)->get_pango_context()->gobj();
    return {tk::makeTextLayout(context, label_, labelStyle_), tk::makeTextLayout(context, count_, countStyle_)};
  }
  // As wide as the wider line, and as high as both with the gap between: a label of 60 by 17 over
  // a count of 8 by 15 gives 60 by 33. Measuring and painting share it so that they agree.
  static tk::Size natural(PangoLayout* l, PangoLayout* c) {
    int lw = 0, lh = 0, cw = 0, ch = 0;
    pango_layout_get_pixel_size(l, &lw, &lh);
    pango_layout_get_pixel_size(c, &cw, &ch);
    return {std::max(lw, cw), lh + kGap + ch};
  }
  std::string label_, count_;
  tk::TextStyle labelStyle_, countStyle_;
};

tk::Surface* kindButton(const std::string& label, int count, bool selected, std::function<void()> onTap,
                        const std::string& key) {
  const Color ink = selected ? HvColors::accent200() : HvColors::neutral300();
  auto* col = Gtk::make_managed<KindFace>(label, HvText::control().withColor(ink), std::to_string(count),
                                          HvText::mono({.size = 12, .color = ink.withOpacity(0.72)}));
  tk::setKey(*col, key + "-face");
  // Keeps the text off the border even when it has been shrunk to fill the whole width.
  col->set_margin_start(3), col->set_margin_end(3);
  auto* s = Gtk::make_managed<tk::Surface>(col);
  s->setLook({.fill = selected ? HvColors::accent().withOpacity(0.14) : tk::kTransparent,
              .border = selected ? HvColors::accent600() : HvColors::neutral900(),
              .borderWidth = 1,
              .corners = tk::Corners::all(4),
              .hoverTint = HvColors::text().withOpacity(0.04)},
             false);
  s->setFixedHeight(40);
  s->setOnTap(std::move(onTap));
  tk::setSemantics(*s, {.key = key, .label = label + ", " + std::to_string(count), .role = tk::Role::button,
                        .selected = selected});
  return s;
}

// A chevron or caret turned by `turn` (a fraction of a full turn).
tk::Surface* turnedGlyph(unsigned codepoint, double size, Color color, double turn) {
  // The surface around the glyph is what turns, so ExpiredHeader can rotate it later without
  // touching the glyph. A `turn` of 0.25 becomes a quarter circle, π/2 radians.
  auto* s = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(codepoint, size, color));
  s->setRotation(turn * 2 * M_PI);
  s->set_valign(Gtk::ALIGN_CENTER);
  return s;
}

}  // namespace

// An empty scope means every place, so the first chip is selected exactly when no place is chosen.
// One chip follows for each watched place, in the console's order.
Gtk::Widget* scopeChips(const RefreshPalette& p, bool classic, AlertsConsole& c, bool scroll) {
  std::vector<Gtk::Widget*> chips;
  const auto scope = c.scope();
  if (classic) {
    chips.push_back(classicChip("All locations", c.countForScope(std::nullopt), !scope, false,
                                [&c] { c.setScope(std::nullopt); }, "alerts-scope-all"));
  } else {
    auto* all = refreshFilterChip(p, countLabel("All places", c.countForScope(std::nullopt)), !scope,
                                  [&c] { c.setScope(std::nullopt); });
    tk::setKey(*all, "alerts-scope-all");
    chips.push_back(all);
  }
  for (const auto& place : c.watching()) {
    // Copied out because the tap handler needs the id long after the loop has moved on; only the
    // console is held by reference.
    const auto id = place.id;
    const bool device = id == kDevicePlaceId;
    const bool selected = scope && *scope == id;
    const int n = c.countForScope(id);
    const std::string key = "alerts-scope-" + std::to_string(id);
    auto choose = [&c, id] { c.setScope(id); };
    if (classic) {
      chips.push_back(classicChip(place.chipLabel(), n, selected, device, choose, key));
    } else {
      auto* chip = refreshFilterChip(p, countLabel(place.chipLabel(), n), selected, choose,
                                     device ? std::optional<unsigned>(kLocationGlyph) : std::nullopt);
      tk::setKey(*chip, key);
      chips.push_back(chip);
    }
  }
  // When the row scrolls, just the first of the two gaps has an effect.
  auto* row = classic ? chipRow(chips, scroll ? 7 : 6, hvTouch() ? 0 : 6, scroll) : chipRow(chips, 8, 8, scroll);
  if (!classic) tk::setSemantics(*row, {.label = "Places"});
  return row;
}

// The classic look shows five buttons whatever the counts, so they keep their places. The
// refreshed look drops kinds without alerts, so its chips can come and go with the counts.
Gtk::Widget* kindFilter(const RefreshPalette& p, bool classic, AlertsConsole& c, bool wrap) {
  const auto chosen = c.kindFilter();
  if (classic) {
    auto* r = tk::row(5);
    // Each button gets the same share of the width, whatever its label; KindFace shrinks a text
    // that does not fit its share.
    r->set_homogeneous(true);
    r->pack_start(*kindButton("All", c.countForKind(std::nullopt), !chosen, [&c] { c.setKind(std::nullopt); }, "alerts-kind-all"),
                  true, true);
    for (auto k : {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement}) {
      const std::string label = k == AlertKind::statement ? "Stmts" : std::string(plural(k));
      // `chosen` is optional, and an empty one equals no kind, so only the "All" button is
      // selected then.
      r->pack_start(*kindButton(label, c.countForKind(k), chosen == k, [&c, k] { c.setKind(k); },
                                "alerts-kind-" + std::string(enumName(k))),
                    true, true);
    }
    return r;
  }
  std::vector<Gtk::Widget*> chips;
  auto* all = refreshFilterChip(p, countLabel("All", c.countForKind(std::nullopt)), !chosen, [&c] { c.setKind(std::nullopt); });
  tk::setKey(*all, "alerts-kind-all");
  chips.push_back(all);
  for (auto k : {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement}) {
    const int n = c.countForKind(k);
    // The chosen kind keeps its chip even at 0. Otherwise a filter whose last alert has gone would
    // still apply with no chip showing it.
    if (n == 0 && chosen != k) continue;
    auto* chip = refreshFilterChip(p, countLabel(std::string(plural(k)), n), chosen == k, [&c, k] { c.setKind(k); });
    tk::setKey(*chip, "alerts-kind-" + std::string(enumName(k)));
    chips.push_back(chip);
  }
  // Wraps when the caller asks for it and on touch devices regardless; the negation is there
  // because chipRow wants to know whether to scroll.
  auto* row = chipRow(chips, 8, 8, !(wrap || hvTouch()));
  tk::setSemantics(*row, {.label = "Kinds of alert"});
  return row;
}

// turn_ runs from 0, closed, to 1, open, and starts at its end value, so a header created open
// does not animate. glyphTurn_ is how far the glyph turns in between, as a fraction of a full
// circle.
ExpiredHeader::ExpiredHeader(const RefreshPalette& p, bool classic, bool open, int count, std::function<void()> toggle,
                             double inset)
    : Glib::ObjectBase("HvExpiredHeader"), classic_(classic), open_(open), turn_(open ? 1 : 0) {
  auto* r = tk::row(8);
  if (classic) {
    // A chevron pointing right, turned to point down while open.
    glyphTurn_ = 0.25;
    glyph_ = turnedGlyph(glyph::caretRight, 14, HvColors::neutral500(), 0);
    r->pack_start(*glyph_, false, false);
    r->pack_start(*Gtk::make_managed<tk::Text>("Recently expired", HvText::sectionLabel()), true, true);
    count_ = Gtk::make_managed<tk::Text>(std::to_string(count), HvText::mono({.size = 12, .color = HvColors::neutral500()}));
    r->pack_end(*count_, false, false);
    setLook({.hoverTint = HvColors::text().withOpacity(0.04)}, false);
    setPadding({inset, 13, inset, 13});
    setPaintOver([](cairo_t* cr, double w, double h) {
      tk::setColor(cr, HvColors::border());
      cairo_rectangle(cr, 0, h - 1, w, 1);
      cairo_fill(cr);
    });
  } else {
    const Color ink = p.onSurfaceMuted;
    // Half a turn: the caret points down while closed and up while open.
    glyphTurn_ = 0.5;
    r->pack_start(*Gtk::make_managed<tk::Text>("RECENTLY EXPIRED", refreshSans(12, 600, 1.2, ink, 0.84)), false, false);
    count_ = Gtk::make_managed<tk::Text>(std::to_string(count), refreshSans(12, 600, 1.2, ink));
    r->pack_start(*count_, false, false);
    glyph_ = turnedGlyph(glyph::caretDown, 18, ink, 0);
    r->pack_end(*glyph_, false, false);
    setLook({.corners = tk::Corners::stadium(), .hoverTint = p.onSurface.withOpacity(0.06)}, false);
    setPadding(tk::Insets::symmetric(16, 0));
    setMinSize(0, 48);
    set_margin_start(8);
    set_margin_end(8);
    set_margin_top(12);
  }
  add(*r);
  // Both looks make the glyph unturned, so the starting angle is set here. The classic one, when
  // open, gets 1 × 0.25 × 2π, a quarter circle.
  glyph_->setRotation(turn_ * glyphTurn_ * 2 * M_PI);
  setOnTap(std::move(toggle));
  // The visible words are not read out apart: the header is one button that says it all.
  tk::hideFromScreenReaders(*r);
  describe(count);
}

// Brings the header up to date in place, so a running turn is not cut off by a rebuild. Calling it
// with unchanged values starts no animation and leaves the count's text alone.
void ExpiredHeader::update(bool open, int count) {
  if (count_->text() != std::to_string(count)) count_->set(std::to_string(count), count_->style());
  if (open != open_) {
    open_ = open;
    // Starts from where the glyph is now, not from the old end. Closed again at 0.4 of the way
    // open, it goes back from 0.4 to 0, passing 0.2 at t = 0.5, without a jump.
    const double from = turn_, to = open ? 1 : 0;
    tween_.start(*glyph_, 140, tk::Curve::easeOut, [this, from, to](double t) {
      turn_ = from + (to - from) * t;
      glyph_->setRotation(turn_ * glyphTurn_ * 2 * M_PI);
    });
  }
  describe(count);
}

// Reads open_, so update has to store the new state before calling it. The spoken state changes at
// once, while the glyph is still turning.
void ExpiredHeader::describe(int count) {
  tk::Semantics sem{.key = "alerts-expired-toggle", .label = "Recently expired, " + std::to_string(count),
                    .role = tk::Role::button};
  sem.expanded = open_;
  tk::setSemantics(*this, std::move(sem));
}

}  // namespace hv
