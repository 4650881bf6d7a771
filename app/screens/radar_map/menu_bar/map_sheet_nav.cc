/*
 * Lays out the bottom strip and feeds it. The strip listens to the console, the menu order, the
 * arranger, the scopes and the theme, and each change leads to the same refresh. That resolves the
 * ordered keys into entries, fits them to the width left over, sends the shown ones to the bar and
 * the count of hidden active ones to the "All layers" tile. The width comes from the allocation,
 * so the first useful fit happens only after the strip has been laid out.
 */
#include "app/screens/radar_map/menu_bar/map_sheet_nav.h"

#include "app/state/radar/radar_console.h"
#include "app/theme/theme_host.h"
#include "app/widgets/map/follow_location_button.h"
#include "app/widgets/map/map_chrome.h"
#include "toolkit/kit/text_scale.h"
#include "app/widgets/shell_context.h"
#include "toolkit/runtime/task.h"

namespace hv {

std::string allLayersLabel(int hiddenOn) {
  if (hiddenOn == 0) return "All layers";
  return "All layers. " + std::to_string(hiddenOn) + " on and hidden from the menu bar for lack of room";
}

MapSheetNav::MapSheetNav(MapMenuBar& bar, std::function<void()> onLayers)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), onLayers_(std::move(onLayers)) {
  set_margin_top(10);
  set_size_request(-1, int(std::ceil(kTileHeight)));
  set_valign(Gtk::ALIGN_START);
  pack_start(bar, true, true);
  auto* divider = Gtk::make_managed<tk::Painted>(tk::Size{1, int(std::ceil(kTileHeight))}, nullptr);
  divider->set_margin_top(1), divider->set_margin_bottom(1);
  tk::setKey(*divider, "map-nav/divider");
  pack_start(*divider, false, false);
  slot_ = tk::row(0);
  slot_->set_size_request(62, -1);
  pack_start(*slot_, false, false);
  // The painter holds the rule colour by value, so a theme change has to install a new one, and
  // the "All layers" tile is built again for the same reason.
  followRefreshTheme(*this, themeWatch_, [this, divider] {
    const Color rule = mapChrome(*this).rule;
    divider->setPaint([rule](cairo_t* cr, double w, double h) {
      tk::setColor(cr, rule);
      cairo_rectangle(cr, 0, 0.5, w, h - 1);
      cairo_fill(cr);
    });
    build();
  });
  // hiddenOn_ starts at -1, so this call gets past the check for an unchanged count and builds the
  // tile.
  setHiddenOn(0);
}

void MapSheetNav::setHiddenOn(int hiddenOn) {
  if (hiddenOn == hiddenOn_) return;
  hiddenOn_ = hiddenOn;
  build();
}

// Replaces the whole tile, since a MapBarTile fixes its badge and colours when it is made.
void MapSheetNav::build() {
  for (auto* c : slot_->get_children()) slot_->remove(*c), delete c;
  const RefreshPalette& p = RefreshTheme::of(*this);
  auto* tile = Gtk::make_managed<MapBarTile>(
      p, MapBarTileArgs{.key = "layers", .label = "All layers", .badge = hiddenOn_ > 0 ? std::optional(hiddenOn_) : std::nullopt});
  // The tile does not take the pointer itself, so this surface around it carries the tap and the
  // screen-reader button.
  auto* tap = Gtk::make_managed<tk::Surface>(tile);
  tap->setPadding({.left = 4});
  tap->setOnTap(onLayers_);
  tile->set_halign(Gtk::ALIGN_CENTER);
  tk::setSemantics(*tap, {.key = "map-nav/all-layers", .label = allLayersLabel(hiddenOn_), .role = tk::Role::button});
  slot_->pack_start(*tap, true, true);
  slot_->show_all();
}

// The bar must exist before the nav, which packs it. Both use in_, so the inputs are moved into
// the member first; the references inside them must outlive the strip.
MapMenuStrip::MapMenuStrip(const MapSlotArgs& args, MenuBarInputs in)
    : Glib::ObjectBase("HvMapMenuStrip"),
      Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      console_(args.console),
      follow_(args.follow),
      compact_(args.compact),
      onLayers_(args.openLayers),
      in_(std::move(in)) {
  bar_ = Gtk::make_managed<MapMenuBar>(in_.arranger, in_.clock);
  nav_ = Gtk::make_managed<MapSheetNav>(*bar_, onLayers_);
  pack_start(*nav_, false, false);
  tk::setKey(*this, "map-nav");
  consoleSub_ = console_.listen([this] { refresh(); });
  menuSub_ = in_.menu.listen([this] { refresh(); });
  // The ghost's room changes only when a layer row enters or leaves the bar.
  arrangerSub_ = in_.arranger.listen([this] { refresh(); });
  if (follow_) followSub_ = follow_->listen([this] { refresh(); });
  if (in_.listenReport) reportSub_ = in_.listenReport([this] { refresh(); });
  followRefreshTheme(*this, themeWatch_, [this] {
    listenScopes();
    refresh();
  });
  refresh();
}

void MapMenuStrip::listenScopes() {
  // The old subscriptions are dropped first, so a scope that can no longer be found leaves none
  // behind.
  chaseSub_ = {}, spotterSub_ = {};
  if (auto* chase = HvChaseScope::maybeOf(*this)) chaseSub_ = chase->changed.listen([this] { refresh(); });
  if (auto* spotter = HvSpotterScope::maybeOf(*this)) spotterSub_ = spotter->changed.listen([this] { refresh(); });
}

// Order matters here: the keys are filtered before they are resolved, and the fit needs both the
// resolved entries and the room for an incoming tile.
void MapMenuStrip::refresh() {
  MenuSources s{.console = console_, .onLayers = onLayers_, .follow = follow_, .layers = in_.layers};
  if (auto* chase = HvChaseScope::maybeOf(*this)) s.chase = &chase->service;
  if (in_.report) s.report = in_.report(*this);
  // "All layers" stands for the layers entry; a portrait phone has its own locate button.
  const Gtk::Widget* area = in_.arranger.area();
  const bool portrait = compact_ && area && area->get_allocated_height() > area->get_allocated_width();
  std::vector<std::string> keys;
  for (auto& k : in_.menu.order())
    if (k != "layers" && !(portrait && k == "follow")) keys.push_back(k);
  auto entries = resolveMenuEntries(s, keys);
  const auto& drag = in_.arranger.drag();
  bool incoming = false;
  if (drag && drag->fromLayers && drag->overBar) {
    // A layer dragged in from the panel needs room of its own unless it is already among the
    // entries, so the fit is asked to reserve one place.
    incoming = std::none_of(entries.begin(), entries.end(), [&](const MenuEntry& e) { return e.key == drag->key; });
  }
  // What the bar cannot use is taken off: 62 for the "All layers" slot, 1 for the divider and 16
  // for the row's two margins of 8. A strip 390 wide leaves 311; before the first allocation the
  // result is negative.
  const double available = double(width_) - 62 - 1 - 16;
  auto fit = fitMenuEntries(std::move(entries), incoming ? 1 : 0, available, tk::textScale());
  nav_->setHiddenOn(fit.hiddenOn());
  if (in_.onFit) in_.onFit(fit.hidden);
  bar_->setEntries(std::move(fit.shown));
}

void MapMenuStrip::on_size_allocate(Gtk::Allocation& a) {
  Gtk::Box::on_size_allocate(a);
  // A change of height alone does not affect the fit, and this check also ends the cycle in which
  // new tiles cause another allocation.
  if (a.get_width() == width_) return;
  width_ = a.get_width();
  // Not inside the allocation: the new tiles ask for a new layout.
  refit_ = tk::idle([this] {
    refit_.reset();
    refresh();
  });
}

// Each strip gets its own copy of the inputs, but the menu, arranger and clock in them are
// references shared by all strips made here.
MapSlots::Factory menuBarSlot(MenuBarInputs in) {
  return [in](const MapSlotArgs& a) -> Gtk::Widget* { return Gtk::make_managed<MapMenuStrip>(a, in); };
}

}  // namespace hv
