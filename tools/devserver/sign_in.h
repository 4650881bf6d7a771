#pragma once
// The sign-in provider: discovery with its issuer, an authorization endpoint that checks the
// client, the loopback redirect and PKCE S256, a token endpoint with single-use codes and rotating
// refresh tokens, RS256 ID tokens and their key set. In run mode the browser sees a Continue /
// Refuse page; otherwise the outcome set by the test is answered at once.
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"
#include "tools/devserver/signing_key.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/gobject_ptr.h"

namespace hv::devserver {

enum class SignInOutcome { proceed, refuse };
enum class TokenFault { none, invalidGrant, serverError, hang };

class SignInProvider {
 public:
  SignInProvider(Origin& origin, AccountState& accounts, tk::Clock& clock, std::string clientId, bool interactive);

  std::string issuer() const;
  std::string discoveryAddress() const;

  void setOutcome(SignInOutcome o) { outcome_ = o; }
  void setNextAccount(int account) { nextAccount_ = account; }
  void setTokenFault(TokenFault f) { fault_ = f; }
  void setAccessLifetime(std::chrono::seconds s) { accessLifetime_ = s; }
  // Tokens for `account` as a sign-in would give them (scripted checks need one).
  nlohmann::json mint(int account);

 private:
  struct Pending {
    std::string redirect, state, challenge;
  };
  struct Code {
    int account;
    std::string redirect, challenge;
    tk::TimePoint expires;
  };

  void discovery(const Request& r);
  void authorize(const Request& r);
  void decide(const Request& r);
  void finish(SoupServerMessage* msg, const Pending& p, bool proceed);
  void token(const Request& r);

  Origin& origin_;
  AccountState& accounts_;
  tk::Clock& clock_;
  std::string clientId_;
  bool interactive_;
  SigningKey key_;
  SignInOutcome outcome_ = SignInOutcome::proceed;
  int nextAccount_ = 4242;
  TokenFault fault_ = TokenFault::none;
  std::chrono::seconds accessLifetime_{3600};
  std::map<std::string, Pending> pending_;  // run mode: waiting for the page's answer
  std::map<std::string, Code> codes_;
  std::vector<tk::GObjectPtr<SoupServerMessage>> hung_;
};

// Whether `uri` is a redirect the provider sends a code to: http://127.0.0.1:<port>/auth/callback.
bool loopbackRedirect(const std::string& uri);

}  // namespace hv::devserver
