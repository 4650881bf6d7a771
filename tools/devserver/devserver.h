#pragma once
// The local backend: one 127.0.0.1 origin per outside service, started in-process by tests (free
// ports, the caller's main context, an injected clock) or by the devserver program (fixed ports).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/devserver/account_api.h"
#include "tools/devserver/accounts.h"
#include "tools/devserver/alert_feed.h"
#include "tools/devserver/basemap_tiles.h"
#include "tools/devserver/broker.h"
#include "tools/devserver/devices.h"
#include "tools/devserver/http.h"
#include "tools/devserver/ingest.h"
#include "tools/devserver/level2_replay.h"
#include "tools/devserver/location_search.h"
#include "tools/devserver/obs_fields.h"
#include "tools/devserver/radar_tiles.h"
#include "tools/devserver/satellite.h"
#include "tools/devserver/places_api.h"
#include "tools/devserver/sign_in.h"
#include "tools/devserver/spotter_forecaster.h"
#include "tools/devserver/spotter_service.h"
#include "tools/devserver/public_reads.h"
#include "tools/devserver/stations.h"
#include "tools/devserver/storm_feed.h"
#include "tools/devserver/tropical_winter.h"
#include "tools/devserver/weather_products.h"
#include "tools/devserver/web_host.h"
#include "tools/devserver/web_pages.h"
#include "tools/devserver/map_photos.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

struct Options {
  tk::Clock* clock = nullptr;  // the system clock when null
  // Ports from 8780 up (the next free one when taken) rather than free ones.
  bool fixedPorts = false;
  // The browser sees a Continue / Refuse page rather than the outcome the test set at once.
  bool signInPage = false;
  std::string stateFile;  // account state kept across restarts; memory only when empty
  // The run folder (run mode): accepted error envelopes are written to its envelopes/ folder.
  std::string runDir;
  std::string clientId;   // the build's client id when empty
  // Recorded data served (level2/, alerts/, tiles/, ...); the source tree's tools/devserver/data
  // when empty.
  std::string dataDir;
  // The airfields of /stations: the weather service's whole table as scripts/stations writes it
  // (the program passes it when fetched); the data folder's subset when empty, as tests keep it.
  std::string stationTable;
  // The Omaha tornado warning arrives 60 s after the start rather than being in force at once.
  bool alertScenario = false;
  // The Level II broker (a mosquitto child) started with the rest. Off unless asked: in-process
  // tests that do not log in to it stay free of a child process and its start-up time; the
  // program turns it on.
  bool broker = false;
};

struct Addresses {
  std::string control, api, oidcDiscovery, clientId;
  std::string level2, broker, radarTiles, satellite, basemapTemplate, web, download, photo, sentryDsn;
  std::string updateKey;  // Base64 of the key the update manifest is signed with
  // What the application reads, as environment assignments in a stable order.
  std::vector<std::pair<std::string, std::string>> assignments() const;
};

class Devserver {
 public:
  // Listens on every origin; throws std::runtime_error naming what could not be had.
  explicit Devserver(Options options = {});
  ~Devserver();
  Devserver(const Devserver&) = delete;
  Devserver& operator=(const Devserver&) = delete;

  const Addresses& addresses() const { return addresses_; }
  // Every service origin stops listening (connections refused, as with no network) while what
  // they hold stays; restart() listens again on the same ports. The control origin keeps
  // answering. restart() throws std::runtime_error naming a port it could not have back.
  void stop();
  void restart();
  bool stopped() const { return stopped_; }
  SignInProvider& signIn() { return *signIn_; }
  AccountState& accounts() { return *accounts_; }
  AccountApi& accountApi() { return *accountApi_; }
  AlertFeed& alerts() { return *alerts_; }
  Level2Replay& level2Replay() { return *level2Replay_; }
  BasemapTiles& basemap() { return *basemap_; }
  const std::vector<LoggedRequest>& requests() const { return shared_.log; }
  // A long run's callers read the log as it fills and forget what they have read.
  void clearRequests() { shared_.log.clear(); }
  Faults& faults() { return shared_.faults; }
  Stages& stages() { return shared_.stages; }
  const std::string& dataDir() const { return options_.dataDir; }
  WeatherProducts& weatherProducts() { return *weatherProducts_; }
  StormFeed& stormFeed() { return *stormFeed_; }
  TropicalWinter& tropicalWinter() { return *tropicalWinter_; }
  RadarTiles& radarTiles() { return *radarTiles_; }
  Satellite& satellite() { return *satellite_; }
  Broker& broker() { return *broker_; }
  PlacesApi& placesApi() { return *placesApi_; }
  WebHost& webHost() { return *webHost_; }
  Ingest& ingest() { return *ingestStore_; }
  AnonymousDevices& anonymousDevices() { return *anonymousDevices_; }
  ObsFields& obsFields() { return *obsFields_; }
  Stations& stations() { return *stations_; }
  PlaceSearch& placeSearch() { return *placeSearch_; }
  SpotterService& spotter() { return *spotter_; }
  SpotterForecaster& forecaster() { return *forecaster_; }

 private:
  void listen(Origin& origin, int fixedPort);
  void controlRoutes();

  std::vector<Origin*> services();
  bool stopped_ = false;

  Options options_;
  tk::Clock& clock_;
  Shared shared_;
  std::vector<int> taken_;
  // One origin per outside service; the tile origin serves radar, satellite and basemap tiles,
  // the web origin also the download host.
  Origin control_, api_, oidc_, level2_, tiles_, web_, photo_, ingest_;
  std::string ingestKey_;
  std::unique_ptr<AccountState> accounts_;
  std::unique_ptr<SignInProvider> signIn_;
  std::unique_ptr<AccountApi> accountApi_;
  std::unique_ptr<AlertFeed> alerts_;
  std::unique_ptr<WeatherProducts> weatherProducts_;
  std::unique_ptr<StormFeed> stormFeed_;
  std::unique_ptr<Stations> stations_;
  std::unique_ptr<TropicalWinter> tropicalWinter_;
  std::unique_ptr<PublicReads> publicReads_;
  std::unique_ptr<WebPages> webPages_;
  std::unique_ptr<MapPhotos> mapPhotos_;
  std::unique_ptr<Level2Replay> level2Replay_;
  std::unique_ptr<BasemapTiles> basemap_;
  std::unique_ptr<RecordedVolumes> recordedVolumes_;
  std::unique_ptr<RadarTiles> radarTiles_;
  std::unique_ptr<Satellite> satellite_;
  std::unique_ptr<Broker> broker_;
  tk::Subscription brokerAddress_;
  tk::Subscription chunkNotices_;
  std::unique_ptr<PlacesApi> placesApi_;
  std::unique_ptr<WebHost> webHost_;
  std::unique_ptr<Ingest> ingestStore_;
  std::unique_ptr<AnonymousDevices> anonymousDevices_;
  std::unique_ptr<ObsFields> obsFields_;
  std::unique_ptr<PlaceSearch> placeSearch_;
  std::unique_ptr<SpotterService> spotter_;
  std::unique_ptr<SpotterForecaster> forecaster_;
  Addresses addresses_;
};

}  // namespace hv::devserver
