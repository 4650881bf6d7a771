/*
 * Turns the published outlook catalog and the user's choice of day and hazard into one scrolling
 * page. A chip press goes through pick(), which corrects the choice with pickedChoice(), asks for
 * the product and rebuilds; build() then settles the day against what is published, looks the
 * product up and hands it to body(). Products load in the background, so a build shows what is
 * held at that moment, from the catalog entry alone if need be. The free functions at the end hold
 * the rules for choice, headline and polygons and touch no widget or page state.
 */
#include "app/screens/storm_center/storm_outlook_page.h"

#include <algorithm>
#include <cmath>

#include "app/data/settings/settings.h"
#include "app/models/storms/storm_near.h"
#include "app/refresh/controls.h"
#include "app/refresh/controls_impl.h"
#include "app/refresh/storm_page.h"
#include "app/screens/storm_center/storm_parts.h"
#include "app/state/storms/storm_center_data.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/wrap.h"

namespace hv {

namespace {

// Colours in 0xAARRGGBB order. kFallback serves an area with neither fill nor stroke; kSignificant
// overrides whatever colours a significant area brings.
constexpr std::uint32_t kFallback = 0xFF7A8B96, kSignificant = 0xFF12181D;

// Replaces the alpha and keeps the colour, so an alpha already in argb is lost, not multiplied.
// With 0.18, 45.9 rounds to 46, and 0xFF12181D becomes 0x2E12181D. The opacity must lie in 0 to 1,
// or the shifted value leaves its byte.
std::uint32_t withOpacity(std::uint32_t argb, double opacity) {
  return std::uint32_t(std::lround(opacity * 255)) << 24 | (argb & 0xFFFFFF);
}

// Whatever is not one of the three named hazards reads as "Overall", "categorical" among them.
const char* hazardChip(const std::string& h) {
  if (h == "tornado") return "Tornado";
  if (h == "wind") return "Wind";
  if (h == "hail") return "Hail";
  return "Overall";
}

// The list is held in a local so that begin, end and the result of the search belong to the same
// container.
bool hasHazard(const StormCenterData& d, int day, const std::string& hazard) {
  const auto hs = d.hazardsFor(day);
  return std::find(hs.begin(), hs.end(), hazard) != hs.end();
}

tk::Text* outlookText(const std::string& s, const tk::TextStyle& style, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.key = key, .label = s});
  return t;
}

// Makes one entry per area given; build() passes in the rows that outlookLegendRows() chose. The
// colour rule for ordinary areas matches the fill in outlookPolygons(), and the two must change
// together or the legend stops matching the map.
Gtk::Widget* legend(const RefreshPalette& p, const std::vector<HvOutlookArea>& areas) {
  std::vector<Gtk::Widget*> entries;
  for (const auto& a : areas) {
    const bool sig = a.significant;
    // The fill colour wins, then the stroke, then the fallback. A product that gives only a stroke
    // still gets a coloured disc.
    const std::uint32_t fill = a.fill ? stormArgb(*a.fill) : a.stroke ? stormArgb(*a.stroke) : kFallback;
    const tk::Color ring = p.onSurface;
    // The painter runs long after this function has returned, so it copies the flag and the
    // colours and keeps no reference to the area.
    auto* disc = Gtk::make_managed<tk::Painted>(tk::Size{14, 14}, [sig, fill, ring](cairo_t* cr, double w, double h) {
      if (sig) {
        // A stroke lies half on each side of its path. Taking 0.75 off the radius keeps the 1.5
        // wide ring inside the box: at 14 by 14 the path has radius 6.25 and the outer edge
        // reaches 7.
        cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2 - 0.75, 0, 2 * M_PI);
        cairo_set_source_rgba(cr, ring.r() / 255.0, ring.g() / 255.0, ring.b() / 255.0, ring.a() / 255.0);
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        return;
      }
      cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
      cairo_set_source_rgba(cr, ((fill >> 16) & 0xFF) / 255.0, ((fill >> 8) & 0xFF) / 255.0, (fill & 0xFF) / 255.0,
                            (fill >> 24) / 255.0);
      cairo_fill(cr);
    });
    disc->set_valign(Gtk::ALIGN_CENTER);
    // The word "dashed" refers to the border on the map, where outlookPolygons() dashes
    // significant areas; the legend mark itself is a plain ring.
    const std::string label = sig ? "Significant (dashed)" : a.legendLabel();
    auto* e = tk::row(6);
    e->pack_start(*disc, false, false);
    e->pack_start(*Gtk::make_managed<tk::Text>(label, refreshSans(13, 500, 1.3, p.onSurface), tk::TextOptions{}), false, false);
    tk::setSemantics(*e, {.key = "outlook-legend-" + label, .label = label, .role = tk::Role::group});
    entries.push_back(e);
  }
  auto* wrap = Gtk::make_managed<tk::Wrap>(14, 8);
  for (auto* e : entries) wrap->append(*e);
  return wrap;
}

// The constructor calls start() itself, since build() is virtual and reads members that must exist
// by then. The scope is kept by reference and has to outlive the page.
class StormOutlookPage : public StormStatePage {
 public:
  explicit StormOutlookPage(const StormCenterScope& scope)
      : StormStatePage("HvStormOutlookPage", scope, "storm-outlook-page") {
    start();
  }

 private:
  // Another day, hazard or tab draws on the same map: it is keyed by its centre and zoom.
  StormPreviewKeeper preview_;
  // Handles both chip groups: an empty optional leaves that half of the choice as it was. The
  // failure mark goes before the rebuild, so the headline says "Loading" again and not that the
  // product could not be loaded.
  void pick(std::optional<int> day, std::optional<std::string> hazard) {
    choice_ = pickedChoice(scope_.data, choice_, day, std::move(hazard));
    if (const auto* s = scope_.data.productFor(choice_.day, choice_.hazard)) {
      // A pick asks again for a product that failed before.
      scope_.data.outlookFailed.erase(s->product);
      scope_.data.loadOutlook(s->product).detach("loading an outlook");
    }
    rebuild();
  }

  // The tests go from no catalog yet, to a failed one, to an empty one; only past them is there at
  // least one day to settle on. The order of the pushes into kids is the order on the page.
  Gtk::Widget* build(const RefreshPalette& p) override {
    StormCenterData& d = scope_.data;
    std::vector<Gtk::Widget*> kids;
    if (!d.catalogLoaded) {
      kids.push_back(stormBusy("Loading outlooks"));
    } else if (d.catalogFailed) {
      kids.push_back(stormInfoCard(p, "Outlook service unreachable", "Try again in a few minutes."));
    } else if (d.outlookDays().empty()) {
      kids.push_back(stormInfoCard(p, "No outlooks published right now",
                                   "NOAA's Storm Prediction Center outlooks appear here once they are published."));
    } else {
      // The settled choice is stored back, so the page stays on the day it fell back to even if
      // the earlier day is published again later.
      choice_ = settledChoice(d, choice_);
      const HvOutlookSummary* entry = d.productFor(choice_.day, choice_.hazard);
      const HvOutlook* outlook = nullptr;
      // There may be no product for this day and hazard. The chips still appear then, while
      // headline, map and map button are left out. The outlook pointer looks into the data's own
      // map and serves this build only; no handler keeps it.
      if (entry) {
        auto it = d.outlooks.find(entry->product);
        if (it != d.outlooks.end()) outlook = &it->second;
        // A failed product is asked for again only by a pick.
        if (!outlook && !d.outlookFailed.count(entry->product)) d.loadOutlook(entry->product).detach("loading an outlook");
      }
      std::vector<ChipOption<int>> days;
      for (int day : d.outlookDays()) days.push_back({day, "Day " + std::to_string(day)});
      // A day press passes no hazard, so the current one is kept if the new day has it.
      auto* dayChips = refreshChipGroup<int>(p, days, choice_.day, [this](const int& day) { pick(day, std::nullopt); });
      tk::setKey(*dayChips, "outlook-days");
      kids.push_back(dayChips);
      if (entry) body(p, *entry, outlook, kids);
      const auto hazards = d.hazardsFor(choice_.day);
      // With a single hazard there is nothing to choose, so the chips appear from two on.
      if (hazards.size() >= 2) {
        std::vector<ChipOption<std::string>> chips;
        for (const auto& h : hazards) chips.push_back({h, hazardChip(h)});
        auto* hazardChips = refreshChipGroup<std::string>(
            p, chips, choice_.hazard, [this](const std::string& h) { pick(std::nullopt, h); });
        tk::setKey(*hazardChips, "outlook-hazards");
        kids.push_back(hazardChips);
      }
      if (outlook && !outlook->areas.empty()) kids.push_back(legend(p, outlookLegendRows(outlook->areas)));
      // The button needs only the product's name, so it is offered while the outlook is still
      // loading or after it failed. Without a primary place the map opens on a fixed point at a
      // wider zoom, 3.5 in place of 5.5.
      if (entry) {
        const auto& primary = d.primary;
        const StormMapRequest request{.target = primary ? primary->point : HvLatLng{38.5, -96.5},
                                      .zoom = primary ? 5.5 : 3.5,
                                      .outlookProduct = entry->product};
        kids.push_back(stormShowOnMapButton(p, scope_, request, "outlook-show-on-map"));
      }
    }
    return stormPage(p, {.title = "Severe weather outlook",
                         .subtitle = "What severe weather is possible in the next few days, and where your places are in it.",
                         .children = kids,
                         .gap = 18});
  }

  // Works with or without a loaded outlook: headline, issue line and map appear either way, while
  // polygons and the list of other places need the product itself.
  void body(const RefreshPalette& p, const HvOutlookSummary& entry, const HvOutlook* outlook,
            std::vector<Gtk::Widget*>& kids) {
    const StormCenterData& d = scope_.data;
    const auto& primary = d.primary;
    const std::string headline = outlookHeadline(entry, outlook, d.outlookFailed.count(entry.product) > 0, primary);
    auto* h = Gtk::make_managed<tk::Text>(headline, refreshSerif(26, 600, 1.2, p.onSurface), tk::TextOptions{.wrap = true});
    tk::setSemantics(*h, {.key = "outlook-headline", .label = headline, .role = tk::Role::liveRegion});
    kids.push_back(h);

    // The loaded product's own summary replaces the catalog entry for issue time and freshness, as
    // the two may differ.
    const HvOutlookSummary& own = outlook ? outlook->outlook : entry;
    if (own.issuedAt) {
      std::string issued = own.issuedLabel(HvSettings::displayClock24);
      // The label now starts a line, so its first letter is raised. The empty test comes first
      // because there would be no character to change.
      if (!issued.empty()) issued[0] = static_cast<char>(g_ascii_toupper(issued[0]));
      kids.push_back(outlookText(issued + " · " + entry.plainLabel(), refreshSans(13, 400, 1.35, p.onSurfaceMuted), "outlook-issued"));
    }
    // Expired is tested before stale, so a product that is both gets one card, the one about its
    // ended period.
    if (own.expired) {
      kids.push_back(stormInfoCard(p, "Not the latest outlook", "Its valid period has ended and no newer one has been published yet."));
    } else if (own.stale) {
      kids.push_back(stormInfoCard(p, "Not the latest outlook", "Could not refresh it, so this may not be the current issuance."));
    }

    StormPreviewMapArgs map;
    map.label = "Map of the " + entry.plainLabel();
    if (primary) map.label += ", with " + primary->name + " marked";
    if (outlook) map.polygons = outlookPolygons(outlook->areas);
    // Without a primary place, marker and centre both stay unset and the zoom drops from 4.6 to
    // 2.6 to take in more of the country.
    if (primary) {
      map.placePoint = tk::map::LatLng{primary->point.latitude, primary->point.longitude};
      map.centre = map.placePoint;
    }
    map.zoom = primary ? 4.6 : 2.6;
    map.basemap = scope_.basemap;
    auto* preview = preview_.take(p, std::move(map));
    tk::setKey(*preview, "outlook-map");
    kids.push_back(preview);

    if (outlook) {
      std::vector<RefreshListRowArgs> rows;
      for (const auto& place : d.places) {
        // The headline already gives the level at the primary place. If it is the only saved
        // place, rows stays empty and no list is added.
        if (primary && place.id == primary->id) continue;
        const auto here = outlookHereLabel(outlook->outlook, outlookAt(*outlook, place.point));
        rows.push_back({.title = place.name, .subtitle = here.value_or("No risk area")});
      }
      if (!rows.empty()) kids.push_back(refreshListGroup(p, rows));
    }
  }

  // Outlives rebuilds because the page object stays while its content is replaced.
  OutlookChoice choice_;
};

}  // namespace

// Corrects the day only and leaves the hazard alone. With days 2 and 3 published, a choice of day
// 1 becomes day 2; with none published the choice comes back unchanged.
OutlookChoice settledChoice(const StormCenterData& data, OutlookChoice choice) {
  const auto days = data.outlookDays();
  if (!days.empty() && std::find(days.begin(), days.end(), choice.day) == days.end()) choice.day = days.front();
  return choice;
}

// Day and hazard are both applied before the check, so the hazard is tested against the new day.
// From day 1 "tornado", a pick of day 3 without a tornado product gives day 3 "categorical".
OutlookChoice pickedChoice(const StormCenterData& data, OutlookChoice choice, std::optional<int> day,
                           std::optional<std::string> hazard) {
  if (day) choice.day = *day;
  if (hazard) choice.hazard = *hazard;
  if (!hasHazard(data, choice.day, choice.hazard)) choice.hazard = "categorical";
  return choice;
}

// The cases run from least to most known: no product, no place to measure against, a level at the
// place, areas that miss it, no areas at all. The product's own emptyLabel is used only in the
// last case, since it speaks for the whole map.
std::string outlookHeadline(const HvOutlookSummary& entry, const HvOutlook* outlook, bool failed,
                            const std::optional<SavedLocation>& primary) {
  if (!outlook) return failed ? "Could not load this outlook" : "Loading";
  if (!primary) return entry.label;
  if (auto here = outlookHereLabel(outlook->outlook, outlookAt(*outlook, primary->point))) return *here + " at " + primary->name;
  if (!outlook->areas.empty()) return "No risk area at " + primary->name;
  return outlook->outlook.emptyLabel.value_or("No risk area at " + primary->name);
}

// A shape with holes stays one polygon, so the holes are left open in the fill.
std::vector<tk::map::Polygon> outlookPolygons(const std::vector<HvOutlookArea>& areas) {
  std::vector<tk::map::Polygon> out;
  auto ll = [](const std::vector<HvLatLng>& ring) {
    std::vector<tk::map::LatLng> r;
    r.reserve(ring.size());
    for (const auto& p : ring) r.push_back({p.latitude, p.longitude});
    return r;
  };
  for (const auto& a : areas) {
    for (const auto& shape : a.shapes) {
      tk::map::Polygon poly;
      poly.points = ll(shape.outer);
      for (const auto& hole : shape.holes) poly.holes.push_back(ll(hole));
      poly.borderWidth = 1.5;
      if (a.significant) {
        poly.fill = withOpacity(kSignificant, 0.18);
        poly.border = kSignificant;
        poly.dashes = {6, 4};
      } else {
        const std::uint32_t fill = a.fill ? stormArgb(*a.fill) : a.stroke ? stormArgb(*a.stroke) : kFallback;
        poly.fill = withOpacity(fill, 0.55);
        // The border prefers the stroke while the fill above prefers the fill, so an area with
        // both shows both colours. With just one of them, that one serves for each.
        poly.border = a.stroke ? stormArgb(*a.stroke) : a.fill ? stormArgb(*a.fill) : kFallback;
      }
      out.push_back(std::move(poly));
    }
  }
  return out;
}

Gtk::Widget* stormOutlookPage(const StormCenterScope& scope) {
  return Gtk::make_managed<StormOutlookPage>(scope);
}

}  // namespace hv
