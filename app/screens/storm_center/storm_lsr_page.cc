/*
 * Builds the list of storm reports near the user's places and the detail page of one report. The
 * list body picks one of several states from the data and, when there are reports, makes a card
 * for each; tapping a card pushes the detail page, and both offer the same map request. The caller
 * of the body has to watch the data and theme, while the detail page watches the theme itself and
 * keeps its own copy of the report.
 */
#include "app/screens/storm_center/storm_lsr_page.h"

#include <cmath>
#include <memory>

#include <glib.h>

#include "app/data/settings/settings.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/refresh/storm_page.h"
#include "app/screens/storm_center/storm_parts.h"
#include "app/screens/storm_center/storm_hub.h"
#include "app/state/storms/storm_center_data.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/centred_glyph.h"
#include "app/widgets/map/map_sheet.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// Fixed, not from the palette, as the disc's fill depends only on the report's category.
const tk::Color kDiscInk(0xFF071517);

tk::Text* lsrText(const std::string& s, const tk::TextStyle& style, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.key = key, .label = s});
  return t;
}

Gtk::Widget* lsrDisc(const HvLsrReport& r, double diameter) {
  const HvRgba c = lsrCategoryColor(r.category);
  const unsigned glyph = lsrCategoryGlyph(r.category);
  auto* disc = Gtk::make_managed<tk::Painted>(tk::Size{static_cast<int>(diameter), static_cast<int>(diameter)}, [c, glyph, diameter](cairo_t* cr, double w, double h) {
    // Half the shorter side keeps it a circle if the space is not square: 36 by 50 gives a radius
    // of 18.
    cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
    // Cairo takes channels from 0 to 1, so the 0 to 255 colours are divided; alpha is passed as it
    // is.
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha);
    cairo_fill(cr);
    paintCentredGlyph(cr, nullptr, glyph, diameter / 2, kDiscInk, w, h);
  });
  disc->set_valign(Gtk::ALIGN_START);
  // Hidden from screen readers: the row names the event.
  tk::setSemantics(*disc, {});
  return disc;
}

// The text is made from the data's time at the build and does not move on by itself until the next
// one.
std::string lsrWhen(const HvLsrReport& r, const StormCenterData& d) { return r.localWhen(d.now(), HvSettings::displayClock24); }

std::string withinText() { return std::to_string(kStormNearMiles); }

Gtk::Widget* lsrRow(const RefreshPalette& p, const StormCenterScope& scope, const StormNearLsr& e) {
  const HvLsrReport& r = e.report;
  const Color ink = inkOf(p, RefreshCardTone::container);
  const std::string id = std::to_string(r.id);
  auto* texts = tk::column(3);
  texts->pack_start(*lsrText(stormLsrWhere(e) + " · " + lsrWhen(r, scope.data), refreshSans(13, 600, 1.3, ink.withOpacity(0.7)),
                          "storm-lsr-where-" + id),
                    false, false);
  texts->pack_start(*lsrText(hvLsrPlainEvent(r.event), refreshSans(17, 600, 1.3, ink), "storm-lsr-title-" + id), false, false);
  if (auto m = stormLsrMagnitude(r)) {
    texts->pack_start(*lsrText(*m, refreshSans(14, 600, 1.35, ink), "storm-lsr-magnitude-" + id), false, false);
  }
  texts->pack_start(*lsrText(r.place(), refreshSans(14, 400, 1.35, ink.withOpacity(0.8)), "storm-lsr-place-" + id), false, false);

  auto* r1 = tk::row(14);
  r1->pack_start(*lsrDisc(r, 36), false, false);
  r1->pack_start(*texts, true, true);
  const StormMapRequest request = lsrMapRequest(r);
  // The button and the card act from where they are: both are known only once made.
  auto self = std::make_shared<Gtk::Widget*>(nullptr);
  // Both callbacks share the pointer cell self, still null while the card is being made, and do
  // nothing until it is filled in below. They hold the scope by reference, so it must outlive the
  // card.
  auto* map = refreshIconButton(p, {.icon = glyph::mapPin, .tooltip = "Show report on map",
                                    .onPressed = [self, &scope, request] {
                                      if (*self) showOnMapFrom(**self, scope, request);
                                    },
                                    .key = "storm-lsr-map-" + id});
  map->set_valign(Gtk::ALIGN_CENTER);
  r1->pack_start(*map, false, false);
  // A copy, because the tap comes after this call and e refers into the data's list, which may
  // have been replaced by then.
  const StormNearLsr held = e;
  auto* card = refreshCard(p, {.child = r1, .tone = RefreshCardTone::container, .radius = 20,
                               .padding = tk::Insets::symmetric(16, 14),
                               .onTap = [self, &scope, held] {
                                 if (!*self) return;
                                 if (auto* nav = tk::Navigator::of(**self)) nav->push(stormLsrDetailPage(scope, held));
                               },
                               .semanticsLabel = "Open report: " + r.eventLabel()});
  *self = card;
  tk::setKey(*card, "storm-lsr-" + id);
  return card;
}

}  // namespace

// Used by both the card's button and the detail page, so they ask for the map at the same spot and
// zoom.
StormMapRequest lsrMapRequest(const HvLsrReport& report) {
  return {.target = report.position, .zoom = 10, .lsrId = report.id};
}

Gtk::Widget* stormLsrPageBody(tk::Rebuild&, const RefreshPalette& p, const StormCenterScope& scope) {
  const StormCenterData& d = scope.data;
  std::vector<Gtk::Widget*> kids;
  // An empty list counts as no reports only once places exist, the load is done and it did not
  // fail; tested earlier, it would claim that nothing was reported while that is unknown.
  if (d.places.empty()) {
    kids.push_back(stormInfoCard(p, "No places saved", "Save a place and the storm reports near it are listed here."));
  } else if (!d.lsrLoaded) {
    kids.push_back(stormBusy("Loading storm reports"));
  } else if (d.lsrFailed) {
    kids.push_back(stormInfoCard(p, "Storm report service unreachable", "Try again in a few minutes."));
  } else if (d.lsr.empty()) {
    kids.push_back(stormInfoCard(p, "No reports within " + withinText() + " mi",
                                 "Nothing has been reported near any of your places in the last 24 hours."));
  } else {
    // Nothing sorts here: the nearest-first order named in the subtitle has to come from the data.
    for (const auto& e : d.lsr) kids.push_back(lsrRow(p, scope, e));
    const std::string note = "Showing reports within " + withinText() + " mi of your places.";
    auto* n = refreshNote(p, note);
    tk::setSemantics(*n, {.key = "storm-lsr-note", .label = note});
    kids.push_back(n);
  }
  return stormPage(p, {.title = "Storm reports near you",
                       .subtitle = "What has happened near your places in the last 24 hours, nearest first.",
                       .children = kids,
                       .gap = 10});
}

Gtk::Widget* stormLsrDetailPage(const StormCenterScope& scope, const StormNearLsr& entry) {
  auto* content = Gtk::make_managed<tk::Rebuild>([&scope, entry](tk::Rebuild& ctx) {
    // The data is not watched, so the page stays as it is when the report leaves the list.
    if (RefreshTheme* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
    const RefreshPalette& p = RefreshTheme::of(ctx);
    const HvLsrReport& r = entry.report;
    std::vector<Gtk::Widget*> kids;
    auto* head = tk::row(12);
    head->pack_start(*lsrDisc(r, 28), false, false);
    auto* where = lsrText(stormLsrWhere(entry) + " · " + std::string(lsrCategoryLabel(r.category)),
                       refreshSans(14, 500, 1.35, p.onSurfaceMuted), "storm-lsr-detail-where");
    where->set_valign(Gtk::ALIGN_CENTER);
    head->pack_start(*where, true, true);
    kids.push_back(head);
    MapFacts facts{{"Event time", lsrWhen(r, scope.data)},
                   {"Magnitude", stormLsrMagnitude(r).value_or("Not given")},
                   {"Reported by", r.source.value_or("Not stated")}};
    // Left out when empty, unlike the magnitude and source, which fall back to a phrase.
    if (!r.office.empty()) facts.emplace_back("Office", r.office);
    kids.push_back(refreshCard(p, {.child = mapFactGrid(p, facts), .tone = RefreshCardTone::outlined, .radius = 20}));
    if (r.remarks) {
      // g_strstrip trims in place and returns the same pointer, so the copy protects the report's
      // own text and freeing trimmed frees that copy.
      gchar* trimmed = g_strstrip(g_strdup(r.remarks->c_str()));
      const std::string remarks(trimmed);
      g_free(trimmed);
      // Remarks made only of white space end up empty here and get no card.
      if (!remarks.empty()) kids.push_back(stormInfoCard(p, "Remarks", remarks));
    }
    kids.push_back(stormShowOnMapButton(p, scope, lsrMapRequest(r), "storm-lsr-show-on-map"));
    return stormPage(p, {.title = hvLsrPlainEvent(r.event), .subtitle = r.place(), .children = kids, .gap = 20});
  });
  auto* page = Gtk::make_managed<RefreshScreenTheme>(*content);
  tk::setKey(*page, "storm-lsr-detail-" + std::to_string(entry.report.id));
  return page;
}

}  // namespace hv
