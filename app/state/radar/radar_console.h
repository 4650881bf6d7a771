#pragma once
// The controller of the live map and the holder of the current destination: it owns the map's
// feeds and timers, the camera state, the layer switches, the alerts in view with their derived
// lists, the map selection and the back history. Every change ends in notifyListeners(). UI
// thread only; timers read the injected clock.
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/data/api/api.h"
#include "app/data/feeds/lightning/lightning_feed.h"
#include "app/data/feeds/obs_field/obs_field_feed.h"
#include "app/data/level2/level2_decoder.h"
#include "app/data/level2/map_couplets.h"
#include "app/data/level2/sweep_texture.h"
#include "app/data/map_memory/map_memory.h"
#include "app/models/back_history.h"
#include "app/models/geo.h"
#include "app/models/places/saved_location.h"
#include "app/models/spotter/map_spotter.h"
#include "app/models/weather/station.h"
#include "app/state/alerts/alert_type_filter.h"
#include "app/state/radar/map_alerts.h"
// Tile radar: catalog, product and site choice, loop and replay.
#include "app/data/level2/level2_sites.h"
#include "app/data/radar/radar_catalog_client.h"
#include "app/models/radar/radar_catalog.h"
#include "app/state/radar/radar_loop.h"
#include "app/state/radar/station_barbs.h"
#include "app/state/radar/satellite_feed.h"
#include "app/state/spotter/map_spotter_feeds.h"
#include "app/state/storms/storm_feed.h"
#include "app/state/storms/winter_map_feed.h"
#include "app/state/weather/station_feed.h"
#include "toolkit/map/camera.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class SavedLocations;
// Level II is reached through pointers here, so that this header does not carry the feed's
// network headers into every screen that reads the console.
class Level2Feed;
class Level2Watch;
class Level2Fetcher;
class Level2DecodeHostPool;
class Level2Sites;
struct Level2Availability;

enum class ListSource { hazards, cells, both };

struct AlertPick {
  HvAlert alert;
};
struct CellPick {
  HvStormCell cell;
};
using MapPick = std::variant<AlertPick, CellPick>;

// The Level II feed state of a radar site and the line shown for it.
enum class SiteFeedState { feeding, lagging, silent, unknown, none };
struct SiteFeed {
  SiteFeedState state = SiteFeedState::none;
  std::string text;
};
// `sites` null or not loaded: the feed state is unknown.
SiteFeed siteFreshness(const RadarSite& site, const Level2Sites* sites, tk::TimePoint now);

// In replay at `at`, where the lightning shown begins when it begins after the window of flashes
// shown at `at` opens; none while the layer is off or nothing is missing.
std::optional<std::string> lightningReplaySentence(const LightningFeed& feed, tk::TimePoint at);

struct PendingMove {
  HvLatLng center;
  double zoom = 9;
  // A place to show: centred in the part of the map the layout's chrome leaves, not under a sheet.
  bool inView = false;
};

class RadarConsole {
 public:
  static constexpr tk::Duration kRefreshEvery = std::chrono::seconds(30);
  static constexpr tk::Duration kScanEvery = std::chrono::seconds(30);
  static constexpr tk::Duration kCameraQuiet = std::chrono::milliseconds(400);
  // Layer keys of the remembered set, in the order they are written.
  static const std::vector<std::string>& layerKeys();

  // `prefs` null: the process's shared preference store.
  explicit RadarConsole(std::string apiBase = HvApi::defaultBaseAddress(), tk::Clock& clock = tk::Clock::system(),
                        tk::PreferenceStore* prefs = nullptr);
  ~RadarConsole();
  RadarConsole(const RadarConsole&) = delete;
  RadarConsole& operator=(const RadarConsole&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  // Lifecycle and timers.
  tk::Task<void> open();
  void attachPlaces(SavedLocations& places);
  void start();
  tk::Task<void> refresh();
  void onCameraChanged(const tk::map::Camera& camera);
  void pause();
  void resume();
  void reanchor();
  void notifyListeners();
  void consumePendingMove() { pendingMove_.reset(); }
  void consumePendingFit() { pendingFit_.reset(); }
  void dispose();
  // Sign-in changes reach every Level II feed.
  void level2LoginChanged();

  bool started() const { return started_; }
  bool paused() const { return paused_; }
  bool disposed() const { return disposed_; }
  double zoom() const { return zoom_; }
  std::optional<GeoBounds> viewBounds() const { return viewBounds_; }
  std::optional<HvLatLng> viewCenter() const { return viewCenter_; }
  // The camera the map last reported, none before any map has: a map made anew opens there.
  std::optional<PendingMove> lastCamera() const;
  const std::optional<PendingMove>& pendingMove() const { return pendingMove_; }
  const std::optional<HvAlert>& pendingFit() const { return pendingFit_; }
  const std::optional<HvFocus>& openingFocus() const { return openingFocus_; }
  std::optional<tk::TimePoint> catalogFetchedAt() const { return catalogFetchedAt_; }
  std::optional<std::int64_t> nationalCount() const { return nationalCount_; }
  const std::string& productSlug() const { return product_.slug; }
  // The Level II product in use, none while a tile product is.
  const std::optional<Level2Product>& level2Product() const { return level2Product_; }

  // Destinations and back history.
  HvDestination destination() const { return history_.current(); }
  void setDestination(HvDestination d) { history_.go(d); }
  void go(HvDestination d);
  bool canGoBack() const { return history_.canGoBack(); }
  const std::deque<HvDestination>& backHistory() const { return history_.entries(); }
  bool goBack();
  void openAccount();
  void openReceiverSettings();
  void openForecast();
  // `inView`: centred in the part of the map the layout's chrome leaves (a place the user looked for).
  void showOnMap(HvLatLng point, double zoom = 9, bool inView = false);
  // One-shot requests the root state acts on and clears.
  bool accountPending = false, receiverSettingsPending = false, forecastPending = false;
  bool level2SignedIn = false;
  // The layer whose settings the layers dialog and panel open on without a key.
  std::string layersSection = "radar";

  // Alerts on the map.
  const std::vector<HvAlert>& alerts() const { return alerts_; }
  void setAlerts(std::vector<HvAlert> alerts);
  const std::vector<HvAlert>& ranked() const { return ranked_; }
  const std::vector<HvAlert>& byArea() const { return byArea_; }
  // The polygons to paint, in paint order: byArea, or during replay what was in force then.
  const std::vector<HvAlert>& painted() const;
  std::array<int, 4> badgeCounts() const { return hv::badgeCounts(alerts_); }
  bool badgeActive(AlertKind kind) const { return typeFilter_.onlyKind(kind); }
  void applyBadge(AlertKind kind);
  int hiddenInView() const { return static_cast<int>(alerts_.size()) - static_cast<int>(ranked_.size()); }
  std::string emptyNote() const;
  ListSource listSource() const { return listSource_; }
  void selectSource(ListSource source);
  bool sortReversed() const { return sortReversed_; }
  void toggleSort();
  std::optional<GeoPoint> nearYou() const { return nearYou_; }
  void setNearYou(std::optional<GeoPoint> point);
  bool alertsStale() const { return alertsStale_; }
  bool alertsLoaded() const { return alertsLoaded_; }
  AlertTypeFilter& typeFilter() { return typeFilter_; }
  MapMemory& memory() { return memory_; }

  // Selection and picks.
  const std::optional<HvAlert>& selectedAlert() const { return selectedAlert_; }
  bool detailOpen() const { return detailOpen_; }
  std::optional<std::int64_t> hoveredAlertId() const { return hoveredAlertId_; }
  std::optional<std::int64_t> selectedStormId() const { return selectedStormId_; }
  const std::optional<HvStation>& selectedStation() const { return selectedStation_; }
  const std::optional<std::string>& selectedReportRef() const { return selectedReportRef_; }
  std::optional<std::int64_t> selectedLsrId() const { return selectedLsrId_; }
  const std::optional<HvSpotterPosition>& selectedSpotter() const { return selectedSpotter_; }
  const std::optional<std::string>& selectedCoupletKey() const { return selectedCoupletKey_; }
  // The rotation couplets the map draws; empty while the storm layer is off.
  std::vector<HvCouplet> couplets() const;
  std::optional<HvCouplet> selectedCouplet() const;
  const std::vector<MapPick>& picks() const { return picks_; }
  std::optional<tk::map::ScreenPoint> pickerAt() const { return pickerAt_; }
  void openAlert(const HvAlert& alert);
  void closeDetail();
  void clearSelection();
  void hoverAlert(std::optional<std::int64_t> id);
  void showCell(std::optional<std::int64_t> stormId);
  void showStation(std::optional<HvStation> station);
  void showSpotterPosition(std::optional<HvSpotterPosition> spotter);
  void showCouplet(std::optional<std::string> key);
  void showLsr(std::optional<std::int64_t> id);
  void showReport(std::optional<std::string> ref);
  void openCell(std::int64_t stormId);
  std::vector<MapPick> picksAt(const tk::map::Camera& camera, tk::map::ScreenPoint point) const;
  void showPicker(std::vector<MapPick> picks, tk::map::ScreenPoint at);
  void choosePick(const MapPick& pick);
  void dismissPicker();
  StationFeed& stationFeedOfSelection();
  // The units of the page the selected station came in, so its card reads as the service answered.
  const std::string& stationUnit() { return stationFeedOfSelection().unit(); }
  const std::string& stationUnitLabel() { return stationFeedOfSelection().unitLabel(); }
  const std::optional<std::string>& stationSpeedUnit() { return stationFeedOfSelection().speedUnit(); }

  // Layer switches and their feeds.
  bool radarOn() const { return radarOn_; }
  bool polygonsOn() const { return polygonsOn_; }
  bool lightningWanted() const { return lightningWanted_; }
  bool lightningOn() const { return lightningFeed_.enabled(); }
  bool radarSitesOn() const { return radarSitesOn_; }
  bool placesOn() const { return placesOn_; }
  bool satelliteOn() const { return satellite_.enabled(); }
  bool winterOn() const { return winter_ && winter_->enabled(); }
  bool lsrOn() const { return lsr_.enabled(); }
  bool outlookOn() const { return outlooks_.enabled(); }
  bool spotterReportsOn() const { return spotterReports_.enabled(); }
  bool spotterPositionsOn() const { return spotterPositions_.enabled(); }
  bool temperatureOn() const { return obsFields_.isOn("temperature"); }
  bool rainfallOn() const { return obsFields_.isOn("rainfall"); }
  // Whether the observation service publishes a kind (every kind until its manifest says).
  bool layerShown(const std::string& kind) const { return obsFields_.published(kind); }
  bool gustOn() const { return obsFields_.isOn("gust") && layerShown("gust"); }
  bool pressureOn() const { return obsFields_.isOn("pressure") && layerShown("pressure"); }
  bool windOn() const { return obsFields_.isOn("wind") && layerShown("wind"); }
  std::string windSpeedUnit() const { return obsFields_.readerSpeedUnit().value_or("m/s"); }
  bool barbsOn() const { return windOn() && windStyle_ == WindStyle::barbs; }
  bool barbsFromStations() const { return barbsOn() && barbSource_ == BarbSource::stations; }
  WindStyle windStyle() const { return windStyle_; }
  BarbSource barbSource() const { return barbSource_; }
  std::vector<std::string> layersOn() const;
  void toggleRadar();
  void toggleBorders();
  void toggleLightning();
  void toggleStations();
  void toggleBuoys();
  void toggleStorms();
  void toggleOutlook();
  void toggleSpotterReports();
  void toggleLsr();
  void toggleSpotterPositions();
  void toggleRadarSites();
  void togglePlaces();
  void toggleSatellite();
  void toggleTemperature() { toggleField("temperature"); }
  void toggleRainfall() { toggleField("rainfall"); }
  void toggleGust() { toggleField("gust"); }
  void togglePressure() { toggleField("pressure"); }
  void toggleWind();
  // The winter layer is not remembered; its feed's own notification reaches the listeners.
  void toggleWinter();
  void showWinter(WinterMapQuery query);
  void setOutlook(const std::string& product);
  void setRainWindow(const std::string& window);
  void setWindStyle(WindStyle style);
  void setBarbSource(BarbSource source);
  void setStormLead(int minutes);
  StationFeed& barbStationFeed() { return stations_.enabled() ? stations_ : windStations_; }
  // Made again only when the stations or their speed unit change.
  const std::vector<BarbPoint>& stationBarbs();
  // The observation manifest's box once it lists a field, and its underlay's box.
  std::optional<GeoBounds> obsFieldBounds() const;
  std::optional<GeoBounds> obsFieldUnderlayBounds() const;
  std::vector<SavedLocation> savedPlaces() const;
  std::string placesNote() const;
  std::string windStatus();
  bool windStatusDown();

  // ---- Level II: the watches of the drawn radars, their images and the mosaic of two ----
  static constexpr long long kLevel2CacheBudget = 50331648;
  static constexpr tk::Duration kCutHold = std::chrono::seconds(15);
  static constexpr double kTiltTolerance = 0.1;
  tk::Task<void> setLevel2Product(Level2Product product);
  tk::Task<void> setLevel2Tilt(int cut);
  // The first watch's feed, or null.
  Level2Feed* level2() const;
  std::vector<RadarCut> level2Cuts() const { return level2CutsOf(level2()); }
  std::vector<int> level2Tilts() const;
  // The base cuts of a feed that carry the product's moment and its masks (a mask counts when a
  // sibling cut within 0.1 degree carries it); failing that, those with the moment alone.
  std::vector<RadarCut> level2CutsOf(const Level2Feed* feed) const;
  static std::vector<RadarCut> usableLevel2Cuts(const std::vector<RadarCut>& table,
                                                const std::optional<Level2Product>& product);
  // The first other cut of the full table within 0.1 degree of `cut` that has seen the moment.
  static std::optional<int> siblingTilt(const std::vector<RadarCut>& table, int cut, const std::string& moment);
  // Where the held tilt goes among the usable cuts (none: stay on `productCut`). An unset
  // `held` takes the product cut's elevation; `tableElevation` is that cut's elevation in the
  // first feed's full table. `stillFilling`: the table cannot yet say the product's cut is gone
  // (its volume's scan pattern is unknown, or the cut is still awaited), so nothing moves away
  // from it.
  static std::optional<int> level2HoldTarget(const std::vector<RadarCut>& usable, int productCut,
                                             std::optional<double>& held, std::optional<double> tableElevation,
                                             bool stillFilling = false);
  int level2TiltFor(const Level2Watch& watch) const;
  Level2Availability level2Access() const;
  const std::vector<std::shared_ptr<Level2Watch>>& level2Watches() const { return level2Watches_; }
  std::optional<double> heldElevation() const { return heldElevation_; }
  int cutGeneration() const { return cutGeneration_; }
  SweepTextureHolder& mosaicTextures() { return mosaicTextures_; }
  const std::optional<SweepBox>& mosaicBox() const { return mosaicBox_; }
  // What the map draws under Level II, by layer key: each watch's picture as "level2/<SITE>"
  // with fewer than two watches, else the one "level2/mosaic".
  std::vector<std::pair<std::string, SweepTextureHolder*>> level2Images();
  // The data host and broker the watches use (the configured services by default).
  void useLevel2Service(std::string dataBase, std::string brokerUrl, std::string trustFile = {});

  // The feeds, read by the screens.
  StormFeed& storms() { return storms_; }
  LsrFeed& lsr() { return lsr_; }
  OutlookFeed& outlooks() { return outlooks_; }
  StationFeed& stations() { return stations_; }
  StationFeed& buoys() { return buoys_; }
  StationFeed& windStations() { return windStations_; }
  SpotterReportFeed& spotterReports() { return spotterReports_; }
  SpotterPositionFeed& spotterPositions() { return spotterPositions_; }
  ObsFieldFeed& obsFields() { return obsFields_; }
  SatelliteFeed& satellite() { return satellite_; }
  // Made on first use: most sessions never show a winter map.
  WinterMapFeed& winter();
  LightningFeed& lightningFeed() { return lightningFeed_; }
  HvApi& api() { return api_; }

  // ---- Tile radar: catalog, product and site choice, the loop and replay ----
  enum class SiteChange { none, primary, companions };
  static constexpr int kTileSiteLimit = 3, kLevel2SiteLimit = 2;
  static constexpr std::chrono::seconds kScansEvery{60};
  // Tests and the start-up point these at another tile service and Level II host.
  void setRadarServices(std::string tilesBase, std::string level2Base);
  const RadarCatalog& catalog() const { return catalog_; }
  const RadarProduct& product() const { return product_; }
  const std::vector<std::string>& chosenSites() const { return chosenSites_; }
  const std::optional<RadarSite>& primarySite() const { return primarySite_; }
  const std::vector<RadarSite>& companionSites() const { return companionSites_; }
  const std::optional<RadarSite>& skippedNearest() const { return skippedNearest_; }
  const std::vector<RadarScanTime>& scans() const { return scans_; }
  std::optional<tk::TimePoint> scansFetchedAt() const { return scansFetchedAt_; }
  bool scansLoading() const { return scansLoading_; }
  Level2Sites& level2Sites();
  tk::Task<void> loadCatalogNow();
  void setProduct(const RadarProduct& product);
  // The tile branch of the site dialog's choice (nothing to wait for); the Level II branch waits
  // for its product first.
  void chooseRadarSite(const RadarSite& site, std::optional<RadarProduct> product);
  void toggleSite(const std::string& id);
  bool canToggleSite(const std::string& id) const;
  bool isChosen(const std::string& id) const;
  bool isDrawn(const std::string& id) const;
  bool siteSelected(const RadarSite& site) const;
  void followSite();
  std::vector<RadarProduct> productsFor(const RadarSite& site) const { return catalog_.productsFor(site); }
  SiteFeed siteFeed(const RadarSite& site) const;
  std::vector<RadarSite> drawnSites() const;
  std::string sitesCode() const;
  std::string radarSitesNote() const;
  bool combining() const { return !companionSites_.empty(); }
  std::string radarUrl() const;
  tk::map::TileParams radarUrlOptions() const;
  std::string radarLayerKey() const;
  const std::string& radarTilesBase() const { return catalogClient_.baseAddress(); }
  // The loop.
  std::vector<RadarFrame> radarFrames() const;
  RadarLoop& loop() { return loop_; }
  bool loopEngaged() const { return loopEngaged_; }
  bool transportHidden() const { return transportHidden_; }
  void engageLoop();
  void togglePlayback();
  bool transportShown() const;
  // Replay.
  std::optional<tk::TimePoint> replayAt() const;
  tk::Clock& clock() const { return clock_; }
  std::optional<std::string> replayNote() const;
  bool endedLoaded() const { return endedLoaded_; }
  const std::vector<HvAlert>& endedAlerts() const { return endedAlerts_; }

 private:
  SiteChange chooseSite();
  void applySiteChange(SiteChange change);
  tk::Task<void> loadScans(bool force);
  tk::Task<void> refreshSiteListing();
  void syncLoop();
  void syncReplayClock();
  void loadEnded();
  void radarSwitched();
  void radarSitesSwitched();
  void radarScanTick();
  int siteLimit() const;
  const RadarProduct& choiceProduct() const;
  // Level II follows the site choice here: when the drawn sites change under Level II, and when a
  // tile product replaces the Level II product (the orchestration then clears it and stops its
  // watches).
  enum class Level2Handover { sitesChanged, tileProductChosen };
  void level2Sync(Level2Handover handover);

  // ---- Level II ----
  friend struct Level2ConsoleProbe;  // the tests' hand on the choice hook and the hold timer
  void level2Sync();
  // Under Level II the first two chosen sites, whether or not the catalog knows them yet.
  std::vector<std::string> level2SiteIds() const;
  tk::Task<void> startLevel2();
  void stopLevel2();
  tk::Task<void> refreshLevel2Sites();
  std::shared_ptr<Level2Watch> buildLevel2Watch(const std::string& site);
  std::shared_ptr<Level2Feed> buildLevel2Feed();
  tk::Task<void> watchLevel2(std::shared_ptr<Level2Watch> watch, Level2Product product);
  std::set<SweepKey> level2Wanted(const Level2Product& product, const Level2Feed& feed, int cut) const;
  void holdLevel2Tilt();
  tk::Task<void> moveToCut(int cut);
  void dropStaleCuts(int generation);
  void shareLevel2CacheBudget();
  void onLevel2Changed(const std::shared_ptr<Level2Watch>& watch);
  void syncCoupletSearch();
  tk::Task<void> renderLevel2(std::shared_ptr<Level2Watch> watch);
  void composeLevel2();
  void level2CameraSettled();
  void level2ScanTick();
  // Hidden, the watches' feeds ask for nothing; shown again they catch up.
  void pauseLevel2();
  void resumeLevel2();
  void disposeLevel2();
  // The couplets the watches' feeds found, in their volume at the replay time (the newest live).
  std::vector<RadarCouplet> level2Couplets() const;
  bool holdsWatch(const Level2Watch* watch) const;

  std::optional<Level2Product> level2Product_;
  std::vector<std::shared_ptr<Level2Watch>> level2Watches_;
  std::shared_ptr<Level2DecodeHostPool> decodePool_;
  std::shared_ptr<Level2Fetcher> chunkFetcher_;
  std::shared_ptr<tk::HttpClient> level2ListingClient_;
  std::shared_ptr<Level2Sites> level2Sites_;
  std::optional<std::string> level2DataBase_, level2BrokerUrl_;
  std::string level2TrustFile_;
  std::optional<double> heldElevation_;
  int cutGeneration_ = 0;
  std::optional<tk::Timer> cutHoldTimer_;
  SweepTextureHolder mosaicTextures_;
  std::shared_ptr<std::vector<std::uint32_t>> mosaicPixels_;
  std::optional<SweepBox> mosaicBox_;
  bool composing_ = false, composeAgain_ = false;
  // Set while a product choice picks its sites: it starts the watches itself and waits for them.
  bool choosingLevel2Sites_ = false;
  std::optional<tk::Subscription> level2StormSub_;

  void run();
  void scanTick();
  void onCameraQuiet();
  void loadCatalog();
  void derive();
  void onTypesChanged();
  void saveLayers();
  void syncWindStations();
  void toggleField(const char* kind);
  void loadForView(auto& feed);
  void flipFeed(auto& feed, const std::function<void()>& whenOff);
  void switched();
  void stopTimers();
  template <class T>
  void showOne(std::optional<T>& field, std::optional<T> value, unsigned clears, bool closesPicker);
  void detach(tk::Task<void> task, const char* what) { std::move(task).detach(what); }
  // A sea report carries a water temperature or a wave height.
  static bool seaReport(const HvStation& s) { return s.waterTemperature || s.waveHeight; }
  // Stations are the same station by id: a reload brings fresh values for the one selected.
  static bool holds(const StationFeed& feed, const HvStation& s);

  tk::Clock& clock_;
  MapMemory memory_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Notifier notifier_;

  HvApi api_;
  SatelliteFeed satellite_;
  StationFeed stations_, buoys_;
  StormFeed storms_;
  OutlookFeed outlooks_;
  SpotterReportFeed spotterReports_;
  LsrFeed lsr_;
  LightningFeed lightningFeed_;
  AlertTypeFilter typeFilter_;
  SpotterPositionFeed spotterPositions_;
  ObsFieldFeed obsFields_;
  StationFeed windStations_;
  std::unique_ptr<WinterMapFeed> winter_;
  struct BarbCache {
    bool made = false;
    std::vector<HvStation> stations;
    std::optional<std::string> unit;
    std::vector<BarbPoint> points;
  } barbCache_;
  std::vector<tk::Subscription> feedSubs_;
  tk::Subscription typesSub_, placesSub_;
  SavedLocations* savedLocations_ = nullptr;

  bool radarOn_ = true, polygonsOn_ = true, lightningWanted_ = false;
  bool radarSitesOn_ = false, placesOn_ = false;
  std::optional<tk::TimePoint> catalogFetchedAt_;
  std::optional<std::int64_t> nationalCount_;

  std::vector<HvAlert> alerts_, ranked_, byArea_, endedAlerts_;
  bool sortReversed_ = false;
  std::optional<tk::TimePoint> replayAt_;  // the replay clock: the last replay time handed on
  // What painted() gave during replay, and the replay time and the generations of the source
  // lists it came from: a list refilled in place keeps its buffer and size, never its generation.
  struct PaintedCache {
    std::optional<tk::TimePoint> at;
    std::uint64_t byArea = 0, ended = 0;
    bool made = false;
    std::vector<HvAlert> result;
  };
  std::uint64_t byAreaGeneration_ = 0, endedGeneration_ = 0;
  mutable PaintedCache paintedCache_;
  std::optional<GeoPoint> nearYou_;
  bool alertsStale_ = false, alertsLoaded_ = false;
  ListSource listSource_ = ListSource::hazards;
  WindStyle windStyle_ = WindStyle::flow;
  BarbSource barbSource_ = BarbSource::stations;

  std::optional<HvAlert> selectedAlert_;
  bool detailOpen_ = false;
  std::optional<std::int64_t> hoveredAlertId_;
  std::optional<HvStation> selectedStation_;
  std::optional<std::string> selectedReportRef_;
  std::optional<std::int64_t> selectedLsrId_;
  std::optional<HvSpotterPosition> selectedSpotter_;
  std::optional<std::int64_t> selectedStormId_;
  std::optional<std::string> selectedCoupletKey_;
  std::vector<MapPick> picks_;
  std::optional<tk::map::ScreenPoint> pickerAt_;

  HvBackHistory history_;

  std::optional<tk::Timer> refreshTimer_, scanTimer_, cameraDebounce_;
  std::optional<tk::CancelToken> alertsToken_;
  std::optional<GeoBounds> viewBounds_;
  std::optional<HvLatLng> viewCenter_;
  std::optional<tk::map::LatLng> cameraCenter_;
  double zoom_ = 4.0;
  std::optional<PendingMove> pendingMove_;
  std::optional<HvFocus> openingFocus_;
  std::optional<HvAlert> pendingFit_;
  bool disposed_ = false, started_ = false, paused_ = false;

  // Tile radar: catalog, product and site choice, the loop and replay.
  RadarCatalogClient catalogClient_;
  RadarCatalog catalog_ = RadarCatalog::builtIn();
  RadarProduct product_ = RadarCatalog::builtIn().products.front();
  std::vector<std::string> chosenSites_;
  std::optional<RadarSite> primarySite_, skippedNearest_;
  std::vector<RadarSite> companionSites_;
  std::vector<RadarScanTime> scans_;
  std::optional<tk::TimePoint> scansFetchedAt_;
  bool scansLoading_ = false;
  RadarLoop loop_;
  tk::Subscription loopSub_;
  bool loopEngaged_ = false, transportHidden_ = false;
  // The loop was playing when the console paused.
  bool resumePlaying_ = false;
  bool endedLoaded_ = false;
  std::optional<tk::CancelToken> endedToken_;
  tk::CancelToken catalogToken_;  // the radar catalog and scans requests, cancelled at dispose
};

}  // namespace hv
