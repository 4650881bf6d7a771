/*
 * Shows the alerts screen in one of four layouts, classic or refreshed, each for a phone or a wide
 * window, and keeps it current. A change of size or theme leads to choose(), which calls build()
 * when the layout kind differs from the one standing; build() makes the widgets and ends in
 * update(), which fills them. Notices from the console, the device position and the saved places
 * go straight to update(). There a string describing the listed content decides between bringing
 * the rows to the new time in place and doing the filters and list again. The widget pointers kept
 * as members belong to the latest build, and several are null in some layouts, so they are tested
 * before use.
 */
#include "app/screens/alerts/alerts_screen.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>

#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/alerts/alerts_filters.h"
#include "app/screens/alerts/alerts_screen_parts.h"
#include "app/screens/alerts/alerts_texts.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/alerts/alert_cards.h"
#include "app/widgets/alerts/alert_product_detail.h"
#include "app/widgets/alerts/alert_row.h"
#include "app/widgets/screen_frame.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"

namespace hv {

using namespace alerts_screen_detail;

namespace alerts_screen_detail {

// The value of maxLines picks the mode: 1 gives a single line that may shrink, 3 wraps and cuts
// what is left after the third line, and 0 wraps with no cut at all.
tk::Text* plain(const std::string& text, const tk::TextStyle& style, int maxLines) {
  // One line cut with an ellipsis, or wrapping (within at most `maxLines`).
  return Gtk::make_managed<tk::Text>(
      text, style,
      tk::TextOptions{.maxLines = maxLines, .ellipsize = maxLines > 0, .wrap = maxLines != 1, .shrink = maxLines == 1});
}

// Scrolls vertically only. With the horizontal policy at never, the child's own width counts
// towards the width asked for, so a wide child widens the column instead of being scrolled
// sideways.
Gtk::ScrolledWindow* scroller(Gtk::Widget& child) {
  auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sw->add(child);
  sw->set_vexpand(true);
  return sw;
}

// The side sizes both the button and the glyph's box, so the glyph stays centred in it. The
// tooltip doubles as the accessible label, as the button has no text.
tk::Surface* squareButton(unsigned glyph, const std::string& tooltip, std::function<void()> onTap, double side,
                          const std::string& key) {
  auto* s = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(glyph, 17, HvColors::neutral300(), side));
  s->setLook({.fill = HvColors::bg().withOpacity(0.7), .border = HvColors::border(), .borderWidth = 1,
              .corners = tk::Corners::all(8)},
             false);
  s->setFixedWidth(side);
  s->setFixedHeight(side);
  s->setTooltip(tooltip);
  s->setOnTap(std::move(onTap));
  tk::setSemantics(*s, {.key = key, .label = tooltip, .role = tk::Role::button});
  return s;
}

}  // namespace alerts_screen_detail

namespace {

constexpr unsigned kMenuGlyph = glyph::menu;
constexpr unsigned kPlusGlyph = glyph::plus;
constexpr unsigned kListGlyph = glyph::menu;

// This and isWide() split the layout kind into two independent answers, look and width, which
// build() and update() take from kind_ so that they agree with the widgets standing.
bool isClassic(AlertsLayoutKind k) { return k == AlertsLayoutKind::classicDesktop || k == AlertsLayoutKind::classicPhone; }
bool isWide(AlertsLayoutKind k) { return k == AlertsLayoutKind::classicDesktop || k == AlertsLayoutKind::refreshedWide; }

}  // namespace

// Builds nothing yet: until the first build, update() returns at once, so a notice that comes
// early does no harm. The device position is optional and may be null.
AlertsScreen::AlertsScreen(AlertsScreenInputs in)
    : Glib::ObjectBase("HvAlertsScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), in_(std::move(in)) {
  tk::setKey(*this, "alerts-screen");
  alertsSub_ = in_.alerts.listen([this] { update(); });
  if (in_.myLocation) myLocationSub_ = in_.myLocation->listen([this] { update(); });
  // The classic add button says when the saved places are full.
  placesSub_ = in_.places.listen([this] { update(); });
  followRefreshTheme(*this, themeWatch_, [this] { choose(); });
}

// Handlers and queued idles go first, because they capture this screen and the child widgets are
// torn down by the base class after the members they would touch are gone.
AlertsScreen::~AlertsScreen() {
  for (auto& c : listWatch_) c.disconnect();
  catchUp_.reset();
  pending_.reset();
  pageBack_.reset();
}

// True while sharing is on but no place has come of it yet; without a device position source it is
// false.
bool AlertsScreen::waitingForPosition() const {
  return in_.myLocation && in_.myLocation->sharing() && !in_.myLocation->place();
}

// Also the way to the first build: as long as nothing is built, each allocation makes sure a
// choose() is queued. Several allocations before the idle runs share that one call, which reads
// the latest wide_.
void AlertsScreen::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Box::on_size_allocate(a);
  const bool wide = screenIsWide(*this, a.get_width(), a.get_height());
  if (wide != wide_ || !built_) {
    wide_ = wide;
    // Not while GTK lays this out: the layout is swapped just after.
    if (!pending_) pending_ = tk::idle([this] { choose(); });
  }
}

void AlertsScreen::choose() {
  // Emptied first, so that a later allocation can queue the next swap.
  pending_.reset();
  // Without a parent nothing is chosen; the next allocation queues another try, as built_ is still
  // false.
  if (!get_parent()) return;
  const bool classic = RefreshTheme::classicOf(*this);
  const auto kind = classic ? (wide_ ? AlertsLayoutKind::classicDesktop : AlertsLayoutKind::classicPhone)
                            : (wide_ ? AlertsLayoutKind::refreshedWide : AlertsLayoutKind::refreshedPhone);
  // A width that crosses the limit and comes back before the idle runs ends here with the same
  // kind, and the widgets, scroll position included, are kept.
  if (built_ && kind == kind_) return;
  kind_ = kind;
  build();
}

// A handler given in the inputs takes the place of the dialog.
void AlertsScreen::addPlace() {
  if (in_.addPlace) return in_.addPlace();
  AddLocationDialog::show(*this, in_.radar.api(), in_.places);
}

void AlertsScreen::openAlert(const ScopedAlert& s) {
  const ScopedAlert held = s;  // the caller's copy may live in a list that opening replaces
  // Read here, it is no news later: its queued arrival goes and it is not announced again.
  if (in_.arrivals) in_.arrivals->markOpened(held.alert.id);
  in_.alerts.open(held);
}

// Does nothing unless an alert is selected and the inputs carry a map callback.
void AlertsScreen::showSelected() {
  if (auto sel = in_.alerts.selected(); sel && in_.showOnMap) in_.showOnMap(*sel);
}

// Makes the frame of the header and leaves subline_, filters_ and, in the classic look, addSlot_
// behind for update() to work on. The filters column is returned empty; update() puts the chips
// in.
Gtk::Widget* AlertsScreen::header(const RefreshPalette& p, bool classic, bool wide) {
  const std::string sub = alertsSubline(in_.alerts, classic);
  if (classic) {
    auto* titles = tk::column(2);
    titles->pack_start(*plain("Alerts", HvText::panelTitle()), false, false);
    subline_ = plain(sub, HvText::note(), 1);
    titles->pack_start(*subline_, false, false);
    auto* r = tk::row(10);
    if (!wide) {
      auto* menu = squareButton(kMenuGlyph, "Menu", [this] { openShellDrawer(tk::ancestor<HvScreenFrame>(*this)); }, 34,
                                "alerts-menu");
      menu->set_valign(Gtk::ALIGN_END);
      r->pack_start(*menu, false, false);
    }
    r->pack_start(*titles, true, true);
    // A slot of its own lets the add button be replaced without making the header again. It must
    // be set before classicAddButton(), which fills it.
    addSlot_ = tk::row(0);
    addSlot_->set_valign(Gtk::ALIGN_END);
    r->pack_end(*addSlot_, false, false);
    classicAddButton(wide);
    auto* col = tk::column(10);
    col->pack_start(*r, false, false);
    filters_ = tk::column(10);
    col->pack_start(*filters_, false, false);
    auto* s = Gtk::make_managed<tk::Surface>(col);
    s->setPadding({18, 12, 18, 12});
    // A line one unit high along the bottom edge: at a height of 100 it covers 99 to 100.
    s->setPaintOver([](cairo_t* cr, double w, double h) {
      tk::setColor(cr, HvColors::border());
      cairo_rectangle(cr, 0, h - 1, w, 1);
      cairo_fill(cr);
    });
    return s;
  }
  auto* add = refreshIconButton(p, {.icon = kPlusGlyph, .tooltip = "Add a place", .onPressed = [this] { addPlace(); },
                                    .diameter = 48, .iconSize = 22, .key = "alerts-add-place"});
  Gtk::Widget* leading = nullptr;
  if (!wide) {
    leading = refreshIconButton(p, {.icon = kListGlyph, .tooltip = "Open navigation menu",
                                    .onPressed = [this] { openShellDrawer(tk::ancestor<HvScreenFrame>(*this)); },
                                    .diameter = 48, .key = "alerts-menu"});
  }
  auto* col = tk::column(6);
  col->pack_start(*refreshHeader(p, {.title = "Alerts", .leading = leading, .trailing = add, .minTop = wide ? 20.0 : 52.0}),
                  false, false);
  subline_ = plain(sub, refreshSans(13, 400, 1.35, p.onSurfaceMuted), 1);
  tk::setKey(*subline_, "alerts-subline");
  subline_->set_margin_start(20), subline_->set_margin_end(20);
  col->pack_start(*subline_, false, false);
  filters_ = tk::column(8);
  filters_->set_margin_start(16), filters_->set_margin_end(16), filters_->set_margin_top(8);
  col->pack_start(*filters_, false, false);
  return col;
}

// Makes the button anew for the current fullness and notes it in addFull_, which update() compares
// to see whether the button is out of date.
void AlertsScreen::classicAddButton(bool wide) {
  addFull_ = in_.places.isFull();
  // gtkmm's remove() leaves a managed child alive in the caller's hands, hence the delete. The
  // comma keeps both in the loop body.
  for (auto* c : addSlot_->get_children()) addSlot_->remove(*c), delete c;
  auto* add = wide ? hvAddPlaceButton([this] { addPlace(); }, addFull_)
                   : hvAddPlaceSquareButton([this] { addPlace(); }, 34, addFull_);
  tk::setKey(*add, "alerts-add-place");
  addSlot_->pack_start(*add, false, false);
  // New GTK widgets start hidden, and this also runs long after the show_all() in build().
  addSlot_->show_all();
}

void AlertsScreen::build() {
  ++layoutBuilds_;
  built_ = true;
  // The watches are cut before the old widgets go, so that their removal cannot queue a catch-up,
  // and every pointer into the old tree is cleared before a new one is made.
  pageBack_.reset();
  for (auto& c : listWatch_) c.disconnect();
  listWatch_.clear();
  for (auto* c : get_children()) remove(*c), delete c;
  subline_ = nullptr, filters_ = nullptr, list_ = nullptr, detail_ = nullptr, layers_ = nullptr, upper_ = nullptr;
  addSlot_ = nullptr, paneRaw_ = nullptr, rawOpen_ = false;
  detailId_.reset();
  detailShown_ = false;
  filtersShown_.clear();
  // An empty shape never equals one from listShape(), which always holds separators, so the
  // update() at the end takes the full path and fills the new list.
  shape_.clear();
  rows_.clear();
  catchUp_.reset();
  listScroll_ = nullptr;
  const bool classic = isClassic(kind_), wide = isWide(kind_);
  const RefreshPalette& p = RefreshTheme::of(*this);
  // Both record what this build shows, and must be set before the closing update(): it compares
  // them with the present state and would otherwise call build() again without end.
  lastEmpty_ = in_.alerts.watching().empty();
  lastWaiting_ = waitingForPosition();

  auto* column = tk::column(0);
  column->pack_start(*header(p, classic, wide), false, false);
  if (lastEmpty_) {
    column->pack_start(*noLocationsState(p, classic, [this] { addPlace(); }, lastWaiting_), true, true);
  } else {
    // Made only when places are watched; otherwise list_ and listScroll_ stay null and update()
    // passes the list by.
    list_ = Gtk::make_managed<tk::KeyedBox>();
    list_->set_margin_bottom(wide ? 12 : 24);
    listScroll_ = scroller(*list_);
    column->pack_start(*listScroll_, true, true);
    // Rows left behind catch up as they come into view: by scrolling, or by a new layout.
    auto later = [this] {
      // Ahead of GTK's layout and drawing, so a row scrolled in is drawn with its new texts.
      if (!catchUp_) catchUp_ = tk::idle([this] { catchUp(); }, G_PRIORITY_HIGH_IDLE);
    };
    // The first signal tells of scrolling, the second of a changed page or content size, the third
    // of rows laid out anew. However many fire, they share one queued catchUp().
    listWatch_.push_back(listScroll_->get_vadjustment()->signal_value_changed().connect(later));
    listWatch_.push_back(listScroll_->get_vadjustment()->signal_changed().connect(later));
    listWatch_.push_back(list_->signal_size_allocate().connect([later](Gtk::Allocation&) { later(); }));
  }

  Gtk::Widget* layout = column;
  if (wide) {
    // The list column, a hairline and the detail pane.
    auto* listCol = Gtk::make_managed<tk::Surface>(column);
    // The pane takes what is left: of a width of 1200, 404 for the list and 1 for the line leave
    // 795.
    listCol->setFixedWidth(404);
    listCol->setLook({.fill = classic ? HvColors::railFill() : p.surface}, false);
    auto* row = tk::row(0);
    row->pack_start(*listCol, false, false);
    const Color line = classic ? HvColors::border() : p.outlineVariant;
    row->pack_start(*Gtk::make_managed<tk::Painted>(tk::Size{1, 1},
                                                    [line](cairo_t* cr, double w, double h) {
                                                      tk::setColor(cr, line);
                                                      cairo_rectangle(cr, 0, 0, w, h);
                                                      cairo_fill(cr);
                                                    }),
                    false, false);
    detail_ = tk::column(0);
    detail_->set_hexpand(true);
    row->pack_start(*detail_, true, true);
    layout = row;
  } else {
    // A phone has no pane beside the list: detail_ stays null here, as layers_ does in the wide
    // layouts.
    layers_ = Gtk::make_managed<Gtk::Overlay>();
    layers_->add(*column);
    layout = layers_;
  }
  auto* ground = Gtk::make_managed<tk::Surface>(layout);
  ground->setLook({.fill = classic ? HvColors::bg() : p.surface});
  Gtk::Widget* content = ground;
  if (!classic) content = Gtk::make_managed<RefreshScreenTheme>(*ground);
  pack_start(*content, true, true);
  // Fills the filters, list and detail before anything is shown.
  update();
  show_all();
}

void AlertsScreen::update() {
  if (!built_) return;
  // Read once per pass, so that all rows count from the same instant. A clock in the inputs goes
  // before the console's.
  now_ = in_.clock ? in_.clock() : in_.alerts.clock().now();
  const bool empty = in_.alerts.watching().empty();
  // Waiting matters only while no place is watched, since just that state shows it. build() ends
  // in an update() of its own, so this pass stops here.
  if (empty != lastEmpty_ || (empty && waitingForPosition() != lastWaiting_)) return build();
  const bool classic = isClassic(kind_), wide = isWide(kind_);
  const RefreshPalette& p = RefreshTheme::of(*this);
  if (addSlot_ && in_.places.isFull() != addFull_) classicAddButton(wide);
  // The console's 20-s tick changes nothing but the time: the entries are brought to it in place
  // and nothing else is read, sorted or laid out again.
  std::string shape = listShape();
  if (list_ && shape == shape_) {
    // Every row's arguments get the new time, even those out of view, which bringUp() merely marks
    // as behind; catchUp() later applies the time stored here.
    for (auto& row : rows_) {
      row.args->now = now_;
      if (auto* w = list_->childFor(row.key)) bringUp(row, *w);
    }
    return updateDetail(p, classic, wide);
  }
  shape_ = std::move(shape);
  if (subline_) {
    // Setting a text lays the column out again: only a changed one is set.
    if (auto sub = alertsSubline(in_.alerts, classic); sub != subline_->text()) subline_->set(sub, subline_->style());
  }
  // With no scope, no kind and one place 7 "Home" holding a warning and a watch, the string is
  // 0/0/-1/7:Home:2/2,1,1,0,0. The second figure tells an unset scope from one whose id is 0.
  if (filters_) {
    // The chips are made again only when what they show changed.
    std::string shown = std::to_string(in_.alerts.scope().value_or(0)) + "/" + std::to_string(in_.alerts.scope().has_value()) +
                        "/" + std::to_string(int(in_.alerts.kindFilter() ? int(*in_.alerts.kindFilter()) : -1));
    for (const auto& place : in_.alerts.watching())
      shown += "/" + std::to_string(place.id) + ":" + place.chipLabel() + ":" + std::to_string(in_.alerts.countForScope(place.id));
    shown += "/" + std::to_string(in_.alerts.countForScope(std::nullopt));
    for (auto k : {AlertKind::warning, AlertKind::watch, AlertKind::advisory, AlertKind::statement})
      shown += "," + std::to_string(in_.alerts.countForKind(k));
    if (shown != filtersShown_) {
      filtersShown_ = shown;
      for (auto* c : filters_->get_children()) filters_->remove(*c), delete c;
      if (!empty) {
        // The place chips scroll sideways on a phone and wrap in the wide layouts; the kind filter
        // is asked not to wrap in either.
        filters_->pack_start(*scopeChips(p, classic, in_.alerts, !wide), false, false);
        filters_->pack_start(*kindFilter(p, classic, in_.alerts, false), false, false);
      }
      filters_->show_all();
    }
  }
  if (list_) updateList(p, classic, wide);
  updateDetail(p, classic, wide);
}

// The screen is managed, so the container it is added to takes ownership. The position source and
// the arrivals may be null, as their uses are guarded.
Gtk::Widget* buildAlertsScreen(AlertsConsole& alerts, RadarConsole& radar, SavedLocations& places,
                               MyLocation* myLocation, AlertArrivals* arrivals,
                               std::function<void(const ScopedAlert&)> showOnMap, std::shared_ptr<Basemap> basemap) {
  return Gtk::make_managed<AlertsScreen>(AlertsScreenInputs{.alerts = alerts, .radar = radar, .places = places,
                                                            .myLocation = myLocation, .arrivals = arrivals,
                                                            .showOnMap = std::move(showOnMap),
                                                            .basemap = std::move(basemap)});
}

}  // namespace hv
