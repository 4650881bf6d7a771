/*
 * Builds the application's services and consoles, connects them, and takes them down again. Most
 * accessors create their object on first use and return the same one afterwards, calling other
 * accessors for what it depends on. start() runs the numbered steps once, and the account work it
 * launches goes on after it returns. Listeners then carry changes in settings, places, position,
 * sign-in and radar requests from one part to another. dispose() clears process-wide hooks and
 * subscriptions before it releases the consoles.
 */
#include "app/state/root/root_state.h"

#include "app/data/account/refused_token.h"
#include "app/data/basemap/basemap.h"
#include "app/data/beacon/beacon.h"
#include "app/data/diagnostics/error_reporting.h"
#include "app/models/alerts/list_clock.h"
#include "app/state/alerts/alert_open.h"
#include "toolkit/runtime/log.h"

namespace hv {

using tk::desktop::AppLifecycleState;

// Members are initialised in the order of their declaration, not of this list, so services_ has to
// be declared before the members that read it. authOptions is moved out here and must not be read
// from services_ later.
HalvaneAppState::HalvaneAppState(HalvaneAppServices services)
    : services_(std::move(services)),
      radar_(std::make_unique<RadarConsole>(services_.apiBase, services_.clock, &services_.prefs)),
      settings_(std::make_unique<HvSettings>(&services_.prefs, services_.clock)),
      mapMenu_(std::make_unique<HvMapMenu>(&services_.prefs)),
      auth_(std::make_unique<HvAuth>(services_.secrets, services_.prefs, services_.clock,
                                     std::move(services_.authOptions))),
      mapMemory_(&services_.prefs),
      lastUnits_(HvSettings::displayUnits) {}

HalvaneAppState::~HalvaneAppState() { dispose(); }

void HalvaneAppState::detach(tk::Task<void> task, const char* what) { std::move(task).detach(what); }

SavedLocations& HalvaneAppState::locations() {
  if (!locations_) {
    // Each object is built from the one before, so the order matters. SavedLocations gets only a
    // raw pointer to the backend, which this state goes on owning.
    placesApi_ = std::make_unique<HvApi>(services_.apiBase, &services_.clock);
    placesBackend_ = std::make_unique<HvApiPlacesBackend>(*auth_, *placesApi_);
    locations_ = std::make_unique<SavedLocations>(placesBackend_.get(), &services_.prefs);
  }
  return *locations_;
}

HvDeviceLocation& HalvaneAppState::device() {
  if (!device_) device_ = std::make_unique<HvDeviceLocation>(services_.serial, *settings_, services_.clock);
  return *device_;
}

HvPush& HalvaneAppState::push() {
  // Called for its effect: whoever asks for push() can count on device_ being there. myLocation()
  // builds on this, and start() uses device_ directly for that reason.
  device();
  if (!push_) push_ = std::make_unique<HvPush>();
  return *push_;
}

MyLocation& HalvaneAppState::myLocation() {
  push();
  if (!myLocation_) myLocation_ = std::make_unique<MyLocation>(HvDevicePosition::of(device()), locations(), *settings_);
  return *myLocation_;
}

MapFollow& HalvaneAppState::follow() {
  if (!follow_) follow_ = std::make_unique<MapFollow>(device(), &services_.serial);
  return *follow_;
}

LiveMapPlaces& HalvaneAppState::mapPlaces() {
  if (!mapPlaces_) mapPlaces_ = std::make_unique<LiveMapPlaces>(alerts(), locations());
  return *mapPlaces_;
}

HvSpotterSession& HalvaneAppState::spotter() {
  // Without a desktop shell nothing keeps the application alive in the background, so the
  // beacon pauses with it.
  if (!spotter_) {
    HvSpotterSession::Options options;
    options.api.base = services_.apiBase;
    options.clock = &services_.clock;
    if (auto selector = services_.fileSelector) {
      options.pickImage = [selector]() -> tk::Task<std::optional<std::string>> {
        // Shared by the coroutine and the dialog's callback, so it lives until the later of the
        // two lets go.
        struct Pick {
          tk::Completion done;
          std::optional<std::string> path;
        };
        auto pick = std::make_shared<Pick>();
        tk::desktop::OpenFileOptions open;
        open.title = "Choose a photo";
        open.filters = {tk::desktop::FileFilter::images()};
        selector->openFiles(open, [pick](std::vector<std::string> paths) {
          // An empty list leaves the path without a value, yet finish() must still run, or the
          // waiting coroutine would never go on.
          if (!paths.empty()) pick->path = paths.front();
          pick->done.finish();
        });
        auto waiting = pick->done.wait();
        co_await waiting;
        co_return pick->path;
      };
    }
    spotter_ = std::make_unique<HvSpotterSession>(*auth_, device(), services_.desktop == nullptr, services_.prefs,
                                                  std::move(options));
  }
  return *spotter_;
}

HvChaseMode& HalvaneAppState::chase() {
  if (!chase_) {
    // The hooks call the accessors when they run, not now, so making chase mode does not by itself
    // build the spotter session or the saved places.
    HvChaseHooks hooks;
    hooks.signedIn = [this] { return auth_->signedIn(); };
    hooks.standingSharing = [this]() -> std::optional<bool> {
      const auto& standing = spotter().standing();
      // No standing yet is reported as no value, which differs from a standing that has sharing
      // off.
      if (!standing) return std::nullopt;
      return standing->shareLocation;
    };
    hooks.standingSerial = [this] { return spotter().standingSerial(); };
    hooks.setShareLocation = [this](bool on) -> tk::Task<HvShareResult> {
      auto saving = spotter().setShareLocation(on);
      const auto r = co_await std::move(saving);
      // `failed` is tested before the missing value: a failed call means unreachable, while a
      // completed call without a value means refused and carries its message.
      if (r.failed) co_return HvShareResult{HvShareResult::Kind::unreachable, std::nullopt};
      if (!r.value) co_return HvShareResult{HvShareResult::Kind::refused, r.message};
      co_return HvShareResult{HvShareResult::Kind::ok, std::nullopt};
    };
    // Chase mode shows the text, so the user learns the display may still sleep.
    hooks.wakeLock = [this](bool on) -> tk::Task<std::optional<std::string>> {
      if (services_.wakeLock == nullptr) co_return "Keeping the display awake is not available on this desktop";
      co_return co_await services_.wakeLock->set(on);
    };
    hooks.deviceRadius = [this] { return locations().deviceRadiusMi(); };
    hooks.setDeviceRadius = [this](int miles) { locations().setRadius(SavedLocation::deviceId, miles); };
    hooks.setFastFixes = [this](bool on) { device().setFastFixes(on); };
    chase_ = std::make_unique<HvChaseMode>(*settings_, std::move(hooks), services_.prefs, services_.clock);
  }
  return *chase_;
}

AlertsConsole& HalvaneAppState::alerts() {
  if (!alerts_) alerts_ = std::make_unique<AlertsConsole>(&device(), locations(), services_.apiBase, services_.clock);
  return *alerts_;
}

AlertArrivals& HalvaneAppState::arrivals() {
  if (!arrivals_) arrivals_ = std::make_unique<AlertArrivals>(alerts(), *settings_, services_.clock);
  return *arrivals_;
}

AlertTypeFilter& HalvaneAppState::alertTypes() {
  // The radar console owns the map's filter; it restores it when it opens.
  return radar_->typeFilter();
}

LightningConsole& HalvaneAppState::lightning() {
  if (!lightning_) lightning_ = std::make_unique<LightningConsole>(locations(), myLocation(), services_.clock, services_.apiBase);
  return *lightning_;
}

ConditionsConsole& HalvaneAppState::conditions() {
  if (!conditions_) conditions_ = std::make_unique<ConditionsConsole>(locations(), services_.clock, services_.apiBase);
  return *conditions_;
}

HereConditions& HalvaneAppState::here() {
  if (!here_) here_ = std::make_unique<HereConditions>(myLocation(), services_.clock, services_.apiBase);
  return *here_;
}

LocationsConsole& HalvaneAppState::places() {
  if (!places_) {
    LocationsConsole::Feeds feeds;
    // Looks through the alerts held at the time of the call, so the answer follows each refresh
    // without a copy kept here.
    feeds.hasAlerts = [this](const SavedLocation& place) {
      for (const auto& a : alerts().all()) {
        if (a.covers(place.id)) return true;
      }
      return false;
    };
    // Two sources can change what a place shows, its alerts and its conditions, so the locations
    // console is given a way to listen to both.
    feeds.changes = {[this](std::function<void()> fn) { return alerts().listen(std::move(fn)); },
                     [this](std::function<void()> fn) { return conditions().listen(std::move(fn)); }};
    feeds.conditions = [this](std::int64_t id) { return conditions().conditionsFor(id); };
    places_ = std::make_unique<LocationsConsole>(locations(), std::move(feeds), services_.clock);
  }
  return *places_;
}

BasemapPrefetch& HalvaneAppState::basemapPrefetch() {
  if (!basemapPrefetch_) {
    // The places are handed over as a function, so the prefetch can read the current list whenever
    // it runs it. Tiles given in the services win over the shared Basemap ones.
    basemapPrefetch_ = std::make_unique<BasemapPrefetch>([this] { return prefetchPlaces(); },
                                                         services_.basemapTiles ? services_.basemapTiles : Basemap::tiles(),
                                                         services_.clock);
  }
  return *basemapPrefetch_;
}

HvPush* HalvaneAppState::pushForUi() {
  push();
  return nullptr;  // push registers nothing on the desktop, so the settings screens offer none
}

SettingsConsole& HalvaneAppState::preferences() {
  if (!preferences_) {
    // A comma expression used for its effect: the three exist before the settings console's
    // services are put together.
    alerts(), device(), locations();
    preferences_ = std::make_unique<SettingsConsole>(SettingsConsoleServices{
        alerts(), *auth_, device(), services_.serial, services_.diagnostics, locations(), *settings_,
        services_.desktop ? services_.desktop->updateChanges() : nullptr, services_.clock});
  }
  return *preferences_;
}

// Reads only what is already in memory. Until startAccount() has read the device secret, only the
// held account tokens are listed.
std::vector<tk::Secret> HalvaneAppState::secretsToScrub() const {
  auto out = auth_->heldTokens();
  if (deviceSecret_) out.push_back(*deviceSecret_);
  return out;
}

std::vector<PrefetchPlace> HalvaneAppState::prefetchPlaces() {
  std::vector<PrefetchPlace> out;
  // The members are read directly, not through the accessors, so asking for prefetch places never
  // builds a service. My location comes first, then the saved places, and a spot in both is listed
  // twice.
  if (myLocation_ && myLocation_->place()) {
    const auto& p = *myLocation_->place();
    out.push_back({{p.point.latitude, p.point.longitude}, p.alertRadiusMi});
  }
  if (locations_) {
    for (const auto& p : locations_->items()) out.push_back({{p.point.latitude, p.point.longitude}, p.alertRadiusMi});
  }
  return out;
}

// Runs once, and not at all after dispose(). Later steps use members that earlier ones created, so
// the order of the steps has to be kept.
void HalvaneAppState::start() {
  if (started_ || disposed_) return;
  started_ = true;
  auto step = [](int n, const char* what) { tk::log::debug("Start step {}: {}", n, what); };

  step(1, "observe the application's lifecycle");
  if (services_.lifecycle) {
    lifecycleSub_ = services_.lifecycle->listen([this](AppLifecycleState s) { didChangeAppLifecycleState(s); });
  }
  step(2, "install the current-token hook");
  // These hooks hold a raw pointer to auth_, and the secret source holds this state. dispose() has
  // to clear whatever is installed here.
  setHvCurrentToken([auth = auth_.get()] { return auth->currentAccessToken(); });
  setHvTokenRenewal([auth = auth_.get()](std::string refused) { return auth->renewRefused(std::move(refused)); });
  hvSetSentrySecretSource([this] { return secretsToScrub(); });
  // Alert ages and countdowns in lists read the application's clock, so a replayed or manual
  // clock ages them with the rest of the application.
  setListClock([clock = &services_.clock] { return clock->now(); });
  step(3, "open the radar console");
  detach(radar_->open(), "radar console open");
  step(4, "attach the saved places to the radar console");
  // locations() also makes sure locations_ is set, which steps 5 and 13 use without a check.
  radar_->attachPlaces(locations());
  step(5, "load the saved places");
  locations_->load();
  step(6, "locate my position");
  // Also brings device_ and myLocation_ into being, which step 13 listens to directly.
  myLocation().locate();
  step(7, "start the alerts console");
  detach(alerts().start(), "alerts console start");
  step(8, "start the arrivals");
  arrivals().start();
  alertTypes();
  step(9, "load the settings");
  settings_->load();
  // Nobody listens to the settings until step 10, so the handler is run by hand to take in what
  // was just loaded, a unit system other than the constructor's included.
  onSettingsChanged();
  device().restoreSerial();
  chase().load();
  step(10, "listen to the settings");
  settingsSub_ = settings_->listen([this] { onSettingsChanged(); });
  step(11, "load the map menu");
  mapMenu_->load();
  step(12, "read the push service for the settings screens");
  pushForUi();
  step(13, "listen to places, device, my-location and the radar console");
  placesSub_ = locations_->listen([this] { onPlacesChanged(); });
  deviceSub_ = device_->listen([this] { onDeviceMoved(); });
  myLocationSub_ = myLocation_->listen([this] { onMyLocationChanged(); });
  radarSub_ = radar_->listen([this] { onAccountRequested(); });
  step(14, "schedule the basemap prefetch");
  basemapPrefetch().schedule();
  step(15, "start the account");
  // Kept in a member, unlike the detached tasks. start() does not wait for it, so the steps below
  // must not count on the sign-in state being known.
  account_ = startAccount();
  account_.start();
  step(16, "start the desktop side");
  startDesktop();
  step(17, "start the spotter beacon");
  spotter().beacon().start();
  step(18, "listen to the spotter session");
  spotterSub_ = spotter_->listen([this] { onSpotterChanged(); });
}

void HalvaneAppState::startDesktop() {
  if (!services_.desktop) return;
  // Only a desktop shell gets the conditions console started here; without one this method leaves
  // it alone.
  conditions().keepRunning = true;
  detach(conditions().start(), "conditions start");
  services_.desktop->attach(
      alerts(), conditions(), locations(), [this](const ScopedAlert& a) { openScoped(a); },
      [this] {
        detach(
            [](HalvaneAppState* self) -> tk::Task<void> {
              co_await self->alerts().refresh();
              co_await self->conditions().refresh();
            }(this),
            "tray refresh");
      },
      *settings_);
}

tk::Task<void> HalvaneAppState::startAccount() {
  push();
  // The stored account has to be loaded before signedIn() is read below.
  co_await auth_->load();
  {
    // Read once: the scrubbing pass cannot wait for the secret store.
    auto lookup = services_.secrets.lookup(HvBeaconTask::kDeviceSecretKey);
    auto found = co_await lookup;
    // The lookup can fail or can find nothing; either way deviceSecret_ stays empty and nothing
    // more is scrubbed for it.
    if (found && *found) deviceSecret_ = std::move(**found);
  }
  // The Level II feeds read the token and the broker login through these process-wide sources.
  Level2TokenSource token = [auth = auth_.get()] { return auth->accessToken(); };
  setLevel2TokenSource(token);
  level2_ = std::make_shared<Level2Credentials>(
      token, [base = services_.apiBase](std::string t) { return HvApi::level2AccountId(base, std::move(t)); });
  setLevel2LoginSource(level2_);
  // Recorded before onSignInA() is hooked up, as that handler compares each notice with this
  // value.
  signedIn_ = auth_->signedIn();
  tk::log::debug("Account start: {}", signedIn_ ? "signed in" : "signed out");
  signInA_ = auth_->listen([this] { onSignInA(); });
  radar_->level2SignedIn = signedIn_;
  signInB_ = auth_->listen([this] { onSignInB(); });
  // One after another: the push sync, then the places with their push beacon, then the spotter
  // session.
  co_await push().sync();
  co_await syncPlaces();
  co_await spotter().refresh();
}

void HalvaneAppState::onSignInA() {
  const bool now = auth_->signedIn();
  // Notices that leave the user signed in, or signed out, as before end here, so the Level II
  // login is dropped only on a real change.
  if (now == signedIn_) return;
  signedIn_ = now;
  // The remembered login goes first, so that the radar console does not meet the old one when it
  // is told of the change.
  if (level2_) level2_->forget();
  tk::log::debug("Sign-in changed: Level II login changed");
  radar_->level2SignedIn = now;
  radar_->level2LoginChanged();
}

// Unlike onSignInA() this acts on each notice, with no comparison, so push and places sync again
// even when the signed-in state is the same.
void HalvaneAppState::onSignInB() {
  radar_->level2SignedIn = auth_->signedIn();
  tk::log::debug("Sign-in notice: push sync and places sync");
  detach(push().sync(), "push sync");
  detach(syncPlaces(), "places sync");
}

tk::Task<void> HalvaneAppState::syncPlaces() {
  // The local places are loaded before the branch, so both the sync and the dropping of account
  // copies work on a loaded list. The beacon comes last, once the places are settled.
  locations().load();
  if (auth_->signedIn()) {
    co_await locations().syncNow();
  } else {
    locations().dropAccountCopies();
  }
  co_await push().beacon();
}

void HalvaneAppState::onSettingsChanged() {
  // Each settings change syncs push; the refreshes below are only for a change of units.
  detach(push().sync(), "push sync");
  const HvUnitSystem units = HvSettings::displayUnits;
  if (units == lastUnits_) return;
  lastUnits_ = units;
  // Tested through the member, so a change of units does not build a console nobody has opened.
  // One that is not running is left as it is.
  if (conditions_ && conditions_->running()) {
    tk::log::debug("Units changed: refreshing the conditions console");
    detach(conditions_->refresh(), "conditions refresh");
  }
  if (here_ && here_->fetchedOnce()) {
    tk::log::debug("Units changed: fetching the conditions here again");
    detach(here_->fetch(), "here-conditions fetch");
  }
}

void HalvaneAppState::onPlacesChanged() {
  detach(push().sync(), "push sync");
  basemapPrefetch().schedule();
}

void HalvaneAppState::onDeviceMoved() {
  if (!device().available()) return;
  const auto now = services_.clock.now();
  // A move within the gap is dropped, not queued; one exactly kPushBeaconGap after the last goes
  // through.
  if (lastPushBeacon_ && now - *lastPushBeacon_ < kPushBeaconGap) return;
  // Set before the beacon is sent, so a beacon that fails uses up the gap as well.
  lastPushBeacon_ = now;
  tk::log::debug("Device moved: push position beacon");
  detach([](HvPush& p) -> tk::Task<void> { co_await p.beacon(); }(push()), "push beacon");
}

void HalvaneAppState::onMyLocationChanged() { basemapPrefetch().schedule(); }

void HalvaneAppState::onAccountRequested() {
  // One request is served per notice, the forecast first; a second flag set at the same time waits
  // for the next notice. Each flag is cleared before its page opens, so the request is not served
  // twice.
  if (radar_->forecastPending) {
    radar_->forecastPending = false;
    // Without a primary place the request is used up and nothing opens.
    if (auto home = locations().primary()) places().open(home->id);
  } else if (radar_->receiverSettingsPending) {
    radar_->receiverSettingsPending = false;
    preferences().open(HvSettingsSection::delivery);
  } else if (radar_->accountPending) {
    radar_->accountPending = false;
    preferences().open(HvSettingsSection::account);
  }
}

void HalvaneAppState::onSpotterChanged() { detach(chase().retryPending(), "chase retry"); }

void HalvaneAppState::didChangeAppLifecycleState(AppLifecycleState state) {
  if (disposed_) return;
  switch (state) {
    // Both states pause the same parts. Pausing again is possible when one follows the other, so
    // the pause calls here have to bear repetition.
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
      tk::log::debug("Lifecycle: pausing radar console, lightning, map follow, spotter beacon");
      radar_->pause();
      lightning().pause();
      follow().pause();
      spotter().beacon().pause();
      break;
    case AppLifecycleState::resumed:
      tk::log::debug(
          "Lifecycle: resuming chase mode, radar console, lightning, map follow; refreshing alerts{}; "
          "locating; flushing the spotter outbox; resuming the spotter beacon; retrying chase",
          conditions_ && conditions_->running() ? " and conditions" : "");
      chase().arm();
      radar_->resume();
      lightning().resume();
      detach(follow().resume(), "map follow resume");
      detach(alerts().refresh(), "alerts refresh");
      // Refreshed only if it was already running; coming back to the foreground does not start it.
      if (conditions_ && conditions_->running()) detach(conditions_->refresh(), "conditions refresh");
      myLocation().locate();
      detach([](HvSpotterQueue& q) -> tk::Task<void> { co_await q.flush(); }(spotter().queue()), "outbox flush");
      spotter().beacon().resume();
      detach(chase().retryPending(), "chase retry");
      break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
      break;
  }
}

void HalvaneAppState::dispose() {
  // The destructor calls this too, so an earlier explicit call makes that one end here.
  if (disposed_) return;
  disposed_ = true;
  auto step = [](const char* what) { tk::log::debug("Dispose: {}", what); };
  lifecycleSub_.reset();
  // The hooks are installed only by start() and the account task it launches, so a state that was
  // never started must not clear them.
  if (started_) {
    // The process-wide hooks read this state's account: none may outlive it.
    setHvCurrentToken(nullptr);
    setHvTokenRenewal(nullptr);
    setLevel2TokenSource(nullptr);
    setLevel2LoginSource(nullptr);
    hvSetSentrySecretSource(nullptr);
    setListClock(nullptr);
  }
  if (spotter_) spotter_->beacon().dispose();
  spotterSub_.reset();
  step("spotter beacon");
  if (chase_) chase_->dispose();
  step("chase mode");
  if (services_.desktop) {
    services_.desktop->detach();
    step("desktop shell");
  }
  // Subscriptions go before the services they listen to are released, so nothing that happens
  // during the release calls back into this state.
  settingsSub_.reset(), placesSub_.reset(), deviceSub_.reset(), myLocationSub_.reset();
  if (basemapPrefetch_) basemapPrefetch_->dispose();
  step("basemap prefetch");
  radarSub_.reset();
  // Calls dispose() only where the type has one, decided when compiling, and only if the object
  // was ever built. The object itself stays in its pointer until this state is destroyed, and the
  // step is logged either way.
  auto release = [&](auto& service, const char* what) {
    // The saved places hold nothing beyond their lifetime: no timer, no subscription.
    if constexpr (requires { service->dispose(); }) {
      if (service) service->dispose();
    }
    step(what);
  };
  // Consoles go before what they were built on: settings and locations before alerts, alerts
  // before the device, and the saved places near the end.
  release(preferences_, "settings console");
  release(places_, "locations console");
  release(conditions_, "conditions console");
  release(here_, "here-conditions");
  release(lightning_, "lightning console");
  release(myLocation_, "my-location");
  step("settings");  // the settings hold nothing to release beyond their own lifetime
  release(mapMenu_, "map menu");
  release(arrivals_, "arrivals");
  release(alerts_, "alerts console");
  release(follow_, "map follow");
  release(mapPlaces_, "live map places");
  release(device_, "device location");
  // Comes after device_, which was built on the serial receiver.
  services_.serial.dispose();
  step("serial GPS receiver");
  release(locations_, "saved places");
  release(radar_, "radar console");
}

void HalvaneAppState::goToAlerts() { radar_->go(HvDestination::alerts); }

// The hv:: is needed because this member hides the free function of the same name; openArrival()
// does likewise.
void HalvaneAppState::openScoped(const ScopedAlert& a) { hv::openScoped(a, arrivals(), alerts(), [this] { goToAlerts(); }); }

void HalvaneAppState::openArrival(const AlertArrival& arrival) {
  hv::openArrival(arrival, arrivals(), alerts(), [this] { goToAlerts(); });
}

void HalvaneAppState::openFromNotification(std::int64_t alertId) {
  arrivals().markOpened(alertId);
  // Not waited for, so the alerts page opens at once and the alert follows when its load ends.
  detach(alerts().openById(alertId), "open alert by id");
  goToAlerts();
}

void HalvaneAppState::openNotifications() {
  // The section is chosen before the page is shown, so the settings appear at the alerts part.
  preferences().open(HvSettingsSection::alerts);
  radar_->go(HvDestination::settings);
}

void HalvaneAppState::showOnMap(const ScopedAlert& a) {
  if (const auto placeId = a.placeId()) {
    for (const auto& p : locations().items()) {
      // An alert tied to a saved place centres on that place. With no place id, or one no longer
      // in the list, the map opens without a point.
      if (p.id == *placeId) return radar_->showOnMap(p.point, 9);
    }
  }
  radar_->go(HvDestination::radarMap);
}

}  // namespace hv
