#include "app/screens/alerts/alerts_screen.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>

#include "app/models/alerts/alert_tone.h"
#include "app/models/alerts/list_clock.h"
#include "app/models/icon_glyphs.h"
#include "app/models/warning_text/cap_product.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/alerts/alerts_filters.h"
#include "app/screens/alerts/alerts_texts.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "app/widgets/alerts/alert_badges.h"
#include "app/widgets/alerts/alert_cards.h"
#include "app/widgets/alerts/alert_full.h"
#include "app/widgets/alerts/alert_product_detail.h"
#include "app/widgets/alerts/alert_row.h"
#include "app/widgets/alerts/alert_view_kit.h"
#include "app/widgets/screen_frame.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/kit/paint.h"
#include "toolkit/kit/scope.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/shell_back.h"

namespace hv {
namespace {

constexpr unsigned kWarningGlyph = glyph::warning;
constexpr unsigned kMenuGlyph = glyph::menu;
constexpr unsigned kBackGlyph = glyph::caretLeft;
constexpr unsigned kPlusGlyph = glyph::plus;
constexpr unsigned kListGlyph = glyph::menu;
constexpr unsigned kPlacesGlyph = glyph::mapPin;

bool isClassic(AlertsLayoutKind k) { return k == AlertsLayoutKind::classicDesktop || k == AlertsLayoutKind::classicPhone; }
bool isWide(AlertsLayoutKind k) { return k == AlertsLayoutKind::classicDesktop || k == AlertsLayoutKind::refreshedWide; }

std::optional<std::string> labelOf(const ScopedAlert& s) {
  if (!s.place) return std::nullopt;
  return s.place->chipLabel();
}

std::optional<std::string> watchedFor(const ScopedAlert& s) {
  if (!s.place) return std::nullopt;
  return s.place->displayName;
}

Color classicColour(const HvAlert& a, tk::TimePoint now) {
  return a.expiredAt(now) ? HvColors::neutral500() : Color(HvSignificance::of(a.severity, a.significance));
}

tk::Text* plain(const std::string& text, const tk::TextStyle& style, int maxLines = 0) {
  // One line cut with an ellipsis, or wrapping (within at most `maxLines`).
  return Gtk::make_managed<tk::Text>(
      text, style,
      tk::TextOptions{.maxLines = maxLines, .ellipsize = maxLines > 0, .wrap = maxLines != 1, .shrink = maxLines == 1});
}

Gtk::ScrolledWindow* scroller(Gtk::Widget& child) {
  auto* sw = Gtk::make_managed<Gtk::ScrolledWindow>();
  sw->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  sw->add(child);
  sw->set_vexpand(true);
  return sw;
}

// The classic square button of the phone layout.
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

Gtk::Widget* refreshedBanner(int warnings, bool tornado) {
  const auto colors = *toneColors(tornado ? AlertTone::tornado : AlertTone::warning);
  auto* texts = tk::column(2);
  texts->pack_start(*plain(alertsBannerTitle(warnings, tornado), refreshSans(16, 600, 1.3, Color(colors.onInk))), false,
                    false);
  texts->pack_start(*plain(alertsBannerBody(tornado), refreshSans(13, 400, 1.35, Color(colors.onInkSoft))), false, false);
  auto* r = tk::row(14);
  auto* mark = alertsToneMark(colors, tornado ? AlertGlyph::tornado : AlertGlyph::warningSign, 40);
  mark->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*mark, false, false);
  r->pack_start(*texts, true, true);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = Color(colors.ink), .border = colors.border ? Color(*colors.border) : tk::kTransparent,
              .borderWidth = colors.border ? 3.0 : 0.0, .corners = tk::Corners::all(24)},
             false);
  s->setPadding(tk::Insets::all(16));
  s->set_margin_start(12), s->set_margin_end(12), s->set_margin_top(8), s->set_margin_bottom(4);
  tk::setSemantics(*s, {.key = "alerts-warning-count",
                        .label = alertsBannerTitle(warnings, tornado) + ". " + alertsBannerBody(tornado)});
  return s;
}

Gtk::Widget* classicBanner(int warnings) {
  const Color red(0xFFF04A46);
  // The palette's warning colour, deepened where it would not read on the red-tinted box (the
  // light palette's red falls just short of 4.5 to 1 there).
  const Color ink = readableWarningInk(HvColors::palette().warningInk, tk::alphaBlend(red.withOpacity(0.10), HvColors::bg()));
  auto* texts = tk::column(3);
  auto* title = plain(classicBannerTitle(warnings), HvText::rowTitle().withColor(ink));
  tk::setKey(*title, "alerts-classic-banner-title");
  texts->pack_start(*title, false, false);
  texts->pack_start(*plain("Occurring or imminent. Open one for what the office is telling people to do.", HvText::note()),
                    false, false);
  auto* r = tk::row(12);
  r->pack_start(*Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 20, red), false, false);
  r->pack_start(*texts, true, true);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = red.withOpacity(0.10), .border = red.withOpacity(0.40), .borderWidth = 1,
              .corners = tk::Corners::all(8)},
             false);
  s->setPadding(tk::Insets::all(12));
  s->set_margin_start(14), s->set_margin_end(14), s->set_margin_top(12);
  tk::setKey(*s, "alerts-classic-banner");
  return s;
}

Gtk::Widget* classicGroupHeader(AlertKind kind, int count, Color colour) {
  auto* r = tk::row(8);
  auto* dot = Gtk::make_managed<tk::Painted>(tk::Size{5, 5}, [colour](cairo_t* cr, double w, double h) {
    tk::fillRounded(cr, 0, 0, w, h, tk::Corners::stadium(), colour);
  });
  dot->set_valign(Gtk::ALIGN_CENTER);
  r->pack_start(*dot, false, false);
  std::string label(plural(kind));
  for (auto& ch : label) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  r->pack_start(*plain(label, HvText::sectionLabel()), true, true);
  r->pack_end(*plain(std::to_string(count), HvText::mono({.size = 12, .color = HvColors::neutral500()})), false, false);
  auto* s = Gtk::make_managed<tk::Surface>(r);
  s->setLook({.fill = HvColors::panel()}, false);
  s->setPadding({18, 8, 18, 8});
  return s;
}

// The head of a classic detail: the alert's colour fading downwards (none once it has ended)
// over a hairline.
tk::Surface* detailHead(Gtk::Widget* head, Color colour, bool expired, double opacity) {
  auto* box = Gtk::make_managed<tk::Surface>(head);
  box->setPaintOver([colour, expired, opacity](cairo_t* cr, double w, double h) {
    if (!expired) {
      cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
      cairo_pattern_add_color_stop_rgba(g, 0, colour.r() / 255.0, colour.g() / 255.0, colour.b() / 255.0, opacity);
      cairo_pattern_add_color_stop_rgba(g, 1, colour.r() / 255.0, colour.g() / 255.0, colour.b() / 255.0, 0);
      cairo_set_source(cr, g);
      cairo_rectangle(cr, 0, 0, w, h);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
    }
    tk::setColor(cr, HvColors::border());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
  });
  return box;
}

// The kind of every item of a list update, so a kept row is brought up to date in place.
tk::KeyedBox::Item rowItem(std::string key, std::function<Gtk::Widget*()> create,
                           std::function<void(Gtk::Widget&)> update = nullptr) {
  return {std::move(key), std::move(create), std::move(update)};
}

tk::KeyedBox::Item fixedItem(std::string key, std::function<Gtk::Widget*()> create) {
  return {std::move(key), std::move(create), nullptr};
}

// Brings a kept refreshed row up to date with the arguments given.
std::function<void(Gtk::Widget&, const AlertCardArgs&)> rowApply(AlertsRowArgs (*rowArgs)(const AlertCardArgs&)) {
  return [rowArgs](Gtk::Widget& w, const AlertCardArgs& a) {
    if (auto* r = dynamic_cast<AlertsRow*>(&w)) r->update(rowArgs(a));
  };
}

// What lays a classic card out differently; the ticking values (countdown, age) are not in it, a
// kept card takes them in place.
std::string classicCardKey(const AlertCardArgs& a) {
  const HvAlert& alert = a.alert;
  return std::to_string(alert.id) + "/" + alert.event + "/" + alert.area + "/" + alert.severity.value_or("") + "/" +
         alert.significance.value_or("") + "/" + alert.product().threatTag().value_or(alert.office) + "/" +
         a.placeLabel.value_or("-") + "/" + (alert.issued ? "i" : "") + (a.selected ? "s" : "") + (a.unread ? "u" : "");
}

// The whole minutes from each of the alert's instants to `now`, and whether it has ended: the
// detail's relative times ("Ends in …", "Issued …m ago", the countdown) move only when this does.
std::string detailTimes(const HvAlert& a, tk::TimePoint now) {
  std::string s = a.expiredAt(now) ? "ended" : "on";
  for (const auto& t : {a.issued, a.onset, a.expires, a.ends, a.endedAt}) {
    s += ',';
    if (!t) continue;
    const auto span = now - *t;
    auto m = std::chrono::duration_cast<std::chrono::minutes>(span);
    if (m > span) m -= std::chrono::minutes(1);  // floor, also before the instant
    s += std::to_string(m.count());
  }
  return s;
}

// Gives the shown detail the texts, bars and spoken labels of a fresh build of it, widget by
// widget, so the reader keeps their scroll position and focus. False when the two trees differ
// in shape: the fresh build has to replace the shown one then.
bool sameShape(Gtk::Widget& shown, Gtk::Widget& fresh) {
  if (typeid(shown) != typeid(fresh)) return false;
  auto* a = dynamic_cast<Gtk::Container*>(&shown);
  if (!a) return true;
  const auto as = a->get_children(), bs = static_cast<Gtk::Container&>(fresh).get_children();
  if (as.size() != bs.size()) return false;
  for (std::size_t i = 0; i < as.size(); ++i)
    if (!sameShape(*as[i], *bs[i])) return false;
  return true;
}

void carryOver(Gtk::Widget& shown, Gtk::Widget& fresh) {
  if (auto* t = dynamic_cast<tk::Text*>(&shown)) {
    auto& f = static_cast<tk::Text&>(fresh);
    if (t->text() != f.text() || t->style().color != f.style().color) t->set(f.text(), f.style());
  } else if (const auto* s = tk::semanticsOf(shown); s && typeid(shown) == typeid(tk::Painted) &&
                                                       (s->key == "valid-window-progress" || s->key == "alerts-progress")) {
    // The draining bars' paint holds values only; other paints may hold the widget they were made for.
    static_cast<tk::Painted&>(shown).setPaint(static_cast<tk::Painted&>(fresh).paint());
  }
  if (const auto* sf = tk::semanticsOf(fresh)) {
    const auto* ss = tk::semanticsOf(shown);
    if (ss && (ss->label != sf->label || ss->hint != sf->hint)) {
      auto s = *ss;
      s.label = sf->label, s.hint = sf->hint;
      tk::setSemantics(shown, std::move(s));
    }
  }
  if (auto* a = dynamic_cast<Gtk::Container*>(&shown)) {
    const auto as = a->get_children(), bs = static_cast<Gtk::Container&>(fresh).get_children();
    for (std::size_t i = 0; i < as.size(); ++i) carryOver(*as[i], *bs[i]);
  }
}

}  // namespace

AlertsScreen::AlertsScreen(AlertsScreenInputs in)
    : Glib::ObjectBase("HvAlertsScreen"), Gtk::Box(Gtk::ORIENTATION_VERTICAL), in_(std::move(in)) {
  tk::setKey(*this, "alerts-screen");
  alertsSub_ = in_.alerts.listen([this] { update(); });
  if (in_.myLocation) myLocationSub_ = in_.myLocation->listen([this] { update(); });
  followRefreshTheme(*this, themeWatch_, [this] { choose(); });
}

AlertsScreen::~AlertsScreen() {
  for (auto& c : listWatch_) c.disconnect();
  catchUp_.reset();
  pending_.reset();
  pageBack_.reset();
}

bool AlertsScreen::waitingForPosition() const {
  return in_.myLocation && in_.myLocation->sharing() && !in_.myLocation->place();
}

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
  pending_.reset();
  if (!get_parent()) return;
  const bool classic = RefreshTheme::classicOf(*this);
  const auto kind = classic ? (wide_ ? AlertsLayoutKind::classicDesktop : AlertsLayoutKind::classicPhone)
                            : (wide_ ? AlertsLayoutKind::refreshedWide : AlertsLayoutKind::refreshedPhone);
  if (built_ && kind == kind_) return;
  kind_ = kind;
  build();
}

void AlertsScreen::addPlace() {
  if (in_.addPlace) return in_.addPlace();
  AddLocationDialog::show(*this, in_.radar.api(), in_.places);
}

void AlertsScreen::showSelected() {
  if (auto sel = in_.alerts.selected(); sel && in_.showOnMap) in_.showOnMap(*sel);
}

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
    auto* add = wide ? hvAddPlaceButton([this] { addPlace(); }) : hvAddPlaceSquareButton([this] { addPlace(); }, 34);
    tk::setKey(*add, "alerts-add-place");
    add->set_valign(Gtk::ALIGN_END);
    r->pack_end(*add, false, false);
    auto* col = tk::column(10);
    col->pack_start(*r, false, false);
    filters_ = tk::column(10);
    col->pack_start(*filters_, false, false);
    auto* s = Gtk::make_managed<tk::Surface>(col);
    s->setPadding({18, 12, 18, 12});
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

void AlertsScreen::build() {
  ++layoutBuilds_;
  built_ = true;
  pageBack_.reset();
  for (auto& c : listWatch_) c.disconnect();
  listWatch_.clear();
  for (auto* c : get_children()) remove(*c), delete c;
  subline_ = nullptr, filters_ = nullptr, list_ = nullptr, detail_ = nullptr, layers_ = nullptr, upper_ = nullptr;
  detailId_.reset();
  detailShown_ = false;
  filtersShown_.clear();
  shape_.clear();
  rows_.clear();
  catchUp_.reset();
  listScroll_ = nullptr;
  const bool classic = isClassic(kind_), wide = isWide(kind_);
  const RefreshPalette& p = RefreshTheme::of(*this);
  lastEmpty_ = in_.alerts.watching().empty();
  lastWaiting_ = waitingForPosition();

  auto* column = tk::column(0);
  column->pack_start(*header(p, classic, wide), false, false);
  if (lastEmpty_) {
    column->pack_start(*noLocationsState(p, classic, [this] { addPlace(); }, lastWaiting_), true, true);
  } else {
    list_ = Gtk::make_managed<tk::KeyedBox>();
    list_->set_margin_bottom(wide ? 12 : 24);
    listScroll_ = scroller(*list_);
    column->pack_start(*listScroll_, true, true);
    // Rows left behind catch up as they come into view: by scrolling, or by a new layout.
    auto later = [this] {
      // Ahead of GTK's layout and drawing, so a row scrolled in is drawn with its new texts.
      if (!catchUp_) catchUp_ = tk::idle([this] { catchUp(); }, G_PRIORITY_HIGH_IDLE);
    };
    listWatch_.push_back(listScroll_->get_vadjustment()->signal_value_changed().connect(later));
    listWatch_.push_back(listScroll_->get_vadjustment()->signal_changed().connect(later));
    listWatch_.push_back(list_->signal_size_allocate().connect([later](Gtk::Allocation&) { later(); }));
  }

  Gtk::Widget* layout = column;
  if (wide) {
    // The list column, a hairline and the detail pane.
    auto* listCol = Gtk::make_managed<tk::Surface>(column);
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
    layers_ = Gtk::make_managed<Gtk::Overlay>();
    layers_->add(*column);
    layout = layers_;
  }
  auto* ground = Gtk::make_managed<tk::Surface>(layout);
  ground->setLook({.fill = classic ? HvColors::bg() : p.surface});
  Gtk::Widget* content = ground;
  if (!classic) content = Gtk::make_managed<RefreshScreenTheme>(*ground);
  pack_start(*content, true, true);
  update();
  show_all();
}

void AlertsScreen::update() {
  if (!built_) return;
  now_ = in_.clock ? in_.clock() : tk::Clock::system().now();
  const bool empty = in_.alerts.watching().empty();
  if (empty != lastEmpty_ || (empty && waitingForPosition() != lastWaiting_)) return build();
  const bool classic = isClassic(kind_), wide = isWide(kind_);
  const RefreshPalette& p = RefreshTheme::of(*this);
  // The console's 20-s tick changes nothing but the time: the entries are brought to it in place
  // and nothing else is read, sorted or laid out again.
  std::string shape = listShape();
  if (list_ && shape == shape_) {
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
        filters_->pack_start(*scopeChips(p, classic, in_.alerts, !wide), false, false);
        filters_->pack_start(*kindFilter(p, classic, in_.alerts, false), false, false);
      }
      filters_->show_all();
    }
  }
  if (list_) updateList(p, classic, wide);
  updateDetail(p, classic, wide);
}

std::string AlertsScreen::listShape() const {
  const AlertsConsole& c = in_.alerts;
  std::string s;
  auto add = [&s](auto v) {
    s += std::to_string(v);
    s += ',';
  };
  // Copies of one alert record share its parsed product: its address tells a record apart from a
  // changed one under the same id, without copying a single alert.
  auto addAlert = [&](const ScopedAlert& a) {
    add(a.alert.id);
    add(reinterpret_cast<std::uintptr_t>(&a.alert.product()));
    s += a.place ? a.place->chipLabel() : "-";
    if (a.covering)
      for (auto id : *a.covering) add(id);
    s += ';';
  };
  for (const auto& a : c.current()) addAlert(a);
  s += '|';
  for (const auto& a : c.expired()) addAlert(a);
  s += '|';
  for (const auto& place : c.watching()) {
    add(place.id);
    s += place.chipLabel() + ';';
  }
  s += '|';
  for (auto id : c.readIds()) add(id);
  add(c.scope().value_or(0));
  add(c.scope().has_value());
  add(c.kindFilter() ? int(*c.kindFilter()) : -1);
  add(c.selectedId().value_or(0));
  add(c.selectedId().has_value());
  add(c.showEnded());
  add(c.stale());
  add(c.loaded());
  add(c.updatedAt() ? c.updatedAt()->time_since_epoch().count() : -1);
  return s;
}

void AlertsScreen::updateList(const RefreshPalette& p, bool classic, bool wide) {
  AlertsConsole& c = in_.alerts;
  // A row kept across the update (a scope or filter change keeps most) keeps its arguments when its
  // alert record is the same one, rather than copying the alert twice more.
  std::map<std::string, std::shared_ptr<AlertCardArgs>> before;
  for (auto& row : rows_) before.emplace(row.key, std::move(row.args));
  rows_.clear();
  const auto now = now_;
  const auto ck = in_.alertClock;
  std::vector<tk::KeyedBox::Item> items;
  // The groups hold the listed alerts; the ranked list is read only where it is shown as one.
  const auto groups = c.groups();
  const bool noneListed = groups.empty();
  const auto selectedId = c.selectedId();
  auto cardArgs = [&](const std::string& key, const ScopedAlert& s, bool selectable) {
    const bool selected = selectable && selectedId == s.alert.id, unread = !c.readIds().count(s.alert.id);
    if (auto it = before.find(key); it != before.end() && &it->second->alert.product() == &s.alert.product() &&
                                    it->second->placeLabel == labelOf(s)) {
      auto& a = *it->second;
      a.selected = selected, a.unread = unread, a.now = now, a.clock = ck;
      return it->second;
    }
    auto a = std::make_shared<AlertCardArgs>(AlertCardArgs{
        .alert = s.alert, .placeLabel = labelOf(s), .selected = selected, .unread = unread, .now = now, .clock = ck});
    // The tap's own copy is shared, so copying the arguments at each tick copies no alert twice.
    a->onTap = [&c, opened = std::make_shared<const ScopedAlert>(s)] { c.open(*opened); };
    return a;
  };
  // A classic card is made again when its face (what lays it out) changes, and otherwise brought
  // to the new time in place; it sits in a box of its own that keeps its place in the list.
  struct ClassicKind {
    std::function<std::string(const AlertCardArgs&)> face;
    std::function<Gtk::Widget*(const AlertCardArgs&)> make;
    std::function<void(Gtk::Widget&, const AlertCardArgs&)> tick;
  };
  const ClassicKind classicCard{classicCardKey, [](const AlertCardArgs& a) { return Gtk::make_managed<ClassicAlertCard>(a); },
                                [](Gtk::Widget& w, const AlertCardArgs& a) {
                                  if (auto* card = dynamic_cast<ClassicAlertCard*>(&w)) card->tick(a);
                                }};
  const ClassicKind classicExpired{[](const AlertCardArgs& a) { return remainingLabel(a.alert, a.now); },
                                   [p](const AlertCardArgs& a) { return expiredAlertCard(p, true, a); }, nullptr};
  auto classicEntry = [&](const char* prefix, const ScopedAlert& s, bool selectable, const ClassicKind& kind) {
    const std::string key = prefix + std::to_string(s.alert.id);
    auto a = cardArgs(key, s, selectable);
    auto apply = [kind](Gtk::Widget& w, const AlertCardArgs& args) {
      auto* slot = dynamic_cast<tk::KeyedBox*>(&w);
      if (!slot) return;
      std::function<void(Gtk::Widget&)> tick;
      if (kind.tick) tick = [&](Gtk::Widget& card) { kind.tick(card, args); };
      slot->update({{kind.face(args), [&] { return kind.make(args); }, tick}});
    };
    const std::size_t at = rows_.size();
    rows_.push_back({key, a, apply});
    items.push_back(rowItem(
        rows_.back().key,
        [a, apply] {
          auto* slot = Gtk::make_managed<tk::KeyedBox>();
          apply(*slot, *a);
          return slot;
        },
        [this, at](Gtk::Widget& w) { bringUp(rows_[at], w); }));
  };
  const int warnings = c.warningCount();
  if (!classic) {
    if (warnings > 0) {
      const bool tornado = alertsScopeHasTornado(c);
      items.push_back(fixedItem("banner/" + alertsBannerTitle(warnings, tornado),
                                [warnings, tornado] { return refreshedBanner(warnings, tornado); }));
    }
    bool first = true;
    for (const auto& g : groups) {
      std::string note = first && c.updatedAt()
                             ? "Updated " + hvClock(ck.zone.timeOfDay(*c.updatedAt()), ck.clock24)
                             : std::to_string(g.rows.size());
      first = false;
      const std::string title(plural(g.kind));
      items.push_back(fixedItem("group/" + title + "/" + note, [p, title, note] {
        auto* w = alertsGroupHeading(p, title, note);
        tk::setKey(*w, "alerts-group-" + title);
        return w;
      }));
      for (const auto& s : g.rows) {
        // One copy of the alert per row, shared by both paths and kept for the ticks after.
        const std::string key = "row/" + std::to_string(s.alert.id);
        auto a = cardArgs(key, s, wide);
        const std::size_t at = rows_.size();
        rows_.push_back({key, a, rowApply(alertCardRowArgs)});
        items.push_back(rowItem(
            rows_.back().key, [p, a] { return alertCard(p, false, *a); },
            [this, at](Gtk::Widget& w) { bringUp(rows_[at], w); }));
      }
    }
    if (noneListed) {
      const std::string text = c.loaded() ? "Nothing in effect for this filter" : "Loading";
      items.push_back(fixedItem("empty/" + text, [p, text] { return alertsEmptyLine(p, text); }));
    }
    const auto expired = c.expired();
    if (!expired.empty()) {
      const bool open = c.showEnded();
      const int n = int(expired.size());
      items.push_back(fixedItem("expired-head/" + std::to_string(open) + "/" + std::to_string(n),
                                [p, open, n, &c] { return expiredHeader(p, false, open, n, [&c] { c.toggleExpired(); }); }));
      if (open) {
        for (const auto& s : expired) {
          const std::string key = "expired/" + std::to_string(s.alert.id);
          auto a = cardArgs(key, s, false);
          const std::size_t at = rows_.size();
          rows_.push_back({key, a, rowApply(expiredCardRowArgs)});
          items.push_back(rowItem(
              rows_.back().key, [p, a] { return expiredAlertCard(p, false, *a); },
              [this, at](Gtk::Widget& w) { bringUp(rows_[at], w); }));
        }
      }
    }
    const std::string foot = alertsFootNote(c, AlertsFoot::refreshed);
    const bool stale = c.stale();
    items.push_back(fixedItem("foot/" + foot, [p, foot, stale] {
      auto* t = plain(foot, stale ? refreshSans(12, 600, 1.4, p.onSurface) : refreshSans(12, 400, 1.4, p.onSurfaceMuted));
      t->set_margin_start(20), t->set_margin_end(20), t->set_margin_top(14);
      tk::setKey(*t, "alerts-foot");
      return t;
    }));
  } else {
    if (!wide && warnings > 0)
      items.push_back(fixedItem("banner/" + std::to_string(warnings), [warnings] { return classicBanner(warnings); }));
    if (!wide) {
      const std::string updated = c.updatedAt() ? "Updated " + clockZ(c.updatedAt()) : "";
      items.push_back(fixedItem("in-effect/" + updated, [updated] {
        auto* r = tk::row(8);
        r->pack_start(*plain("IN EFFECT", HvText::sectionLabel()), true, true);
        if (!updated.empty()) r->pack_end(*plain(updated, HvText::mono({.size = 12, .color = HvColors::neutral500()})), false, false);
        r->set_margin_start(18), r->set_margin_end(18), r->set_margin_top(14), r->set_margin_bottom(6);
        return r;
      }));
      for (const auto& s : c.visible()) classicEntry("card/", s, false, classicCard);
    } else {
      for (const auto& g : groups) {
        const Color colour(HvSignificance::of(g.rows.front().alert.severity, g.rows.front().alert.significance));
        const int n = int(g.rows.size());
        const auto kind = g.kind;
        items.push_back(fixedItem("ghead/" + std::string(plural(kind)) + "/" + std::to_string(n),
                                  [kind, n, colour] { return classicGroupHeader(kind, n, colour); }));
        for (const auto& s : g.rows) classicEntry("card/", s, true, classicCard);
      }
    }
    if (noneListed) {
      const std::string text = c.loaded() ? "Nothing in effect for this filter." : "Loading\u2026";
      items.push_back(fixedItem("empty/" + text, [text] {
        auto* t = plain(text, HvText::note());
        t->set_margin_start(18), t->set_margin_top(16), t->set_margin_bottom(16);
        return t;
      }));
    }
    const auto expired = c.expired();
    const bool open = c.showEnded();
    const int n = int(expired.size());
    items.push_back(fixedItem("expired-head/" + std::to_string(open) + "/" + std::to_string(n),
                              [p, open, n, &c] { return expiredHeader(p, true, open, n, [&c] { c.toggleExpired(); }); }));
    if (open) {
      for (const auto& s : expired) classicEntry("expired/", s, false, classicExpired);
    }
    const std::string foot = alertsFootNote(c, wide ? AlertsFoot::classicDesktop : AlertsFoot::classicPhone);
    const bool stale = c.stale();
    items.push_back(fixedItem("foot/" + foot, [foot, stale] {
      auto* t = plain(foot, stale ? HvText::note().withColor(Color(HvSignificance::watchInk())) : HvText::note());
      t->set_margin_start(18), t->set_margin_end(18), t->set_margin_top(14);
      tk::setKey(*t, "alerts-foot");
      return t;
    }));
  }
  list_->update(items);
}

bool AlertsScreen::nearView(Gtk::Widget& row) const {
  if (!listScroll_ || !row.get_visible()) return false;
  const auto adj = listScroll_->get_vadjustment();
  const double page = adj->get_page_size();
  const double top = row.get_allocation().get_y() - list_->get_allocation().get_y();
  const double bottom = top + row.get_allocated_height();
  // A row not laid out yet, or a list not shown yet, counts as in view.
  if (page <= 1 || row.get_allocated_height() <= 1) return true;
  return bottom >= adj->get_value() && top <= adj->get_value() + page;
}

void AlertsScreen::bringUp(ListRow& row, Gtk::Widget& widget) {
  row.behind = !nearView(widget);
  if (row.behind) return;
  row.apply(widget, *row.args);
}

void AlertsScreen::catchUp() {
  catchUp_.reset();
  if (!list_) return;
  for (auto& row : rows_) {
    if (!row.behind) continue;
    if (auto* w = list_->childFor(row.key)) bringUp(row, *w);
  }
}

void AlertsScreen::updateDetail(const RefreshPalette& p, bool classic, bool wide) {
  const auto sel = in_.alerts.selected();
  const std::optional<std::int64_t> id = sel ? std::optional(sel->alert.id) : std::nullopt;
  if (detailShown_ && id == detailId_) {
    if (sel) tickDetail(p, classic, wide, *sel);
    return;
  }
  detailShown_ = true;
  detailId_ = id;
  detailTimes_ = sel ? detailTimes(sel->alert, now_) : "";
  if (wide) {
    for (auto* c : detail_->get_children()) detail_->remove(*c), delete c;
    detail_->pack_start(*makeDetail(p, classic, wide, sel), true, true);
    detail_->show_all();
    return;
  }
  pageBack_.reset();
  if (upper_) static_cast<Gtk::Container*>(layers_)->remove(*upper_), delete upper_, upper_ = nullptr;
  if (!sel) return;
  upper_ = makeDetail(p, classic, wide, sel);
  layers_->add_overlay(*upper_);
  upper_->show_all();
  if (!classic) pageBack_ = std::make_unique<ShellBackGuard>(*upper_, true, 0, [this] { in_.alerts.close(); });
}

Gtk::Widget* AlertsScreen::makeDetail(const RefreshPalette& p, bool classic, bool wide,
                                      const std::optional<ScopedAlert>& sel) {
  if (wide) return classic ? classicPane(sel) : refreshedPane(p, sel);
  return classic ? classicPhoneDetail(*sel) : refreshedPage(p, *sel);
}

void AlertsScreen::tickDetail(const RefreshPalette& p, bool classic, bool wide, const ScopedAlert& sel) {
  // The open detail is built once a minute at most, off screen, and only its texts and bars are
  // carried over to the shown one.
  auto times = detailTimes(sel.alert, now_);
  if (times == detailTimes_) return;
  const bool ended = times.rfind("ended", 0) == 0, wasEnded = detailTimes_.rfind("ended", 0) == 0;
  detailTimes_ = std::move(times);
  Gtk::Widget* shown = wide ? (detail_->get_children().empty() ? nullptr : detail_->get_children().front()) : upper_;
  // The scratch copy makes its own area map: taking the kept one would pull it out of the shown.
  scratchDetail_ = true;
  std::unique_ptr<Gtk::Widget> fresh(makeDetail(p, classic, wide, sel));
  scratchDetail_ = false;
  // Ending recolours the detail (heads, badges), which is more than texts: it is built anew.
  if (shown && ended == wasEnded && sameShape(*shown, *fresh)) return carryOver(*shown, *fresh);
  fresh.reset();
  detailShown_ = false;
  updateDetail(p, classic, wide);
}

Gtk::Widget* AlertsScreen::refreshedPane(const RefreshPalette& p, const std::optional<ScopedAlert>& sel) {
  if (!sel) {
    auto* col = tk::column(12);
    auto* disc = alertsBadgeMark(p, p.primaryContainer, AlertGlyph::warningSign, 56, true);
    disc->set_halign(Gtk::ALIGN_CENTER);
    col->pack_start(*disc, false, false);
    auto* title = plain("Select an alert", refreshSerif(26, 400, 1.2, p.onSurface));
    title->set_halign(Gtk::ALIGN_CENTER);
    col->pack_start(*title, false, false);
    auto* body = plain("The full alert opens here: what to do, the hazard, the impact, the area and the original NWS text.",
                       refreshSans(14, 400, 1.45, p.onSurfaceMuted));
    col->pack_start(*body, false, false);
    auto* box = Gtk::make_managed<tk::Surface>(col);
    box->setMaxChildWidth(340);
    box->set_halign(Gtk::ALIGN_CENTER), box->set_valign(Gtk::ALIGN_CENTER);
    box->set_vexpand(true);
    tk::setKey(*box, "alerts-pane-empty");
    return box;
  }
  const bool ended = sel->alert.expiredAt(now_);
  auto* head = tk::row(16);
  head->pack_start(*alertsBadge(p, sel->alert, 56, ended), false, false);
  auto* titles = tk::column(4);
  titles->pack_start(*plain(sel->alert.event, refreshSerif(28, 400, 1.15, p.onSurface)), false, false);
  titles->pack_start(*plain(sel->alert.area, refreshSans(14, 400, 1.35, p.onSurfaceMuted), 2), false, false);
  head->pack_start(*titles, true, true);
  auto* show = refreshButton(p, {.label = "Show on map", .onPressed = [this] { showSelected(); }, .icon = kPlacesGlyph,
                                 .key = "alerts-show-on-map"});
  show->set_valign(Gtk::ALIGN_CENTER);
  head->pack_end(*show, false, false);
  head->set_margin_start(24), head->set_margin_end(24), head->set_margin_top(24);
  auto also = alertsAlsoActiveScoped(in_.alerts.all(), *sel);
  AlertsFullAlertArgs args{.alert = sel->alert, .now = now_, .alsoActive = alertsOf(also),
                           .openAlso = [this](const HvAlert& a) { alertsOpenAlso(in_.alerts, a); },
                           .watchedFor = watchedFor(*sel), .bigHead = false, .keyPrefix = "alerts-pane/",
                           .clock = in_.alertClock, .basemap = in_.basemap, .areaMap = scratchDetail_ ? nullptr : &paneMap_};
  auto* full = alertsFullAlert(p, args);
  full->set_vexpand(true);
  // The pane's width, up to 720, from its start edge: never the column's own narrow natural width.
  auto* limit = Gtk::make_managed<tk::Surface>(full);
  limit->setMaxChildWidth(720, false);
  limit->set_hexpand(true);
  limit->set_vexpand(true);
  auto* col = tk::column(8);
  col->pack_start(*head, false, false);
  col->pack_start(*limit, true, true);
  return col;
}

Gtk::Widget* AlertsScreen::classicPane(const std::optional<ScopedAlert>& sel) {
  if (!sel) {
    auto* col = tk::column(10);
    auto* icon = Gtk::make_managed<tk::IconGlyph>(kWarningGlyph, 40, HvColors::neutral800());
    col->pack_start(*icon, false, false);
    auto* title = plain("Select an alert", HvText::panelTitle());
    title->set_halign(Gtk::ALIGN_CENTER);
    col->pack_start(*title, false, false);
    col->pack_start(*plain("The full product (instruction, hazard, source, impact and the raw text) opens here.",
                           HvText::note()),
                    false, false);
    auto* box = Gtk::make_managed<tk::Surface>(col);
    box->setMaxChildWidth(290);
    box->set_halign(Gtk::ALIGN_CENTER), box->set_valign(Gtk::ALIGN_CENTER);
    box->set_vexpand(true);
    tk::setKey(*box, "alerts-pane-empty");
    return box;
  }
  const HvAlert& a = sel->alert;
  const bool expired = a.expiredAt(now_);
  const Color colour = classicColour(a, now_);
  std::string line = a.severityLine();
  if (sel->place) line += "  \u00b7  " + sel->place->chipLabel();
  for (auto& ch : line) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  auto* titles = tk::column(3);
  titles->pack_start(*plain(a.event, HvText::panelTitle().withColor(colour), 1), false, false);
  titles->pack_start(*plain(line, HvText::rowMeta(), 1), false, false);
  titles->set_valign(Gtk::ALIGN_CENTER);
  auto* head = tk::row(14);
  head->pack_start(*Gtk::make_managed<tk::Painted>(tk::Size{3, 1},
                                                   [colour](cairo_t* cr, double w, double h) {
                                                     tk::setColor(cr, colour);
                                                     cairo_rectangle(cr, 0, 0, w, h);
                                                     cairo_fill(cr);
                                                   }),
                   false, false);
  head->pack_start(*titles, true, true);
  if (a.vtecKey && !a.vtecKey->empty()) {
    auto* tag = Gtk::make_managed<tk::Surface>(plain(*a.vtecKey, HvText::mono({.size = 11, .color = HvColors::neutral400()})));
    tag->setLook({.border = HvColors::border(), .borderWidth = 1, .corners = tk::Corners::all(4)}, false);
    tag->setPadding(tk::Insets::symmetric(6, 3));
    tag->set_valign(Gtk::ALIGN_CENTER);
    head->pack_start(*tag, false, false);
  }
  auto* show = showOnMapButton([this] { showSelected(); }, false);
  tk::setKey(*show, "alerts-show-on-map");
  show->set_valign(Gtk::ALIGN_CENTER);
  head->pack_start(*show, false, false);
  auto* headBox = detailHead(head, colour, expired, 0.13);
  headBox->setPadding({0, 0, 18, 0});
  headBox->setMinSize(0, 72);

  auto* left = tk::column(15);
  if (a.headline && !a.headline->empty()) left->pack_start(*plain(CapProduct::squash(*a.headline), HvText::body()), false, false);
  if (a.instruction && !a.instruction->empty()) left->pack_start(*instructionCard(a, now_), false, false);
  if (auto* h = hazardTriplet(a, 74)) left->pack_start(*h, false, false);
  if (const auto& n = a.product().narrative) left->pack_start(*productSection("Detail", *n), false, false);
  left->pack_start(*Gtk::make_managed<RawProductText>(a.product().raw), false, false);
  auto* right = tk::column(12);
  right->pack_start(*validWindowCard(a, now_, false), false, false);
  auto* meta = Gtk::make_managed<tk::Surface>(productMeta(a, watchedFor(*sel), now_, 1, 268));
  meta->setLook({.border = HvColors::border(), .borderWidth = 1, .corners = tk::Corners::all(8)}, false);
  meta->setPadding(tk::Insets::all(12));
  right->pack_start(*meta, false, false);
  auto* rightBox = Gtk::make_managed<tk::Surface>(right);
  rightBox->setFixedWidth(268);
  auto* body = tk::row(20);
  body->pack_start(*left, true, true);
  body->pack_start(*rightBox, false, false);
  body->set_margin_start(22), body->set_margin_end(22), body->set_margin_top(18), body->set_margin_bottom(22);
  body->set_valign(Gtk::ALIGN_START);
  auto* col = tk::column(0);
  col->pack_start(*headBox, false, false);
  auto* sw = scroller(*body);
  tk::setKey(*sw, "alerts-pane/" + std::to_string(a.id));
  col->pack_start(*sw, true, true);
  auto* ground = Gtk::make_managed<tk::Surface>(col);
  ground->setLook({.fill = HvColors::bg()}, false);
  ground->set_vexpand(true);
  return ground;
}

Gtk::Widget* AlertsScreen::classicPhoneDetail(const ScopedAlert& sel) {
  const HvAlert& a = sel.alert;
  const bool expired = a.expiredAt(now_);
  const Color colour = classicColour(a, now_);
  std::string line = a.severityLine();
  for (auto& ch : line) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  auto* titles = tk::column(3);
  titles->pack_start(*plain(a.event, HvText::panelTitle().withColor(colour), 1), false, false);
  titles->pack_start(*plain(line, HvText::rowMeta(), 1), false, false);
  auto* head = tk::row(12);
  head->pack_start(*squareButton(kBackGlyph, "Back", [this] { in_.alerts.close(); }, 30, "alerts-detail-back"), false,
                   false);
  head->pack_start(*titles, true, true);
  auto* headBox = detailHead(head, colour, expired, 0.14);
  headBox->setPadding({14, 12, 14, 12});
  auto* body = tk::column(15);
  body->pack_start(*validWindowCard(a, now_, true), false, false);
  if (a.headline && !a.headline->empty()) body->pack_start(*plain(CapProduct::squash(*a.headline), HvText::body()), false, false);
  if (a.instruction && !a.instruction->empty()) body->pack_start(*instructionCard(a, now_), false, false);
  if (auto* h = hazardTriplet(a, 66)) body->pack_start(*h, false, false);
  body->pack_start(*productMeta(a, watchedFor(sel), now_, 2, get_allocated_width()), false, false);
  if (const auto& n = a.product().narrative) body->pack_start(*productSection("Detail", *n), false, false);
  body->pack_start(*Gtk::make_managed<RawProductText>(a.product().raw), false, false);
  auto* show = showOnMapButton([this] { showSelected(); }, true);
  tk::setKey(*show, "alerts-show-on-map");
  show->set_margin_top(2);
  body->pack_start(*show, false, false);
  std::string last;
  auto add = [&last](const std::string& s) {
    if (s.empty()) return;
    if (!last.empty()) last += " \u00b7 ";
    last += s;
  };
  add(a.vtecKey.value_or(""));
  if (sel.place) add(sel.place->displayName);
  add("CAP");
  body->pack_start(*plain(last, HvText::rowMeta()), false, false);
  body->set_margin_start(16), body->set_margin_end(16), body->set_margin_top(15), body->set_margin_bottom(24);
  auto* col = tk::column(0);
  col->pack_start(*headBox, false, false);
  col->pack_start(*scroller(*body), true, true);
  auto* ground = Gtk::make_managed<tk::Surface>(col);
  ground->setLook({.fill = HvColors::bg()}, false);
  tk::setKey(*ground, "alerts-detail/" + std::to_string(a.id));
  return ground;
}

Gtk::Widget* AlertsScreen::refreshedPage(const RefreshPalette& p, const ScopedAlert& sel) {
  auto also = alertsAlsoActiveScoped(in_.alerts.all(), sel);
  AlertFullPageArgs args{
      .full = {.alert = sel.alert, .now = now_, .alsoActive = alertsOf(also),
               .openAlso = [this](const HvAlert& a) { alertsOpenAlso(in_.alerts, a); }, .watchedFor = watchedFor(sel),
               .clock = in_.alertClock, .basemap = in_.basemap, .areaMap = scratchDetail_ ? nullptr : &pageMap_},
      .onBack = [this] { in_.alerts.close(); },
      .backLabel = "Back to alerts",
      .onShowOnMap = [this] { showSelected(); }};
  auto* page = alertFullPage(p, args);
  auto* ground = Gtk::make_managed<tk::Surface>(page);
  ground->setLook({.fill = p.surface}, false);
  tk::setKey(*ground, "alerts-page/" + std::to_string(sel.alert.id));
  return ground;
}

Gtk::Widget* noLocationsState(const RefreshPalette& p, bool classic, std::function<void()> onAdd, bool locating) {
  const std::string title = locating ? "Finding where you are" : "No places watched yet";
  const std::string body =
      locating ? "Alerts for My location appear here as soon as this device has a fix. Add a place to watch it as well."
               : "This tab lists what is in effect where you care about, rather than wherever the map is pointing. Add "
                 "a place and its alerts appear here.";
  auto* col = tk::column(12);
  if (classic) {
    auto* icon = Gtk::make_managed<tk::IconGlyph>(kPlacesGlyph, 28, HvColors::neutral500());
    col->pack_start(*icon, false, false);
    auto* t = plain(title, HvText::panelTitle());
    t->set_halign(Gtk::ALIGN_CENTER);
    col->pack_start(*t, false, false);
    col->pack_start(*plain(body, HvText::note()), false, false);
    auto* label = plain("Add a place", HvText::control().withColor(HvColors::accent200()));
    label->set_halign(Gtk::ALIGN_CENTER);
    label->set_valign(Gtk::ALIGN_CENTER);
    auto* action = Gtk::make_managed<tk::Surface>(label);
    action->setLook({.border = HvColors::accent600(), .borderWidth = 1, .corners = tk::Corners::all(8),
                     .hoverTint = HvColors::accent().withOpacity(0.08)},
                    false);
    action->setFixedHeight(38);
    action->setOnTap(std::move(onAdd));
    tk::setSemantics(*action, {.key = "no-locations-add", .label = "Add a place", .role = tk::Role::button});
    col->pack_start(*action, false, false);
    auto* box = Gtk::make_managed<tk::Surface>(col);
    box->setMaxChildWidth(340);
    box->setPadding(tk::Insets::all(32));
    box->set_halign(Gtk::ALIGN_CENTER), box->set_valign(Gtk::ALIGN_CENTER);
    box->set_vexpand(true);
    tk::setKey(*box, "no-locations");
    return box;
  }
  auto* disc = alertsBadgeMark(p, p.primaryContainer, AlertGlyph::information, 56, true);
  disc->set_halign(Gtk::ALIGN_CENTER);
  col->pack_start(*disc, false, false);
  auto* t = plain(title, refreshSerif(26, 400, 1.2, p.onSurface));
  t->set_halign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*t, {.label = title, .role = tk::Role::heading});
  col->pack_start(*t, false, false);
  col->pack_start(*plain(body, refreshSans(14, 400, 1.45, p.onSurfaceMuted)), false, false);
  auto* button = refreshButton(p, {.label = "Add a place", .onPressed = std::move(onAdd), .icon = glyph::plus,
                                   .key = "no-locations-add"});
  button->set_halign(Gtk::ALIGN_CENTER);
  col->pack_start(*button, false, false);
  auto* box = Gtk::make_managed<tk::Surface>(col);
  box->setMaxChildWidth(400);
  box->setPadding(tk::Insets::all(24));
  box->set_halign(Gtk::ALIGN_CENTER), box->set_valign(Gtk::ALIGN_CENTER);
  box->set_vexpand(true);
  tk::setKey(*box, "no-locations");
  return box;
}

Gtk::Widget* buildAlertsScreen(AlertsConsole& alerts, RadarConsole& radar, SavedLocations& places,
                               MyLocation* myLocation, std::function<void(const ScopedAlert&)> showOnMap,
                               std::shared_ptr<Basemap> basemap) {
  return Gtk::make_managed<AlertsScreen>(AlertsScreenInputs{.alerts = alerts, .radar = radar, .places = places,
                                                            .myLocation = myLocation, .showOnMap = std::move(showOnMap),
                                                            .basemap = std::move(basemap)});
}

}  // namespace hv
