/*
 * Draws the list of storm cells near the user's places and the page for a single cell. The cell
 * page finds its cell by id again on each build; the first build that finds it starts two fetches,
 * for history and for alerts, and each reply is stored and triggers a rebuild. Until then the page
 * shows what the cell record alone can tell. Replies that arrive after the page is destroyed are
 * dropped through a shared flag. The text helpers and the spark geometry make no widgets, so their
 * results can be checked without a window.
 */
#include "app/screens/storm_center/storm_cells_page.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include <cairo.h>
#include <gtkmm/grid.h>

#include "app/models/alerts/alert.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/refresh/storm_page.h"
#include "app/screens/storm_center/storm_parts.h"
#include "app/screens/storm_center/storm_hub.h"
#include "app/state/storms/storm_center_data.h"
#include "toolkit/kit/contrast.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

constexpr unsigned kPlaceBadge = glyph::house, kQuietBadge = glyph::navigationArrow;

tk::Color colorOf(const HvRgba& c) {
  // Alpha goes from a fraction to 0 to 255 with rounding, so 0.5 becomes 128; the other channels
  // are passed on as they are.
  return tk::Color::fromArgb(static_cast<int>(std::lround(c.alpha * 255)), c.red, c.green, c.blue);
}

tk::Text* text(const std::string& s, const tk::TextStyle& style, const std::string& key = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, style, tk::TextOptions{.wrap = true});
  tk::setSemantics(*t, {.key = key, .label = s});
  return t;
}

std::string nearText() { return std::to_string(kStormNearMiles); }

}  // namespace

std::string stormOddsText(std::optional<double> probability) {
  // A missing probability reads "None"; a known zero still goes through stormPercent.
  return probability ? stormPercent(*probability) : "None";
}

// Parts that are unknown are left out, and with neither the result is empty, which the cell page
// takes as a sign to omit the row. Minutes are cut, not rounded, and never turned into hours: 95
// minutes 50 seconds with one scan reads "95 min, 1 scan".
std::string stormCellTracked(std::optional<HvTime> firstSeen, tk::TimePoint now, std::optional<std::size_t> scans) {
  std::vector<std::string> parts;
  if (firstSeen) {
    // A first-seen time ahead of this clock (skew) reads as just now, never as negative minutes.
    const auto minutes = std::max<long long>(0, std::chrono::duration_cast<std::chrono::minutes>(now - *firstSeen).count());
    parts.push_back(std::to_string(minutes) + " min");
  }
  // A count of zero is treated like no count.
  if (scans && *scans > 0) parts.push_back(std::to_string(*scans) + (*scans == 1 ? " scan" : " scans"));
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// Either peak may be missing; the comma appears only when both are there, and an empty result
// makes the caller skip the row.
std::string stormCellPeak(const HvStormCell& cell) {
  std::string out;
  if (cell.peakProbTor) out = stormOddsText(cell.peakProbTor) + " tornado";
  if (cell.peakProbSevere) out += (out.empty() ? "" : ", ") + stormOddsText(cell.peakProbSevere) + " severe";
  return out;
}

// Works out the lines in pixels for a box of `w` by `h`, with y growing downward as cairo has it.
// Empty bins split the history into separate runs, so a gap in the data is not bridged by a line.
SparkGeometry sparkGeometry(const HistoryBins& values, double w, double h) {
  SparkGeometry g;
  double largest = 0;
  for (const auto& v : values) {
    if (v) largest = std::max(largest, *v);
  }
  // Leaves a fifth of headroom over the highest value, but never scales to less than 10. A peak of
  // 50 gives a top of 60, while a peak of 3 keeps 10, so small odds look small instead of filling
  // the box.
  g.top = std::max(10.0, largest * 1.2);
  const std::size_t n = values.size();
  // The first bin sits at 0 and the last at `w`, hence n minus 1 steps; with a single bin the step
  // is 0, which avoids dividing by zero.
  const double step = n > 1 ? w / double(n - 1) : 0;
  std::vector<std::pair<double, double>> run;
  auto close = [&] {
    // One point makes no line, so shorter runs are dropped. The painter relies on this when it
    // takes a run's front and back.
    if (run.size() >= 2) g.runs.push_back(run);
    run.clear();
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!values[i]) {
      close();
      continue;
    }
    // Keeps 2 pixels free at the top and bottom so the stroke is not cut off. With a height of 28
    // and a top of 60, a value of 50 lands at 26 - 50/60 × 24 = 6, and zero lands at 26. The x
    // uses the bin's own index, so gaps keep their width.
    run.emplace_back(double(i) * step, h - 2 - *values[i] / g.top * (h - 4));
  }
  // The last run has no empty bin after it to end it.
  close();
  return g;
}

namespace {

Gtk::Widget* spark(const HistoryBins& values, tk::Color line, double fill) {
  // The bins are captured by value because painting happens later, when the caller's temporary is
  // gone. The geometry is worked out on each paint from the size given then, so the line follows a
  // resize.
  auto* painted = Gtk::make_managed<tk::Painted>(tk::Size{40, 28}, [values, line, fill](cairo_t* cr, double w, double h) {
    const auto g = sparkGeometry(values, w, h);
    for (const auto& run : g.runs) {
      cairo_move_to(cr, run.front().first, run.front().second);
      for (std::size_t i = 1; i < run.size(); ++i) cairo_line_to(cr, run[i].first, run[i].second);
      // Takes the outline down to the bottom edge and back to form the shaded area under the line.
      cairo_line_to(cr, run.back().first, h);
      cairo_line_to(cr, run.front().first, h);
      cairo_close_path(cr);
      cairo_set_source_rgba(cr, line.r() / 255.0, line.g() / 255.0, line.b() / 255.0, line.a() / 255.0 * fill);
      cairo_fill(cr);
      // cairo_fill clears the path, so the line is laid again, this time without the bottom edge,
      // which must not be stroked.
      cairo_move_to(cr, run.front().first, run.front().second);
      for (std::size_t i = 1; i < run.size(); ++i) cairo_line_to(cr, run[i].first, run[i].second);
      cairo_set_source_rgba(cr, line.r() / 255.0, line.g() / 255.0, line.b() / 255.0, line.a() / 255.0);
      cairo_set_line_width(cr, 2);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke(cr);
    }
  });
  painted->set_hexpand(true);
  // Kept out of the semantics; the odds row's label already gives the current figure.
  tk::setSemantics(*painted, {.role = tk::Role::none});
  return painted;
}

// One row of the "on track" list. `emphasised` marks a real place with the house badge in the
// primary colour; the quiet badge is for the row that says nothing is on the path. `trailing`
// holds the arrival time and can be absent.
Gtk::Widget* trackRow(const RefreshPalette& p, const std::string& title, const std::string& subtitle,
                      const std::optional<std::string>& trailing, bool emphasised) {
  auto* badgeGlyph = Gtk::make_managed<tk::IconGlyph>(emphasised ? kPlaceBadge : kQuietBadge, 18,
                                                      emphasised ? p.onPrimary : p.onSurface);
  badgeGlyph->set_halign(Gtk::ALIGN_CENTER);
  badgeGlyph->set_valign(Gtk::ALIGN_CENTER);
  auto* badge = Gtk::make_managed<tk::Surface>(badgeGlyph);
  badge->setLook({.fill = emphasised ? p.primary : p.surface, .corners = tk::Corners::stadium()});
  badge->setFixedWidth(36);
  badge->setFixedHeight(36);
  badge->set_valign(Gtk::ALIGN_CENTER);
  auto* r = tk::row(12);
  r->pack_start(*badge, false, false);
  // The container's own ink, as every container-tone card writes on it.
  const Color ink = inkOf(p, RefreshCardTone::container);
  auto* texts = tk::column(2);
  texts->pack_start(*Gtk::make_managed<tk::Text>(title, refreshSans(15, 700, 1.3, ink), tk::TextOptions{.wrap = true}), false, false);
  texts->pack_start(*Gtk::make_managed<tk::Text>(subtitle, refreshSans(13, 400, 1.3, ink.withOpacity(0.8)), tk::TextOptions{.wrap = true}),
                    false, false);
  r->pack_start(*texts, true, true);
  if (trailing) {
    auto* t = Gtk::make_managed<tk::Text>(*trailing, refreshSans(14, 700, 1.3, ink), tk::TextOptions{});
    t->set_valign(Gtk::ALIGN_CENTER);
    r->pack_start(*t, false, false);
  }
  auto* box = Gtk::make_managed<tk::Surface>(r);
  box->setLook({.fill = p.primaryContainer, .corners = tk::Corners::all(18)});
  box->setPadding(tk::Insets::symmetric(14, 10));
  std::string label = title + ". " + subtitle;
  // The arrival joins the spoken label too, as the row is read as one group.
  if (trailing) label += ". " + *trailing;
  tk::setSemantics(*box, {.key = "storm-track-row", .label = label, .role = tk::Role::group});
  return box;
}

Gtk::Widget* facts(const RefreshPalette& p, const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto* col = tk::column(8);
  for (const auto& [label, value] : pairs) {
    auto* r = tk::row(12);
    auto* l = Gtk::make_managed<tk::Text>(label, refreshSans(14, 400, 1.35, p.onSurfaceMuted), tk::TextOptions{});
    // A minimum width of 96 lines the values up in a column; -1 leaves the height to the text.
    l->set_size_request(96, -1);
    r->pack_start(*l, false, false);
    r->pack_start(*Gtk::make_managed<tk::Text>(value, refreshSans(14, 500, 1.35, p.onSurface), tk::TextOptions{.wrap = true}), true, true);
    tk::setSemantics(*r, {.key = "storm-fact-" + label, .label = label + ": " + value, .role = tk::Role::group});
    col->pack_start(*r, false, false);
  }
  return col;
}

// As wide as the widest word laid out on one line (so at the desktop's text scale), plus 2.
int columnWidth(const std::vector<std::string>& words, const tk::TextStyle& style, int floor) {
  int widest = 0;
  for (const auto& w : words) {
    // A temporary widget used only for measuring and never placed in a window. Its natural width
    // is taken, since the minimum width can be smaller than the whole text.
    tk::Text t(w, style);
    int min = 0, nat = 0;
    t.get_preferred_width(min, nat);
    widest = std::max(widest, nat);
  }
  return std::max(floor, widest + 2);
}

// The page for one cell. It stores only the id, not the cell, because the list of cells can change
// while the page is open; the optional members hold replies as they come in.
class StormCellPage : public StormStatePage {
 public:
  StormCellPage(const StormCenterScope& scope, std::int64_t stormId)
      : StormStatePage("HvStormCellPage", scope, "storm-cell-page-" + std::to_string(stormId)), stormId_(stormId) {
    // Called in this class's constructor body, when the members are initialised and virtual calls
    // reach this class's build. In the base constructor neither would hold yet.
    start();
  }
  // Both fetches hold their own share of the flag, so it outlasts the page and can still tell them
  // that `self` is gone.
  ~StormCellPage() override { *alive_ = false; }

 private:
  // Returns null when the cell is no longer listed. The pointer leads into the scope's list, so it
  // is looked up afresh and not kept between builds.
  const StormNearCell* near() const {
    for (const auto& c : scope_.data.cells) {
      if (c.cell.stormId == stormId_) return &c;
    }
    return nullptr;
  }

  void load() {
    const StormNearCell* n = near();
    // Runs on every build but lets the fetches start once. While the cell is missing nothing is
    // recorded, so a later build can still start them.
    if (!n || requested_ == n->cell.stormId) return;
    // Set before the fetches start, since each one ends in a rebuild that comes back here; without
    // it every reply would start new requests without end.
    requested_ = n->cell.stormId;
    // Both at once: neither reply waits for the other.
    fetchHistory(this, alive_, n->cell.stormId).detach("loading a storm cell's history");
    // Uses the cell's position at that moment; later movement does not ask again.
    fetchAlerts(this, alive_, n->cell.position).detach("loading the alerts at a storm cell");
  }

  // Static, with the flag passed by value, because the page can be destroyed while the reply is
  // awaited. After the wait the flag has to be tested before anything is reached through `self`.
  static tk::Task<void> fetchHistory(StormCellPage* self, std::shared_ptr<bool> alive, std::int64_t id) {
    auto history = co_await self->scope_.data.cellHistory(id);
    if (!*alive) co_return;
    self->history_ = std::move(history);
    self->rebuild();
  }

  // Follows the same pattern as fetchHistory. The position is taken by value because the cell it
  // came from may be replaced during the wait.
  static tk::Task<void> fetchAlerts(StormCellPage* self, std::shared_ptr<bool> alive, HvLatLng at) {
    auto alerts = co_await self->scope_.data.alertsAt(at);
    if (!*alive) co_return;
    self->alerts_ = std::move(alerts);
    self->rebuild();
  }

  Gtk::Widget* build(const RefreshPalette& p) override {
    // Comes first so that the first build already starts the requests; this build goes on with
    // whatever has arrived.
    load();
    const std::string title = "Storm cell " + std::to_string(stormId_);
    const StormNearCell* n = near();
    // A cell can vanish between builds, so this is a normal state of the page. Any history already
    // fetched stays stored but is not shown.
    if (!n) {
      return stormPage(p, {.title = title,
                           .children = {stormInfoCard(p, "No longer tracked", "This cell has weakened, merged or moved out of range.")}});
    }
    const HvStormCell& cell = n->cell;
    const auto now = scope_.data.now();
    std::vector<Gtk::Widget*> kids;

    // Where it is, with its tornado colour.
    auto* where = tk::row(10);
    auto* swatch = Gtk::make_managed<tk::Surface>(tk::gap(0, 0));
    swatch->setLook({.fill = colorOf(torColor(cell.probTor)), .corners = tk::Corners::all(3)});
    swatch->setFixedWidth(12);
    swatch->setFixedHeight(12);
    swatch->set_valign(Gtk::ALIGN_CENTER);
    where->pack_start(*swatch, false, false);
    std::string whereText = stormCellWhere(*n) + " of " + n->place.name;
    if (cell.tierName) whereText += " · " + *cell.tierName;
    where->pack_start(*text(whereText, refreshSans(14, 500, 1.35, p.onSurface), "storm-cell-where"), true, true);
    kids.push_back(where);

    // Nothing is shown while the alerts are still loading, nor when the reply is empty, so the
    // page never claims that there are none.
    if (alerts_ && !alerts_->empty()) {
      auto* list = tk::column(6);
      // At most the first two, in the order the reply gave them; the keys count positions, not
      // alerts.
      for (std::size_t i = 0; i < alerts_->size() && i < 2; ++i) {
        const HvAlert& a = (*alerts_)[i];
        const tk::Color c(HvSignificance::of(a.severity, a.significance));
        auto* r = tk::row(8);
        auto* bar = Gtk::make_managed<tk::Surface>(tk::gap(0, 0));
        bar->setLook({.fill = c, .corners = tk::Corners::all(2)});
        bar->setFixedWidth(4);
        bar->setFixedHeight(18);
        bar->set_valign(Gtk::ALIGN_CENTER);
        r->pack_start(*bar, false, false);
        r->pack_start(*Gtk::make_managed<tk::Text>(a.event, refreshSans(14, 700, 1.3, c), tk::TextOptions{.wrap = true}), false, false);
        r->pack_start(*Gtk::make_managed<tk::Text>("in effect", refreshSans(13, 400, 1.3, p.onSurfaceMuted), tk::TextOptions{}), false, false);
        tk::setSemantics(*r, {.key = "storm-cell-alert-" + std::to_string(i), .label = a.event + " in effect", .role = tk::Role::group});
        list->pack_start(*r, false, false);
      }
      kids.push_back(list);
    }

    kids.push_back(refreshCard(p, {.child = text("The percentages below are the likelihood of this storm producing each hazard within the next 60 minutes.",
                                                 refreshSans(14, 400, 1.4, inkOf(p, RefreshCardTone::container))),
                                   .tone = RefreshCardTone::container, .radius = 20, .padding = tk::Insets::all(16)}));

    // The odds, with their last hour when at least two points came.
    const auto labelStyle = refreshSans(14, 500, 1.3, p.onSurfaceMuted);
    const auto valueStyle = refreshSans(15, 700, 1.3, p.onSurface);
    // Measured from real text so that the columns grow with the text scale, with 64 and 48 as
    // floors. They are passed on as minimum widths, so a wider text still gets its room.
    const int labelWidth = columnWidth({"Tornado", "Severe", "Wind", "Hail"}, labelStyle, 64);
    const int valueWidth = columnWidth({"100%"}, valueStyle, 48);
    // A line needs two points. Until then the middle column holds empty gaps and there is no axis.
    const bool sparks = history_ && history_->size() >= 2;
    // The shading under a line is a little stronger on the dark theme.
    const double fill = p.isDark() ? 0.34 : 0.24;
    struct Odds {
      const char* label;
      std::optional<double> value;
    };
    // The label is more than display text: it is handed to binHistory to pick the series and
    // compared below to find the tornado row. Renaming one means checking both uses.
    const Odds odds[] = {{"Tornado", cell.probTor}, {"Severe", cell.probSevere}, {"Wind", cell.probWind}, {"Hail", cell.probHail}};
    // One grid, so that the axis under the sparks starts and ends with them whatever the label
    // and figure columns take.
    auto* oddsCol = Gtk::make_managed<Gtk::Grid>();
    oddsCol->set_row_spacing(8), oddsCol->set_column_spacing(12);
    int at = 0;
    for (const auto& o : odds) {
      const bool tornado = std::string(o.label) == "Tornado";
      const tk::Color ink = tornado ? colorOf(torColor(cell.probTor)) : p.onSurfaceMuted;
      // The spark keeps the tornado colour; its label and figure take a shade of it that reads
      // on the page (the pale orange and cyan of the scale do not).
      const tk::Color textInk = tornado ? tk::readableOn(ink, p.surface) : ink;
      auto* l = Gtk::make_managed<tk::Text>(o.label, labelStyle.withColor(textInk), tk::TextOptions{});
      l->set_size_request(labelWidth, -1);
      l->set_valign(Gtk::ALIGN_CENTER);
      oddsCol->attach(*l, 0, at);
      Gtk::Widget* middle = sparks ? spark(binHistory(*history_, o.label, now), ink, fill) : tk::gap(0, 0);
      // The empty gap expands as well, so the figures stay at the right edge with or without
      // sparks.
      middle->set_hexpand(true);
      oddsCol->attach(*middle, 1, at);
      const std::string value = stormOddsText(o.value);
      auto* v = Gtk::make_managed<tk::Text>(value, valueStyle.withColor(textInk), tk::TextOptions{.align = PANGO_ALIGN_RIGHT});
      v->set_size_request(valueWidth, -1);
      v->set_valign(Gtk::ALIGN_CENTER);
      oddsCol->attach(*v, 2, at);
      // The row's three cells are read as one group.
      tk::setSemantics(*l, {.key = std::string("storm-odds-") + o.label, .label = std::string(o.label) + " " + value,
                            .role = tk::Role::group});
      // Silenced because the label's semantics already include the figure; otherwise it would be
      // read twice.
      tk::setSemantics(*v, {.role = tk::Role::none});
      ++at;
    }
    if (sparks) {
      auto* axis = tk::row(0);
      axis->pack_start(*Gtk::make_managed<tk::Text>("\u221260 min", refreshSans(11, 400, 1.2, p.onSurfaceMuted), tk::TextOptions{}), false, false);
      axis->pack_start(*tk::gap(0, 0), true, true);
      axis->pack_start(*Gtk::make_managed<tk::Text>("now", refreshSans(11, 400, 1.2, p.onSurfaceMuted), tk::TextOptions{}), false, false);
      tk::setKey(*axis, "storm-odds-axis");
      // After the four odds rows `at` is 4, so the axis lands under the last of them, in the
      // sparks' column.
      oddsCol->attach(*axis, 1, at);
    }
    kids.push_back(oddsCol);

    auto* track = tk::column(8);
    track->pack_start(*refreshSectionHeading(p, "On track for, next 30 min"), false, false);
    const auto onTrack = stormCellOnTrack(cell, scope_.data.places, now);
    for (const auto& t : onTrack) {
      // Zero minutes means the cell is there already, so it reads "now" instead of "in" with a
      // duration.
      const std::string when = t.inMinutes == 0 ? "now" : "in " + stormReachLabel(std::chrono::minutes(t.inMinutes));
      track->pack_start(*trackRow(p, t.place.name, "Your place", when, true), false, false);
    }
    // Keeps the section from being a bare heading when no place is on the path.
    if (onTrack.empty()) {
      track->pack_start(*trackRow(p, "Nothing on its path in the next 30 minutes", "Moving away or still too far out",
                                  std::nullopt, false),
                        false, false);
    }
    kids.push_back(track);

    std::vector<std::pair<std::string, std::string>> pairs;
    // Two gaps lead to the same words: no speed on the cell, or a speed for which stormMotionLabel
    // gives no text.
    pairs.emplace_back("Motion", cell.speedKmh ? stormMotionLabel(cell, scope_.data.units).value_or("Not yet measured")
                                               : "Not yet measured");
    // Before the history arrives only the minutes can show; the rebuild after the reply adds the
    // scan count, which is the number of history points.
    const auto tracked = stormCellTracked(cell.firstSeen, now,
                                          history_ ? std::optional<std::size_t>(history_->size()) : std::nullopt);
    if (!tracked.empty()) pairs.emplace_back("Tracked", tracked);
    if (auto peak = stormCellPeak(cell); !peak.empty()) pairs.emplace_back("Peak", peak);
    kids.push_back(facts(p, pairs));

    kids.push_back(stormShowOnMapButton(p, scope_, cellMapRequest(cell), "storm-cell-show-on-map"));
    return stormPage(p, {.title = title, .subtitle = "Hazard odds for the next 60 minutes.", .children = kids, .gap = 18});
  }

  std::int64_t stormId_;
  // The id the fetches were started for; empty until the cell is first found.
  std::optional<std::int64_t> requested_;
  // Empty means no reply yet, which differs from a reply with no points. The alerts below follow
  // the same rule.
  std::optional<std::vector<HvStormHistoryPoint>> history_;
  std::optional<std::vector<HvAlert>> alerts_;
  // Shared with the running fetches and set to false by the destructor.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

Gtk::Widget* stormCellPage(const StormCenterScope& scope, std::int64_t stormId) {
  // Managed, so the container it is added to takes ownership.
  return Gtk::make_managed<StormCellPage>(scope, stormId);
}

Gtk::Widget* stormCellsPageBody(tk::Rebuild&, const RefreshPalette& p, const StormCenterScope& scope) {
  const StormCenterData& d = scope.data;
  std::vector<Gtk::Widget*> kids;
  // The states are tested in order. Having no places comes first, as without one there is nothing
  // to be near, and a failure shows only once loading is marked as finished.
  if (d.places.empty()) {
    kids.push_back(stormInfoCard(p, "No places saved", "Save a place and the cells near it are listed here."));
  } else if (!d.cellsLoaded) {
    kids.push_back(stormBusy("Loading storm cells"));
  } else if (d.cellsFailed) {
    kids.push_back(stormInfoCard(p, "Storm cell service unreachable", "Try again in a few minutes."));
  } else {
    if (d.cells.empty()) {
      kids.push_back(stormInfoCard(p, "No cells within " + nearText() + " mi",
                                   "No storm is being tracked near any of your places right now."));
    } else {
      std::vector<const StormNearCell*> affecting, others;
      // Splits without sorting, so each group keeps the order of `d.cells`; the heading "closest
      // first" relies on that list arriving sorted by distance. The pointers are used only within
      // this call.
      for (const auto& c : d.cells) (willAffect(c) ? affecting : others).push_back(&c);
      if (!affecting.empty()) {
        kids.push_back(refreshSectionHeading(p, "Will affect you"));
        for (const auto* c : affecting) kids.push_back(Gtk::make_managed<StormCellRow>(p, scope, *c));
      }
      if (!others.empty()) {
        auto* heading = refreshSectionHeading(p, "Nearby, closest first");
        // Extra space is needed only when the first group stands above.
        if (!affecting.empty()) heading->set_margin_top(12);
        kids.push_back(heading);
        for (const auto* c : others) kids.push_back(Gtk::make_managed<StormCellRow>(p, scope, *c));
      }
    }
    // The note appears with an empty list too, where a feed that is behind matters most: no cells
    // may then only mean no fresh data.
    std::string note = d.cellsStale() ? "The storm cell feed is behind. " : "";
    note += "Showing cells within " + nearText() + " mi of your places.";
    auto* n = refreshNote(p, note);
    tk::setSemantics(*n, {.key = "storm-cells-note", .label = note});
    kids.push_back(n);
  }
  return stormPage(p, {.title = "Storm cells near you",
                       .subtitle = "Cells that will affect you come first, then the rest within " + nearText() + " mi.",
                       .children = kids,
                       .gap = 10});
}

}  // namespace hv
