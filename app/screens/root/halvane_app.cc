#include "app/screens/root/halvane_app.h"

#include <gtkmm/label.h>

#include "app/screens/radar_map/map_follow_state.h"
#include "app/screens/radar_map/map_layout_base.h"
#include "app/screens/alerts/add_location_dialog.h"
#include "app/screens/alerts/alerts_screen.h"
#include "app/screens/locations/locations_screen.h"
#include "app/screens/radar_map/application_map.h"
#include "app/screens/radar_map/console_loop_driver.h"
#include "app/screens/locations/place_notifications.h"
#include "app/screens/settings/notifications/notifications_screen.h"
#include "app/screens/settings/settings_screen.h"
#include "app/screens/settings/widgets/serial_gps/serial_gps_card.h"
#include "app/widgets/shell_chrome.h"
#include "toolkit/runtime/log.h"

namespace hv {

RadarNavConsole::RadarNavConsole(RadarConsole& radar)
    : radar_(radar), sub_(radar.listen([this] { changes().notify(); })) {}

const std::vector<std::string>& HalvaneApp::routeNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"/storm-center"};
    for (auto s : {StormSection::hvasa, StormSection::spc, StormSection::tropical, StormSection::winter,
                   StormSection::lsr}) {
      n.push_back(routeOf(s));
    }
    n.push_back("/notifications");
    return n;
  }();
  return names;
}

HalvaneApp::HalvaneApp(HalvaneAppServices services)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), state_(std::make_unique<HalvaneAppState>(std::move(services))) {
  auto& settings = state_->settings();
  console_ = std::make_unique<RadarNavConsole>(state_->radar());
  scopes_.shell = std::make_shared<HvShellScope>();
  scopes_.shell->canOpen = [this](std::string_view r) { return canOpen(r); };
  scopes_.shell->openNotifications = [this] { state_->openNotifications(); };
  scopes_.shell->pushNamed = [this](const std::string& r) { generateRoute(r); };
  scopes_.auth = std::make_shared<HvAuthScope>(state_->auth());
  scopes_.spotter = std::make_shared<HvSpotterScope>();
  scopes_.settings = std::make_shared<HvSettingsScope>(settings);
  // Created before the start, which would otherwise create it when the settings have loaded.
  scopes_.chase = std::make_shared<HvChaseScope>(state_->chase());

  state_->start();
  shell_ = Gtk::make_managed<HvShellRoot>(
      HvLookInputs{settings.themeChoice(), settings.palette(), settings.contrast(), settings.classicLook()}, *console_,
      scopes_, [this](tk::Rebuild& ctx, HvDestination d) { return screenFor(ctx, d); });
  overlay_ = Gtk::make_managed<tk::OverlayHost>();
  diagnosticsHost_ = Gtk::make_managed<DiagnosticsHost>(
      DiagnosticsHost::Config{&state_->diagnostics(), &state_->arrivals(), console_.get(), overlay_, nullptr,
                              &shell_->theme()},
      *shell_);
  overlay_->setContent(*diagnosticsHost_);
  pack_start(*overlay_, true, true);
  arrivalHost_ = std::make_unique<AlertArrivalHost>(*overlay_, state_->arrivals(),
                                                    [this](const AlertArrival& a) { state_->openArrival(a); });
  syncScopes();
  settingsSub_ = settings.listen([this] {
    auto& s = state_->settings();
    shell_->setInputs({s.themeChoice(), s.palette(), s.contrast(), s.classicLook()});
  });
  radarSub_ = state_->radar().listen([this] { shell_->alertCount = state_->alerts().warningCount(); });
  menuSub_ = state_->mapMenu().listen([this] { syncScopes(); });
}

HalvaneApp::~HalvaneApp() {
  settingsSub_.reset(), radarSub_.reset(), menuSub_.reset();
  arrivalHost_.reset();
  // The screens go first: leaving the map stops following, while the follow state still stands.
  // (When GTK disposes the window, they are gone already.)
  if (gobj()) {
    for (auto* c : get_children()) remove(*c);
  }
  overlay_ = nullptr, shell_ = nullptr, diagnosticsHost_ = nullptr;
  state_->dispose();
}

void HalvaneApp::syncScopes() {
  scopes_.shell->drawerSide =
      state_->mapMenu().drawerSide() == HvMenuDrawerSide::right ? HvDrawerSide::right : HvDrawerSide::left;
  scopes_.shell->changed.notify();
}

Gtk::Widget* HalvaneApp::screenFor(tk::Rebuild& ctx, HvDestination d) {
  switch (d) {
    case HvDestination::alerts:
      return buildAlertsScreen(state_->alerts(), state_->radar(), state_->locations(), &state_->myLocation(),
                               [this](const ScopedAlert& a) { state_->showOnMap(a); });
    case HvDestination::locations:
      return buildLocationsScreen({
          .places = state_->places(),
          .alerts = state_->alerts(),
          .settings = &state_->preferences(),
          .showOnMap = [this](const SavedLocation& place) { state_->radar().showOnMap(place.point); },
          .onAdd = [this] { openAddPlace(); },
          .onMenu = [this] { openShellDrawer(shell_->frame()); },
      });
    case HvDestination::settings:
      return buildSettingsScreen(state_->preferences(), *console_, settingsParts());
    case HvDestination::radarMap:
      break;
    default:
      return placeholderScreen(ctx, d);
  }
  // Made when the map is first shown: the follow state is the root state's, made on first use.
  if (!follow_) follow_ = std::make_unique<MapFollowState>(state_->follow());
  MapLayoutParts parts;
  parts.places = &state_->mapPlaces();
  parts.menu = &state_->mapMenu();
  parts.haptics = &haptics_;
  if (!loopDriver_) loopDriver_ = std::make_unique<ConsoleLoopDriver>(state_->radar());
  parts.loop = loopDriver_.get();
  auto* screen = Gtk::make_managed<RadarMapScreen>(state_->radar(), follow_.get(), mapLayouts(std::move(parts)));
  screen->holdCanvas(applicationConsoleMap(state_->radar(), screen->camera(),
                                           mapDeviceSource(state_->device(), state_->follow()), shellAssetDir()));
  return screen;
}

bool HalvaneApp::canOpen(std::string_view route) const {
  for (const auto& n : routeNames()) {
    if (n == route) return true;
  }
  return false;
}

Gtk::Widget* HalvaneApp::generateRoute(const std::string& route) {
  if (!canOpen(route)) {
    tk::log::warning("No route named {}", route);
    return nullptr;
  }
  if (route == "/notifications") {
    auto& prefs = state_->preferences();
    return buildNotificationsRoute(
        prefs, [this] { openAddPlace(); },
        [&prefs](Gtk::Widget& context, const SavedLocation& place, const std::string& back) {
          openPlaceNotifications(context, prefs, place, back);
        });
  }
  // The storm center's screens are still to come: their routes show a page that names them.
  auto* page = Gtk::make_managed<Gtk::Label>(route);
  page->set_name(route);
  return page;
}

void HalvaneApp::openAddPlace() { AddLocationDialog::show(*shell_, state_->radar().api(), state_->locations()); }

SettingsScreenParts HalvaneApp::settingsParts() {
  SettingsScreenParts parts;
  parts.updates = updates_;
  parts.gpsReceiver = [](SettingsConsole& c, bool compact, bool) { return buildSerialGpsCard(c, compact); };
  parts.placeAlerts = [](SettingsConsole& c, const SavedLocation& place) { return buildPlaceNotificationsBody(c, place); };
  parts.openNotifications = [this](Gtk::Widget& from, SettingsConsole& c, std::function<void()> showPlaces) {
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
  openPlaceNotificationsPage(context, settings, place, backLabel).detach("place notifications page");
}

}  // namespace hv
