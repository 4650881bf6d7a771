/*
 * Turns parsed product blocks and alert data into the widgets of the full alert's body.
 * alertsProductText settles the inks and text styles once in a Styles value, and block then picks
 * a builder by the kind of each block, most of them ending in the shared grid, heading or wrapped
 * helpers. The "What to do" card sends its instruction through the same path with the card's own
 * colours. The area map, the also-active row and the card fact are built apart from it, straight
 * from the alert or fact they are given.
 */
#include "app/widgets/alerts/alert_product_text.h"

#include <glib.h>
#include <gtkmm/scrolledwindow.h>

#include "app/models/alerts/alert_tone.h"
#include "app/refresh/controls.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

// Filled once per alertsProductText call and handed by reference to every builder, so the blocks
// of one column share their inks.
struct Styles {
  tk::TextStyle body, gridValue, gridLabel;
  Color main, secondary;
  Color strong;  // a dangerous level's value
};

// The warning ink where it reads on the background; the look's ink is made for dark grounds,
// and on a light card it would all but vanish.
Color strongInk(Color background) { return readableWarningInk(Color(HvSignificance::warningInk()), background); }

// Rows made from periods and timeline stops leave `strong` out and so stay plain; tags pass it on.
struct GridRow {
  std::string label, value;
  bool strong = false;
};

tk::Text* wrapped(const std::string& text, const tk::TextStyle& style) {
  return Gtk::make_managed<tk::Text>(text, style, tk::TextOptions{.wrap = true});
}

// Used by the timeline, places and field blocks. Their columns have no spacing of their own, so
// the margin of 6 is what separates heading and content.
Gtk::Widget* heading(const RefreshPalette& p, const std::string& text, Color colour) {
  auto* e = refreshEyebrow(p, text, colour);
  tk::setSemantics(*e, {.label = text, .role = tk::Role::heading});
  e->set_margin_bottom(6);
  e->set_halign(Gtk::ALIGN_START);
  return e;
}

Gtk::Widget* grid(const Styles& s, const std::vector<GridRow>& rows) {
  auto* col = tk::column(6);
  for (const auto& r : rows) {
    auto* line = tk::row(16);
    auto* label = wrapped(r.label, s.gridLabel);
    // A minimum, so that the values of successive rows start in line beside short labels.
    label->set_size_request(96, -1);
    line->pack_start(*label, false, false);
    // A fresh copy for each row; a strong row's weight and colour must not carry over to the next.
    auto value = s.gridValue;
    if (r.strong) value = value.withWeight(700).withColor(s.strong);
    line->pack_start(*wrapped(r.value, value), true, true);
    // The surface around the line gives label and value a single spoken name, so they are read
    // together.
    auto* unit = Gtk::make_managed<tk::Surface>(line);
    tk::setSemantics(*unit, {.label = r.label + " " + r.value, .role = tk::Role::group});
    col->pack_start(*unit, false, false);
  }
  return col;
}

// All rows become one text joined by line breaks, so that they scroll sideways together and the
// columns stay aligned in the fixed-width font.
Gtk::Widget* table(const Styles& s, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) {
    if (!text.empty()) text += '\n';
    text += l;
  }
  tk::TextStyle mono = s.body;
  mono.families = {"Menlo", "SF Mono", "Consolas", "monospace"};
  mono.size = 12;
  mono.lineHeight = 1.5;
  mono.weight = 400;
  auto* t = Gtk::make_managed<tk::Text>(text, mono);  // one line each: never wrapped
  t->set_halign(Gtk::ALIGN_START);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // Sideways only. With no vertical scrolling the table takes its full height, and the page around
  // it does the scrolling.
  scroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  scroll->set_propagate_natural_height(true);
  scroll->add(*t);
  tk::setKey(*scroll, "alerts-product-table");
  return scroll;
}

Gtk::Widget* block(const RefreshPalette& p, const Styles& s, const CapBlock& b) {
  // Each branch is compiled for its own kind of block. The last one has no type test and takes
  // whatever remains, reading `tags`, so a new kind without that member fails to compile here
  // until it gets a branch. The return type is written out because the branches return different
  // pointer types.
  return std::visit(
      [&](const auto& x) -> Gtk::Widget* {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, CapPara>) {
          return wrapped(x.text, s.body);
        } else if constexpr (std::is_same_v<T, CapTable>) {
          return table(s, x.rows);
        } else if constexpr (std::is_same_v<T, CapPeriods>) {
          std::vector<GridRow> rows;
          for (const auto& period : x.periods) rows.push_back({period.when, period.text});
          return grid(s, rows);
        } else if constexpr (std::is_same_v<T, CapTimeline>) {
          auto* col = tk::column(0);
          col->pack_start(*heading(p, "Expected to reach", s.secondary), false, false);
          std::vector<GridRow> rows;
          // The time stands in the label column and the place in the value column.
          for (const auto& stop : x.stops) rows.push_back({stop.time, stop.place});
          col->pack_start(*grid(s, rows), false, false);
          return col;
        } else if constexpr (std::is_same_v<T, CapPlaces>) {
          auto* col = tk::column(0);
          col->pack_start(*heading(p, x.heading, s.secondary), false, false);
          std::string names;
          // The separator goes before every name but the first: A, B and C become "A, B, C".
          for (const auto& n : x.places) names += (names.empty() ? "" : ", ") + n;
          col->pack_start(*wrapped(names, s.body), false, false);
          return col;
        } else if constexpr (std::is_same_v<T, CapField>) {
          auto* col = tk::column(0);
          col->pack_start(*heading(p, x.label, s.secondary), false, false);
          // A field may carry a value, items or both; an empty value adds no blank line between
          // heading and items.
          if (!x.value.empty()) col->pack_start(*wrapped(x.value, s.body), false, false);
          for (const auto& item : x.items) {
            auto* line = tk::row(0);
            line->set_margin_top(4);
            // The bullet is a text of its own, so the wrapped lines of an item align under its
            // words and not under the bullet.
            line->pack_start(*Gtk::make_managed<tk::Text>("\u2022  ", s.body), false, false);
            line->pack_start(*wrapped(item, s.body), true, true);
            col->pack_start(*line, false, false);
          }
          return col;
        } else {
          std::vector<GridRow> rows;
          for (const auto& tag : x.tags) rows.push_back({tag.label, tag.value, tag.strong});
          return grid(s, rows);
        }
      },
      b);
}

}  // namespace

// Colours not given fall back to the palette. The background is not painted here; it serves only
// to choose an ink for strong values that can be read on it.
Gtk::Widget* alertsProductText(const RefreshPalette& p, const std::vector<CapBlock>& blocks, std::optional<Color> main,
                               std::optional<Color> secondary, std::optional<Color> background) {
  Styles s;
  s.main = main.value_or(p.onSurface);
  s.secondary = secondary.value_or(p.onSurfaceMuted);
  s.strong = strongInk(background.value_or(p.surface));
  s.body = refreshSans(16, 400, 1.5, s.main);
  s.gridValue = refreshSans(15, 400, 1.4, s.main);
  s.gridLabel = refreshSans(15, 400, 1.4, s.secondary);
  auto* col = tk::column(16);
  for (const auto& b : blocks) col->pack_start(*block(p, s, b), false, false);
  tk::setKey(*col, "alerts-product-text");
  return col;
}

// Draws the rings as outlined polygons over a small map and collects all their points, so that the
// view can be fitted to the whole area and not just to one ring.
Gtk::Widget* alertsAreaMap(const RefreshPalette& p, const HvAlert& alert, std::shared_ptr<Basemap> basemap,
                           StormPreviewKeeper* keeper) {
  if (alert.rings.empty()) return nullptr;
  const Color colour(HvSignificance::of(alert.severity, alert.significance));
  StormPreviewMapArgs a;
  a.label = "Map of the area under the " + alert.event;
  for (const auto& ring : alert.rings) {
    // Two points or fewer enclose no area, so such a ring is neither drawn nor counted in the fit.
    if (ring.size() <= 2) continue;
    tk::map::Polygon poly;
    for (const auto& pt : ring) {
      poly.points.push_back({pt.lat, pt.lon});
      a.fitPoints.push_back({pt.lat, pt.lon});
    }
    poly.fill = colour.withOpacity(0.18).argb;
    poly.border = colour.argb;
    poly.borderWidth = 3;
    a.polygons.push_back(std::move(poly));
  }
  // front() on an empty list is undefined, and the list is empty when every ring was skipped.
  if (!a.fitPoints.empty()) a.centre = a.fitPoints.front();
  a.zoom = 8;
  a.fitMaxZoom = 11;
  a.height = 200;
  a.bright = false;
  a.fitMargin = 28;
  a.basemap = std::move(basemap);
  // The alert's id is the keeper's key, so it must be the same from one build to the next for the
  // map to be found again.
  auto* map = keeper ? keeper->take(p, std::move(a), "alert/" + std::to_string(alert.id))
                     : Gtk::make_managed<StormPreviewMap>(p, std::move(a));
  // `a` was moved from just above, so the label is put together again from the alert.
  tk::setSemantics(*map, {.key = "alert-area-map/" + std::to_string(alert.id),
                          .label = "Map of the area under the " + alert.event,
                          .role = tk::Role::image});
  return map;
}

Gtk::Widget* alertsWhatToDo(const RefreshPalette& p, const HvAlert& alert, const std::vector<CapBlock>& instruction,
                            bool active) {
  const bool stripe = active && alert.kind() == AlertKind::warning;
  auto* r = tk::row(0);
  if (stripe) {
    const Color colour(HvSignificance::of(alert.severity, alert.significance));
    auto* bar = Gtk::make_managed<tk::Painted>();
    // Only the width of 6 matters; the row stretches the bar to the height of the card.
    bar->setMeasure([](int) { return tk::Size{6, 1}; });
    bar->setPaint([colour](cairo_t* cr, double w, double h) {
      tk::setColor(cr, colour);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_fill(cr);
    });
    tk::setKey(*bar, "alerts-what-to-do/stripe");
    r->pack_start(*bar, false, false);
  }
  auto* col = tk::column(0);
  auto* title = Gtk::make_managed<tk::Text>("What to do", refreshSerif(18, 600, 1.25, p.onPrimaryContainer));
  title->set_halign(Gtk::ALIGN_START);
  tk::setSemantics(*title, {.label = "What to do", .role = tk::Role::heading});
  col->pack_start(*title, false, false);
  col->pack_start(*tk::gap(0, 8), false, false);
  // Main and secondary ink are the same on this card. The card's fill is passed as background, so
  // strong values get an ink chosen for it and not for the page's surface.
  col->pack_start(*alertsProductText(p, instruction, p.onPrimaryContainer, p.onPrimaryContainer, p.primaryContainer),
                  false, false);
  // With the stripe the text starts at 6 + 16 = 22 from the card's edge, without it at 20.
  r->pack_start(*padded(col, {stripe ? 16.0 : 20.0, 18, 20, 18}), true, true);
  auto* card = Gtk::make_managed<tk::Surface>(r);
  card->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(28)}, false);
  // The stripe is a plain rectangle; clipping cuts it to the card's round corners.
  card->setClipChild(true);
  tk::setKey(*card, "alerts-what-to-do");
  return card;
}

tk::Surface* alertsAlsoActiveRow(const RefreshPalette& p, const AlertsAlsoActiveRowArgs& a) {
  auto* col = tk::column(2);
  col->pack_start(*alertLine(a.alert.event, 16, 600, p.onPrimaryContainer), false, false);
  const std::string sub = alertsShortArea(a.alert) + " \u00b7 " + alertsUntilShort(a.alert, a.now, a.clock);
  col->pack_start(*alertLine(sub, 13, 400, p.onPrimaryContainer), false, false);
  // The same `sub` is shown and spoken, so the name a reader hears matches the two lines on the
  // row.
  return alertOffer(p, {.lead = alertsBadge(p, a.alert, 32, false), .content = col, .arrowSize = 20, .onTap = a.onTap,
                        .radius = 24, .minHeight = 64, .padding = tk::Insets::symmetric(16, 10),
                        .key = "alerts-also-active/" + std::to_string(a.alert.id), .label = a.alert.event + ", " + sub});
}

// The fact is a pair of label and value. The surface joins them under one name, with a colon
// between them.
Gtk::Widget* alertsCardFact(const RefreshPalette& p, const AlertFact& fact) {
  auto* col = tk::column(3);
  auto* label = refreshEyebrow(p, fact.first, p.onPrimaryContainer);
  label->set_halign(Gtk::ALIGN_START);
  col->pack_start(*label, false, false);
  col->pack_start(*alertText(fact.second, 15, 600, p.onPrimaryContainer), false, false);
  auto* unit = Gtk::make_managed<tk::Surface>(col);
  tk::setSemantics(*unit, {.label = fact.first + ": " + fact.second, .role = tk::Role::group});
  return unit;
}

}  // namespace hv
