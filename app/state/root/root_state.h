#pragma once
// The root state: owns every long-lived service, creates four at once and the rest on first use,
// starts them in a fixed order, follows the sign-in and the application's lifecycle, and releases
// them in a fixed order with the radar console last.
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "app/data/basemap/basemap_prefetch.h"
#include "app/data/chase/chase_mode.h"
#include "app/data/gps/device_location.h"
#include "app/data/gps/serial_gps.h"
#include "app/data/map_memory/map_memory.h"
#include "app/data/map_menu/map_menu.h"
#include "app/data/places/places_backend.h"
#include "app/data/places/saved_locations.h"
#include "app/data/push/push.h"
#include "app/data/settings/settings.h"
#include "app/data/spotter/spotter_session.h"
#include "app/state/alerts/alert_arrivals.h"
#include "app/state/alerts/alert_type_filter.h"
#include "app/state/alerts/alerts_console.h"
#include "app/state/lightning/lightning_console.h"
#include "app/state/places/locations_console.h"
#include "app/state/places/my_location.h"
#include "app/state/radar/live_map_places.h"
#include "app/state/radar/map_follow.h"
#include "app/state/radar/radar_console.h"
#include "app/state/root/desktop_side.h"
#include "app/data/diagnostics/diagnostics.h"
#include "app/data/level2/level2_fetch.h"
#include "app/state/settings_console/settings_console.h"
#include "app/state/weather/conditions_console.h"
#include "toolkit/platform/desktop/app_lifecycle.h"
#include "toolkit/platform/desktop/file_selector.h"
#include "toolkit/platform/desktop/wake_lock.h"

namespace hv {

struct HalvaneAppServices {
  DesktopSide* desktop = nullptr;  // none: every desktop step is skipped
  HvSerialGps& serial;
  HvDiagnostics& diagnostics;
  tk::SecureStore& secrets;
  tk::PreferenceStore& prefs;
  tk::Clock& clock;
  tk::desktop::AppLifecycle* lifecycle = nullptr;
  std::shared_ptr<OfflineFirstTileProvider> basemapTiles;
  HvAuth::Options authOptions;
  tk::desktop::WakeLock* wakeLock = nullptr;  // none: chase mode says the display may sleep
  std::string apiBase = HvApi::defaultBaseAddress();
  std::shared_ptr<tk::desktop::FileSelector> fileSelector;  // none: no photo can be picked
};

class HalvaneAppState {
 public:
  static constexpr std::chrono::seconds kPushBeaconGap{900};

  explicit HalvaneAppState(HalvaneAppServices services);
  ~HalvaneAppState();
  HalvaneAppState(const HalvaneAppState&) = delete;
  HalvaneAppState& operator=(const HalvaneAppState&) = delete;

  // First insertion of the root view.
  void start();
  void didChangeAppLifecycleState(tk::desktop::AppLifecycleState state);
  // Once, when the root view goes away.
  void dispose();

  // Navigation actions of the root view.
  void openScoped(const ScopedAlert& alert);
  void openFromNotification(std::int64_t alertId);
  void openArrival(const AlertArrival& arrival);
  void openNotifications();
  void showOnMap(const ScopedAlert& alert);

  RadarConsole& radar() { return *radar_; }
  HvSettings& settings() { return *settings_; }
  HvMapMenu& mapMenu() { return *mapMenu_; }
  HvAuth& auth() { return *auth_; }
  bool hasDesktop() const { return services_.desktop != nullptr; }
  HvDiagnostics& diagnostics() { return services_.diagnostics; }

  SavedLocations& locations();
  HvDeviceLocation& device();
  MyLocation& myLocation();
  MapFollow& follow();
  LiveMapPlaces& mapPlaces();
  HvPush& push();
  HvSpotterSession& spotter();
  HvChaseMode& chase();
  AlertsConsole& alerts();
  AlertArrivals& arrivals();
  MapMemory& mapMemory() { return mapMemory_; }
  AlertTypeFilter& alertTypes();
  LightningConsole& lightning();
  ConditionsConsole& conditions();
  HereConditions& here();
  LocationsConsole& places();
  BasemapPrefetch& basemapPrefetch();
  HvPush* pushForUi();
  SettingsConsole& preferences();
  Level2Credentials* level2Credentials() { return level2_.get(); }

  // What error reports must never carry: the account's tokens and the device secret.
  std::vector<tk::Secret> secretsToScrub() const;

  // (point, radius) around the device's place first, then every saved place.
  std::vector<PrefetchPlace> prefetchPlaces();

 private:
  void onSettingsChanged();
  void onPlacesChanged();
  void onDeviceMoved();
  void onMyLocationChanged();
  void onAccountRequested();
  void onSpotterChanged();
  void startDesktop();
  tk::Task<void> startAccount();
  tk::Task<void> syncPlaces();
  void onSignInA();
  void onSignInB();
  void detach(tk::Task<void> task, const char* what);
  void goToAlerts();

  HalvaneAppServices services_;
  std::unique_ptr<RadarConsole> radar_;
  std::unique_ptr<HvSettings> settings_;
  std::unique_ptr<HvMapMenu> mapMenu_;
  std::unique_ptr<HvAuth> auth_;
  // The saved places' own client and account side, made with them.
  std::unique_ptr<HvApi> placesApi_;
  std::unique_ptr<HvApiPlacesBackend> placesBackend_;
  std::unique_ptr<SavedLocations> locations_;
  std::unique_ptr<HvDeviceLocation> device_;
  std::unique_ptr<MyLocation> myLocation_;
  std::unique_ptr<MapFollow> follow_;
  std::unique_ptr<LiveMapPlaces> mapPlaces_;
  std::unique_ptr<HvPush> push_;
  std::unique_ptr<HvSpotterSession> spotter_;
  std::unique_ptr<HvChaseMode> chase_;
  std::unique_ptr<AlertsConsole> alerts_;
  std::unique_ptr<AlertArrivals> arrivals_;
  MapMemory mapMemory_;
  std::unique_ptr<LightningConsole> lightning_;
  std::unique_ptr<ConditionsConsole> conditions_;
  std::unique_ptr<HereConditions> here_;
  std::unique_ptr<LocationsConsole> places_;
  std::unique_ptr<BasemapPrefetch> basemapPrefetch_;
  std::unique_ptr<SettingsConsole> preferences_;
  std::shared_ptr<Level2Credentials> level2_;

  HvUnitSystem lastUnits_;
  std::optional<tk::TimePoint> lastPushBeacon_;
  std::optional<tk::Secret> deviceSecret_;
  bool signedIn_ = false;
  bool started_ = false, disposed_ = false;

  tk::Subscription lifecycleSub_, settingsSub_, placesSub_, deviceSub_, myLocationSub_, radarSub_, spotterSub_;
  tk::Subscription signInA_, signInB_;
  // Declared last: an account start still waiting stops before the services it uses go.
  tk::Task<void> account_;
};

}  // namespace hv
