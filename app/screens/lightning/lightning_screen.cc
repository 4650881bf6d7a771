/*
 * Puts one of four widget trees on the screen and keeps it current from console snapshots.
 * relayout() discards the old tree, takes a snapshot into view_, lets a build method create
 * widgets that register their updates in binder_, then runs those updates once to fill the texts.
 * After that a console notice goes through update(), which swaps view_ and runs the same updates.
 * layoutKey() sums up what a tree was built for, and a rebuild is queued when it no longer matches
 * shownKey_. The binder has to go before the widgets its updates point to.
 */
#include "app/screens/lightning/lightning_screen.h"

#include <gtkmm/scrolledwindow.h>
#include <gtkmm/settings.h>

#include <fmt/format.h>

#include "app/models/lightning/lightning_texts.h"
#include "app/refresh/controls.h"
#include "app/refresh/screen_theme.h"
#include "app/theme/text.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/text_scale.h"
#include "app/widgets/screen_frame.h"
#include "toolkit/kit/semantics.h"
#include "toolkit/kit/widgets.h"

namespace hv {

namespace {

using tk::Corners;
using tk::Insets;

// An empty key leaves the text without one, so plain captions can skip the argument. The start
// alignment keeps the text at its own width instead of filling the box it is packed in.
tk::Text* label(const std::string& s, tk::TextStyle style, std::string key = {}, tk::TextOptions o = {}) {
  auto* t = Gtk::make_managed<tk::Text>(s, std::move(style), o);
  t->set_halign(Gtk::ALIGN_START);
  if (!key.empty()) tk::setKey(*t, std::move(key));
  return t;
}

Gtk::Widget* divider() {
  auto* d = Gtk::make_managed<tk::Painted>(tk::Size{1, 24}, [](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::neutral900());
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
  });
  d->set_valign(Gtk::ALIGN_CENTER);
  return d;
}

tk::TextStyle toolbarLabel() {
  tk::TextStyle s = HvText::sectionLabel().withSize(14).withColor(HvColors::neutral600());
  s.letterSpacing = 0.81;
  return s;
}

// Horizontal scrolling is off, so the content's width counts in the scroller's own request. The
// vertical bar appears once the content is taller than the space it gets.
Gtk::ScrolledWindow* scroller(Gtk::Widget& content) {
  auto* s = Gtk::make_managed<Gtk::ScrolledWindow>();
  s->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  s->add(content);
  return s;
}

// Skips the set when the words are the same, so a tick that changes nothing here leaves the widget
// alone. A change keeps the style the text was made with.
void putText(tk::Text* t, const std::string& s) {
  if (t->text() != s) t->set(s, t->style());
}

// The line under the title: the place's name gives way to the count after it, which is what the
// toolbar's site picker does not already say.
Gtk::Widget* sublineRow(LightningBinder& b) {
  // Both texts start empty and get their first words when relayout() runs the binder after the
  // build.
  auto* place = label("", HvText::note(), "lightning-subline-place", {.ellipsize = true, .shrink = true});
  auto* count = label("", HvText::note(), "lightning-subline-count");
  auto* row = tk::row(0);
  row->pack_start(*place, false, true);
  row->pack_start(*count, false, false);
  row->set_halign(Gtk::ALIGN_START);
  tk::setKey(*row, "lightning-subline");
  b.add([place, count](const LightningFrame& f) {
    const std::string line = lightningSubline(*f.view);
    // Cuts the line at the byte length of the name it begins with: for a displayName of 4 bytes,
    // bytes 0 to 3 go to place and the rest to count. The literal must equal the start of
    // lightningSubline()'s text for an absent place (14 bytes), or the cut falls in the wrong
    // spot. A line shorter than the name would make substr throw.
    const std::size_t name = f.view->home ? f.view->home->displayName.size() : std::string("No place saved").size();
    putText(place, line.substr(0, name));
    putText(count, line.substr(name));
  });
  return row;
}

}  // namespace

bool LightningScreen::wideFor(double width, double height) { return isWideWindow(width, height); }

// Makes no child widgets: the first tree comes with the first relayout(). Until then laidOut_ is
// false and the callbacks set up here build nothing.
LightningScreen::LightningScreen(LightningScreenInputs in)
    : Glib::ObjectBase("HvLightningScreen"), in_(std::move(in)) {
  tk::setKey(*this, "lightning-screen");
  // Detached, so the constructor does not wait for the start to finish. The destructor's stop() is
  // its counterpart.
  in_.console.start().detach("lightning screen start");
  consoleSub_ = in_.console.listen([this] { update(); });
  // Colours and blocks are chosen while a tree is built, so a change of look needs a rebuild
  // rather than a binder run. Before the first layout the look is just recorded.
  followRefreshTheme(*this, themeSub_, [this] {
    classic_ = RefreshTheme::classicOf(*this);
    if (laidOut_) relayout();
  });
  // A new text size lays the screen out again (the figure tiles may take two rows).
  textSizeWatch_ = Gtk::Settings::get_default()->property_gtk_xft_dpi().signal_changed().connect([this] {
    // A rebuild that is already due will read the new text scale too, so no second one is queued.
    if (laidOut_ && !relayoutDue()) relayoutSoon();
  });
}

// The settings object outlives the screen, and its handler captures this, so it is disconnected by
// hand. The console subscription is dropped before stop(), so a notice raised while stopping
// cannot reach update(). The binder goes while the widgets its updates point to still exist.
LightningScreen::~LightningScreen() {
  textSizeWatch_.disconnect();
  consoleSub_.reset();
  binder_.reset();
  in_.console.stop();
}

// Holds the values that are fixed into a tree at build time. A wide refreshed layout at text scale
// 1.25 for place 7 named Cabin gives "true/false/1.25/7:Cabin"; without a place the last part is
// "none". The name is included because the refreshed header takes it once and has no update for
// it. A changed displayName alone does not alter the key, since the subline follows it in place.
std::string LightningScreen::layoutKey() const {
  const auto home = view_ ? view_->home : std::nullopt;
  return fmt::format("{}/{}/{}/{}", wide_, classic_, tk::textScale(), home ? fmt::format("{}:{}", home->id, home->name) : "none");
}

// The order matters: the old updates go before their widgets, classic_ and view_ are set before
// layoutKey() and the build methods read them, and the new binder exists before any block
// registers with it.
void LightningScreen::relayout() {
  binder_.reset();
  // get_children() returns a vector of its own, so removing while looping is fine. Removing a
  // managed child does not destroy it, hence the delete.
  for (auto* c : get_children()) {
    remove(*c);
    delete c;
  }
  classic_ = RefreshTheme::classicOf(*this);
  view_ = std::make_shared<const LightningView>(in_.console.view());
  laidOut_ = true;
  ++layouts_;
  shownKey_ = layoutKey();
  binder_ = std::make_unique<LightningBinder>();
  Gtk::Widget* layout = classic_ ? (wide_ ? buildClassicDesktop() : buildClassicPhone()) : buildRefreshed(wide_);
  auto* frame = Gtk::make_managed<tk::Surface>(layout);
  frame->setLook({.fill = classic_ ? HvColors::bg() : RefreshTheme::of(*this).surface});
  tk::setKey(*frame, std::string("lightning-") + (wide_ ? "desktop" : "phone") + (classic_ ? "-classic" : "-refreshed"));
  Gtk::Widget* top = frame;
  if (!classic_) top = Gtk::make_managed<RefreshScreenTheme>(*frame);
  pack_start(*top, true, true);
  show_all();
  // Blocks are built with empty texts, so this first run is what fills them. It is not counted in
  // updates_, which update() alone raises.
  binder_->run({in_.console, view_});
}

void LightningScreen::update() {
  // Nothing is lost by dropping an early notice, because relayout() takes its own snapshot.
  if (!laidOut_) return;
  // The snapshot is replaced as a whole, never edited, so a caller still holding an earlier view()
  // keeps consistent data.
  view_ = std::make_shared<const LightningView>(in_.console.view());
  // Another watched place: a new layout on the next turn (the notice may come from a tap on a
  // control of the shown one). The shown one follows the snapshot until then.
  if (layoutKey() != shownKey_ && !relayoutDue()) relayoutSoon();
  ++updates_;
  // This also runs when a rebuild has just been queued, so an update must cope with a place other
  // than the one its widgets were built for, or with none. If the watched place is removed, the
  // old panels get one or more frames whose home is empty.
  binder_->run({in_.console, view_});
}

Gtk::Widget* LightningScreen::buildClassicDesktop() {
  LightningBinder& b = *binder_;
  LightningConsole& c = in_.console;
  // Here the empty state replaces the toolbar as well. No block has registered by this point, so
  // the binder run after the build does nothing.
  if (!view_->home) {
    auto* none = noHomeState(in_.onAdd);
    return none;
  }
  auto* col = tk::column(0);
  // The toolbar.
  auto* bar = tk::row(14);
  auto* titles = tk::column(2);
  titles->pack_start(*label("Lightning", HvText::panelTitle()), false, false);
  titles->pack_start(*sublineRow(b), false, false);
  titles->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*titles, true, true);
  bar->pack_start(*divider(), false, false);
  auto* site = sitePickerButton(b, c);
  site->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*site, false, false);
  bar->pack_start(*divider(), false, false);
  auto* windowLabel = label("WINDOW", toolbarLabel());
  windowLabel->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*windowLabel, false, false);
  auto* window = windowPicker(b, c, false, 28);
  window->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*window, false, false);
  bar->pack_start(*divider(), false, false);
  auto* radiusLabel = label("ALARM RADIUS", toolbarLabel());
  radiusLabel->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*radiusLabel, false, false);
  auto* radius = radiusPicker(b, c, 28);
  radius->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_start(*radius, false, false);
  // pack_end fills from the right edge inwards: the pill, packed first, sits outermost and the
  // filter chip to its left. Swapping the two calls swaps them on screen.
  auto* live = livePill(b, c, true, 28);
  live->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_end(*live, false, false);
  auto* chip = cellFilterChip(b, c);
  chip->set_valign(Gtk::ALIGN_CENTER);
  bar->pack_end(*chip, false, false);
  auto* toolbar = Gtk::make_managed<tk::Surface>(bar);
  // 54 high; a large text size grows it rather than cutting its title.
  toolbar->setMinSize(0, 54);
  toolbar->setPadding(Insets::symmetric(20, 0));
  // Painted over the content as a 1 px line along the bottom edge, so it takes no height from the
  // row.
  toolbar->setPaintOver([](cairo_t* cr, double w, double h) {
    tk::setColor(cr, HvColors::neutral900());
    cairo_rectangle(cr, 0, h - 1, w, 1);
    cairo_fill(cr);
  });
  tk::setKey(*toolbar, "lightning-toolbar");
  col->pack_start(*toolbar, false, false);

  // The sheet.
  auto* sheet = tk::column(16);
  sheet->set_margin_start(20), sheet->set_margin_end(20), sheet->set_margin_top(16), sheet->set_margin_bottom(24);
  sheet->pack_start(*classicAlarmBanner(b, c, true), false, false);
  auto* middle = tk::row(16);
  middle->pack_start(*classicProximityPanel(b, c), true, true);
  auto* side = tk::column(16);
  // 384 is the least width of the side column. It is packed without expand, so spare width goes to
  // the proximity panel.
  side->set_size_request(384, -1);
  side->pack_start(*flashRateChart(b, 96, true), false, false);
  side->pack_start(*energyHistogram(b, 72), false, false);
  side->pack_start(*feedStatus(b, false), false, false);
  middle->pack_start(*side, false, false);
  sheet->pack_start(*middle, false, false);
  sheet->pack_start(*cellTable(b, c), false, false);
  // The toolbar was packed into col directly, so it stays in place while the sheet scrolls.
  col->pack_start(*scroller(*sheet), true, true);
  return col;
}

Gtk::Widget* LightningScreen::buildClassicPhone() {
  LightningBinder& b = *binder_;
  LightningConsole& c = in_.console;
  auto* col = tk::column(0);
  auto* header = tk::column(10);
  header->set_margin_start(16), header->set_margin_end(16), header->set_margin_top(12), header->set_margin_bottom(10);
  auto* top = tk::row(10);
  auto* menu = Gtk::make_managed<tk::Surface>(Gtk::make_managed<tk::IconGlyph>(lightning_glyph::kMenu, 18, HvColors::neutral300(), 30));
  menu->setLook({.border = HvColors::neutral900(), .borderWidth = 1, .corners = Corners::all(8),
                 .hoverTint = HvColors::text().withOpacity(0.06)});
  menu->setMinSize(30, 30);
  menu->setOnTap(in_.onMenu);
  menu->setTooltip("Menu");
  menu->set_valign(Gtk::ALIGN_END);
  tk::setSemantics(*menu, {.key = "lightning-menu", .label = "Menu", .role = tk::Role::button});
  top->pack_start(*menu, false, false);
  auto* titles = tk::column(2);
  titles->pack_start(*label("Lightning", HvText::panelTitle().withSize(24)), false, false);
  titles->pack_start(*sublineRow(b), false, false);
  top->pack_start(*titles, true, true);
  auto* live = livePill(b, c, false, 30);
  live->set_valign(Gtk::ALIGN_END);
  top->pack_end(*live, false, false);
  header->pack_start(*top, false, false);
  // The header is finished before the check for a place, so the menu, the site bar and the window
  // picker remain when none is saved. Their updates are registered in that case too and must
  // handle an empty home.
  header->pack_start(*siteBar(b, c), false, false);
  header->pack_start(*windowPicker(b, c, true, 29), false, false);
  col->pack_start(*header, false, false);
  if (!view_->home) {
    col->pack_start(*noHomeState(in_.onAdd), true, true);
    return col;
  }
  auto* body = tk::column(14);
  body->set_margin_start(16), body->set_margin_end(16), body->set_margin_bottom(24);
  body->pack_start(*classicAlarmBanner(b, c, false), false, false);
  body->pack_start(*classicNearestPanel(b, c), false, false);
  body->pack_start(*flashRateChart(b, 56, false), false, false);
  body->pack_start(*cellCards(b, c), false, false);
  body->pack_start(*energyHistogram(b, 44), false, false);
  body->pack_start(*feedStatus(b, true), false, false);
  col->pack_start(*scroller(*body), true, true);
  return col;
}

Gtk::Widget* LightningScreen::buildRefreshed(bool desktop) {
  LightningBinder& b = *binder_;
  LightningConsole& c = in_.console;
  const RefreshPalette& p = RefreshTheme::of(*this);
  auto* col = tk::column(0);
  // The eyebrow and the trailing chip are settled here and not touched by the binder. Gaining,
  // losing or renaming the place therefore relies on layoutKey() changing.
  RefreshHeaderArgs head{.title = "Lightning",
                         .eyebrow = view_->home ? view_->home->name : "No place saved",
                         .trailing = view_->home ? changePlaceChip(p, c) : nullptr,
                         .minTop = desktop ? 20.0 : 52.0};
  if (!desktop) {
    head.leading = refreshIconButton(p, {.icon = lightning_glyph::kMenu, .tooltip = "Menu", .onPressed = in_.onMenu,
                                         .key = "lightning-menu"});
  }
  auto* header = refreshHeader(p, head);
  col->pack_start(*header, false, false);
  // Neither the header nor the empty state takes the binder, so this tree has no updates to run.
  if (!view_->home) {
    auto* none = scroller(*refreshNoHome(p, in_.onAdd));
    col->pack_start(*none, true, true);
    return col;
  }
  if (desktop) {
    auto* page = tk::column(24);
    page->set_margin_start(24), page->set_margin_end(24), page->set_margin_top(8), page->set_margin_bottom(32);
    auto* cols = tk::row(24);
    auto* left = tk::column(0);
    left->pack_start(*closestStrikeCard(b, p), false, false);
    auto* alarm = alarmStatusCard(b, p);
    alarm->set_margin_top(12);
    left->pack_start(*alarm, false, false);
    auto* plot = refreshProximityPanel(b, p, true);
    plot->set_margin_top(16);
    left->pack_start(*plot, false, false);
    cols->pack_start(*left, true, true);
    auto* right = tk::column(22);
    // The right column asks for at least 420 and does not expand, leaving spare width to the cards
    // and the plot. The cell list is packed under both columns, so it spans the page.
    right->set_size_request(420, -1);
    right->pack_start(*lightningControls(b, p, c), false, false);
    right->pack_start(*lightningStats(b, p), false, false);
    right->pack_start(*refreshFlashRate(b, p, 96), false, false);
    right->pack_start(*refreshEnergy(b, p, 64), false, false);
    right->pack_start(*refreshFeedStatus(b, p), false, false);
    cols->pack_start(*right, false, false);
    page->pack_start(*cols, false, false);
    page->pack_start(*refreshCellList(b, p, c), false, false);
    col->pack_start(*scroller(*page), true, true);
    return col;
  }
  // The phone stacks the same blocks in one column, in an order of its own: the flash rate comes
  // before the controls, and the energy chart after the cell list.
  auto* list = tk::column(22);
  list->set_margin_start(20), list->set_margin_end(20), list->set_margin_top(8), list->set_margin_bottom(32);
  auto* cards = tk::column(12);
  cards->pack_start(*closestStrikeCard(b, p), false, false);
  cards->pack_start(*alarmStatusCard(b, p), false, false);
  list->pack_start(*cards, false, false);
  list->pack_start(*refreshProximityPanel(b, p, false), false, false);
  list->pack_start(*refreshFlashRate(b, p, 96), false, false);
  list->pack_start(*lightningControls(b, p, c), false, false);
  list->pack_start(*lightningStats(b, p), false, false);
  list->pack_start(*refreshCellList(b, p, c), false, false);
  list->pack_start(*refreshEnergy(b, p, 64), false, false);
  list->pack_start(*refreshFeedStatus(b, p), false, false);
  auto* scroll = scroller(*list);
  tk::setKey(*scroll, "lightning-refresh-list");
  col->pack_start(*scroll, true, true);
  return col;
}

// The widget is managed, so the container the caller packs it into takes over its lifetime.
Gtk::Widget* buildLightningScreen(LightningScreenInputs in) { return Gtk::make_managed<LightningScreen>(std::move(in)); }

}  // namespace hv
