/*
 * Builds the storm center's two screens and picks the page of each section. A holder makes the
 * data and then a scope that refers to it, and pages take that scope by reference, so the holder
 * must outlive them. The first mapping starts the load, and the data's change notices bring
 * results to the screen. The hub answers a notice by updating keyed rows, while pages made by
 * dataPage are built anew.
 */
#include "app/screens/storm_center/storm_center_screen.h"

#include "app/data/endpoints/website.h"
#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "app/refresh/screen_theme.h"
#include "app/refresh/storm_page.h"
#include "app/screens/storm_center/storm_cells_page.h"
#include "app/screens/storm_center/storm_hub.h"
#include "app/screens/storm_center/storm_lsr_page.h"
#include "app/screens/storm_center/storm_outlook_page.h"
#include "app/screens/storm_center/storm_tropical_page.h"
#include "app/screens/storm_center/storm_winter_page.h"
#include "app/state/radar/radar_console.h"
#include "app/state/storms/storm_center_data.h"
#include "app/theme/theme_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/kit/rebuild.h"
#include "toolkit/kit/semantics.h"

namespace hv {

namespace {

// A refreshed page over the scope's data: it rebuilds when the data notifies and when the theme
// changes, and is drawn in the refreshed look whatever the look setting says.
Gtk::Widget* dataPage(StormCenterData& data, std::function<Gtk::Widget*(tk::Rebuild&, const RefreshPalette&)> build) {
  // The watches are set inside the builder, so each build makes them again. The data is held by
  // reference and must outlive the page.
  auto* content = Gtk::make_managed<tk::Rebuild>([build = std::move(build), &data](tk::Rebuild& ctx) {
    if (RefreshTheme* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
    ctx.watch(data.changes());
    return build(ctx, RefreshTheme::of(ctx));
  });
  return Gtk::make_managed<RefreshScreenTheme>(*content);
}

// The console is captured by reference and not kept alive, so it must outlive the screen that
// holds this function.
std::function<void(const StormMapRequest&)> onRadar(RadarConsole& console) {
  return [&console](const StormMapRequest& r) { stormShowOnRadar(console, r); };
}

}  // namespace

// Sections wrapped in dataPage get their watches there; the others return finished pages. The
// lambdas run on every rebuild and hold the scope by reference, so it must live as long as the
// page.
Gtk::Widget* stormSectionPage(const StormCenterScope& scope, StormSection section) {
  switch (section) {
    case StormSection::hvasa:
      return dataPage(scope.data, [&scope](tk::Rebuild& ctx, const RefreshPalette& p) {
        return stormCellsPageBody(ctx, p, scope);
      });
    case StormSection::tropical:
      return dataPage(scope.data, [&scope](tk::Rebuild& ctx, const RefreshPalette& p) {
        return stormTropicalPageBody(ctx, p, scope);
      });
    case StormSection::winter:
      return stormWinterPage(scope);
    case StormSection::spc:
      return stormOutlookPage(scope);
    case StormSection::lsr:
      return dataPage(scope.data, [&scope](tk::Rebuild& ctx, const RefreshPalette& p) {
        return stormLsrPageBody(ctx, p, scope);
      });
  }
  return nullptr;
}

// The scope takes a reference to the data, so the data is made first; members are destroyed in
// reverse order, so the scope also goes first.
StormCenterHolder::StormCenterHolder(const char* typeName, HvApi& api, std::vector<SavedLocation> places,
                                     std::optional<SavedLocation> primary,
                                     std::function<void(const StormMapRequest&)> showOnMap, tk::Clock& clock,
                                     std::shared_ptr<Basemap> basemap)
    : Glib::ObjectBase(typeName), Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  // The places are read once: an open storm center keeps the ones it was opened with.
  data_ = std::make_unique<StormCenterData>(api, std::move(places), std::move(primary), HvSettings::displayUnits, clock,
                                            HvSettings::displayClock24);
  scope_ = std::make_unique<StormCenterScope>(StormCenterScope{.data = *data_, .showOnMap = std::move(showOnMap)});
  scope_->basemap = std::move(basemap);
  // The navigator is looked up at the tap, as the holder has no parent yet while it is
  // constructed; with none found, nothing happens.
  scope_->openCell = [this](std::int64_t id) {
    if (auto* nav = tk::Navigator::of(*this)) nav->push(stormCellPage(*scope_, id));
  };
  scope_->openLink = [](const std::string& url) { return hvOpenInBrowser(url); };
  set_hexpand(true);
  set_vexpand(true);
}

StormCenterHolder::~StormCenterHolder() {
  // The pages went with the navigator's pops before this; replies still in flight are dropped.
  data_->dispose();
}

void StormCenterHolder::on_map() {
  // The base handler must run on every mapping, also when the load below is skipped.
  Gtk::Box::on_map();
  if (loaded_) return;
  // Set before load() so that a second mapping while replies are pending cannot start another.
  loaded_ = true;
  data_->load().detach("loading the storm center");
}

StormCenterScreen::StormCenterScreen(HvApi& api, std::vector<SavedLocation> places, std::optional<SavedLocation> primary,
                                     std::function<void(const StormMapRequest&)> showOnMap, tk::Clock& clock,
                                     std::shared_ptr<Basemap> basemap)
    : StormCenterHolder("HvStormCenterScreen", api, std::move(places), std::move(primary), std::move(showOnMap), clock,
                        std::move(basemap)) {
  tk::setKey(*this, "storm-center");
  // The frame is made once per palette; a notice of the data only makes the rows whose texts
  // changed, in their new order.
  auto* content = Gtk::make_managed<tk::Rebuild>([this](tk::Rebuild& ctx) {
    // Only the theme is watched here, unlike in dataPage: a watch on the data would rebuild the
    // whole frame on each notice instead of the changed rows.
    if (RefreshTheme* t = RefreshTheme::scopeOf(ctx)) ctx.watch(t->changed);
    const RefreshPalette p = RefreshTheme::of(ctx);
    auto* rows = Gtk::make_managed<tk::KeyedBox>(Gtk::ORIENTATION_VERTICAL, 0);
    // Runs once now and again on each notice, after this builder has returned, so it holds the
    // palette by copy and the rows box by pointer.
    auto fill = [this, rows, p] {
      std::vector<tk::KeyedBox::Item> items;
      const auto entries = stormHubEntries(data());
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const std::string name(nameOf(e.section));
        // A divider is keyed by the section below it. If that section moves to the top its line
        // goes, and the row it displaced gains one.
        if (i > 0) {
          items.push_back({.key = "line-" + name, .create = [p] {
                             auto* line = Gtk::make_managed<tk::Surface>(tk::gap(0, 1));
                             line->setLook({.fill = p.outlineVariant}, false);
                             line->set_margin_start(16);
                             line->set_margin_end(16);
                             line->show_all();
                             return static_cast<Gtk::Widget*>(line);
                           }});
        }
        const StormSection section = e.section;
        // The texts and the active flag are part of the key, so a new status gives a new key and
        // thus a new row, while an unchanged key keeps its widget. A missing status is written as
        // a line break, to keep it distinct from an empty one.
        items.push_back({.key = name + "|" + e.title + "|" + e.status.value_or("\n") + "|" + e.source + "|" + (e.active ? "1" : "0"),
                         .create = [this, p, e, section, name] {
                           auto* row = stormHubRow(p, {.icon = e.icon, .title = e.title, .status = e.status, .source = e.source,
                                                       .onTap = [this, section] { open(section); }, .active = e.active,
                                                       .key = "storm-hub-" + name});
                           row->show_all();
                           return row;
                         }});
      }
      rows->update(items);
    };
    fill();
    // After a theme change this replaces the subscription of the previous build, whose fill points
    // at the old rows box.
    hubSub_ = data().changes().listen(fill);
    return stormPage(p, {.title = "Storm Center",
                         .subtitle = "Storms near your places, with what affects you first.",
                         .children = {rows},
                         .gap = 0});
  });
  pack_start(*Gtk::make_managed<RefreshScreenTheme>(*content), true, true);
}

void StormCenterScreen::open(StormSection section) {
  if (auto* nav = tk::Navigator::of(*this)) nav->push(stormSectionPage(scope(), section));
}

Gtk::Widget* StormCenterScreen::route(const SavedLocations& places, RadarConsole& console,
                                      std::shared_ptr<Basemap> basemap) {
  auto* screen = Gtk::make_managed<StormCenterScreen>(console.api(), places.items(), places.primary(), onRadar(console),
                                                     console.clock(), std::move(basemap));
  screen->set_name("/storm-center");
  return screen;
}

StormSectionScreen::StormSectionScreen(HvApi& api, std::vector<SavedLocation> places,
                                       std::optional<SavedLocation> primary,
                                       std::function<void(const StormMapRequest&)> showOnMap, tk::Clock& clock,
                                       StormSection section, std::shared_ptr<Basemap> basemap)
    : StormCenterHolder("HvStormSectionScreen", api, std::move(places), std::move(primary), std::move(showOnMap), clock,
                        std::move(basemap)) {
  tk::setKey(*this, "storm-section-" + std::string(nameOf(section)));
  // The base constructor has already made the scope; loading waits for on_map, so the page is
  // first built over unloaded data.
  pack_start(*stormSectionPage(scope(), section), true, true);
}

Gtk::Widget* StormSectionScreen::route(const SavedLocations& places, RadarConsole& console, StormSection section,
                                       std::shared_ptr<Basemap> basemap) {
  auto* screen = Gtk::make_managed<StormSectionScreen>(console.api(), places.items(), places.primary(), onRadar(console),
                                                      console.clock(), section, std::move(basemap));
  screen->set_name(routeOf(section));
  return screen;
}

}  // namespace hv
