#include "tools/devserver/devserver.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/data/endpoints/endpoints.h"

namespace hv::devserver {

namespace {

constexpr int kControlPort = 8780;
constexpr int kApiPort = 8781;
constexpr int kOidcPort = 8782;
// The application's own sign-in listener.
constexpr int kCallbackPort = 8765;

// Control rows take their argument from `value` in the query.
struct Choice {
  const char* name;
  int value;
};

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

std::vector<std::pair<std::string, std::string>> Addresses::assignments() const {
  return {{endpoints::variableOf(endpoints::Service::api), api},
          {endpoints::variableOf(endpoints::Service::oidcDiscovery), oidcDiscovery},
          {"HV_DEVSERVER_CONTROL", control}};
}

Devserver::Devserver(Options options)
    : options_(std::move(options)), clock_(options_.clock ? *options_.clock : tk::Clock::system()) {
  if (options_.clientId.empty()) options_.clientId = endpoints::oidcClientId();
  listen(control_, kControlPort);
  listen(api_, kApiPort);
  listen(oidc_, kOidcPort);
  accounts_ = std::make_unique<AccountState>(clock_, options_.stateFile);
  signIn_ = std::make_unique<SignInProvider>(oidc_, *accounts_, clock_, options_.clientId, options_.signInPage);
  accountApi_ = std::make_unique<AccountApi>(api_, *accounts_);
  placesApi_ = std::make_unique<PlacesApi>(api_, *accounts_);
  controlRoutes();
  addresses_ = {control_.base(), api_.base(), signIn_->discoveryAddress(), options_.clientId};
}

Devserver::~Devserver() = default;

void Devserver::listen(Origin& origin, int fixedPort) {
  std::string error;
  if (!options_.fixedPorts) {
    if (!origin.listen(0, &log_, error)) throw std::runtime_error("devserver: no free port: " + error);
    return;
  }
  for (int port = fixedPort; port < fixedPort + 200; ++port) {
    if (port == kCallbackPort || std::find(taken_.begin(), taken_.end(), port) != taken_.end()) continue;
    if (origin.listen(port, &log_, error)) {
      taken_.push_back(port);
      return;
    }
  }
  throw std::runtime_error("devserver: no port from " + std::to_string(fixedPort) + ": " + error);
}

void Devserver::controlRoutes() {
  auto post = [this](const char* path, std::function<bool(const Request&)> act) {
    control_.on(path, [act = std::move(act)](const Request& r) {
      if (r.method != "POST") {
        reply(r.msg, 405, "");
      } else if (!act(r)) {
        reply(r.msg, 400, R"({"detail":"bad value"})");
      } else if (soup_server_message_get_status(r.msg) == 0) {
        reply(r.msg, 204, "");
      }
    });
  };
  control_.on("/addresses", [this](const Request& r) {
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : addresses_.assignments()) j[k] = v;
    j["client_id"] = addresses_.clientId;
    reply(r.msg, 200, j.dump());
  });
  control_.on("/requests", [this](const Request& r) {
    nlohmann::json j = nlohmann::json::array();
    for (const auto& l : log_) {
      j.push_back({{"origin", l.origin}, {"method", l.method}, {"path", l.path}, {"query", l.query},
                   {"authorization", l.authorization}});
    }
    reply(r.msg, 200, j.dump());
  });
  post("/sign-in/outcome", [this](const Request& r) {
    auto o = choose<SignInOutcome>(kOutcomes, r.query.count("value") ? r.query.at("value") : "");
    if (o) signIn_->setOutcome(*o);
    return o.has_value();
  });
  post("/sign-in/account", [this](const Request& r) {
    auto id = parseAccountId(r.query.count("value") ? r.query.at("value") : "");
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
    return d.has_value();
  });
  post("/tokens/expire", [this](const Request&) {
    accounts_->expireAccessTokens();
    return true;
  });
  post("/tokens/mint", [this](const Request& r) {
    auto id = parseAccountId(r.query.count("value") ? r.query.at("value") : "");
    if (!id || !accounts_->find(*id)) return false;
    reply(r.msg, 200, signIn_->mint(*id).dump());
    return true;
  });
}

}  // namespace hv::devserver
