/*
 * Opens a set of HTTP origins, builds the service objects that answer on them, and collects the
 * resulting addresses for the application. The origins listen first, because later steps read
 * their ports and base addresses; the services follow in an order that lets each use the ones it
 * is handed. Every origin gets the same shared_, with the clock, faults, stages and request log,
 * and the control routes change that state or the services' own at run time. stop() and restart()
 * act on the service origins and leave the control origin up.
 */
#include "tools/devserver/devserver.h"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/data/endpoints/endpoints.h"
#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace {

// With fixedPorts these are the first ports tried, and listen() moves upwards from them when one
// is taken. Without it they are ignored and the system picks.
constexpr int kControlPort = 8780;
constexpr int kApiPort = 8781;
constexpr int kOidcPort = 8782;
constexpr int kLevel2Port = 8783;
// 8784 and 8785 are the broker's, taken by its own child.
constexpr int kTilesPort = 8786;
constexpr int kWebPort = 8787;
constexpr int kPhotoPort = 8788;
constexpr int kIngestPort = 8789;
// The application's own sign-in listener.
constexpr int kCallbackPort = 8765;

// Control rows take their argument from `value` in the query.
struct Choice {
  const char* name;
  int value;
};

// The table size N is deduced from the array. An unknown or empty name gives nullopt, which the
// control routes turn into a 400.
template <typename E, std::size_t N>
std::optional<E> choose(const Choice (&table)[N], const std::string& name) {
  for (const auto& c : table) {
    if (name == c.name) return static_cast<E>(c.value);
  }
  return std::nullopt;
}

constexpr Choice kOutcomes[] = {{"continue", int(SignInOutcome::proceed)}, {"refuse", int(SignInOutcome::refuse)}};
constexpr Choice kFaults[] = {{"none", int(TokenFault::none)},
                              {"invalid_grant", int(TokenFault::invalidGrant)},
                              {"server_error", int(TokenFault::serverError)},
                              {"hang", int(TokenFault::hang)}};
constexpr Choice kDeletions[] = {{"pending", int(DeletionOutcome::pending)},
                                 {"deleted", int(DeletionOutcome::deleted)},
                                 {"confirmation_required", int(DeletionOutcome::confirmationRequired)},
                                 {"reauth_required", int(DeletionOutcome::reauthRequired)},
                                 {"account_disabled", int(DeletionOutcome::accountDisabled)},
                                 {"admin_account", int(DeletionOutcome::adminAccount)},
                                 {"throttled", int(DeletionOutcome::throttled)},
                                 {"server_error", int(DeletionOutcome::serverError)}};

}  // namespace

// Pairs each variable name with its address. The client id and the update key are not among them;
// the /addresses route adds those two itself.
std::vector<std::pair<std::string, std::string>> Addresses::assignments() const {
  using endpoints::Service;
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&out](const char* name, const std::string& value) {
    // An address not known yet is left out rather than passed on empty, as the broker's is until
    // its ports are chosen.
    if (!value.empty()) out.emplace_back(name, value);
  };
  add(endpoints::variableOf(Service::api), api);
  add(endpoints::variableOf(Service::oidcDiscovery), oidcDiscovery);
  add(endpoints::variableOf(Service::level2), level2);
  add(endpoints::variableOf(Service::broker), broker);
  add(endpoints::variableOf(Service::radarTiles), radarTiles);
  add(endpoints::variableOf(Service::satellite), satellite);
  add(endpoints::variableOf(Service::basemapTemplate), basemapTemplate);
  add(endpoints::variableOf(Service::web), web);
  add(endpoints::variableOf(Service::download), download);
  add(endpoints::variableOf(Service::photo), photo);
  add(endpoints::variableOf(Service::sentryDsn), sentryDsn);
  add("HV_DEVSERVER_CONTROL", control);
  return out;
}

// The initialisers read options_ and clock_, not the moved-from parameter. Members are initialised
// in the order of their declaration, so options_, clock_ and shared_ must stay declared in that
// order.
Devserver::Devserver(Options options)
    : options_(std::move(options)),
      clock_(options_.clock ? *options_.clock : tk::Clock::system()),
      shared_{clock_, {}, {}} {
  if (options_.clientId.empty()) options_.clientId = endpoints::oidcClientId();
  if (options_.dataDir.empty()) options_.dataDir = HV_DEVSERVER_DATA;
  // All origins are bound before any service is built: photo_.base() is handed to a constructor
  // below, and the addresses at the end need the ports really obtained.
  listen(control_, kControlPort);
  listen(api_, kApiPort);
  listen(oidc_, kOidcPort);
  listen(level2_, kLevel2Port);
  listen(tiles_, kTilesPort);
  listen(web_, kWebPort);
  listen(photo_, kPhotoPort);
  listen(ingest_, kIngestPort);
  {
    // The ingest checks the key of its DSN, like the real one; a fresh one each start.
    unsigned char raw[16];
    // The upper bound is exclusive, so each byte is 0 to 255.
    for (auto& b : raw) b = static_cast<unsigned char>(g_random_int_range(0, 256));
    static const char* hex = "0123456789abcdef";
    // Two hex digits a byte, high half first: 0xa7 appends "a7", and 16 bytes make a key of 32
    // characters.
    for (unsigned char b : raw) ingestKey_ += {hex[b >> 4], hex[b & 15]};
  }
  accounts_ = std::make_unique<AccountState>(clock_, options_.stateFile);
  // Looks the token up at each call, so a token that has expired or been revoked since stops
  // counting as live as soon as accounts_ says so.
  shared_.liveToken = [this](const std::string& t) { return accounts_->accountOfAccess(t).has_value(); };
  // Started before the signing key is made, so mosquitto comes up meanwhile.
  broker_ = std::make_unique<Broker>(*accounts_, clock_, options_.fixedPorts);
  broker_->mount(control_);
  // Listening begins before start(), so the step at which the ports become known is not missed.
  // The address is refreshed on every change, since start() returns before there is one.
  brokerAddress_ = broker_->changed().listen([this] { addresses_.broker = broker_->url(); });
  if (options_.broker) broker_->start();
  signIn_ = std::make_unique<SignInProvider>(oidc_, *accounts_, clock_, options_.clientId, options_.signInPage);
  accountApi_ = std::make_unique<AccountApi>(api_, *accounts_);
  alerts_ = std::make_unique<AlertFeed>(api_, clock_, options_.dataDir, options_.alertScenario);
  alerts_->controlRoutes(control_);
  weatherProducts_ = std::make_unique<WeatherProducts>(api_, clock_, options_.dataDir);
  // Takes the reports weatherProducts_ has recorded, so that object has to exist first. The same
  // holds for stations_ and its airfields two lines on.
  stormFeed_ = std::make_unique<StormFeed>(api_, control_, clock_, weatherProducts_->recordedReports());
  stations_ = std::make_unique<Stations>(api_, clock_, options_.dataDir, options_.stationTable);
  obsFields_ = std::make_unique<ObsFields>(api_, control_, clock_, options_.dataDir, stations_->airfields());
  tropicalWinter_ = std::make_unique<TropicalWinter>(api_, control_, *accounts_, clock_);
  publicReads_ = std::make_unique<PublicReads>(api_, photo_.base(), *stormFeed_, clock_);
  // After the account rows: the spotter service answers the account type per account.
  spotter_ = std::make_unique<SpotterService>(api_, control_, photo_, *accounts_, clock_, options_.dataDir);
  forecaster_ = std::make_unique<SpotterForecaster>(*spotter_, control_, clock_);
  // publicReads_ is built before spotter_, so these three links are filled in afterwards. They
  // look spotter_ up when called, not now.
  publicReads_->filing = [this](const Request& r) { spotter_->file(r); };
  publicReads_->filedReports = [this](double hours) { return spotter_->publicReports(hours); };
  publicReads_->livePositions = [this] { return spotter_->publicPositions(); };
  placeSearch_ = std::make_unique<PlaceSearch>(api_, HV_DEVSERVER_PLACES, options_.dataDir + "/places/us_places.tsv");
  webPages_ = std::make_unique<WebPages>(web_, photo_);
  mapPhotos_ = std::make_unique<MapPhotos>(photo_);
  level2Replay_ = std::make_unique<Level2Replay>(level2_, *accounts_, clock_, options_.dataDir);
  // Every chunk released while the replay runs is announced on the broker, as the live feed does.
  chunkNotices_ = level2Replay_->released().listen([this](const ReleasedChunk& c) {
    // Chunks not marked live are passed over. While the broker is not running publish() drops the
    // notice, so it is not sent later.
    if (c.live) broker_->publish(c.topic(), c.noticeJson());
  });
  basemap_ = std::make_unique<BasemapTiles>(tiles_, options_.dataDir);
  // Radar tiles draw what the Level II host replays, with the same volumes and times; the sites
  // are known from the data folder before the replay has read it.
  recordedVolumes_ = std::make_unique<RecordedVolumes>(options_.dataDir);
  radarTiles_ = std::make_unique<RadarTiles>(tiles_, clock_);
  // The first function gives the volumes the replay has kept for a site; the last gives the
  // recorded ones as of the clock's present time, read anew at each call so that a moved clock is
  // followed.
  radarTiles_->setVolumes(
      [this](const std::string& site) {
        // The replay is started on demand by the first tile that asks for its volumes. This runs
        // at every lookup, so start() has to accept being called again.
        level2Replay_->start();
        return level2Replay_->kept(site);
      },
      recordedVolumes_->sites(),
      [this](const std::string& site) { return recordedVolumes_->volumes(site, {clock_.now()}); });
  satellite_ = std::make_unique<Satellite>(tiles_, clock_);
  placesApi_ = std::make_unique<PlacesApi>(api_, *accounts_, clock_);
  placesApi_->serveOutlooks(&weatherProducts_->outlooks());
  // Position reports arrive under the device prefix on the API origin but are answered by
  // placesApi_, so they are passed on to it.
  anonymousDevices_ = std::make_unique<AnonymousDevices>(
      api_, control_, [this](const Request& r) { placesApi_->devicePosition(r, true); });
  webHost_ = std::make_unique<WebHost>(web_, control_);
  // The key and the project "1" must match the ones written into sentryDsn below. With no run
  // folder the envelope path stays empty instead of becoming "/envelopes" at the root.
  ingestStore_ = std::make_unique<Ingest>(ingest_, control_, ingestKey_, "1",
                                          options_.runDir.empty() ? "" : options_.runDir + "/envelopes");
  controlRoutes();
  addresses_.control = control_.base();
  addresses_.api = api_.base();
  addresses_.oidcDiscovery = signIn_->discoveryAddress();
  addresses_.clientId = options_.clientId;
  addresses_.level2 = level2_.base();
  // Radar, satellite and basemap share the one tile origin and differ only in their path.
  addresses_.radarTiles = tiles_.base() + "/radar";
  addresses_.satellite = tiles_.base() + "/satellite";
  addresses_.basemapTemplate = tiles_.base() + "/halvane-basemap/{z}/{x}/{y}.mvt";
  addresses_.web = web_.base();
  addresses_.download = web_.base();
  addresses_.photo = photo_.base();
  addresses_.updateKey = webHost_->publicKey();
  // The key stands in the user part of the DSN and the project is the last path segment. The port
  // is the one actually obtained, which may differ from kIngestPort.
  addresses_.sentryDsn = "http://" + ingestKey_ + "@127.0.0.1:" + std::to_string(ingest_.port()) + "/1";
}

Devserver::~Devserver() {
  // Scripts still waiting on a stage are answered while their connections are still there.
  shared_.stages = Stages();
}

// The control origin is left out on purpose of stop() and restart(): a script can still reach it
// while the services are down.
std::vector<Origin*> Devserver::services() { return {&api_, &oidc_, &level2_, &tiles_, &web_, &photo_, &ingest_}; }

// Only the HTTP origins stop here. The broker's child and the service objects with their state
// carry on, so a restart() continues from the same accounts and devices.
void Devserver::stop() {
  for (Origin* o : services()) o->stop();
  stopped_ = true;
}

// Each origin takes up its own earlier port again, so addresses handed out before stop() stay
// valid. The first port that cannot be had ends the loop with an exception: origins before it are
// serving again, and stopped_ is still true.
void Devserver::restart() {
  for (Origin* o : services()) {
    std::string error;
    if (!o->resume(error)) throw std::runtime_error("devserver: port " + std::to_string(o->port()) + " not had back: " + error);
  }
  stopped_ = false;
}

// Binds one origin or throws, so the constructor never goes on with an origin that has no port.
void Devserver::listen(Origin& origin, int fixedPort) {
  std::string error;
  if (!options_.fixedPorts) {
    // Port 0 asks the system for any free port.
    if (!origin.listen(0, &shared_, error)) throw std::runtime_error("devserver: no free port: " + error);
    return;
  }
  // Tries 200 ports at most. If 8780 is busy, control gets 8781; the API origin then starts at
  // 8781, finds it in taken_ and tries 8782.
  for (int port = fixedPort; port < fixedPort + 200; ++port) {
    if (port == kCallbackPort || std::find(taken_.begin(), taken_.end(), port) != taken_.end()) continue;
    if (origin.listen(port, &shared_, error)) {
      taken_.push_back(port);
      return;
    }
  }
  // Carries the message of the last port that was tried.
  throw std::runtime_error("devserver: no port from " + std::to_string(fixedPort) + ": " + error);
}

void Devserver::controlRoutes() {
  // Wraps an action as a POST-only route. The action returns false for a bad value and must not
  // have replied by then, because the 400 is sent here. On true it may have replied itself; if
  // not, the 204 below is the answer.
  auto post = [this](const char* path, std::function<bool(const Request&)> act) {
    control_.on(path, [act = std::move(act)](const Request& r) {
      if (r.method != "POST") {
        reply(r.msg, 405, "");
      } else if (!act(r)) {
        reply(r.msg, 400, R"({"detail":"bad value"})");
      } else if (soup_server_message_get_status(r.msg) == 0) {
        // A status of 0 means the action has set none yet. /tokens/mint sends its own 200 and so
        // does not come here.
        reply(r.msg, 204, "");
      }
    });
  };
  control_.on("/addresses", [this](const Request& r) {
    nlohmann::json j = nlohmann::json::object();
    // Read at each request, so the broker's address shows up here once it is known.
    for (const auto& [k, v] : addresses_.assignments()) j[k] = v;
    j["client_id"] = addresses_.clientId;
    j["update_key"] = addresses_.updateKey;
    reply(r.msg, 200, j.dump());
  });
  control_.on("/requests", [this](const Request& r) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& l : shared_.log) {
      j.push_back({{"origin", l.origin}, {"method", l.method}, {"path", l.path}, {"query", l.query},
                   {"authorization", l.authorization}, {"valid_token", l.validToken}});
    }
    reply(r.msg, 200, j.dump());
  });
  // Faults for the next requests of one path, on any origin: status, body, delay_ms, hang, close,
  // count (1 unless given).
  post("/faults", [this](const Request& r) {
    // Keeps a parameter that is absent apart from one given empty: an absent body stays unset in
    // the fault, while "body=" sets an empty one.
    auto get = [&r](const char* k) -> std::optional<std::string> {
      auto it = r.query.find(k);
      return it == r.query.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    auto number = [](const std::optional<std::string>& v, int lo, int hi) -> std::optional<int> {
      // At most nine digits, so the largest value, 999999999, fits an int and std::stoi cannot
      // throw. Signs and spaces fail the digit test below.
      if (!v || v->empty() || v->size() > 9) return std::nullopt;
      for (char c : *v) {
        if (c < '0' || c > '9') return std::nullopt;
      }
      int n = std::stoi(*v);
      return n >= lo && n <= hi ? std::optional<int>(n) : std::nullopt;
    };
    auto path = get("path");
    if (!path || path->empty() || (*path)[0] != '/') return false;
    Fault f;
    // A bad number becomes 0, which lies below every lower limit used here, so the test on the
    // assigned value refuses it. With status=503 the field holds 503; with status=700 number()
    // gives nothing, the field becomes 0 and the answer is 400. An absent parameter leaves the
    // field's default.
    if (get("status") && !(f.status = number(get("status"), 100, 599).value_or(0))) return false;
    if (get("delay_ms") && !(f.delayMs = number(get("delay_ms"), 1, 3600000).value_or(0))) return false;
    if (get("count") && !(f.count = number(get("count"), 1, 100000).value_or(0))) return false;
    f.body = get("body");
    f.location = get("location");
    // Only the exact value "1" switches these on; "0", "true" or no parameter leaves them off.
    f.hang = get("hang") == std::optional<std::string>("1");
    f.close = get("close") == std::optional<std::string>("1");
    f.stall = get("stall") == std::optional<std::string>("1");
    if (auto lose = get("lose")) {
      if (*lose == "hang") f.lose = Fault::Loss::hang;
      else if (*lose == "close") f.lose = Fault::Loss::close;
      else if (*lose == "5xx") f.lose = Fault::Loss::serverError;
      else return false;
    }
    // Reached only when every parameter was accepted, so a refused request leaves the faults
    // already set alone.
    shared_.faults.set(*path, f);
    return true;
  });
  // How far a path's requests got: request_in, body_in, stored, answered.
  control_.on("/stages", [this](const Request& r) {
    auto path = r.query.find("path");
    if (path == r.query.end()) return reply(r.msg, 400, R"({"detail":"path is required"})");
    nlohmann::json j;
    for (const char* name : {"request_in", "body_in", "stored", "answered"}) {
      // The dereference relies on stageByName knowing all four names in the list above; a name
      // added there must be known to it too.
      j[name] = shared_.stages.count(path->second, *stageByName(name));
    }
    reply(r.msg, 200, j.dump());
  });
  // Answers once the path has reached the stage `count` times (1 unless given); a script waits on it.
  control_.on("/stages/wait", [this](const Request& r) {
    auto path = r.query.find("path");
    auto stage = stageByName(r.query.count("stage") ? r.query.at("stage") : "");
    const auto count = parseNumber(r.query.count("count") ? r.query.at("count") : "1");
    if (r.method != "POST") return reply(r.msg, 405, "");
    // The upper limit also makes the cast to int below lossless.
    if (path == r.query.end() || !stage || !count || *count < 1 || *count > 100000) {
      return reply(r.msg, 400, R"({"detail":"bad value"})");
    }
    // Holds the answer open. The callback owns a copy of the handle, which keeps it alive until
    // the stage is reached.
    auto held = later(r);
    shared_.stages.await(path->second, *stage, static_cast<int>(*count), [held] { held->reply(204, ""); });
  });
  post("/faults/clear", [this](const Request&) {
    shared_.faults.clear();
    return true;
  });
  post("/sign-in/outcome", [this](const Request& r) {
    // A missing value is looked up as "", which is in no table, so it is refused like an unknown
    // one.
    auto o = choose<SignInOutcome>(kOutcomes, r.query.count("value") ? r.query.at("value") : "");
    if (o) signIn_->setOutcome(*o);
    return o.has_value();
  });
  post("/sign-in/account", [this](const Request& r) {
    auto id = parseAccountId(r.query.count("value") ? r.query.at("value") : "");
    // The id must parse and also belong to an existing account, else the next sign-in stays as it
    // was.
    if (!id || !accounts_->find(*id)) return false;
    signIn_->setNextAccount(*id);
    return true;
  });
  post("/token/fault", [this](const Request& r) {
    auto f = choose<TokenFault>(kFaults, r.query.count("value") ? r.query.at("value") : "");
    if (f) signIn_->setTokenFault(*f);
    return f.has_value();
  });
  post("/account/deletion", [this](const Request& r) {
    auto d = choose<DeletionOutcome>(kDeletions, r.query.count("value") ? r.query.at("value") : "");
    if (d) accountApi_->setDeletionOutcome(*d);
    // retry_after is optional and looked at only when the outcome was recognised. It takes 0 to
    // 86400 seconds.
    if (auto s = r.query.find("retry_after"); d && s != r.query.end()) {
      const auto seconds = parseNumber(s->second);
      if (!seconds || *seconds < 0 || *seconds > 86400) return false;
      accountApi_->setRetryAfter(int(*seconds));
    }
    return d.has_value();
  });
  post("/tokens/expire", [this](const Request&) {
    accounts_->expireAccessTokens();
    return true;
  });
  post("/level2/release", [this](const Request& r) {
    // The count() test comes first because at() throws on a missing key; a missing value thus ends
    // as a 400.
    return r.query.count("value") && level2Replay_->releaseNext(r.query.at("value"));
  });
  post("/tokens/revoke", [this](const Request& r) {
    return r.query.count("value") && accounts_->revokeRefresh(r.query.at("value"));
  });
  // Access tokens minted from now on live this many seconds (1 to 86400).
  post("/tokens/lifetime", [this](const Request& r) {
    const std::string v = r.query.count("value") ? r.query.at("value") : "";
    // Five digits are enough for the limit of 86400 and keep std::stoi in range. "99999" passes
    // here and is refused by the range test below.
    if (v.empty() || v.size() > 5 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    const int seconds = std::stoi(v);
    if (seconds < 1 || seconds > 86400) return false;
    signIn_->setAccessLifetime(std::chrono::seconds(seconds));
    return true;
  });
  post("/tokens/mint", [this](const Request& r) {
    auto id = parseAccountId(r.query.count("value") ? r.query.at("value") : "");
    if (!id || !accounts_->find(*id)) return false;
    // Replies with the minted tokens itself; the wrapper sees the status set and adds no 204.
    reply(r.msg, 200, signIn_->mint(*id).dump());
    return true;
  });
}

}  // namespace hv::devserver
