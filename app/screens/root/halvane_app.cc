/*
 * Builds the application's widget tree and connects it to one state object that holds the
 * services. The constructor makes the state, fills the scopes with callbacks into it, starts it,
 * and then nests the shell inside the notice host, the diagnostics host and the overlay. The shell
 * asks screenFor() for the screen of a destination, while named pages go through generateRoute().
 * The map screen is put together from slots whose longer-lived helpers are made once and kept
 * between builds. The destructor takes things down in a fixed order, with the state last because
 * screens still reach its services while closing.
 */
#include "app/screens/root/halvane_app.h"

#include "app/data/map_memory/map_memory.h"

#include <gtkmm/label.h>

#include "app/data/endpoints/endpoints.h"
#include "app/screens/radar_map/map_follow_state.h"
#include "app/screens/radar_map/map_layout_base.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/alerts/alerts_screen.h"
#include "app/screens/conditions/conditions_screen.h"
#include "app/screens/lightning/lightning_screen.h"
#include "app/screens/locations/locations_screen.h"
#include "app/screens/radar_map/application_map.h"
#include "app/screens/radar_map/cards/map_cards.h"
#include "app/data/diagnostics/error_reporting.h"
#include "app/screens/spotter/report_thread_screen.h"
#include "app/screens/spotter/spotter_inbox_screen.h"
#include "app/screens/spotter/spotter_outbox_screen.h"
#include "app/screens/spotter/report_screen/spotter_report_screen.h"
#include "app/screens/spotter/spotter_way_in.h"
#include "app/screens/radar_map/cards/spotter_report_button.h"
#include "app/screens/spotter/profile/spotter_profile_screen.h"
#include "app/screens/radar_map/chase/chase_mode_panel.h"
#include "app/screens/radar_map/console_list/alert_detail.h"
#include "app/screens/radar_map/console_list/console_list.h"
#include "app/screens/radar_map/console_loop_driver.h"
#include "app/screens/radar_map/layer_panes/layer_panes.h"
#include "app/screens/radar_map/layer_panes/map_picker.h"
#include "app/screens/radar_map/layer_panes/radar_legend.h"
#include "app/screens/radar_map/layer_panes/site_marks.h"
#include "app/screens/radar_map/layers/layer_bar.h"
#include "app/screens/radar_map/layers/layers_dialog.h"
#include "app/screens/radar_map/layers/map_layers.h"
#include "app/screens/radar_map/layers/refresh_layers_panel.h"
#include "app/screens/radar_map/menu_bar/map_sheet_nav.h"
#include "app/screens/radar_map/menu_bar/map_status_sheet.h"
#include "app/screens/radar_map/menu_bar/menu_drag_overlay.h"
#include "toolkit/kit/text_scale.h"
#include "app/screens/radar_map/menu_bar/map_top_bar.h"
#include "app/screens/radar_map/panels/alert_type_menu.h"
#include "app/screens/radar_map/panels/application_panes.h"
#include "app/screens/radar_map/panels/outlook_menu.h"
#include "app/screens/radar_map/panels/radar_section.h"
#include "app/screens/radar_map/panels/radar_site_dialog.h"
#include "app/screens/radar_map/panels/storm_controls.h"
#include "app/screens/radar_map/search/location_search.h"
#include "app/data/geoclue/geoclue_position.h"
#include "app/screens/locations/place_notifications.h"
#include "app/screens/settings/notifications/notifications_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/storm_center/storm_center_screen.h"
#include "app/screens/settings/widgets/serial_gps/serial_gps_card.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/kit/dispose.h"
#include "toolkit/kit/scope.h"
#include "toolkit/runtime/log.h"

namespace hv {

// Passes each change of the radar console on as a change of its own, so listeners of the
// navigation need not know the radar. The radar must outlive this object.
RadarNavConsole::RadarNavConsole(RadarConsole& radar)
    : radar_(radar), sub_(radar.listen([this] { changes().notify(); })) {}

// Takes a snapshot; a feed without an error gives an empty string.
NavConsole::LightningFeedState RadarNavConsole::lightningFeed() const {
  const LightningFeed& feed = radar_.lightningFeed();
  return {feed.enabled(), feed.answering(), feed.error().value_or("")};
}

// Built once, on first use, and shared by canOpen() and generateRoute(). A name added here also
// needs a branch in generateRoute(), which otherwise returns null for it.
const std::vector<std::string>& HalvaneApp::routeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"/storm-center"};
    for (auto s : kStormSections) n.push_back(routeOf(s));
    n.push_back("/notifications");
    return n;
  }();
  return names;
}

// The clock, tiles and lifecycle are taken out of services before it is moved into the state.
// Members are initialised in the order the class declares them, not the order written here, so
// state_ has to stay declared after the others.
HalvaneApp::HalvaneApp(HalvaneAppServices services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), clock_(services.clock), basemapTiles_(services.basemapTiles),
      basemap_(applicationBasemap(shellAssetDir(), basemapTiles_)), lifecycle_(services.lifecycle),
      state_(std::make_unique<HalvaneAppState>(std::move(services))) {
  auto& settings = state_->settings();
  // Made before the shell, which is given a reference to it.
  console_ = std::make_unique<RadarNavConsole>(state_->radar());
  scopes_.shell = std::make_shared<HvShellScope>();
  scopes_.shell->canOpen = [this](std::string_view r) { return canOpen(r); };
  scopes_.shell->openNotifications = [this] { state_->openNotifications(); };
  // shell_ does not exist yet; the callback reads it when it runs. An unknown route gives no page
  // and nothing is pushed.
  scopes_.shell->pushNamed = [this](const std::string& r) {
    if (auto* page = generateRoute(r)) shell_->navigator().push(page);
  };
  scopes_.auth = std::make_shared<HvAuthScope>(state_->auth());
  scopes_.spotter = std::make_shared<HvSpotterScope>();
  scopes_.spotter->session = &state_->spotter();
  // The check covers calls before the shell is made and after the destructor has cleared it.
  scopes_.spotter->openInbox = [this] {
    if (shell_) openSpotterInbox(shell_->navigator());
  };
  scopes_.spotter->openReport = [this](Gtk::Widget& from, std::function<void()> done) {
    // The where step opens on the user's radar view: as the map last showed it, else as it will.
    std::optional<HvLatLng> start;
    // With neither a live camera nor a saved view, the wizard is given an empty start.
    if (const auto camera = state_->radar().lastCamera()) start = camera->center;
    else if (const auto view = MapMemory().loadView()) start = view->center;
    openSpotterReportWizard(from, &state_->spotter(), std::move(done), start);
  };
  scopes_.spotter->basemap = basemap_;
  scopes_.spotter->showStandingSheet = [this](Gtk::Widget& from, const std::string& reason, std::function<void()> done) {
    showStandingRefusalSheet(from, state_->spotter(), reason, std::move(done));
  };
  scopes_.spotter->openProfile = [](Gtk::Widget& from) { openSpotterProfile(from); };
  // The navigation's view of the spotter session: the inbox's state, kept current.
  spotterSub_ = state_->spotter().listen([this] {
    HvSpotterSession& s = state_->spotter();
    // An unknown count stays empty, which is kept distinct from zero unread.
    std::optional<int> unread;
    if (s.unreadCount()) unread = static_cast<int>(*s.unreadCount());
    // The session also notifies about changes that do not matter here; leaving early spares the
    // scope's listeners. The new values are stored before notify(), so a listener that reads them
    // at once sees the current state.
    if (scopes_.spotter->inboxAvailable == s.inboxAvailable() && scopes_.spotter->unread == unread) return;
    scopes_.spotter->inboxAvailable = s.inboxAvailable();
    scopes_.spotter->unread = unread;
    scopes_.spotter->changed.notify();
  });
  scopes_.settings = std::make_shared<HvSettingsScope>(settings);
  // Created before the start, which would otherwise create it when the settings have loaded.
  scopes_.chase = std::make_shared<HvChaseScope>(state_->chase());

  // Runs after the spotter subscription is in place, so changes during the start reach the scope,
  // and before the shell, which reads its look from the settings just below.
  state_->start();
  shell_ = Gtk::make_managed<HvShellRoot>(
      HvLookInputs{settings.themeChoice(), settings.palette(), settings.contrast(), settings.classicLook()}, *console_,
      scopes_, [this](tk::Rebuild& ctx, HvDestination d) { return screenFor(ctx, d); });
  // Made before its content because the two hosts below take a pointer to it; setContent() comes
  // once they are nested.
  overlay_ = Gtk::make_managed<tk::OverlayHost>();
  // The map's chase panel opens in this layer, above the shell that provides the scopes.
  tk::provide(*overlay_, scopes_.chase);
  // Wraps the shell and gets the page factories as callbacks, so it can push the outbox and thread
  // pages without knowing their classes.
  spotterNoticeHost_ = Gtk::make_managed<SpotterNoticeHost>(
      SpotterNoticeHost::Config{
          .session = &state_->spotter(),
          .overlays = overlay_,
          .navigator = &shell_->navigator(),
          .outboxPage = [](HvSpotterQueue& q) -> Gtk::Widget* { return Gtk::make_managed<SpotterOutboxScreen>(&q); },
          .threadPage = [](const std::string& ref) -> Gtk::Widget* {
            return Gtk::make_managed<SpotterReportThreadScreen>(ref);
          },
          .ownReportLines = [](const HvOwnReport& r) { return ownReportLines(r); }},
      *shell_);
  // Wraps the notice host in turn, so the order from the inside out is shell, spotter notices,
  // diagnostics, overlay.
  diagnosticsHost_ = Gtk::make_managed<DiagnosticsHost>(
      DiagnosticsHost::Config{&state_->diagnostics(), &state_->arrivals(), console_.get(), overlay_, nullptr,
                              &shell_->navigator()},
      *spotterNoticeHost_);
  overlay_->setContent(*diagnosticsHost_);
  pack_start(*overlay_, true, true);
  // Built on the overlay, so the destructor has to drop it before the overlay goes.
  arrivalHost_ = std::make_unique<AlertArrivalHost>(*overlay_, state_->arrivals(),
                                                    [this](const AlertArrival& a) { state_->openArrival(a); });
  syncScopes();
  // Passes the same four values as the shell's construction above; a new look input has to be
  // added in both places.
  settingsSub_ = settings.listen([this] {
    auto& s = state_->settings();
    shell_->setInputs({s.themeChoice(), s.palette(), s.contrast(), s.classicLook()});
  });
  // The rail's and drawer's badge: the warnings in effect at every watched place, whichever place
  // the alerts list is narrowed to.
  auto countWarnings = [this] { shell_->setAlertCount(state_->alerts().warningsInEffect()); };
  // Both sources run the same recount, which reads the total afresh instead of adjusting it, so a
  // double notification does no harm.
  radarSub_ = state_->radar().listen(countWarnings);
  alertsSub_ = state_->alerts().listen(countWarnings);
  // Sets the first value, since the listeners run only on a change.
  countWarnings();
  menuSub_ = state_->mapMenu().listen([this] { syncScopes(); });
}

HalvaneApp::~HalvaneApp() {
  // These callbacks use shell_ and the scopes, so they end before the widgets are taken apart
  // below, which may itself set off notifications.
  settingsSub_.reset(), radarSub_.reset(), alertsSub_.reset(), menuSub_.reset();
  // Pages, sheets and old content closed just before still wait to be deleted: they go while the
  // services they reach stand.
  tk::disposeWaiting();
  arrivalHost_.reset();
  // The screens go first: leaving the map stops following, while the follow state still stands.
  // (When GTK disposes the window, they are gone already.)
  if (gobj()) {
    // get_children() returns a copy of the list, so removing while looping is sound. Managed
    // widgets go when the box lets go of them.
    for (auto* c : get_children()) remove(*c);
  }
  // The box's children owned these objects, not the pointers. Clearing them makes checks such as
  // the one in openInbox hold while the state shuts down.
  overlay_ = nullptr, shell_ = nullptr, diagnosticsHost_ = nullptr, spotterNoticeHost_ = nullptr;
  state_->dispose();
}

// Run once during construction and again on each change of the map menu. A side other than right
// becomes left.
void HalvaneApp::syncScopes() {
  scopes_.shell->drawerSide =
      state_->mapMenu().drawerSide() == HvMenuDrawerSide::right ? HvDrawerSide::right : HvDrawerSide::left;
  scopes_.shell->changed.notify();
}

// Makes a new screen on each call. The callbacks capture this and look up shell_ and the services
// when pressed, which holds because the destructor removes the screens before it clears either.
Gtk::Widget* HalvaneApp::screenFor(tk::Rebuild&, HvDestination d) {
  switch (d) {
    case HvDestination::alerts:
      return buildAlertsScreen(state_->alerts(), state_->radar(), state_->locations(), &state_->myLocation(),
                               &state_->arrivals(),
                               [this](const ScopedAlert& a) { state_->showOnMap(a); },
                               basemap_);
    case HvDestination::locations:
      return buildLocationsScreen({
          .places = state_->places(),
          .alerts = state_->alerts(),
          .settings = &state_->preferences(),
          .showOnMap = [this](const SavedLocation& place) { state_->radar().showOnMap(place.point); },
          .onAdd = [this] { openAddPlace(); },
          .onMenu = [this] { openShellDrawer(shell_->frame()); },
          .conditions = &state_->conditions(),
          .radar = &state_->radar(),
          .basemap = basemap_,
          .clock = &clock_,
      });
    case HvDestination::lightning:
      return buildLightningScreen({.console = state_->lightning(),
                                   .onAdd = [this] { openAddPlace(); },
                                   .onMenu = [this] { openShellDrawer(shell_->frame()); }});
    case HvDestination::settings:
      // Settings get the navigation console rather than the radar itself, and a fresh set of parts
      // on each build.
      return buildSettingsScreen(state_->preferences(), *console_, settingsParts());
    case HvDestination::conditions:
      return buildConditionsScreen({
          .here = state_->here(),
          .alerts = state_->alerts(),
          .radar = state_->radar(),
          .showPlace = [this](const SavedLocation& place) { state_->radar().showOnMap(place.point); },
          .onMenu = [this] { openShellDrawer(shell_->frame()); },
          .basemap = basemap_,
          .clock = &clock_,
      });
    // The map is made after the switch, so a destination without a case of its own also leads
    // there.
    case HvDestination::radarMap:
      break;
  }
  return mapScreen();
}

// Widgets are new on each call, while the follow state, loop driver, position source, menu table
// and arranger are made on the first call and reused. The slots keep raw pointers to these, so
// they must outlive each map screen.
Gtk::Widget* HalvaneApp::mapScreen() {
  RadarConsole& radar = state_->radar();
  // Made when the map is first shown: the follow state is the root state's, made on first use.
  if (!follow_) follow_ = std::make_unique<MapFollowState>(state_->follow());
  if (!loopDriver_) loopDriver_ = std::make_unique<ConsoleLoopDriver>(radar);
  if (!position_) position_ = std::make_unique<GeoCluePositionSource>(clock_);
  if (!menuLayers_) {
    // Lets the menu work with plain string keys without knowing the layer list. A key that names
    // no layer is handled throughout: find gives nothing, shownIn and isOn give false, and toggle
    // does nothing.
    menuLayers_ = std::make_unique<MenuLayerTable>(MenuLayerTable{
        .find = [](std::string_view key) -> std::optional<MenuLayer> {
          const MapLayer* l = mapLayer(std::string(key));
          if (!l) return std::nullopt;
          return MenuLayer{l->shortLabel, l->label, l->glyph};
        },
        .shownIn = [](std::string_view key, const RadarConsole& c) {
          const MapLayer* l = mapLayer(std::string(key));
          return l && l->shownIn(const_cast<RadarConsole&>(c));
        },
        .isOn = [](std::string_view key, const RadarConsole& c) {
          const MapLayer* l = mapLayer(std::string(key));
          return l && l->isOn(const_cast<RadarConsole&>(c));
        },
        .toggle = [](std::string_view key, RadarConsole& c) {
          if (const MapLayer* l = mapLayer(std::string(key))) l->toggle(c);
        }});
  }
  // Holds a raw pointer to the layer table, so it is made after it.
  if (!arranger_) arranger_ = std::make_unique<MenuArranger>(state_->mapMenu(), &haptics_, menuLayers_.get());
  // The map screen, once made: dialogs opened from the slots hang under it.
  auto anchor = std::make_shared<Gtk::Widget*>(nullptr);
  // A local reference, so that a callback capturing it with & refers to the member clock_ itself
  // and stays valid after this function returns. The radar reference above works the same way.
  tk::Clock& clock = clock_;
  HvSpotterSession* spotter = &state_->spotter();

  MapLayoutParts parts;
  parts.places = &state_->mapPlaces();
  parts.menu = &state_->mapMenu();
  parts.haptics = &haptics_;
  parts.loop = loopDriver_.get();
  parts.clock = &clock_;
  parts.arrangement = mapArrangementOf(*arranger_);
  // The refreshed layout is the layers host; the hazard-types action opens the layers from inside
  // it (from the screen above it, the classic dialog would open instead of the layout's panel).
  auto layersHost = std::make_shared<tk::WeakWidget>();
  // Runs whenever a layout offers itself as host, so the latest one is remembered. The weak holder
  // does not keep a replaced layout alive.
  parts.layersHost = [layersHost](Gtk::Widget& host, std::function<void(std::optional<std::string>)> open) {
    provideLayersHost(host, std::move(open));
    layersHost->set(&host);
  };
  // The text scale is read at each call, so the height follows a later change of it.
  parts.statusHeight = [](const HvAlert& warning, double width) {
    return statusExpandedHeightFor(warning, width, tk::textScale());
  };
  // A reference into parts, which is moved away when the screen is made; each slot must be set
  // before that point.
  MapSlots& slots = parts.slots;
  // Made once, so photos already fetched survive a rebuild of the map. The HTTP client comes first
  // because the cache uses it, and the cache is shared because the map's markers hold it too.
  if (!spotterPhotos_) {
    photoHttp_ = std::make_unique<tk::HttpClient>();
    spotterPhotos_ = std::make_shared<SpotterPhotos>(endpoints::address(endpoints::Service::photo), *photoHttp_);
  }
  fillCardSlots(slots, spotter, spotterPhotos_);
  PositionSource* position = position_.get();
  slots.consoleList = consoleListSlot(ConsoleListHooks{
      .openHazardTypes =
          [anchor, layersHost, &radar] {
            // A host that is gone or not mapped cannot show the panel, so the map screen stands
            // in. If that is not set either, nothing opens.
            Gtk::Widget* context = layersHost->get();
            if (!context || !context->get_mapped()) context = *anchor;
            if (!context) return;
            // Turned on first, so that the hazard types being chosen are on the map. It is a
            // toggle, hence the check: calling it with polygons already on would hide them.
            if (!radar.polygonsOn()) radar.toggleBorders();
            openLayersDialog(*context, radar, std::string("polygons"));
          },
      .alertOpened = [this](const HvAlert& alert) { state_->arrivals().markOpened(alert.id); },
      .search =
          [&clock, position](const MapSlotArgs& a, std::function<void(HvLatLng, double)> onPick) -> Gtk::Widget* {
            // This search also gets the position source and raises its panel on focus; the search
            // row further down is made without either.
            return Gtk::make_managed<LocationSearch>(LocationSearchArgs{
                .api = a.console.api(), .clock = clock, .onPick = std::move(onPick), .onFocus = a.raise,
                .position = position});
          },
  });
  slots.alertDetail = alertDetailSlot(basemap_);
  slots.mapPicker = mapPickerSlot();
  // The loop pointer and the report slot are captured once, so rebuilding the bar does not make
  // the report slot again.
  slots.layerBar = [loop = loopDriver_.get(), report = reportButtonSlot(spotter)](const MapSlotArgs& a) {
    return buildLayerBar(a, loop, report);
  };
  // menuOverflow_ is read when the panel is built. The menu bar's onFit below writes it, so
  // entries that did not fit the bar turn up in the panel.
  slots.layersPanel = [this, &clock](const MapSlotArgs& a) {
    return buildLayersPanel(a, LayersPanelArgs{.menu = &state_->mapMenu(),
                                               .hooks = arranger_->hooks(),
                                               .overflow = menuOverflow_,
                                               .pane = a.layersFocus,
                                               .clock = &clock});
  };
  slots.menuBar = menuBarSlot(MenuBarInputs{
      .menu = state_->mapMenu(),
      .arranger = *arranger_,
      .clock = clock,
      .layers = menuLayers_.get(),
      .report = [spotter](const Gtk::Widget& from) -> std::optional<MenuReport> {
        // No value means the menu has no report entry. This is worked out anew on each request,
        // and listenReport tells the bar when the session has changed and it should ask again.
        if (!SpotterReportButton::offeredIn(spotter)) return std::nullopt;
        const HvSpotterOffer offer = spotter->offer();
        return MenuReport{.waiting = offer.waiting,
                          .unread = offer.inboxUnread,
                          .open = [spotter, w = const_cast<Gtk::Widget*>(&from)](HvLatLng centre) {
                            SpotterReportButton::openFrom(*w, *spotter, centre);
                          }};
      },
      .listenReport = [spotter](std::function<void()> changed) { return spotter->listen(std::move(changed)); },
      .onFit = [this](const std::vector<MenuEntry>& hidden) { menuOverflow_ = hidden; }});
  slots.statusSheet = statusSheetSlot({.places = &state_->mapPlaces(), .loop = loopDriver_.get()});

  // Given the menu as well as a factory for the field, which is made in its map style.
  slots.searchRow = searchRowSlot(&state_->mapMenu(), [&clock](RadarConsole& console,
                                                              std::function<void(HvLatLng, double)> onPick) {
    return Gtk::make_managed<LocationSearch>(
        LocationSearchArgs{.mapChrome = true, .api = console.api(), .clock = clock, .onPick = std::move(onPick)});
  });
  slots.placeChips = placeChipsSlot(state_->mapPlaces());
  slots.locateButton = locateButtonSlot();
  // The chase panel's "Open my spotter profile" opens the profile over the map.
  auto openProfile = [anchor] {
    // anchor is filled in after the slots are made, so it is read at the press and checked for
    // null.
    if (*anchor) openSpotterProfile(**anchor);
  };
  // The button and the sheet opened by openChaseSheet share the same way to the profile.
  slots.chaseButton = [openProfile](const MapSlotArgs& a) { return buildChaseButton(a, openProfile); };
  slots.countChip = buildCountChip;
  slots.accountButton = buildAccountButton;
  slots.openChaseSheet = openChaseSheetFor(radar, openProfile);

  // Takes the finished parts; neither parts nor slots may be used after this. The screen gets the
  // follow state as a raw pointer.
  auto* screen = Gtk::make_managed<RadarMapScreen>(radar, follow_.get(), mapLayouts(std::move(parts)));
  *anchor = screen;
  // Set on each build, because the arranger is kept while the screen is new.
  arranger_->setArea(screen);
  // The wind pane's key follows the light choice of the map the screen shows.
  provideLayerPanes(*screen, applicationLayerPanes([screen] { return MapLook::lightOf(screen->camera().widget()); }));
  std::map<MapRowKind, ConsoleMapRows::Factory> rows;
  // The dialog hangs under the map screen through anchor, which has been set by now; the row
  // itself may be made much later.
  rows[MapRowKind::radarSites] = radarSiteRow(radar, [anchor, &radar](const RadarSite& site) {
    if (*anchor) openRadarSiteDialog(**anchor, radar, site);
  });
  // Comes last because the canvas needs the camera of the finished screen. The photo cache passed
  // here is the one the card slots use, so a photo is fetched for both.
  screen->holdCanvas(applicationConsoleMap(radar, screen->camera(), mapDeviceSource(state_->device(), state_->follow()),
                                           basemap_, std::move(rows),
                                           {.photos = spotterPhotos_, .lifecycle = lifecycle_}));
  return screen;
}

// Compares the whole string: "/storm-center" is known, "/storm-center/" is not.
bool HalvaneApp::canOpen(std::string_view route) const {
  for (const auto& n : routeNames()) {
    if (n == route) return true;
  }
  return false;
}

// Returns a page for the caller to push, or null for an unknown name, which is logged.
Gtk::Widget* HalvaneApp::generateRoute(const std::string& route) {
  if (!canOpen(route)) {
    tk::log::warning("No route named {}", route);
    return nullptr;
  }
  if (route == "/notifications") {
    auto& prefs = state_->preferences();
    // Its places row leads to My Places: back to the first page, then the places destination.
    return buildNotificationsRoute(
        prefs,
        [this] {
          // Pages left on the stack would cover the new destination, so they are popped before the
          // switch.
          auto& nav = shell_->navigator();
          while (nav.canPop()) nav.pop();
          state_->radar().go(HvDestination::locations);
        },
        [&prefs](Gtk::Widget& context, const SavedLocation& place, const std::string& back) {
          // prefs belongs to the state, so the captured reference outlasts the page.
          openPlaceNotifications(context, prefs, place, back);
        });
  }
  const auto& basemap = basemap_;
  if (route == "/storm-center") return StormCenterScreen::route(state_->locations(), state_->radar(), basemap);
  // Uses the same routeOf() that filled routeNames(), so the two cannot drift apart when a section
  // is added.
  for (auto s : kStormSections) {
    if (routeOf(s) == route) return StormSectionScreen::route(state_->locations(), state_->radar(), s, basemap);
  }
  // Reached only when a listed name has no branch above.
  return nullptr;
}

// Shared by the add buttons of the places and lightning screens; the dialog is anchored to the
// shell.
void HalvaneApp::openAddPlace() { AddLocationDialog::show(*shell_, state_->radar().api(), state_->locations()); }

// The callbacks hold the session pointer or nothing, never this, so they depend on the state alone
// and must not be called after it is gone.
SettingsScreenParts HalvaneApp::settingsParts() {
  SettingsScreenParts parts;
  parts.updates = updates_;
  // The outbox is the session's own, shown before any standing is known: an offline start is
  // when queued reports matter most.
  HvSpotterSession* spotter = &state_->spotter();
  parts.outbox = [spotter]() -> std::optional<HvOutboxCounts> {
    // Counted anew on each call, with waiting, stuck and refused reports kept apart. Zero counts
    // are still returned as a value, so an empty outbox is not the same as none.
    const HvSpotterQueue& queue = spotter->queue();
    return HvOutboxCounts{.waiting = static_cast<int>(queue.waiting().size()),
                          .stuck = static_cast<int>(queue.stuck().size()),
                          .refused = static_cast<int>(queue.refusals().size())};
  };
  parts.listenSpotter = [spotter](std::function<void()> fn) { return spotter->listen(std::move(fn)); };
  // Asked when needed rather than fixed now, so it reflects whether reporting is set up at that
  // moment.
  parts.errorReporting = [] { return hvSentry() != nullptr; };
  parts.leaveMap = [spotter] { return spotter->leaveMap(); };
  parts.gpsReceiver = [](SettingsConsole& c, bool compact, bool) { return buildSerialGpsCard(c, compact); };
  parts.placeAlerts = [](SettingsConsole& c, const SavedLocation& place) { return buildPlaceNotificationsBody(c, place); };
  parts.openNotifications = [](Gtk::Widget& from, SettingsConsole& c, std::function<void()> showPlaces) {
    // The inner callback refers to the settings console it was opened with, which must stay alive
    // while the notifications page is open.
    NotificationsScreen::open(from, {c, std::move(showPlaces), [&c](Gtk::Widget& context, const SavedLocation& place,
                                                                    const std::string& back) {
                                       openPlaceNotifications(context, c, place, back);
                                     }});
  };
  return parts;
}

// A detached page push: it completes when the page closes, and nothing waits for it.
void HalvaneApp::openPlaceNotifications(Gtk::Widget& context, SettingsConsole& settings, const SavedLocation& place,
                                        const std::string& backLabel) {
  // Called from callbacks that hold no app object, so it works from its arguments alone.
  openPlaceNotificationsPage(context, settings, place, backLabel).detach("place notifications page");
}

}  // namespace hv
