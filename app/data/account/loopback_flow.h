#pragma once
// Browser sign-in from a desktop program: discover the provider, open the browser on its
// authorization page, take the code on a listener on 127.0.0.1 and trade it for tokens
// (authorization code with PKCE); also the refresh grant. Holds no tokens.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/account/oidc.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvAuthFlow {
 public:
  virtual ~HvAuthFlow() = default;
  // Fail with HvAuthException carrying the sentence for the user. Cancelling the token ends a
  // sign-in at once, its listener closed.
  virtual tk::Task<HvTokenSet> authorize(bool reauthenticate = false, tk::CancelToken token = {}) = 0;
  virtual tk::Task<HvTokenSet> refresh(std::string refreshToken) = 0;
};

struct LoopbackFlowOptions {
  OidcConfig config = OidcConfig::fromBuild();
  int port = 8765;                                // the redirect address's port
  std::vector<std::string> browser = {"xdg-open"};  // the address is appended as one argument
  tk::Clock* clock = nullptr;
};

class HvLoopbackFlow final : public HvAuthFlow {
 public:
  explicit HvLoopbackFlow(LoopbackFlowOptions options = {});
  ~HvLoopbackFlow() override;

  tk::Task<HvTokenSet> authorize(bool reauthenticate = false, tk::CancelToken token = {}) override;
  tk::Task<HvTokenSet> refresh(std::string refreshToken) override;
  const OidcConfig& config() const { return options_.config; }

 private:
  tk::Task<OidcEndpoints> discover(tk::CancelToken token = {});
  tk::Task<HvTokenSet> post(std::string url, std::vector<std::pair<std::string, std::string>> form,
                            tk::CancelToken token = {});

  LoopbackFlowOptions options_;
  tk::HttpClient client_;
  std::optional<OidcEndpoints> endpoints_;
};

// Its callback wait runs on `clock` (the system clock when null).
std::unique_ptr<HvAuthFlow> hvAuthFlow(tk::Clock* clock = nullptr);

}  // namespace hv
