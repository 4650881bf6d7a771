/*
 * Runs the life of the live map's controller: it restores the remembered layers and view, keeps
 * the timers, loads what the view needs and tells the listeners. open() restores first and then
 * calls start(), which sets up the timers and asks for the catalog. Camera reports are gathered
 * until the map rests, and then refresh() and the site choice run for the new view. pause() and
 * resume() stop and restart this work, while dispose() ends it for good. Coroutines hold a copy of
 * alive_ across their waits, because the console may be destroyed before an answer comes.
 */
#include "app/state/radar/radar_console.h"

#include <algorithm>

#include "app/data/endpoints/endpoints.h"
#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "toolkit/runtime/log.h"

namespace hv {

// open() looks up the remembered layers by these same spellings, so a key changed in one place
// alone would lose that layer's remembered state.
const std::vector<std::string>& RadarConsole::layerKeys() {
  static const std::vector<std::string> keys{
      "radar",      "borders", "lightning", "stations",    "buoys",    "storms",   "outlook",
      "spotters",   "lsr",     "spotterPositions", "radarSites", "places", "satellite", "temperature",
      "rainfall",   "gust",    "pressure",  "wind"};
  return keys;
}

// Members are built in the order the class declares them: the clock, memory and API come before
// the feeds that take them, and the catalog client before the loop that reads its address.
RadarConsole::RadarConsole(std::string apiBase, tk::Clock& clock, tk::PreferenceStore* prefs)
    : clock_(clock),
      memory_(prefs),
      api_(std::move(apiBase), &clock),
      satellite_(endpoints::address(endpoints::Service::satellite), clock),
      stations_(api_, false),
      buoys_(api_, true),
      storms_(api_),
      outlooks_(api_, clock, [] { return HvSettings::displayClock24; }),
      spotterReports_(api_),
      lsr_(api_),
      lightningFeed_(clock),
      typeFilter_(memory_),
      spotterPositions_(api_),
      obsFields_(api_, clock),
      windStations_(api_, false),
      catalogClient_(RadarCatalogClient::defaultBaseAddress(), clock),
      loop_(catalogClient_.baseAddress(), clock) {
  loopSub_ = loop_.listen([this] { notifyListeners(); });
  // Replay's history is the recent flashes of a box; a feed with no poll of its own polls the same way.
  lightningFeed_.fetchHistory = [this](GeoBounds box, int minutes) { return api_.recentFlashes(box, minutes); };
  if (!lightningFeed_.fetchFlashes) lightningFeed_.fetchFlashes = lightningFeed_.fetchHistory;
  auto plain = [this] { notifyListeners(); };
  feedSubs_.push_back(lightningFeed_.listen(plain));
  // A change of alert types goes through onTypesChanged() instead of the plain notification the
  // feeds share.
  typesSub_ = typeFilter_.listen([this] { onTypesChanged(); });
  for (OverlayFeedBase* feed : std::initializer_list<OverlayFeedBase*>{
           &stations_, &buoys_, &storms_, &outlooks_, &spotterReports_, &lsr_, &spotterPositions_, &windStations_,
           &satellite_}) {
    feedSubs_.push_back(feed->changes().listen(plain));
  }
  feedSubs_.push_back(obsFields_.changes().listen(plain));
}

// dispose() returns at once when it has already run, so an owner may call it early.
RadarConsole::~RadarConsole() { dispose(); }

// ---- Lifecycle and timers ----

tk::Task<void> RadarConsole::open() {
  const auto alive = alive_;
  const auto layers = memory_.loadLayers();
  const auto view = memory_.loadView();
  const auto outlook = memory_.loadOutlook();
  const auto rain = memory_.loadRainWindow();
  const auto wind = memory_.loadWind();
  if (wind.style) windStyle_ = *wind.style;
  if (wind.source) barbSource_ = *wind.source;
  typeFilter_.restore();
  if (disposed_) co_return;

  if (outlook) outlooks_.setProduct(*outlook);
  if (rain) obsFields_.setRainWindow(*rain);
  // With nothing remembered the members' defaults stand, with radar and borders on. A remembered
  // list decides each switch, and a key missing from it means off.
  if (layers) {
    auto has = [&](const char* key) { return std::find(layers->begin(), layers->end(), key) != layers->end(); };
    radarOn_ = has("radar");
    polygonsOn_ = has("borders");
    // Only the wish is stored; run() hands it to the feed, so the feed is not enabled from here
    // before the console starts.
    lightningWanted_ = has("lightning");
    stations_.setEnabled(has("stations"));
    buoys_.setEnabled(has("buoys"));
    outlooks_.setEnabled(has("outlook"));
    storms_.setEnabled(has("storms"));
    spotterReports_.setEnabled(has("spotters"));
    lsr_.setEnabled(has("lsr"));
    spotterPositions_.setEnabled(has("spotterPositions"));
    if (outlooks_.enabled()) detach(outlooks_.load(), "outlook load");
    radarSitesOn_ = has("radarSites");
    placesOn_ = has("places");
    satellite_.setEnabled(has("satellite"));
    if (satellite_.enabled()) detach(satellite_.load(), "satellite load");
    for (const char* field : {"temperature", "rainfall", "gust", "pressure"}) obsFields_.setOn(field, has(field));
    obsFields_.setWindEnabled(has("wind"));
    if (obsFields_.active()) detach(obsFields_.load(), "observation fields load");
    syncWindStations();
  }
  if (view) pendingMove_ = PendingMove{view->center, view->zoom};
  notifyListeners();

  // With no move pending, the service is asked where to open the map. start() comes after that
  // answer, so the timers and the catalog wait for it.
  if (!pendingMove_) {
    auto ask = api_.focus();
    auto focus = co_await std::move(ask);
    if (!*alive || disposed_) co_return;
    openingFocus_ = focus;
    notifyListeners();
  }
  if (!disposed_) start();
}

void RadarConsole::attachPlaces(SavedLocations& places) {
  // The places are borrowed, not owned. Attaching the same object again keeps the subscription;
  // another object replaces it.
  if (savedLocations_ == &places) return;
  savedLocations_ = &places;
  // Only the place pins read the places.
  placesSub_ = places.listen([this] {
    if (placesOn_) notifyListeners();
  });
}

void RadarConsole::start() {
  started_ = true;
  run();
  loadCatalog();
  detach(obsFields_.probe(), "observation fields probe");
}

// Called by both start() and resume(). Timers that exist are kept, so a repeated call does not
// double the ticks.
void RadarConsole::run() {
  if (!refreshTimer_) {
    refreshTimer_ = clock_.every(kRefreshEvery, [this] { detach(refresh(), "radar console refresh"); });
  }
  if (!scanTimer_) scanTimer_ = clock_.every(kScanEvery, [this] { scanTick(); });
  lightningFeed_.setEnabled(lightningWanted_);
}

void RadarConsole::scanTick() {
  if (!radarOn_) return;
  // Under Level II the live tiles are not drawn: the watches' stale sweeps go, and an engaged
  // loop, whose earlier frames are tile scans, moves on with the scans.
  if (level2Product_) {
    level2ScanTick();
    if (loopEngaged_) radarScanTick();
  } else {
    radarScanTick();
  }
}

void RadarConsole::loadCatalog() {
  detach(loadCatalogNow(), "radar catalog");
}

// Asks again once the catalog is a full scan period old. With a period of 5 minutes, one asked for
// 2 minutes ago stands and one from 6 minutes ago is fetched anew. A negative age, after the clock
// was set back, also leads to a fetch.
void RadarConsole::reanchor() {
  if (catalogFetchedAt_) {
    const auto age = clock_.now() - *catalogFetchedAt_;
    if (age >= tk::Duration::zero() && age < catalog_.scanPeriod()) return;
  }
  loadCatalog();
}

// The parts that do not depend on the view are started first and run on their own. The alerts for
// the view are then awaited, and the overlays are loaded once they have arrived.
tk::Task<void> RadarConsole::refresh() {
  if (paused_ || disposed_) co_return;
  const auto alive = alive_;
  detach(outlooks_.refresh(), "outlook refresh");
  detach(satellite_.refresh(), "satellite refresh");
  // The lambda captures nothing and takes its values as parameters, because the lambda object is
  // gone after this statement while the coroutine still runs. Parameters are kept in the
  // coroutine's own frame; captures would be lost with the lambda.
  detach(
      [](RadarConsole* self, std::shared_ptr<bool> alive) -> tk::Task<void> {
        auto ask = self->api_.activeAlertCount();
        auto count = co_await std::move(ask);
        if (!*alive || self->disposed_ || !count || count == self->nationalCount_) co_return;
        self->nationalCount_ = count;
        self->notifyListeners();
      }(this, alive),
      "national alert count");
  detach(obsFields_.refresh(), "observation fields refresh");
  // The Level II directory tells which radar is still sending: the drawn one follows it.
  if (level2Product_) detach(refreshLevel2Sites(), "level2 site directory");
  if (radarSitesOn_) detach(refreshSiteListing(), "radar site listing");
  // No map has reported a camera yet, so there is no box to ask for.
  if (!viewBounds_) co_return;

  // The newest view wins. The earlier request is cancelled, and its run stops at the token check
  // after its wait, so a late answer cannot overwrite newer alerts.
  if (alertsToken_) alertsToken_->cancel();
  const tk::CancelToken token;
  alertsToken_ = token;
  // The view may run past the 180th meridian: the alerts are asked for on both sides of it.
  auto ask = api_.alertsInBounds(boundsAcrossDateLine(*viewBounds_), token);
  auto answer = co_await std::move(ask);
  if (!*alive || disposed_ || token.cancelled()) co_return;
  // A failed request keeps the alerts on the map and marks them stale. The overlay loads below
  // wait for a later refresh that succeeds.
  if (!answer) {
    alertsStale_ = true;
  } else {
    setAlerts(std::move(*answer));
    alertsStale_ = false;
    // A replay follows the view too: what ended in it, and its lightning history.
    if (replayAt()) {
      loadEnded();
      detach(lightningFeed_.loadHistory(), "lightning history");
    }
    alertsLoaded_ = true;
    const GeoBounds box = boundsWithinWorld(*viewBounds_);
    detach(stations_.load(box, zoom_), "stations load");
    detach(buoys_.load(box, zoom_), "buoys load");
    detach(storms_.load(box), "storm cells load");
    detach(spotterReports_.load(box), "spotter reports load");
    detach(lsr_.load(box), "storm reports load");
    detach(spotterPositions_.load(box), "spotter positions load");
    detach(windStations_.load(box, zoom_), "wind stations load");
    // The selection is a copy, so it is renewed from the new list by id. An alert no longer in the
    // list is deselected and its detail closed.
    if (selectedAlert_) {
      auto it = std::find_if(alerts_.begin(), alerts_.end(),
                             [&](const HvAlert& a) { return a.id == selectedAlert_->id; });
      if (it != alerts_.end()) {
        selectedAlert_ = *it;
      } else {
        selectedAlert_.reset();
        detailOpen_ = false;
      }
    }
  }
  notifyListeners();
}

void RadarConsole::onCameraChanged(const tk::map::Camera& camera) {
  const auto box = camera.visibleBox();
  zoom_ = camera.zoom;
  viewBounds_ = GeoBounds{box.west, box.south, box.east, box.north};
  // The middle of the visible box serves the site choice, while the camera's own centre is kept
  // apart for saving and reopening the view.
  viewCenter_ = HvLatLng{(box.north + box.south) / 2, (box.east + box.west) / 2};
  cameraCenter_ = camera.center;
  lightningFeed_.setBounds(boundsWithinWorld(*viewBounds_));
  // Each report replaces the timer, so the quiet work runs 400 ms after the last one: reports at 0
  // and 300 ms lead to a single run at 700 ms.
  cameraDebounce_ = clock_.after(kCameraQuiet, [this] { onCameraQuiet(); });
}

std::optional<PendingMove> RadarConsole::lastCamera() const {
  if (!cameraCenter_) return std::nullopt;
  return PendingMove{{cameraCenter_->lat, cameraCenter_->lon}, zoom_};
}

void RadarConsole::onCameraQuiet() {
  cameraDebounce_.reset();
  detach(refresh(), "radar console refresh");
  followSite();
  level2CameraSettled();
  if (cameraCenter_) memory_.saveView({cameraCenter_->lat, cameraCenter_->lon}, zoom_);
}

// The answer in flight goes with the timers: it would land on a console that stopped listening.
void RadarConsole::stopTimers() {
  refreshTimer_.reset();
  scanTimer_.reset();
  cameraDebounce_.reset();
  if (alertsToken_) alertsToken_->cancel();
}

void RadarConsole::pause() {
  // A second pause must not reach the lines below: the loop is stopped by then, and resumePlaying_
  // would be overwritten with false.
  if (paused_) return;
  paused_ = true;
  stopTimers();
  lightningFeed_.setEnabled(false);
  // A loop left playing would step on through a hidden window, starting a replay on each pass;
  // it plays on when the window is back.
  resumePlaying_ = loop_.playing();
  loop_.pause();
  pauseLevel2();
}

// paused_ is cleared before anything else, because refresh() at the end returns at once while it
// is set. Before start() nothing more happens, as there are no timers to bring back.
void RadarConsole::resume() {
  paused_ = false;
  if (!started_ || disposed_) return;
  lightningFeed_.setEnabled(lightningWanted_);
  run();
  resumeLevel2();
  if (product_.isSite()) detach(loadScans(true), "radar scans");
  reanchor();
  syncLoop();
  if (std::exchange(resumePlaying_, false)) loop_.play();
  detach(refresh(), "radar console refresh");
}

// The replay clock is brought up to date first, so the listeners read state that matches the
// current replay time.
void RadarConsole::notifyListeners() {
  if (disposed_) return;
  syncReplayClock();
  notifier_.notify();
}

// disposed_ is set first, which silences notifyListeners() during the teardown. Subscriptions to
// the feeds go before the feeds themselves, and requests in flight are cancelled. alive_ turns
// false at the end, and coroutines that resume later read it through their own copy of the
// pointer.
void RadarConsole::dispose() {
  if (disposed_) return;
  disposed_ = true;
  stopTimers();
  typesSub_.reset();
  typeFilter_.dispose();
  feedSubs_.clear();
  lightningFeed_.dispose();
  stations_.dispose();
  buoys_.dispose();
  storms_.dispose();
  outlooks_.dispose();
  if (winter_) winter_->dispose();
  satellite_.dispose();
  spotterReports_.dispose();
  lsr_.dispose();
  spotterPositions_.dispose();
  obsFields_.dispose();
  windStations_.dispose();
  placesSub_.reset();
  loopSub_.reset();
  loop_.dispose();
  if (endedToken_) endedToken_->cancel();
  catalogToken_.cancel();
  disposeLevel2();
  api_.close();
  *alive_ = false;
}

// ---- Destinations and back history ----

void RadarConsole::go(HvDestination d) {
  setDestination(d);
  notifyListeners();
}

bool RadarConsole::goBack() {
  if (!history_.back()) return false;
  notifyListeners();
  return true;
}

void RadarConsole::openAccount() {
  // Set before go(), since go() notifies and the listeners must already find the request. The two
  // methods below and showOnMap() keep the same order.
  accountPending = true;
  go(HvDestination::settings);
}

void RadarConsole::openReceiverSettings() {
  receiverSettingsPending = true;
  go(HvDestination::settings);
}

void RadarConsole::openForecast() {
  forecastPending = true;
  go(HvDestination::locations);
}

void RadarConsole::showOnMap(HvLatLng point, double zoom, bool inView) {
  pendingMove_ = PendingMove{point, zoom, inView};
  go(HvDestination::radarMap);
}

}  // namespace hv
