#pragma once
// The local backend: one 127.0.0.1 origin per outside service, started in-process by tests (free
// ports, the caller's main context, an injected clock) or by the devserver program (fixed ports).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/devserver/account_api.h"
#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"
#include "tools/devserver/places_api.h"
#include "tools/devserver/sign_in.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

struct Options {
  tk::Clock* clock = nullptr;  // the system clock when null
  // Ports from 8780 up (the next free one when taken) rather than free ones.
  bool fixedPorts = false;
  // The browser sees a Continue / Refuse page rather than the outcome the test set at once.
  bool signInPage = false;
  std::string stateFile;  // account state kept across restarts; memory only when empty
  std::string clientId;   // the build's client id when empty
};

struct Addresses {
  std::string control, api, oidcDiscovery, clientId;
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
  SignInProvider& signIn() { return *signIn_; }
  AccountState& accounts() { return *accounts_; }
  AccountApi& accountApi() { return *accountApi_; }
  PlacesApi& placesApi() { return *placesApi_; }
  const std::vector<LoggedRequest>& requests() const { return log_; }

 private:
  void listen(Origin& origin, int fixedPort);
  void controlRoutes();

  Options options_;
  tk::Clock& clock_;
  std::vector<LoggedRequest> log_;
  std::vector<int> taken_;
  Origin control_, api_, oidc_;
  std::unique_ptr<AccountState> accounts_;
  std::unique_ptr<SignInProvider> signIn_;
  std::unique_ptr<AccountApi> accountApi_;
  std::unique_ptr<PlacesApi> placesApi_;
  Addresses addresses_;
};

}  // namespace hv::devserver
