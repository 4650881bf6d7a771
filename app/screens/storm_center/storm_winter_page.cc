/*
 * Shows winter weather at the primary place in three tabs, each with its own headline, details and
 * map. build() picks the state to show and hands the loaded WinterAt to impacts(), odds() or
 * outlook(); each of these forms a WinterMapQuery, has ask() load it if needed and ends in
 * mapBlock() with the same query. Chip handlers only store a choice and rebuild, so what is on
 * screen follows from the members and the data. The free functions at the end decide the shown day
 * and the wording, apart from any widget.
 */
#include "app/screens/storm_center/storm_winter_page.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <glib.h>

#include "app/models/icon_glyphs.h"
#include "app/models/local_time.h"
#include "app/models/storms/tropical.h"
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

constexpr unsigned kHazardGlyph = glyph::snowflake;
// Shared by the table's header and its cells; the columns line up only while both use it.
constexpr int kCellWidth = 72;


// For a label that moves from the start of a line into a sentence, as in winterOddsHead(). Only an
// ASCII letter changes, and an empty string passes through.
std::string lowerFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(g_ascii_tolower(s[0]));
  return s;
}

// The day is taken in the local time zone, so near midnight it can differ from the UTC day.
// Tuesday gives "Tue".
std::string weekday(tk::TimePoint t) {
  return std::string(englishWeekday(HvTimeZone::local().civil(t).weekday).substr(0, 3));
}

tk::Text* winterText(const std::string& s, const tk::TextStyle& style, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.key = key, .label = s});
  return t;
}

Gtk::Widget* dot(const HvRgba& c) {
  const std::uint32_t argb = stormArgb(c);
  return Gtk::make_managed<tk::Painted>(tk::Size{14, 14}, [argb](cairo_t* cr, double w, double h) {
    cairo_arc(cr, w / 2, h / 2, std::min(w, h) / 2, 0, 2 * M_PI);
    // Alpha is fixed at 1, so the dot is opaque although the same colour fills the map at half
    // strength.
    cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0, 1);
    cairo_fill(cr);
  });
}

// One page object serves all three tabs, so the choices made in one survive a visit to another.
class WinterPage : public StormStatePage {
 public:
  explicit WinterPage(const StormCenterScope& scope) : StormStatePage("HvWinterPage", scope, "storm-winter-page") { start(); }

 private:
  // Another day, hazard or tab draws on the same map: it is keyed by its centre and zoom.
  StormPreviewKeeper preview_;
  // Gives writable data from a const method: the scope is const, but its data member is a
  // reference, and constness does not reach through it. ask() needs this to start a load.
  StormCenterData& data() const { return scope_.data; }
  std::string place() const { return data().primary ? data().primary->name : std::string(); }

  // Runs in each build that shows a map, so a query already held or failed is left alone. Asking
  // again for a failed one here could turn every data notice into another request.
  void ask(const WinterMapQuery& q) {
    if (data().winterMaps.count(q) || data().winterMapFailed.count(q)) return;
    data().loadWinterMap(q).detach("loading a winter map");
  }

  // The head shared by the tabs. It is marked live so that a screen reader can announce the new
  // text after a change of day or tab. Without an issue time the second line is left out.
  void top(const RefreshPalette& p, std::vector<Gtk::Widget*>& kids, const std::string& headline,
           std::optional<tk::TimePoint> issued) {
    auto* h = Gtk::make_managed<tk::Text>(headline, refreshSerif(26, 600, 1.2, p.onSurface), tk::TextOptions{.wrap = true});
    tk::setSemantics(*h, {.key = "winter-head", .label = headline, .role = tk::Role::heading, .live = true});
    kids.push_back(h);
    if (issued) kids.push_back(winterText("Issued " + tropicalWhen(*issued), refreshSans(13, 400, 1.35, p.onSurfaceMuted), "winter-issued"));
  }

  // Expects the query to have gone through ask() already; this method only reads what is held.
  // While nothing is held it still draws the map, just without areas.
  void mapBlock(const RefreshPalette& p, std::vector<Gtk::Widget*>& kids, const WinterMapQuery& q) {
    const auto held = data().winterMaps.find(q);
    // areas refers to this empty list when the map is not held, so it must live as long as areas
    // does.
    const std::vector<WinterArea> none;
    const auto& areas = held == data().winterMaps.end() ? none : held->second;
    StormPreviewMapArgs map;
    std::string label = q.label;
    // The label follows "Map of" here, so all of it is lowered: "Winter hazards, Days 3 to 7"
    // reads "Map of winter hazards, days 3 to 7".
    for (auto& c : label) c = static_cast<char>(g_ascii_tolower(c));
    map.label = "Map of " + label + ", with " + place() + " marked";
    for (const auto& a : areas) {
      const HvRgba c = winterAreaColor(a);
      for (const auto& shape : a.shapes) {
        tk::map::Polygon poly;
        for (const auto& pt : shape.outer) poly.points.push_back({pt.latitude, pt.longitude});
        for (const auto& hole : shape.holes) {
          std::vector<tk::map::LatLng> ring;
          for (const auto& pt : hole) ring.push_back({pt.latitude, pt.longitude});
          poly.holes.push_back(std::move(ring));
        }
        // Half opacity lets the basemap show through the area, while the border keeps the colour's
        // full alpha.
        poly.fill = stormArgb(c, 0.5);
        poly.border = stormArgb(c);
        poly.borderWidth = 1.2;
        map.polygons.push_back(std::move(poly));
      }
    }
    if (data().primary) {
      map.placePoint = tk::map::LatLng{data().primary->point.latitude, data().primary->point.longitude};
      map.centre = map.placePoint;
    }
    map.zoom = 4.6;
    map.height = 240;
    map.basemap = scope_.basemap;
    auto* preview = preview_.take(p, std::move(map));
    tk::setKey(*preview, "winter-map");
    kids.push_back(preview);

    const auto legendRows = winterLegendRows(areas);
    // Three outcomes get a text or legend: a failure with nothing to show, a held map without
    // legend rows, and a held map with them. A map still loading matches none and gets neither, so
    // "Nothing on this map" cannot appear before the answer is in.
    if (data().winterMapFailed.count(q) && areas.empty()) {
      kids.push_back(winterText("Could not load this map. Try again in a few minutes.", refreshSans(13, 400, 1.4, p.onSurfaceMuted), "winter-map-note"));
    } else if (held != data().winterMaps.end() && legendRows.empty()) {
      kids.push_back(winterText("Nothing on this map right now.", refreshSans(13, 400, 1.4, p.onSurfaceMuted), "winter-map-note"));
    } else if (!legendRows.empty()) {
      auto* wrap = Gtk::make_managed<tk::Wrap>(14, 8);
      for (const auto& a : legendRows) {
        const std::string l = winterLegendText(a);
        auto* e = tk::row(6);
        auto* d = dot(winterAreaColor(a));
        d->set_valign(Gtk::ALIGN_CENTER);
        e->pack_start(*d, false, false);
        e->pack_start(*Gtk::make_managed<tk::Text>(l, refreshSans(13, 500, 1.3, p.onSurface), tk::TextOptions{}), false, false);
        tk::setSemantics(*e, {.key = "winter-legend-" + l, .label = l, .role = tk::Role::group});
        wrap->append(*e);
      }
      kids.push_back(wrap);
    }
    // The same query goes along, so the large map opens on the product shown here. Without a
    // primary place it opens on a fixed point.
    const StormMapRequest request{.target = data().primary ? data().primary->point : HvLatLng{38.5, -96.5}, .zoom = 5.5,
                                  .winter = q};
    kids.push_back(stormShowOnMapButton(p, scope_, request, "winter-show-on-map"));
  }

  // A missing value and "none" look alike, muted on the plain surface; any other level is filled
  // with the primary colour. The wording for both comes from wssiShort().
  Gtk::Widget* cell(const RefreshPalette& p, const std::optional<std::string>& value) {
    const bool plain = !value || *value == "none";
    auto* t = Gtk::make_managed<tk::Text>(wssiShort(value), refreshSans(13, 600, 1.2, plain ? p.onSurfaceMuted : p.onPrimary),
                                          tk::TextOptions{.align = PANGO_ALIGN_CENTER});
    t->set_halign(Gtk::ALIGN_CENTER);
    t->set_valign(Gtk::ALIGN_CENTER);
    auto* c = Gtk::make_managed<tk::Surface>(t);
    c->setLook({.fill = plain ? p.surface : p.primary, .corners = tk::Corners::all(18)});
    c->setFixedWidth(kCellWidth);
    c->setMinSize(kCellWidth, 36);
    c->set_valign(Gtk::ALIGN_CENTER);
    return c;
  }

  Gtk::Widget* table(const RefreshPalette& p, const std::vector<WinterWssiDay>& days) {
    auto* col = tk::column(8);
    auto* header = tk::row(6);
    // An empty stretching gap stands where the rows have their names, which pushes the day columns
    // to the right edge.
    header->pack_start(*tk::gap(0, 0), true, true);
    for (const auto& d : days) {
      auto* h = tk::column(0);
      h->pack_start(*Gtk::make_managed<tk::Text>("Day " + std::to_string(d.day), refreshSans(12, 600, 1.2, p.onSurface),
                                                 tk::TextOptions{.align = PANGO_ALIGN_CENTER}),
                    false, false);
      if (d.validDate) {
        h->pack_start(*Gtk::make_managed<tk::Text>(weekday(*d.validDate), refreshSans(12, 400, 1.2, p.onSurfaceMuted),
                                                   tk::TextOptions{.align = PANGO_ALIGN_CENTER}),
                      false, false);
      }
      h->set_size_request(kCellWidth, -1);
      header->pack_start(*h, false, false);
    }
    // Equals the 14 in the padding of the bands below. If one changes without the other, the day
    // heads no longer stand over their cells.
    header->set_margin_end(14);
    // Each row reads its days out itself.
    tk::setKey(*header, "wssi-header");
    tk::hideFromScreenReaders(*header);
    col->pack_start(*header, false, false);

    std::vector<std::pair<std::string, std::vector<std::optional<std::string>>>> rows;
    std::vector<std::optional<std::string>> overall;
    for (const auto& d : days) overall.push_back(d.overall);
    rows.emplace_back("Overall", overall);
    // Components keep the order of kWssiComponents. One without a value on any day gets no row,
    // but "none" counts as a value and keeps it. The overall row is added in any case.
    for (const auto& [key, name] : kWssiComponents) {
      std::vector<std::optional<std::string>> values;
      bool any = false;
      for (const auto& d : days) {
        auto it = d.components.find(key);
        // A component the day does not list becomes an empty entry and is not skipped, since
        // position i in values must belong to days[i].
        values.push_back(it == d.components.end() ? std::nullopt : it->second);
        any |= values.back().has_value();
      }
      if (any) rows.emplace_back(name, values);
    }
    for (const auto& [name, values] : rows) {
      auto* r = tk::row(6);
      r->pack_start(*Gtk::make_managed<tk::Text>(name, refreshSans(14, 600, 1.3, p.onPrimaryContainer), tk::TextOptions{.wrap = true}),
                    true, true);
      std::vector<std::pair<int, std::optional<std::string>>> labelled;
      for (std::size_t i = 0; i < values.size(); ++i) {
        r->pack_start(*cell(p, values[i]), false, false);
        // Pairs each value with its real day number, which need not be its position plus one.
        labelled.emplace_back(days[i].day, values[i]);
      }
      auto* band = Gtk::make_managed<tk::Surface>(r);
      band->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(24)});
      band->setPadding(tk::Insets{18, 8, 14, 8});
      band->setMinSize(0, 64);
      tk::setSemantics(*band, {.key = "wssi-row-" + name, .label = wssiRowLabel(name, labelled), .role = tk::Role::group});
      col->pack_start(*band, false, false);
    }
    return col;
  }

  void impacts(const RefreshPalette& p, const WinterAt& at, std::vector<Gtk::Widget*>& kids) {
    // Returns before ask(), so no map is requested or drawn when there is no forecast.
    if (at.wssiDays.empty()) {
      top(p, kids, "No winter storm severity forecast in effect", std::nullopt);
      kids.push_back(stormInfoCard(p, "Nothing published for Days 1 to 3",
                                   "The Winter Storm Severity Index appears here when the Weather Prediction Center has one out for the coming days."));
      return;
    }
    std::vector<int> days;
    for (const auto& d : at.wssiDays) days.push_back(d.day);
    // The fallback day is not written to wssiDay_, so the user's pick takes effect again once that
    // day is back in the forecast.
    const int shown = winterShownDay(days, wssiDay_);
    const auto q = WinterMapQuery::wssi(shown);
    ask(q);
    top(p, kids, at.headlineAt(place()).value_or("No notable winter impacts at " + place() + " in Days 1 to 3"),
        at.wssiAt ? at.wssiAt : at.issuedAt);
    kids.push_back(table(p, at.wssiDays));
    kids.push_back(refreshNote(p, "Winter Storm Severity Index. Scale: None, winter weather area (WWA), Minor, Moderate, Major, Extreme."));
    if (days.size() >= 2) kids.push_back(dayChips(p, days, shown, [this](int d) { wssiDay_ = d; }, "winter-wssi-days"));
    mapBlock(p, kids, q);
  }

  // The setter is copied into the handler, which outlives this build. It runs before rebuild(), or
  // the new build would still show the old day.
  Gtk::Widget* dayChips(const RefreshPalette& p, const std::vector<int>& days, int shown, std::function<void(int)> set,
                        const std::string& key) {
    std::vector<ChipOption<int>> chips;
    for (int d : days) chips.push_back({d, "Day " + std::to_string(d)});
    auto* g = refreshChipGroup<int>(p, chips, shown, [this, set](const int& d) {
      set(d);
      rebuild();
    }, true);
    tk::setKey(*g, key);
    return g;
  }

  void odds(const RefreshPalette& p, const WinterAt& at, std::vector<Gtk::Widget*>& kids) {
    std::vector<int> days = at.oddsDays();
    // With no odds listed, the three days are still offered, so the user can move between their
    // maps.
    if (days.empty()) days = {1, 2, 3};
    const int shown = winterShownDay(days, oddsDay_);
    std::vector<WinterOdds> ofDay;
    for (const auto& o : at.odds) {
      if (o.day == shown) ofDay.push_back(o);
    }
    // Works on a copy and leaves the data's order alone. Being stable, it keeps equal chances in
    // their listed order, so the first row is also the one winterOddsHead() names.
    std::stable_sort(ofDay.begin(), ofDay.end(), [](const WinterOdds& a, const WinterOdds& b) { return a.pct > b.pct; });
    // product_ is set only from the chips below, whose ids are indexes of this same array, so it
    // stays in range.
    const auto q = WinterMapQuery::odds(shown, kWinterOddsProducts[product_]);
    ask(q);
    top(p, kids, winterOddsHead(at, place(), shown), at.pwpfAt);
    kids.push_back(dayChips(p, days, shown, [this](int d) { oddsDay_ = d; }, "winter-odds-days"));
    for (const auto& o : ofDay) {
      auto* r = tk::column(6);
      auto* line = tk::row(8);
      line->pack_start(*Gtk::make_managed<tk::Text>(o.label, refreshSans(14, 500, 1.3, p.onSurface), tk::TextOptions{.wrap = true}), true, true);
      const std::string pct = std::to_string(o.pct) + "% or more";
      line->pack_start(*Gtk::make_managed<tk::Text>(pct, refreshSans(14, 700, 1.3, p.onSurface), tk::TextOptions{}), false, false);
      r->pack_start(*line, false, false);
      // Clamped so that the bar cannot run past its track, whatever percentage arrives.
      const double fraction = std::clamp(o.pct / 100.0, 0.0, 1.0);
      const tk::Color fill = p.primary, track = p.primaryContainer;
      auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{100, 12}, [fraction, fill, track](cairo_t* cr, double w, double h) {
        // Draws a bar with round ends of radius h / 2. At height 12 and width 40 the right end is
        // centred at 34; at width 5 the max() holds it at 6, so a small chance shows as a full
        // circle and not as a crossed shape. Zero width draws nothing.
        auto pill = [&](double width, tk::Color c) {
          if (width <= 0) return;
          const double r = h / 2;
          cairo_new_sub_path(cr);
          cairo_arc(cr, r, r, r, M_PI / 2, 3 * M_PI / 2);
          cairo_arc(cr, std::max(r, width - r), r, r, -M_PI / 2, M_PI / 2);
          cairo_close_path(cr);
          cairo_set_source_rgba(cr, c.r() / 255.0, c.g() / 255.0, c.b() / 255.0, c.a() / 255.0);
          cairo_fill(cr);
        };
        // The track goes first, since the filled part is painted over it.
        pill(w, track);
        pill(w * fraction, fill);
      });
      bar->set_hexpand(true);
      r->pack_start(*bar, false, false);
      tk::setSemantics(*r, {.key = "winter-odds-" + o.label, .label = o.label + ", " + pct, .role = tk::Role::group});
      kids.push_back(r);
    }
    kids.push_back(refreshNote(p, "The highest contour that covers your place, so the chance is at least this. Only 10 percent or more is listed."));
    std::vector<ChipOption<int>> products;
    for (std::size_t i = 0; i < kWinterOddsProducts.size(); ++i) products.push_back({int(i), kWinterOddsProducts[i].label});
    auto* g = refreshChipGroup<int>(p, products, product_, [this](const int& i) {
      product_ = i;
      rebuild();
    });
    tk::setKey(*g, "winter-odds-products");
    kids.push_back(g);
    mapBlock(p, kids, q);
  }

  void outlook(const RefreshPalette& p, const WinterAt& at, std::vector<Gtk::Widget*>& kids) {
    // This query is the same for every place and day, so the tab has no day chips. The map is
    // shown even when no hazard touches the place, as it may lie close by.
    const WinterMapQuery q{.path = "/winter/hazards", .params = {}, .label = "Winter hazards, Days 3 to 7"};
    ask(q);
    top(p, kids, at.hazards.empty() ? "No winter hazards at " + place() + " in Days 3 to 7" : "Days 3 to 7 hazards at " + place(),
        at.hazardsAt);
    if (!at.hazards.empty()) {
      std::vector<RefreshListRowArgs> rows;
      for (const auto& h : at.hazards) {
        const HvRgba c = winterHazardColor(h.hazard);
        rows.push_back({.title = h.category, .subtitle = h.dates(),
                        .leading = Gtk::make_managed<tk::IconGlyph>(kHazardGlyph, 22, tk::Color(stormArgb(c)))});
      }
      kids.push_back(refreshListGroup(p, rows));
    }
    kids.push_back(refreshNote(p, "Heavy snow, freezing rain and hazardous cold from the medium range hazards outlook. It gives a category, not a chance."));
    mapBlock(p, kids, q);
  }

  Gtk::Widget* build(const RefreshPalette& p) override {
    std::vector<Gtk::Widget*> kids;
    Gtk::Widget* tabs = nullptr;
    const StormCenterData& d = data();
    // Held data is tested first, so it is shown whatever the loading flag says. Without it the
    // order matters: still loading, then no saved place, then a load that brought nothing. tabs
    // stays null in those three cases, so the page has no tab row.
    if (!d.winterAt) {
      if (!d.winterLoaded) {
        kids.push_back(stormBusy("Loading winter weather"));
      } else if (!d.primary) {
        kids.push_back(stormInfoCard(p, "Save a place to see winter weather", "Winter impacts and odds are shown for your saved places."));
      } else {
        kids.push_back(stormInfoCard(p, "Winter weather is not available right now",
                                     "Try again in a few minutes. Warnings for your places keep arriving in the meantime."));
      }
    } else {
      const std::vector<ChipOption<WinterTab>> chips{
          {WinterTab::impacts, "Impacts"}, {WinterTab::odds, "Snow and ice odds"}, {WinterTab::outlook, "Days 3 to 7"}};
      tabs = refreshChipGroup<WinterTab>(p, chips, tab_, [this](const WinterTab& t) {
        tab_ = t;
        rebuild();
      }, true);
      tk::setKey(*tabs, "winter-tabs");
      tabs->set_margin_start(8);
      tabs->set_margin_top(4);
      // A reference into the data, good for this build only; the handlers made below copy what
      // they need or go through this.
      const WinterAt& at = *d.winterAt;
      switch (tab_) {
        case WinterTab::impacts: impacts(p, at, kids); break;
        case WinterTab::odds: odds(p, at, kids); break;
        case WinterTab::outlook: outlook(p, at, kids); break;
      }
    }
    return stormPage(p, {.title = "Winter weather",
                         .subtitle = "Snow, ice and freezing impacts at your places.",
                         .children = kids,
                         .headerExtra = tabs,
                         .gap = 18});
  }

  WinterTab tab_ = WinterTab::impacts;
  // Each tab has a day of its own, so a pick in one does not move the other. Empty means nothing
  // was picked yet, and winterShownDay() then takes the first day listed.
  std::optional<int> wssiDay_, oddsDay_;
  int product_ = 0;
};

}  // namespace

// A pick counts only while its day is listed: days 2 and 3 with 1 chosen give 2. An empty list
// gives 1, so the result can be used in a query without a check.
int winterShownDay(const std::vector<int>& days, std::optional<int> chosen) {
  if (chosen && std::find(days.begin(), days.end(), *chosen) != days.end()) return *chosen;
  return days.empty() ? 1 : days.front();
}

// An issue time without odds means the place lies outside the listed contours, which start at 10
// percent; only when both are missing are the odds called unavailable. Odds of other days do not
// count for the headline.
std::string winterOddsHead(const WinterAt& at, const std::string& place, int day) {
  if (!at.pwpfAt && at.odds.empty()) return "Snow and ice odds are not available right now";
  const WinterOdds* best = nullptr;
  for (const auto& o : at.odds) {
    // Strictly greater, so the first of equal chances wins. With 40 and 60 listed for the day, the
    // line starts "At least 60% chance of".
    if (o.day == day && (!best || o.pct > best->pct)) best = &o;
  }
  const std::string where = " at " + place + ", Day " + std::to_string(day);
  if (!best) return "Under 10% chance of any snow or ice amount" + where;
  return "At least " + std::to_string(best->pct) + "% chance of " + lowerFirst(best->label) + where;
}

// Puts a whole table row into one spoken line of the form "Overall, Day 1 ..., Day 2 ...". It
// names the days itself because the header is hidden from screen readers.
std::string wssiRowLabel(const std::string& name, const std::vector<std::pair<int, std::optional<std::string>>>& values) {
  std::string out = name;
  for (const auto& [day, v] : values) out += ", Day " + std::to_string(day) + " " + wssiName(v);
  return out;
}

// The page is managed, so the container it is added to owns it; the scope must outlive it.
Gtk::Widget* stormWinterPage(const StormCenterScope& scope) { return Gtk::make_managed<WinterPage>(scope); }

}  // namespace hv
