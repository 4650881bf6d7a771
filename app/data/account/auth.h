#pragma once
// The signed-in session: OpenID Connect tokens kept in the desktop's secret store, a valid access
// token for everything that calls the backend (refreshed one at a time), browser sign-in and
// re-authentication, sign-out, and the identity claims. Notifies on every change.
#include <coroutine>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/account/loopback_flow.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/secret.h"
#include "toolkit/runtime/task.h"

namespace hv {

namespace authkeys {
inline constexpr const char* kAccessToken = "hv.auth.access_token";
inline constexpr const char* kRefreshToken = "hv.auth.refresh_token";
inline constexpr const char* kExpiresAt = "hv.auth.expires_at";
inline constexpr const char* kIdentity = "hv.auth.identity";
}  // namespace authkeys

// The expiry as stored: ISO 8601 local date and time without a zone, milliseconds (and
// microseconds when not zero).
std::string formatLocalExpiry(std::chrono::system_clock::time_point t);
std::optional<std::chrono::system_clock::time_point> parseLocalExpiry(const std::string& text);

class HvAuth {
 public:
  struct Options {
    std::unique_ptr<HvAuthFlow> flow;  // hvAuthFlow() when null
    OidcConfig config = OidcConfig::fromBuild();
    std::chrono::seconds signInLimit{180};
  };
  HvAuth(tk::SecureStore& secrets, tk::PreferenceStore& prefs, tk::Clock& clock, Options options);
  HvAuth(tk::SecureStore& secrets, tk::PreferenceStore& prefs, tk::Clock& clock)
      : HvAuth(secrets, prefs, clock, Options{}) {}
  // A refresh still in flight stops here: nothing it would have stored or notified happens.
  ~HvAuth();
  HvAuth(const HvAuth&) = delete;
  HvAuth& operator=(const HvAuth&) = delete;

  // Reads the stored session. A secret store that fails leaves the session signed out.
  tk::Task<void> load();
  // A secret store that fails while a refused session is cleared fails every caller sharing
  // that refresh.
  tk::Task<std::optional<std::string>> accessToken();
  // The backend refused `refused`: while it is the token held, it no longer counts as fresh and is
  // refreshed (one refresh shared by every caller, as accessToken()); a token that replaced it
  // meanwhile is answered as it is. Without a refresh token the session cannot go on and ends
  // as a refused refresh does: signed out everywhere and marked lost.
  tk::Task<std::optional<std::string>> renewRefused(std::string refused);
  // The access token only while it is more than 60 s from its expiry; never refreshes.
  std::optional<std::string> currentAccessToken() const;
  // The access and refresh tokens held now, whatever their expiry: what reports must never carry.
  std::vector<tk::Secret> heldTokens() const;
  std::optional<std::string> name() const;
  std::optional<std::string> email() const;
  bool signedIn() const { return refresh_.has_value() || access_.has_value(); }
  bool busy() const { return busy_; }
  const std::optional<std::string>& errorText() const { return error_; }
  const std::optional<nlohmann::json>& identity() const { return identity_; }

  // The browser flow is stopped at the time limit, so its listener's port is free again.
  tk::Task<bool> signIn();
  // A failure carries the sentence for the user (Error::sentence).
  tk::Task<tk::Result<void>> reauthenticate();
  // Fails when the secret store could not remove the stored session.
  tk::Task<tk::Result<void>> signOut();

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

 private:
  struct Shared;  // the refresh that all current callers share
  tk::Task<void> runRefresh(std::shared_ptr<Shared> shared);
  tk::Task<std::optional<std::string>> refreshOnce();
  tk::Task<bool> adoptStored(std::string sentRefresh);
  tk::Task<void> store(HvTokenSet set);
  tk::Task<void> clear();
  void sessionLost(bool lost);
  bool fresh() const;
  std::optional<nlohmann::json> claimsOf(const std::optional<std::string>& idToken) const;
  tk::Task<HvTokenSet> authorizeWithin(bool reauthenticate, bool& timedOut);

  tk::SecureStore& secrets_;
  tk::PreferenceStore& prefs_;
  tk::Clock& clock_;
  Options options_;
  std::optional<std::string> access_, refresh_;
  std::optional<std::chrono::system_clock::time_point> expiry_;
  std::optional<nlohmann::json> identity_;
  bool busy_ = false;
  std::optional<std::string> error_;
  std::shared_ptr<Shared> inFlight_;
  tk::Notifier notifier_;
  // Declared last so a running refresh is destroyed before anything it uses.
  std::vector<tk::Task<void>> refreshes_;
};

}  // namespace hv
