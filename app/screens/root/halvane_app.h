#pragma once
// The root view: owns the root state, carries the scopes every page reads, the named routes
// pages push, and the navigation shell on the radar console's current destination.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/screens/radar_map/map_slots.h"
#include "app/widgets/map/loop_controls.h"
#include "app/data/geoclue/position_source.h"
#include "app/screens/radar_map/menu_bar/menu_arranger.h"
#include "app/screens/radar_map/menu_bar/menu_entries.h"
#include "app/screens/settings/settings_parts.h"
#include "app/state/root/root_state.h"
#include "app/widgets/alerts/alert_arrival_host.h"
#include "app/widgets/diagnostics_host.h"
#include "app/widgets/shell_root.h"
#include "app/widgets/spotter_notice_host.h"
#include "toolkit/kit/overlay.h"
#include "toolkit/platform/http_client.h"

namespace hv {

class SpotterPhotos;

// The navigation reads the radar console through the shell's console interface.
class RadarNavConsole final : public NavConsole {
 public:
  explicit RadarNavConsole(RadarConsole& radar);
  HvDestination destination() const override { return radar_.destination(); }
  void go(HvDestination d) override { radar_.go(d); }
  bool goBack() override { return radar_.goBack(); }
  bool canGoBack() const override { return radar_.canGoBack(); }
  void openAccount() override { radar_.openAccount(); }
  bool alertsInBoundsFailed() const override { return radar_.alertsStale(); }
  LightningFeedState lightningFeed() const override;

 private:
  RadarConsole& radar_;
  tk::Subscription sub_;
};

class HalvaneApp : public Gtk::Box {
 public:
  // The route names pages may open, in table order.
  static const std::vector<std::string>& routeNames();

  explicit HalvaneApp(HalvaneAppServices services);
  ~HalvaneApp() override;

  HalvaneAppState& state() { return *state_; }
  HvShellRoot& shell() { return *shell_; }
  // Above every screen: the arrival dialog and other application-wide dialogs.
  tk::OverlayHost& overlay() { return *overlay_; }
  AlertArrivalHost& arrivalHost() { return *arrivalHost_; }
  DiagnosticsHost& diagnosticsHost() { return *diagnosticsHost_; }
  SpotterNoticeHost& spotterNoticeHost() { return *spotterNoticeHost_; }
  bool canOpen(std::string_view route) const;
  // The page of a named route, or none for an unknown name.
  Gtk::Widget* generateRoute(const std::string& route);
  // The application's update check, where it has one; the settings show its row.
  void setUpdateSource(std::optional<HvUpdateSource> updates) { updates_ = std::move(updates); }

 private:
  void syncScopes();
  // The current destination's screen; the radar map for the map destination.
  Gtk::Widget* screenFor(tk::Rebuild& ctx, HvDestination d);
  // The radar map with every slot of its layouts filled.
  Gtk::Widget* mapScreen();
  SettingsScreenParts settingsParts();
  // The add-place dialog over the root overlay, from the places screen or the notifications page.
  void openAddPlace();
  static void openPlaceNotifications(Gtk::Widget& context, SettingsConsole& settings, const SavedLocation& place,
                                     const std::string& backLabel);
  tk::Clock& clock_;
  std::shared_ptr<OfflineFirstTileProvider> basemapTiles_;  // none: the run's shared tiles
  tk::desktop::AppLifecycle* lifecycle_ = nullptr;          // the wind's flow stops while hidden
  std::unique_ptr<HalvaneAppState> state_;
  std::unique_ptr<RadarNavConsole> console_;
  ShellScopes scopes_;
  HvShellRoot* shell_ = nullptr;
  tk::OverlayHost* overlay_ = nullptr;
  DiagnosticsHost* diagnosticsHost_ = nullptr;
  SpotterNoticeHost* spotterNoticeHost_ = nullptr;
  std::unique_ptr<AlertArrivalHost> arrivalHost_;
  std::unique_ptr<FollowState> follow_;
  std::unique_ptr<RadarLoopDriver> loopDriver_;
  std::unique_ptr<PositionSource> position_;
  std::unique_ptr<MenuLayerTable> menuLayers_;
  std::unique_ptr<MenuArranger> arranger_;
  // Spotters' photos on the map and on their cards, fetched without credentials.
  std::unique_ptr<tk::HttpClient> photoHttp_;
  std::shared_ptr<SpotterPhotos> spotterPhotos_;
  // The menu bar's entries that did not fit at its last fit: the layers panel lists them.
  std::vector<MenuEntry> menuOverflow_;
  MapHaptics haptics_;
  std::optional<HvUpdateSource> updates_;
  tk::Subscription settingsSub_, radarSub_, alertsSub_, menuSub_, spotterSub_;
};

}  // namespace hv
