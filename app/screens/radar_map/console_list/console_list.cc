/*
 * Lists the console's ranked alerts and storm cells in a scrolling column, with strips above it
 * for filtering by kind, choosing the source and flipping the order. Widgets listen to the console
 * and compare what it now says with a record of what they last showed. The list then takes the
 * cheapest path that fits: new times and marks on existing rows, or a keyed update of the whole
 * column. Rows far from view are noted as pending and written when scrolling brings them near.
 * Nothing is drawn before the theme is known, since the row types depend on the look.
 */
#include "app/screens/radar_map/console_list/console_list.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/grid.h>

#include <cmath>
#include <set>
#include <unordered_map>

#include "app/data/settings/settings.h"
#include "app/models/alerts/list_clock.h"
#include "app/models/icon_glyphs.h"
#include "app/refresh/controls.h"
#include "app/screens/radar_map/console_list/list_rows.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/alerts/alert_row.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "toolkit/kit/contrast.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/fit_row.h"
#include "toolkit/kit/wrap.h"

namespace hv {

// The fields an alert row shows, without copying the alert: another value updates the row.
// Outside the unnamed namespace: the list's own record of what it showed holds it.
struct ShownStamp {
  std::int64_t id = 0;
  std::optional<tk::TimePoint> issued, expires, ends;
  // One hash over the row's texts, so the record need not keep the strings.
  std::size_t texts = 0;
  bool operator==(const ShownStamp&) const = default;
};

namespace {

std::string alertKey(std::int64_t id) { return "alert/" + std::to_string(id); }
std::string stormKey(std::int64_t id) { return "storm/" + std::to_string(id); }

// Two alerts with equal stamps are taken to draw the same row. A text shown by a row but left out
// of the hash would go stale on screen, so a new text on the row needs a mix() here too.
ShownStamp stampOf(const HvAlert& a) {
  std::size_t h = 0;
  // The running value is multiplied before the next hash is folded in, so order counts: swapping
  // the event and area texts gives a different result.
  auto mix = [&h](std::string_view s) { h = h * 1000003u ^ std::hash<std::string_view>()(s); };
  // An absent severity or significance goes in as the byte \x01, which sets it apart from ordinary
  // words. The temporary strings live to the end of the statement, long enough for mix to hash
  // them.
  mix(a.event), mix(a.area), mix(a.office), mix(a.severity.value_or("\x01")), mix(a.significance.value_or("\x01"));
  return {a.id, a.issued, a.expires, a.ends, h};
}

// Whole minutes since the clock's epoch, rounded down: 119 seconds gives 1 and 120 gives 2. Two
// moments with the same number need no new row times.
long minuteOf(tk::TimePoint t) {
  return long(std::chrono::floor<std::chrono::minutes>(t.time_since_epoch()).count());
}

// Emphasis changes the ink in the classic look, and both weight and ink in the refreshed one. This
// is why the footer compares colour and weight before it is set again.
tk::TextStyle noteStyle(bool classic, bool emphasised, const RefreshPalette& p) {
  if (classic) {
    auto s = HvText::note();
    return s.withColor(emphasised ? HvColors::palette().watchInk : HvColors::neutral500());
  }
  return emphasised ? refreshSans(13, 600, 1.4, p.onSurface) : refreshSans(13, 400, 1.4, p.onSurfaceMuted);
}

}  // namespace

// What the last update showed, besides the alerts it keeps beside: when only the marks differ,
// only the marked rows change.
struct ConsoleList::Seen {
  ListSource source = ListSource::hazards;
  bool flipped = false, alertsFailed = false, alertsLoaded = false;
  std::string emptyNote;
  std::vector<ShownStamp> alerts;
  // Address and count of the scan's cells. Together with the feed age they serve to notice a new
  // scan without comparing cell by cell; the pointer is compared and not read through.
  const void* cells = nullptr;
  std::size_t cellCount = 0;
  bool stormsFailed = false, stormsOn = false;
  std::optional<double> feedAge;
  // The minute and the marks below are left out of sameRows(): a change in them can be applied to
  // the rows already there.
  long minute = 0;
  std::optional<std::int64_t> selectedAlert, hovered, selectedStorm;
};

ConsoleList::ConsoleList(RadarConsole& console, ConsoleListOptions options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), console_(console), options_(std::move(options)) {
  tk::setKey(*this, "map-console-list");
  scroller_ = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller_->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  rows_ = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, 0);
  scroller_->add(*rows_);
  // Both signals matter: the first fires when the user scrolls, the second when the page size or
  // the content's length changes, which can also bring pending rows into reach.
  scroller_->get_vadjustment()->signal_value_changed().connect([this] { applyPending(); });
  scroller_->get_vadjustment()->signal_changed().connect([this] { applyPending(); });
  pack_start(*scroller_, true, true);
  footer_ = Gtk::make_managed<tk::Text>("", HvText::note(), tk::TextOptions{.wrap = true});
  tk::setKey(*footer_, "map-list-footer");
  footer_->set_margin_start(14), footer_->set_margin_end(14);
  footer_->set_margin_top(8), footer_->set_margin_bottom(10);
  pack_start(*footer_, false, false);
  // The console may report before the look is known; update() ignores such calls until restyle()
  // has run once.
  consoleSub_ = console_.listen([this] { update(); });
  followRefreshTheme(*this, themeWatch_, [this] { restyle(); });
}

// Defined here because the unique_ptr to Seen needs the complete type in order to delete it.
ConsoleList::~ConsoleList() = default;

// Starts the list afresh for a new look or palette. The existing rows cannot be kept across looks,
// since later code casts them to the row type that classic_ names.
void ConsoleList::restyle() {
  const bool classic = RefreshTheme::classicOf(*this);
  // The classic rows take the palette in force: only the same look in the same brightness keeps them.
  if (styled_ && classic == classic_ && classic && stylePalette_ == HvColors::current) return;
  classic_ = classic;
  stylePalette_ = HvColors::current;
  styled_ = true;
  // Rows took their colours when made: a new look or palette makes them again.
  rows_->update({});
  // The row records point at widgets that have just been removed, so they go before anything can
  // use them.
  pendingAlerts_.clear();
  pendingStorms_.clear();
  alertRows_.clear();
  stormRows_.clear();
  // Without a record, sameRows() says no and update() takes the full path. Left in place, the
  // record could match and the emptied box would stay empty.
  seen_.reset();
  update();
}

// True when the rows on screen still stand for the right things in the right order. It is false
// while there is no record, so a true result also tells the caller that seen_ is set.
bool ConsoleList::sameRows(const Seen& now) const {
  if (!seen_) return false;
  const Seen& was = *seen_;
  if (now.source != was.source || now.flipped != was.flipped || now.alertsFailed != was.alertsFailed ||
      now.alertsLoaded != was.alertsLoaded || now.emptyNote != was.emptyNote || now.cells != was.cells ||
      now.cellCount != was.cellCount || now.stormsFailed != was.stormsFailed || now.stormsOn != was.stormsOn ||
      now.feedAge != was.feedAge)
    return false;
  const auto& ranked = console_.ranked();
  if (ranked.size() != was.alerts.size()) return false;
  // Compared place by place, so two alerts that merely swapped ranks count as a change.
  for (std::size_t i = 0; i < ranked.size(); ++i) {
    if (!(stampOf(ranked[i]) == was.alerts[i])) return false;
  }
  return true;
}

// Gathers the console's state into a fresh record and chooses a path. With the same rows, only
// times and marks are brought up to date; otherwise the record moves into updateAll(), which
// rebuilds the plan of the column.
void ConsoleList::update() {
  if (!styled_) return;
  Seen now;
  now.source = console_.listSource();
  now.flipped = console_.sortReversed();
  now.alertsFailed = console_.alertsStale();
  now.alertsLoaded = console_.alertsLoaded();
  now.emptyNote = console_.emptyNote();
  const StormFeed& storms = console_.storms();
  now.cells = storms.scan().cells.data();
  now.cellCount = storms.scan().cells.size();
  now.stormsFailed = storms.failed();
  now.stormsOn = storms.enabled();
  now.feedAge = storms.scan().feedAgeSeconds;
  now.minute = minuteOf(listClock());
  if (console_.selectedAlert()) now.selectedAlert = console_.selectedAlert()->id;
  now.hovered = console_.hoveredAlertId();
  now.selectedStorm = console_.selectedStormId();
  if (sameRows(now)) {
    // Read before the next line overwrites the old minute, or the tick would be lost.
    const bool ticked = now.minute != seen_->minute;
    seen_->minute = now.minute;
    seen_->selectedAlert = now.selectedAlert;
    seen_->hovered = now.hovered;
    seen_->selectedStorm = now.selectedStorm;
    rowsTouched_ = 0;
    // Times go first and use the marks held in the row records; updateMarks() then compares those
    // records with the new marks and corrects the rows that differ.
    if (ticked) updateTimes();
    updateMarks();
    return;
  }
  updateAll(std::move(now));
}

// Runs when the minute has turned but the rows are otherwise the same. Rows within the band are
// rewritten at once, and the others go on the pending lists for applyPending().
void ConsoleList::updateTimes() {
  const tk::TimePoint now = listClock();
  const Band b = band();
  // The rows stand in the order of the ranking: past the band, every later row is out of it.
  bool past = false;
  // Once a row starts below the band, the flag sends the later ones straight to pending without
  // asking for their position.
  for (const HvAlert& a : console_.ranked()) {
    auto it = alertRows_.find(a.id);
    if (it == alertRows_.end() || !it->second.widget) continue;
    // A row out of view takes its new times when it scrolls in.
    if (past || !inBand(*it->second.widget, b)) {
      past = past || it->second.widget->get_allocation().get_y() > b.bottom;
      pendingAlerts_.insert(a.id);
      continue;
    }
    // The result is a bool, so this counts the rows whose text really changed.
    rowsTouched_ += setAlertTimes(*it->second.widget, a, it->second, now);
  }
  const StormFeed& storms = console_.storms();
  const HvUnitSystem units = HvSettings::displayUnits;
  // Walked by storm id and not by place on screen, so there is no early cut as for alerts: each
  // row's position is checked.
  for (auto& [id, ref] : stormRows_) {
    const HvStormCell* c = storms.byId(id);
    // A cell missing from the present scan has no texts to offer, so its row is left as it is.
    if (!c || !ref.widget) continue;
    if (!inBand(*ref.widget, b)) {
      pendingStorms_.insert(id);
      continue;
    }
    rowsTouched_ += static_cast<StormRow*>(ref.widget)->retime(stormRowTexts(*c, now, units, classic_));
  }
}

// Returns whether the row changed. The refreshed row is updated from its full argument set, so the
// kept arguments are edited and sent again. When the time text reads the same, the row is not
// touched.
bool ConsoleList::setAlertTimes(Gtk::Widget& w, const HvAlert& alert, const RowRef& marks, tk::TimePoint now) {
  if (classic_) return static_cast<ClassicAlertRow&>(w).retime(alert, now);
  RefreshedRowArgs& args = refreshedRowArgs_[alert.id];
  std::string meta = alertRowMeta(alert, now, localAlertClock());
  if (meta == args.base.meta) return false;
  args.base.meta = std::move(meta);
  static_cast<AlertsRow&>(w).update(args.with(marks.selected || marks.hovered));
  return true;
}

// Compares the new marks with those kept per row and touches just the differences. Moving the
// pointer from one alert to the next thus changes two rows, however long the list is.
void ConsoleList::updateMarks() {
  for (auto& [id, ref] : alertRows_) {
    // An empty optional equals no id, so with nothing selected or hovered these come out false for
    // each row.
    const bool selected = seen_->selectedAlert == id, hovered = seen_->hovered == id;
    if (selected == ref.selected && hovered == ref.hovered) continue;
    ref.selected = selected, ref.hovered = hovered;
    if (classic_) {
      static_cast<ClassicAlertRow*>(ref.widget)->setMarks(selected, hovered);
    } else {
      auto* row = static_cast<AlertsRow*>(ref.widget);
      // The refreshed row has a single highlight for both marks. A selected row that gains hover
      // is updated but keeps the same highlight.
      row->update(refreshedRowArgs_[id].with(selected || hovered));
    }
    ++rowsTouched_;
  }
  for (auto& [id, ref] : stormRows_) {
    const bool selected = seen_->selectedStorm == id;
    if (selected == ref.selected) continue;
    ref.selected = selected;
    static_cast<StormRow*>(ref.widget)->setSelected(selected);
    ++rowsTouched_;
  }
}

Gtk::Widget* ConsoleList::makeNote(const std::string& text, bool emphasised) {
  auto* t = Gtk::make_managed<tk::Text>(text, noteStyle(classic_, emphasised, RefreshTheme::of(*this)),
                                        tk::TextOptions{.wrap = true});
  t->set_margin_start(14), t->set_margin_end(14);
  t->set_margin_top(12), t->set_margin_bottom(12);
  return t;
}

// Describes the wanted column as keyed items, each with a maker for a new row and, where its
// content can change, an updater for an existing one. The box works through the items in one call.
// After that the widget pointers are looked up, records of vanished rows are dropped, the footer
// is set and the new record replaces the old.
void ConsoleList::updateAll(Seen now) {
  const RefreshPalette& p = RefreshTheme::of(*this);
  const tk::TimePoint clockNow = listClock();
  const AlertClock clock = localAlertClock();
  std::vector<tk::KeyedBox::Item> items;
  std::map<std::int64_t, RowRef> alertRows, stormRows;
  rowsTouched_ = 0;
  auto note = [&](std::string key, const std::string& text, bool emphasised) {
    // The emphasis is part of the key because the updater below changes the words but keeps the
    // style. A note that turns strong gets a new key, and so a new widget in the right style.
    key += emphasised ? "/strong" : "/plain";
    items.push_back({key, [this, text, emphasised] { return makeNote(text, emphasised); },
                     [text](Gtk::Widget& w) {
                       auto& t = static_cast<tk::Text&>(w);
                       if (t.text() != text) t.set(text, t.style());
                     }});
  };
  const auto& ranked = console_.ranked();
  // The pointers lead into the old record, so seen_ must not be replaced until the alert items are
  // done with them.
  std::unordered_map<std::int64_t, const ShownStamp*> shownBefore;
  if (seen_)
    for (const auto& a : seen_->alerts) shownBefore[a.id] = &a;
  std::vector<ShownStamp> stamps;
  stamps.reserve(ranked.size());
  if (now.source != ListSource::cells) {
    if (ranked.empty()) note("note/alerts", alertsEmptyText(console_), false);
    for (const HvAlert& a : ranked) {
      const ShownStamp& stamp = stamps.emplace_back(stampOf(a));
      const bool selected = now.selectedAlert == a.id, hovered = now.hovered == a.id;
      // The widget may not exist yet; its pointer is filled in after the box has been updated.
      alertRows[a.id] = {nullptr, selected, hovered};
      // False only if the minute, both marks and the stamp all match the last showing. When the
      // minute turns, this is true for every alert row, and timesOnly then picks out those where
      // nothing but the clock moved.
      const bool changed = !(seen_ && now.minute == seen_->minute && [&] {
        auto it = alertRows_.find(a.id);
        if (it == alertRows_.end() || it->second.selected != selected || it->second.hovered != hovered) return false;
        auto was = shownBefore.find(a.id);
        return was != shownBefore.end() && *was->second == stamp;
      }());
      // Only the clock moved: a row out of view takes its new times when it scrolls in.
      const bool timesOnly = changed && seen_ && now.minute != seen_->minute && [&] {
        auto it = alertRows_.find(a.id);
        auto was = shownBefore.find(a.id);
        return it != alertRows_.end() && it->second.selected == selected && it->second.hovered == hovered &&
               was != shownBefore.end() && *was->second == stamp;
      }();
      // The alert is captured by reference into the console's ranking. That holds because the box
      // runs these functions inside this call; keeping the items for later would leave them
      // dangling.
      items.push_back({alertKey(a.id), [this, &a, selected, hovered, clockNow] {
                         ++rowsMade_;
                         return makeAlertRow(a, selected, hovered, clockNow);
                       },
                       [this, &a, selected, hovered, clockNow, changed, timesOnly](Gtk::Widget& w) {
                         if (!changed) return;
                         // A row with changed texts or marks is written even when out of view,
                         // unlike the storm rows further down. Only a pure change of time may
                         // wait.
                         if (timesOnly && !inView(w)) {
                           pendingAlerts_.insert(a.id);
                           return;
                         }
                         // The full write below includes the times, so an earlier deferral is
                         // settled.
                         pendingAlerts_.erase(a.id);
                         setAlertRow(w, a, selected, hovered, clockNow);
                         ++rowsTouched_;
                       }});
    }
  }
  // The heading parts two groups, so it is needed only when both are listed. Its words are fixed
  // and it has no updater.
  if (now.source == ListSource::both) {
    items.push_back({"heading", [this, &p]() -> Gtk::Widget* {
                       if (!classic_) {
                         auto* h = alertsGroupHeading(p, "Storm cells");
                         h->set_margin_start(14);
                         return h;
                       }
                       auto* t = Gtk::make_managed<tk::Text>("STORM CELLS", HvText::sectionLabel());
                       tk::setSemantics(*t, {.label = "Storm cells", .role = tk::Role::heading});
                       t->set_margin_start(14), t->set_margin_top(16), t->set_margin_bottom(6);
                       return t;
                     }});
  }
  // The rows' makers read the plan while the box updates below.
  StormListPlan plan;
  // The plan is declared outside this block because the storm rows' functions hold references to
  // its cells, and they run after the block has ended.
  if (now.source != ListSource::hazards) {
    plan = stormListPlan(console_.storms(), now.flipped);
    if (plan.failure) note("note/storm-failure", *plan.failure, false);
    if (plan.leadNote) note("note/storm-lead", *plan.leadNote, plan.leadEmphasised);
    const HvUnitSystem units = HvSettings::displayUnits;
    for (const HvStormCell& c : plan.rows) {
      const bool selected = now.selectedStorm == c.stormId;
      stormRows[c.stormId] = {nullptr, selected, false};
      // Holds a copy of the cell: the plan ends with this function, while the row can be tapped
      // long after.
      auto tap = [this, cell = c] {
        if (options_.pickStorm) options_.pickStorm(cell);
      };
      items.push_back({stormKey(c.stormId), [this, &p, &c, selected, clockNow, units, tap] {
                         ++rowsMade_;
                         return Gtk::make_managed<StormRow>(classic_, p, stormRowTexts(c, clockNow, units, classic_),
                                                            c, selected, tap);
                       },
                       [this, &c, selected, clockNow, units, tap](Gtk::Widget& w) {
                         // Storm rows keep their height whatever they say: out of view they wait.
                         if (!inView(w)) {
                           // Deferred whatever has changed, not just the times. applyPending()
                           // looks the cell up again by id, so the row gets the data current at
                           // that moment.
                           pendingStorms_.insert(c.stormId);
                           return;
                         }
                         pendingStorms_.erase(c.stormId);
                         static_cast<StormRow&>(w).update(stormRowTexts(c, clockNow, units, classic_), c, selected,
                                                          tap);
                         ++rowsTouched_;
                       }});
    }
    if (plan.cut) note("note/storm-cut", *plan.cut, false);
  }
  rows_->update(items);
  // Looked up by the same keys that the items used, now that the box holds the final set of rows.
  for (auto& [id, ref] : alertRows) ref.widget = rows_->childFor(alertKey(id));
  for (auto& [id, ref] : stormRows) ref.widget = rows_->childFor(stormKey(id));
  alertRows_ = std::move(alertRows);
  stormRows_ = std::move(stormRows);
  // Arguments kept for alerts no longer listed are dropped, or the map would grow as alerts come
  // and go. erase returns the next entry, which keeps the loop valid.
  for (auto it = refreshedRowArgs_.begin(); it != refreshedRowArgs_.end();)
    it = alertRows_.count(it->first) ? std::next(it) : refreshedRowArgs_.erase(it);
  // Rows gone wait for nothing.
  for (auto it = pendingAlerts_.begin(); it != pendingAlerts_.end();)
    it = alertRows_.count(*it) ? std::next(it) : pendingAlerts_.erase(it);
  for (auto it = pendingStorms_.begin(); it != pendingStorms_.end();)
    it = stormRows_.count(*it) ? std::next(it) : pendingStorms_.erase(it);

  // The footer depends on the source, the hover hints and the state of the alerts feed, so it is
  // worked out again on each full update.
  const ListFooter f = listFooter(classic_, now.source, options_.hoverHints, now.alertsFailed, now.alertsLoaded);
  tk::TextStyle fs = noteStyle(classic_, f.emphasised, p);
  // The classic hints sit a step quieter than the notes among the rows.
  if (classic_ && !f.emphasised) fs = fs.withColor(HvColors::neutral600());
  // Set again only when the words, colour or weight differ, which spares a needless redraw and
  // layout.
  if (footer_->text() != f.text || !(footer_->style().color == fs.color) || footer_->style().weight != fs.weight)
    footer_->set(f.text, fs);
  // The alert loop above did not run for this source, yet sameRows() compares the ranking with the
  // stamps whatever is listed. With 12 ranked alerts and no stamps the sizes would differ, and
  // each update would take the full path.
  if (now.source == ListSource::cells)
    for (const HvAlert& a : ranked) stamps.push_back(stampOf(a));
  now.alerts = std::move(stamps);
  // Comes last: the lookups above still point into the old record, and tests in this function read
  // it.
  seen_ = std::make_unique<Seen>(std::move(now));
}

// The stretch of the column in which rows are kept up to date: the visible page plus half a page
// above and below. The margin lets a short scroll meet rows that are already current.
ConsoleList::Band ConsoleList::band() const {
  if (!scroller_->get_mapped()) return {};
  auto adj = scroller_->get_vadjustment();
  // Scrolled to 1000 with a page of 600, the band runs from 700 to 1900.
  return {adj->get_value() - adj->get_page_size() / 2, adj->get_value() + adj->get_page_size() * 1.5, false};
}

// Tells whether a row overlaps the band, with touching edges counted as inside.
bool ConsoleList::inBand(Gtk::Widget& row, const Band& band) {
  GtkAllocation a;
  gtk_widget_get_allocation(row.gobj(), &a);
  // Not laid out yet: nothing to defer to.
  if (band.everything || a.height <= 1) return true;
  // For a band of 700 to 1900, a row at 650 with height 60 ends at 710 and is in; one starting at
  // 1901 is out.
  return a.y + a.height >= band.top && a.y <= band.bottom;
}

// Writes the deferred rows that have come into the band. It runs on each scroll step, so it leaves
// at once when nothing waits. It also needs the record, from which it takes the marks.
void ConsoleList::applyPending() {
  if ((pendingAlerts_.empty() && pendingStorms_.empty()) || !seen_) return;
  const tk::TimePoint now = listClock();
  const Band b = band();
  // Walks the ranking and not the waiting ids, because writing a row needs the alert itself. An id
  // that has left the ranking stays until updateAll() clears it out.
  for (const HvAlert& a : console_.ranked()) {
    if (pendingAlerts_.empty()) break;
    if (!pendingAlerts_.count(a.id)) continue;
    auto row = alertRows_.find(a.id);
    if (row == alertRows_.end() || !row->second.widget) {
      // The loop runs over the ranking, so erasing from the set here does not upset it.
      pendingAlerts_.erase(a.id);
      continue;
    }
    if (!inBand(*row->second.widget, b)) continue;
    setAlertRow(*row->second.widget, a, seen_->selectedAlert == a.id, seen_->hovered == a.id, now);
    pendingAlerts_.erase(a.id);
  }
  // Here the waiting set itself is walked, since a cell can be found by id; erase therefore has to
  // supply the next position.
  for (auto it = pendingStorms_.begin(); it != pendingStorms_.end();) {
    auto row = stormRows_.find(*it);
    const HvStormCell* c = console_.storms().byId(*it);
    // With the row or its cell gone there is nothing to write, so the entry is dropped instead of
    // being tried on each scroll.
    if (row == stormRows_.end() || !row->second.widget || !c) {
      it = pendingStorms_.erase(it);
      continue;
    }
    if (!inBand(*row->second.widget, b)) {
      ++it;
      continue;
    }
    // A fresh callback with a copy of the present cell, so a later tap passes on the data that the
    // row shows.
    auto tap = [this, cell = *c] {
      if (options_.pickStorm) options_.pickStorm(cell);
    };
    static_cast<StormRow*>(row->second.widget)
        ->update(stormRowTexts(*c, now, HvSettings::displayUnits, classic_), *c, seen_->selectedStorm == *it, tap);
    it = pendingStorms_.erase(it);
  }
}

// Makes a row in the current look. For the refreshed look it also fills the kept arguments,
// callbacks included, which later changes to times, marks and texts edit and send again.
Gtk::Widget* ConsoleList::makeAlertRow(const HvAlert& alert, bool selected, bool hovered, tk::TimePoint now) {
  std::function<void(std::optional<std::int64_t>)> hover;
  // Left empty without hover hints, so the refreshed row gets no hover callback at all.
  if (options_.hoverHints) hover = [c = &console_](std::optional<std::int64_t> id) { c->hoverAlert(id); };
  // Holds the id and finds the alert when tapped, so it opens the version then in the ranking. If
  // the alert has gone by then, the tap does nothing.
  auto open = [c = &console_, id = alert.id, opened = options_.alertOpened] {
    for (const auto& a : c->ranked()) {
      if (a.id != id) continue;
      const HvAlert held = a;  // opening ranks the list again
      c->openAlert(held);
      if (opened) opened(held);
      return;
    }
  };
  if (classic_) return Gtk::make_managed<ClassicAlertRow>(alert, selected, hovered, now, open, hover);
  RefreshedRowArgs& args = refreshedRowArgs_[alert.id];
  args.base.alert = alert;
  args.base.subtitle = alert.area;
  args.base.meta = alertRowMeta(alert, now, localAlertClock());
  args.base.onTap = open;
  args.base.key = "map-alert-row-" + std::to_string(alert.id);
  // Entering reports this alert's id; leaving reports none, which clears the hover.
  if (hover) args.base.onHover = [hover, id = alert.id](bool in) { hover(in ? std::optional(id) : std::nullopt); };
  return alertsRow(RefreshTheme::of(*this), args.with(selected || hovered));
}

// Rewrites an existing row for the same alert. The tap, hover and key set by makeAlertRow() remain
// valid because they depend on the id alone, and that does not change for a keyed row.
void ConsoleList::setAlertRow(Gtk::Widget& w, const HvAlert& alert, bool selected, bool hovered, tk::TimePoint now) {
  if (classic_) {
    static_cast<ClassicAlertRow&>(w).update(alert, selected, hovered, now);
    return;
  }
  RefreshedRowArgs& args = refreshedRowArgs_[alert.id];
  args.base.alert = alert;
  args.base.subtitle = alert.area;
  args.base.meta = alertRowMeta(alert, now, localAlertClock());
  static_cast<AlertsRow&>(w).update(args.with(selected || hovered));
}

// ---- Badges ----

namespace {

// The badges are drawn in this order. The glyphs below, the letters in kindColour() and the counts
// are indexed by the kind's number, so a new or moved kind has to be matched in each of them.
constexpr AlertKind kKinds[] = {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement};
constexpr unsigned kKindGlyphs[] = {glyph::warning, glyph::warningOctagon, glyph::bell, glyph::info};

std::string kindName(AlertKind k) { return std::string(EnumNames<AlertKind>::names[int(k)]); }

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The ink for a badge's figure. The return after the switch covers a value outside the four kinds.
Color kindInk(AlertKind k) {
  const HvPalette& pal = HvColors::palette();
  switch (k) {
    case AlertKind::warning: return pal.warningInk;
    case AlertKind::watch: return pal.watchInk;
    case AlertKind::advisory: return pal.advisoryInk;
    case AlertKind::statement: return pal.statementInk;
  }
  return pal.text;
}

// Gets the stripe colour by turning the kind into its significance letter and asking the shared
// table; an advisory, for example, goes in as "Y".
Color kindColour(AlertKind k) {
  static const char* letters[] = {"W", "A", "Y", "S"};
  return Color(HvSignificance::of(std::nullopt, std::string(letters[int(k)])));
}

// Builds one badge: a coloured stripe, the count over its label, and a frame. Active badges get
// the accent's tint and border. An active badge stays at full strength even with a count of zero,
// so the filter in force remains visible.
Gtk::Widget* classicBadge(AlertKind kind, int count, bool active, double height, std::function<void()> tap) {
  const std::string label = std::string(plural(kind));
  auto* row = tk::row(0);
  // A badge with nothing in view is dimmed, but only its stripe and border: dimmed text over the
  // panel no longer read. Its figure and label stay in readable greys instead.
  const bool dimmed = count == 0 && !active;
  const double frame = dimmed ? 0.45 : 1.0;
  const Color fill = active ? HvColors::accent().withOpacity(0.13) : tk::kTransparent;
  // The tint is nearly clear, so it is blended over the panel first. The readable inks below are
  // then chosen against the colour the eye really meets.
  const Color ground = tk::alphaBlend(fill, HvColors::surface());
  const Color stripe = kindColour(kind).withOpacity(frame);
  auto* bar = Gtk::make_managed<tk::Painted>(tk::Size{3, 1}, [stripe](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, {}, stripe);
  });
  row->pack_start(*bar, false, false);
  auto* col = tk::column(1);
  col->set_valign(Gtk::ALIGN_CENTER);
  col->set_margin_start(10);
  // The statement grey and the watch orange of the palette are pale for text on the light panel
  // and the accent's tint: the figure keeps its kind's hue, in a shade that reads on the badge.
  auto countStyle = HvText::control().withWeight(600).withColor(tk::readableOn(dimmed ? HvColors::neutral500() : kindInk(kind), ground, tk::kInkOnPanel));
  countStyle.tabular = true;
  col->pack_start(*Gtk::make_managed<tk::Text>(std::to_string(count), countStyle), false, false);
  col->pack_start(*Gtk::make_managed<tk::Text>(upper(label), HvText::rowMeta().withSize(11).withColor(tk::readableOn(HvColors::neutral500(), ground, tk::kInkOnPanel)),
                                               tk::TextOptions{.maxLines = 1, .ellipsize = true, .shrink = true}),
                  false, false);
  row->pack_start(*col, true, true);
  auto* s = Gtk::make_managed<tk::Surface>(row);
  s->setLook({.fill = fill,
              .border = (active ? HvColors::accent600() : HvColors::neutral800()).withOpacity(frame),
              .borderWidth = 1,
              .corners = tk::Corners::all(6),
              .hoverTint = HvColors::text().withOpacity(0.05)},
             false);
  s->setClipChild(true);
  // The border takes one pixel at the top and one at the bottom, so a height of 52 asks for 50
  // inside.
  s->setMinSize(0, int(height - 2));
  s->setOnTap(std::move(tap));
  // The label joins count and kind, and the selected state goes along, so the filter can be
  // understood without seeing the colours.
  tk::setSemantics(*s, {.key = "map-badge-" + kindName(kind),
                        .label = std::to_string(count) + " " + label,
                        .role = tk::Role::button,
                        .selected = active});
  return s;
}

}  // namespace

// Common base of the two strips. A subclass describes its content as a string in shown() and
// builds it in fill(); this class decides when to build, by comparing that string with the last
// one.
ConsoleStrip::ConsoleStrip(RadarConsole& console, tk::Semantics semantics)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), console_(console) {
  tk::setSemantics(*this, std::move(semantics));
  consoleSub_ = console_.listen([this] { update(); });
  followRefreshTheme(*this, themeWatch_, [this] {
    classic_ = RefreshTheme::classicOf(*this);
    styled_ = true;
    // Colours are not part of the string, so it is cleared to force a rebuild. Both strips here
    // give a non-empty string, which therefore differs from the cleared one.
    shown_.clear();
    update();
  });
}

// Rebuilds when the description differs and otherwise leaves the widgets alone, so console changes
// that do not concern the strip cost one string comparison.
void ConsoleStrip::update() {
  if (!styled_) return;
  std::string now = shown();
  if (now == shown_) return;
  shown_ = std::move(now);
  // The old widgets are handed to disposeLater because the update may come, by way of the console,
  // from a tap on one of them.
  for (auto* c : get_children()) remove(*c), tk::disposeLater(c);
  fill();
  show_all();
}

SeverityBadges::SeverityBadges(RadarConsole& console, bool compact)
    : ConsoleStrip(console, {.key = "map-badges", .label = "Filter by significance", .role = tk::Role::group}),
      compact_(compact) {}

// One count and one sign per kind, plus for active. Counts of 2, 0, 5 and 1 with the second badge
// active give "2-0+5-1-". The signs also part the numbers, so 1 and 12 cannot be confused with 11
// and 2.
std::string SeverityBadges::shown() {
  const auto counts = console_.badgeCounts();
  std::string sig;
  for (AlertKind k : kKinds) sig += std::to_string(counts[int(k)]) + (console_.badgeActive(k) ? "+" : "-");
  return sig;
}

void SeverityBadges::fill() {
  const auto counts = console_.badgeCounts();
  // Makes a callback per kind. It holds the console pointer and the kind, not this strip, so it
  // does not rely on the strip's widgets.
  auto tap = [c = &console_](AlertKind k) { return [c, k] { c->applyBadge(k); }; };
  if (classic_) {
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_row_spacing(6), grid->set_column_spacing(6);
    grid->set_column_homogeneous(true);
    for (AlertKind k : kKinds) {
      const int i = int(k);
      auto* b = classicBadge(k, counts[i], console_.badgeActive(k), compact_ ? 52 : 48, tap(k));
      b->set_hexpand(true);
      // Fills two columns row by row: number 1 lands in column 1 of row 0, and number 2 in column
      // 0 of row 1.
      grid->attach(*b, i % 2, i / 2);
    }
    grid->set_margin_start(14), grid->set_margin_end(14), grid->set_margin_bottom(8);
    pack_start(*grid, false, false);
  } else {
    const RefreshPalette& p = RefreshTheme::of(*this);
    std::vector<Gtk::Widget*> chips;
    for (AlertKind k : kKinds) {
      const int i = int(k);
      auto* chip = refreshFilterChip(p, std::string(plural(k)) + "  " + std::to_string(counts[i]),
                                     console_.badgeActive(k), tap(k), kKindGlyphs[i], false);
      tk::setKey(*chip, "map-badge-" + kindName(k));
      chips.push_back(chip);
    }
    pack_start(*scrollRow(chips, {16, 4, 16, 8}), false, false);
  }
}

// ---- Source row ----

namespace {

constexpr ListSource kSources[] = {ListSource::hazards, ListSource::cells, ListSource::both};
const char* sourceLabel(ListSource s) {
  switch (s) {
    case ListSource::hazards: return "Hazards";
    case ListSource::cells: return "Cells";
    case ListSource::both: return "Both";
  }
  return "";
}
// Used in widget keys, apart from the visible label, so the wording can change without changing
// the keys.
const char* sourceName(ListSource s) {
  switch (s) {
    case ListSource::hazards: return "hazards";
    case ListSource::cells: return "cells";
    case ListSource::both: return "both";
  }
  return "";
}

// A small text button whose explanation serves as both tooltip and accessible label, since the
// drawn words are terse. Large targets widen it to at least 48; the minimum height stays 32.
Gtk::Widget* miniButton(const std::string& label, std::function<void()> tap, const std::string& explanation,
                        bool largeTarget, const std::string& key) {
  auto* t = Gtk::make_managed<tk::Text>(label, HvText::rowMeta().withColor(HvColors::neutral600()),
                                        tk::TextOptions{.maxLines = 1});
  t->set_valign(Gtk::ALIGN_CENTER);
  auto* s = Gtk::make_managed<tk::Surface>(t);
  s->setPadding({8, 0, 8, 0});
  s->setMinSize(largeTarget ? 48 : 0, 32);
  s->setLook({.corners = tk::Corners::all(6), .hoverTint = HvColors::text().withOpacity(0.05)}, false);
  s->setOnTap(std::move(tap));
  s->setTooltip(explanation);
  tk::setSemantics(*s, {.key = key, .label = explanation, .role = tk::Role::button});
  return s;
}

}  // namespace

ListSourceRow::ListSourceRow(RadarConsole& console, std::function<void()> hazardTypes, bool compact, bool largeTargets)
    : ConsoleStrip(console, {.key = "map-source-row", .label = "What the list shows", .role = tk::Role::group}),
      hazardTypes_(std::move(hazardTypes)),
      compact_(compact),
      largeTargets_(largeTargets) {}

// Has to cover whatever fill() draws from the console. A value drawn there but missing here would
// not refresh when it changes. The bars keep neighbouring parts from running together.
std::string ListSourceRow::shown() {
  return std::to_string(int(console_.listSource())) + "|" + cellCountText(console_) + "|" +
         hazardTypesText(console_, classic_) + "|" + (console_.sortReversed() ? "1" : "0");
}

// Builds the source choices, the hazard types button and the sort button in the current look. The
// callbacks go to the console, and the strip is redrawn when the console reports back.
void ListSourceRow::fill() {
  const ListSource current = console_.listSource();
  const std::string cells = cellCountText(console_);
  const std::string types = hazardTypesText(console_, classic_);
  const bool flipped = console_.sortReversed();
  auto select = [c = &console_](ListSource s) { return [c, s] { c->selectSource(s); }; };
  auto sort = [c = &console_] { c->toggleSort(); };
  // Calling an empty std::function throws, so the test lets the button do nothing when the host
  // gave no handler.
  auto types_ = [f = hazardTypes_] {
    if (f) f();
  };
  if (classic_) {
    // Short of room, the whole pill shrinks, its words drawn smaller alike, rather than pushing
    // the panel wider.
    auto* segments = Gtk::make_managed<tk::FitRow>();
    for (ListSource s : kSources) {
      const bool on = s == current;
      auto* r = Gtk::make_managed<tk::FitRow>();
      r->append(*Gtk::make_managed<tk::Text>(
          sourceLabel(s), HvText::rowMeta().withWeight(500).withColor(on ? HvColors::accent200() : HvColors::neutral500()),
          tk::TextOptions{.fit = true}));
      // The count belongs to the cells choice alone, and an empty count text adds nothing, not
      // even the space before it.
      if (s == ListSource::cells && !cells.empty()) {
        auto count = HvText::rowMeta().withColor(on ? HvColors::accent200() : HvColors::neutral600());
        r->append(*Gtk::make_managed<tk::Text>(" " + cells, count, tk::TextOptions{.fit = true}));
      }
      auto* seg = Gtk::make_managed<tk::Surface>(r);
      seg->setPadding({10, 0, 10, 0});
      seg->setMinSize(0, 32);
      seg->setLook({.fill = on ? HvColors::accent700() : tk::kTransparent, .corners = tk::Corners::stadium()}, false);
      seg->setOnTap(select(s));
      tk::setSemantics(*seg, {.key = std::string("map-source-") + sourceName(s),
                              .label = std::string(sourceLabel(s)) + (s == ListSource::cells && !cells.empty() ? " " + cells : ""),
                              .role = tk::Role::button,
                              .selected = on});
      segments->append(*seg);
    }
    auto* pill = Gtk::make_managed<tk::Surface>(segments);
    pill->setLook({.border = HvColors::neutral800(), .borderWidth = 1, .corners = tk::Corners::stadium()}, false);
    pill->setPadding(tk::Insets::all(1));
    pill->setClipChild(true);
    tk::setSemantics(*pill, {.label = "What the list shows", .role = tk::Role::group});
    auto* buttons = tk::row(2);
    // The button shows fixed words; the current state of the hazard types goes into its tooltip
    // and accessible label.
    buttons->pack_start(*miniButton("Hazard types ›", types_, types, largeTargets_, "map-hazard-types"), false, false);
    buttons->pack_start(*miniButton(flipped ? "severity ↑" : "severity ↓", sort,
                                    flipped ? "Least severe first. Tap to reverse." : "Most severe first. Tap to reverse.",
                                    largeTargets_, "map-sort"),
                        false, false);
    // The segments and the buttons share a line while it is wide enough, at its two ends; else
    // the buttons wrap.
    auto* line = Gtk::make_managed<tk::Wrap>(8, 6);
    line->setSpread(true);
    line->append(*pill);
    line->append(*buttons);
    line->set_margin_start(14), line->set_margin_end(14), line->set_margin_bottom(8);
    pack_start(*line, false, false);
  } else {
    const RefreshPalette& p = RefreshTheme::of(*this);
    std::vector<Gtk::Widget*> parts;
    for (ListSource s : kSources) {
      std::string label = sourceLabel(s);
      // The count is part of the chip's label here, where the classic pill draws it as a second
      // text with its own colour.
      if (s == ListSource::cells && !cells.empty()) label += "  " + cells;
      auto* chip = refreshFilterChip(p, label, s == current, select(s), std::nullopt, false);
      tk::setKey(*chip, std::string("map-source-") + sourceName(s));
      parts.push_back(chip);
    }
    parts.push_back(refreshButton(p, {.label = "Hazard types",
                                      .onPressed = types_,
                                      .variant = RefreshButtonVariant::text,
                                      .size = RefreshButtonSize::small,
                                      .icon = glyph::polygon,
                                      .semanticsLabel = types,
                                      .key = "map-hazard-types"}));
    parts.push_back(refreshButton(
        p, {.label = flipped ? "Least serious first" : "Most serious first",
            .onPressed = sort,
            .variant = RefreshButtonVariant::text,
            .size = RefreshButtonSize::small,
            .icon = flipped ? glyph::arrowUp : glyph::arrowDown,
            .semanticsLabel = flipped ? "Least serious and farthest first. Tap to reverse."
                                      : "Most serious and nearest first. Tap to reverse.",
            .key = "map-sort"}));
    auto* row = scrollRow(parts, {16, 0, 16, 8});
    auto* ground = Gtk::make_managed<tk::Surface>(row);
    ground->setLook({.fill = p.surface}, false);
    pack_start(*ground, false, false);
  }
}

// ---- Head ----

ConsoleListHead::ConsoleListHead(RadarConsole& console, Gtk::Widget* search, bool compact)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  tk::setKey(*this, "map-list-head");
  auto* col = tk::column(8);
  // The search field is optional; without it the badges move up to the top of the column.
  if (search) col->pack_start(*search, false, false);
  col->pack_start(*Gtk::make_managed<SeverityBadges>(console, compact), false, false);
  auto* ground = Gtk::make_managed<tk::Surface>(col);
  ground->setPadding({0, 8, 0, 0});
  pack_start(*ground, false, false);
  // The refreshed head lies on the palette's surface; the classic one on its panel.
  followRefreshTheme(*this, themeWatch_, [this, ground] {
    // The surface is a child of this widget, so the captured pointer stays good while the head can
    // still be themed. Only the fill changes here; the badges follow the theme themselves.
    ground->setLook({.fill = RefreshTheme::classicOf(*this) ? tk::kTransparent : RefreshTheme::of(*this).surface},
                    false);
  });
}

// ---- Chip rows ----

Gtk::Widget* scrollRow(const std::vector<Gtk::Widget*>& children, tk::Insets padding) {
  // Gives the children a gap of 8 and passes the padding on as left, top, right, bottom, cut to
  // whole numbers.
  return Gtk::make_managed<tk::SidewaysRow>(
      children, 8, std::array<int, 4>{int(padding.left), int(padding.top), int(padding.right), int(padding.bottom)});
}

// ---- The slot ----

void pickStormCell(RadarConsole& console, tk::map::MapView& camera, const HvStormCell& cell) {
  // Centres the camera on the cell at a fixed zoom, then has the console show the cell by its id.
  camera.moveTo({cell.position.latitude, cell.position.longitude}, kStormPickZoom);
  console.showCell(cell.stormId);
}

void pickPlace(RadarConsole& console, HvLatLng point, double zoom) {
  console.showOnMap(point, zoom, true);
  console.clearSelection();
}

// Puts the head, the source row and the list in one column, with the list taking the spare height.
// The callbacks hold plain pointers to the console and the camera, so both must outlive the
// column.
Gtk::Widget* buildConsoleList(const MapSlotArgs& a, const ConsoleListHooks& hooks) {
  RadarConsole& console = a.console;
  // Hover hints belong to the wide panels on a pointer device; large targets to wide touch ones.
  const bool hoverHints = !a.compact && !hvTouch();
  // In the wide layout exactly one of the two flags is set, depending on touch; in the compact
  // layout both are off.
  const bool largeTargets = !a.compact && hvTouch();
  auto* col = tk::column(0);
  tk::setKey(*col, "map-console");
  Gtk::Widget* search = nullptr;
  // The search widget comes from the host. It is given a callback that moves the map to the chosen
  // place and then tells the host, if it asked to be told.
  if (hooks.search) {
    search = hooks.search(a, [c = &console, picked = a.placePicked](HvLatLng point, double zoom) {
      pickPlace(*c, point, zoom);
      if (picked) picked();
    });
  }
  col->pack_start(*Gtk::make_managed<ConsoleListHead>(console, search, a.compact), false, false);
  col->pack_start(*Gtk::make_managed<ListSourceRow>(console, hooks.openHazardTypes, a.compact, largeTargets), false,
                  false);
  auto pick = hooks.pickStorm;
  // A hook replaces the default whole: the camera move, showing the cell and the stormPicked
  // notice are then up to the hook.
  if (!pick) {
    pick = [c = &console, camera = &a.camera, picked = a.stormPicked](const HvStormCell& cell) {
      pickStormCell(*c, *camera, cell);
      if (picked) picked();
    };
  }
  col->pack_start(*Gtk::make_managed<ConsoleList>(
                      console, ConsoleListOptions{.pickStorm = pick,
                                                  .alertOpened = hooks.alertOpened,
                                                  .compact = a.compact,
                                                  .hoverHints = hoverHints}),
                  true, true);
  return col;
}

// Keeps its own copy of the hooks, so the factory can build a column after the caller's hooks are
// gone, and more than once.
MapSlots::Factory consoleListSlot(ConsoleListHooks hooks) {
  return [hooks](const MapSlotArgs& a) { return buildConsoleList(a, hooks); };
}

}  // namespace hv
