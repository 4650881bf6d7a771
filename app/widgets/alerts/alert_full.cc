/*
 * Lays out one alert in full for the refreshed look and can push it as a page of its own.
 * alertsFullAlert() stacks the parts in a scrolling column, leaving out those with no content;
 * alertFullPage() sets that column between a back button and a fixed bottom button.
 * pushAlertFullPage() wires the page to the navigator, with a shared close function behind the
 * back button, the map button and the other alerts' rows. All parts are built for the single
 * moment passed in as now.
 */
#include "app/widgets/alerts/alert_full.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/grid.h>
#include <glibmm/main.h>
#include <gtkmm/label.h>
#include <sigc++/adaptors/track_obj.h>

#include <algorithm>

#include "app/models/alerts/alert_tone.h"
#include "app/models/alerts/list_clock.h"
#include "app/models/icon_glyphs.h"
#include "app/models/warning_text/cap_product.h"
#include "app/models/warning_text/product_text.h"
#include "app/refresh/controls.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/alerts/alert_product_text.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/paint.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

// The kind is lower-cased to sit mid-sentence: a singular of "Warning" gives "This warning has
// ended. It is no longer in effect."
Gtk::Widget* endedNote(const RefreshPalette& p, const HvAlert& alert) {
  std::string kind(singular(alert.kind()));
  kind = tk::adoptString(g_utf8_strdown(kind.c_str(), -1));
  const std::string strong = "This " + kind + " has ended. ";
  const std::string text = strong + "It is no longer in effect.";
  // One paragraph in two weights: plain text with an attribute list, never markup.
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_text(text);
  label->set_line_wrap(true);
  label->set_xalign(0);
  Pango::AttrList attrs;
  auto font = Pango::Attribute::create_attr_font_desc(Pango::FontDescription("IBM Plex Sans 11.25"));
  attrs.insert(font);
  auto bold = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
  // Pango counts attribute ranges in bytes with the end exclusive, which is just what size()
  // yields. For "This warning has ended. " the range is 0 to 24, and it stays right if the kind
  // holds multi-byte letters.
  bold.set_start_index(0);
  bold.set_end_index(strong.size());
  attrs.insert(bold);
  label->set_attributes(attrs);
  Gdk::RGBA ink;
  // The palette's channels run from 0 to 255, while Gdk::RGBA wants 0 to 1.
  ink.set_rgba(p.onPrimaryContainer.r() / 255.0, p.onPrimaryContainer.g() / 255.0, p.onPrimaryContainer.b() / 255.0, 1);
  label->override_color(ink);

  auto* r = tk::row(0);
  auto* bar = Gtk::make_managed<tk::Painted>();
  const Color barColour = p.onSurfaceMuted;
  bar->setMeasure([](int) { return tk::Size{3, 1}; });
  bar->setPaint([barColour](cairo_t* cr, double w, double h) {
    tk::setColor(cr, barColour);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  });
  r->pack_start(*bar, false, false);
  r->pack_start(*padded(label, {16, 14, 16, 14}), true, true);
  auto* box = Gtk::make_managed<tk::Surface>(r);
  box->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(20)}, false);
  // The stripe is a square-cornered rectangle at the very edge, so it has to be clipped to the
  // box's rounded corners.
  box->setClipChild(true);
  // The live region carries the whole sentence, because the visible text is a plain Gtk::Label
  // inside.
  tk::setSemantics(*box, {.key = "alerts-ended-note", .label = text, .role = tk::Role::liveRegion});
  return box;
}

Gtk::Widget* head(const RefreshPalette& p, const HvAlert& alert, tk::TimePoint now, bool big) {
  // The issuer comes from the product: a long one must wrap, never widen a narrow panel.
  auto* kicker = refreshEyebrow(p, alertsKicker(alert, now), std::nullopt, {.wrap = true});
  kicker->set_halign(Gtk::ALIGN_START);
  tk::setKey(*kicker, "alerts-kicker");
  // The small form is the kicker alone, with no event name, area or badge, so whoever asks for it
  // has to name the alert elsewhere.
  if (!big) return kicker;
  auto* col = tk::column(4);
  col->pack_start(*kicker, false, false);
  auto* event = Gtk::make_managed<tk::Text>(alert.event, refreshSerif(28, 600, 1.15, p.onSurface),
                                            tk::TextOptions{.wrap = true});
  // Marked as a heading so that screen readers can jump to the event name.
  tk::setSemantics(*event, {.label = alert.event, .role = tk::Role::heading});
  col->pack_start(*event, false, false);
  if (!alert.area.empty()) col->pack_start(*alertText(alert.area, 15, 400, p.onSurfaceMuted), false, false);
  auto* r = tk::row(14);
  auto* badge = alertsBadge(p, alert, 56, alert.expiredAt(now));
  badge->set_valign(Gtk::ALIGN_START);
  tk::setKey(*badge, "alerts-full-badge");
  r->pack_start(*badge, false, false);
  r->pack_start(*col, true, true);
  return r;
}

}  // namespace

// Takes any fraction and clamps it. Without a track colour the palette's primary container is
// used, which would vanish on a card of that same fill; alertsFactsCard() passes its own track for
// that reason.
tk::Painted* alertsProgressBar(const RefreshPalette& p, double fraction, Color fill, double height,
                               std::optional<Color> track) {
  const double f = std::clamp(fraction, 0.0, 1.0);
  const Color t = track.value_or(p.primaryContainer);
  auto* bar = Gtk::make_managed<tk::Painted>();
  // Layout works in whole pixels, so a height of 2.5 reserves 3 while the painter still draws 2.5.
  const int h = int(std::ceil(height));
  bar->setMeasure([h](int) { return tk::Size{0, h}; });
  bar->setPaint([f, fill, t, height](cairo_t* cr, double w, double) {
    tk::fillRounded(cr, 0, 0, w, height, tk::Corners::stadium(), t);
    if (f <= 0) return;
    cairo_save(cr);
    // Clipping to the track's outline keeps the fill inside the rounded ends even when it is
    // narrower than the bar is high, as with 2 px of fill on a 4 px bar.
    tk::roundedRect(cr, 0, 0, w, height, tk::Corners::stadium());
    cairo_clip(cr);
    tk::fillRounded(cr, 0, 0, w * f, height, tk::Corners::stadium(), fill);
    cairo_restore(cr);
  });
  tk::setKey(*bar, "alerts-progress");
  // A bare bar says nothing to a screen reader; in the facts card the remaining time stands beside
  // it as text.
  hideFromReaders(*bar);
  return bar;
}

// Label and value are grouped under one spoken name, such as "Issued: 14:05", so they are not read
// as two unrelated texts.
Gtk::Widget* alertsFact(const RefreshPalette& p, const std::string& label, const std::string& value) {
  auto* col = tk::column(3);
  col->pack_start(*alertText(label, 13, 400, p.onSurfaceMuted), false, false);
  col->pack_start(*alertText(value, 15, 600, p.onSurface), false, false);
  auto* unit = Gtk::make_managed<tk::Surface>(col);
  tk::setSemantics(*unit, {.label = label + ": " + value, .role = tk::Role::group});
  return unit;
}

Gtk::Widget* alertsFactsCard(const RefreshPalette& p, const HvAlert& alert, tk::TimePoint now, const AlertClock& clock) {
  auto* col = tk::column(0);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_column_homogeneous(true);
  grid->set_column_spacing(16);
  grid->set_row_spacing(14);
  const auto facts = alertsFacts(alert, now, clock);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    auto* f = alertsCardFact(p, facts[i]);
    f->set_hexpand(true);
    // Fills the grid row by row: fact 0 goes to column 0 and fact 1 to column 1 of row 0, fact 2
    // starts row 1. With five facts the last lands at column 0 of row 2, and the filler below
    // takes column 1 of that row.
    grid->attach(*f, int(i % 2), int(i / 2));
  }
  // An odd count leaves the last row's second column empty, not the first fact spanning both.
  if (facts.size() % 2 == 1) grid->attach(*tk::gap(0, 0), 1, int(facts.size() / 2));
  col->pack_start(*grid, false, false);
  const auto remaining = alertsRemaining(alert, now);
  // The bar and its text appear only while the alert is in force and has a remaining time to show;
  // an expired alert keeps just its facts and movement.
  if (remaining && !alert.expiredAt(now)) {
    auto* r = tk::row(12);
    r->set_margin_top(16);
    auto* bar = alertsProgressBar(p, alert.progressAt(now), Color(HvSignificance::of(alert.severity, alert.significance)),
                                  4, p.onPrimaryContainer.withOpacity(0.14));
    bar->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*bar, true, true);
    auto style = refreshSans(13, 600, 1.25, p.onPrimaryContainer);
    style.tabular = true;
    auto* text = Gtk::make_managed<tk::Text>(*remaining, style);
    tk::setKey(*text, "alerts-remaining");
    r->pack_start(*text, false, false);
    col->pack_start(*r, false, false);
  }
  if (const auto& movement = alert.product().movement) {
    auto* m = alertText(*movement, 13, 400, p.onPrimaryContainer);
    m->set_margin_top(8);
    col->pack_start(*m, false, false);
  }
  auto* card = Gtk::make_managed<tk::Surface>(col);
  card->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(28)}, false);
  card->setPadding(tk::Insets::all(20));
  tk::setKey(*card, "alerts-facts-card");
  return card;
}

// Whether the alert has ended is decided once from a.now, and that answer governs both the note at
// the top and the flag given to the what-to-do block.
Gtk::ScrolledWindow* alertsFullAlert(const RefreshPalette& p, const AlertsFullAlertArgs& a) {
  const HvAlert& alert = a.alert;
  const bool ended = alert.expiredAt(a.now);
  auto* col = tk::column(20);
  if (ended) col->pack_start(*endedNote(p, alert), false, false);
  col->pack_start(*head(p, alert, a.now, a.bigHead), false, false);
  col->pack_start(*alertsFactsCard(p, alert, a.now, a.clock), false, false);
  if (!alert.rings.empty()) col->pack_start(*alertsAreaMap(p, alert, a.basemap, a.areaMap), false, false);
  // Tested after squashing, so a missing headline and one that squashes to nothing are both left
  // out.
  if (const std::string headline = CapProduct::squash(alert.headline.value_or("")); !headline.empty()) {
    auto* h = alertText(headline, 16, 500, p.onSurface);
    tk::setKey(*h, "alerts-headline");
    col->pack_start(*h, false, false);
  }
  if (const auto blocks = productBodyBlocks(alert.description, alert.instruction); !blocks.empty())
    col->pack_start(*alertsProductText(p, blocks), false, false);
  if (const auto blocks = productBlocks(productInstruction(alert.description, alert.instruction)); !blocks.empty())
    col->pack_start(*alertsWhatToDo(p, alert, blocks, !ended), false, false);
  if (const auto url = alertRecordUrl(alert.capId, a.apiHost)) {
    // The opener and address are copied into the handler because the arguments are only borrowed
    // for this call, while the button lives on. Without an opener a press does nothing.
    const OpenUrl open = a.openUrl;
    const std::string address = *url;
    auto* b = refreshButton(p, {.label = "Official NWS record",
                                .onPressed = [open, address] { if (open) open(address); },
                                .variant = RefreshButtonVariant::text,
                                .key = "alerts-nws-record"});
    b->set_halign(Gtk::ALIGN_START);
    col->pack_start(*b, false, false);
  }
  if (!a.alsoActive.empty()) {
    auto* also = tk::column(8);
    also->pack_start(*refreshSectionHeading(p, "Also active near you"), false, false);
    for (const auto& other : a.alsoActive) {
      std::function<void()> tap;
      // Each row's handler holds its own copy of the alert. With no openAlso the handler stays
      // empty rather than wrapping a null function that would throw when called.
      if (a.openAlso) tap = [open = a.openAlso, other] { open(other); };
      also->pack_start(*alertsAlsoActiveRow(p, {other, a.now, tap, a.clock}), false, false);
    }
    col->pack_start(*also, false, false);
  }
  if (a.watchedFor) col->pack_start(*alertText("Watched for " + *a.watchedFor, 13, 400, p.onSurfaceMuted), false, false);
  if (alert.vtecKey)
    col->pack_start(*alertText("Weather Service reference: " + *alert.vtecKey, 12, 400, p.onSurfaceMuted), false, false);

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // With horizontal scrolling off, the column's minimum width becomes the scroller's own, so long
  // texts in it have to wrap.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The column cannot scroll by itself, so GTK puts a viewport around it. That viewport is what
  // get_child() returns below, and its focus adjustment is replaced by one with no range to move
  // in.
  scroll->add(*padded(col, a.outer));
  // The column opens at its top: focus landing on a control further down must not scroll it.
  if (auto* viewport = dynamic_cast<Gtk::Container*>(scroll->get_child()))
    viewport->set_focus_vadjustment(Gtk::Adjustment::create(0, 0, 0));
  tk::setKey(*scroll, a.keyPrefix + std::to_string(alert.id));
  return scroll;
}

// Only the middle part expands and scrolls; the back button and the bottom button stay in view
// whatever the alert's length.
Gtk::Widget* alertFullPage(const RefreshPalette& p, const AlertFullPageArgs& a) {
  auto* col = tk::column(0);
  auto* back = refreshIconButton(p, {.icon = glyph::arrowLeft, .tooltip = a.backLabel, .onPressed = a.onBack,
                                     .diameter = 48, .key = "alerts-full-back"});
  back->set_halign(Gtk::ALIGN_START);
  // The top gap is at least 52: an inset of 30 gives 38 and is raised to 52, an inset of 60 gives
  // 68.
  col->pack_start(*padded(back, {12, std::max(52.0, a.topInset + 8), 12, 0}), false, false);
  col->pack_start(*alertsFullAlert(p, a.full), true, true);
  auto* show = refreshButton(p, {.label = "Show on map", .onPressed = a.onShowOnMap, .icon = glyph::mapPin,
                                 .expand = true, .key = "alerts-show-on-map"});
  auto* bottom = Gtk::make_managed<tk::Surface>(show);
  bottom->setLook({.fill = p.surface,
                   .shadows = {{p.shadow.withOpacity(p.isDark() ? 0.30 : 0.07), 0, -10, 24, 0}}}, false);
  bottom->setPadding({20, 16, 20, a.bottomInset + 28});
  col->pack_start(*bottom, false, false);
  auto* page = Gtk::make_managed<tk::Surface>(col);
  page->setLook({.fill = p.surface}, false);
  return page;
}

// Returns false when the context has no navigator; then no page is pushed and onClosed is not
// called.
bool pushAlertFullPage(Gtk::Widget& context, const RefreshPalette& p, HvAlert alert, std::vector<HvAlert> alsoActive,
                       std::function<void(const HvAlert&)> openAlert, std::function<void()> onClosed,
                       AlertClock clock, std::shared_ptr<Basemap> basemap) {
  tk::Navigator* nav = tk::Navigator::of(context);
  if (!nav) return false;
  // The page closes on a later loop turn: the control that asked is part of it.
  auto close = std::make_shared<std::function<void(std::function<void()>)>>();
  // The time is read once at the push, so the texts and bars on this page all agree with one
  // another.
  AlertFullPageArgs a{.full = {.alert = std::move(alert), .now = mapAlertNow(), .alsoActive = std::move(alsoActive),
                               .clock = std::move(clock), .basemap = std::move(basemap)},
                      .backLabel = "Back to map"};
  // The function is looked up through the shared pointer at press time. It is still empty here,
  // because it needs the page and the page needs these handlers first; it is filled before the
  // page is pushed.
  a.onBack = [close] { (*close)(nullptr); };
  a.onShowOnMap = [close] { (*close)(nullptr); };
  // Opening another alert closes this page first and passes the opening along as the follow-up.
  // Without openAlert the rows get no handler.
  if (openAlert) a.full.openAlso = [close, openAlert](const HvAlert& other) { (*close)([openAlert, other] { openAlert(other); }); };
  Gtk::Widget* page = alertFullPage(p, a);
  *close = [nav, page](std::function<void()> then) {
    // Tying the idle call to the navigator drops it if the navigator is destroyed before the loop
    // comes round.
    Glib::signal_idle().connect_once(sigc::track_obj(
        [nav, page, then] {
          // Pops only while this page is on top, so a second press queued before the first has run
          // cannot take away the page beneath. The page pointer is compared and not followed, as
          // the page may be gone by then.
          if (nav->top() == page) nav->pop();
          // Runs after the pop, so a page opened by the follow-up is pushed onto the stack left
          // behind and is not the one removed.
          if (then) then();
        },
        *nav));
  };
  // The page has no result to hand back, so the navigator's value is ignored and only the closing
  // is passed on.
  nav->push(page, [onClosed](const std::any&) {
    if (onClosed) onClosed();
  });
  return true;
}

}  // namespace hv
