#pragma once
// The pure steps of the OpenID Connect loopback sign-in: PKCE values, the authorization address,
// reading discovery and token answers, the callback decision and the reply page. No I/O here.
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hv {

// A failure meant for the user; `message` is shown unchanged by the sign-in screens.
class HvAuthException : public std::runtime_error {
 public:
  explicit HvAuthException(std::string message)
      : std::runtime_error("HvAuthException: " + message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

struct HvTokenSet {
  std::string accessToken;
  std::optional<std::string> refreshToken;
  std::chrono::system_clock::time_point expiresAt;
  std::optional<std::string> idToken;
};

// Values fixed per build; the defaults are this deployment's.
struct OidcConfig {
  std::string discoveryAddress;
  std::string clientId;
  std::string redirectAddress = "http://127.0.0.1:8765/auth/callback";
  std::string scope = "openid email profile offline_access";
  std::chrono::seconds callbackWait{120};

  // The discovery address without ".well-known/openid-configuration".
  std::string expectedIssuer() const;
  // Host name of the discovery address (named in several sentences).
  std::string providerHost() const;

  static OidcConfig fromBuild();
};

struct OidcEndpoints {
  std::string authorizationEndpoint;
  std::string tokenEndpoint;
};

namespace oidc {

std::string base64Url(const std::uint8_t* data, std::size_t n);
// n bytes from the OS's secure random source, base64url without padding.
std::string random(std::size_t n);
std::string codeVerifier();               // 86 characters
std::string state();                      // 32 characters
std::string codeChallenge(std::string_view verifier);  // 43 characters

// Validates a discovery document. Both endpoints must be https (or http to a loopback host): a
// document naming anything else (a file: or custom scheme for the browser, plain http that would
// carry refresh tokens) is treated as not describing the provider as expected. Throws
// HvAuthException.
OidcEndpoints readDiscovery(const OidcConfig& config, const nlohmann::json& doc);

// The token endpoint alone, for a refresh that opens no browser and so needs no issuer check;
// none when it is missing or not safe to carry a refresh token (as above).
std::optional<std::string> readTokenEndpoint(const nlohmann::json& doc);

std::string authorizeUri(const OidcConfig& config, const std::string& authorizationEndpoint,
                         const std::string& state, const std::string& challenge, bool reauthenticate);

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

// The token endpoint's answer, read at `now`. Throws HvAuthException when it has no access token,
// std::invalid_argument when it is not a JSON object.
HvTokenSet readTokenAnswer(const nlohmann::json& answer, std::chrono::system_clock::time_point now);

// The sentence for a failed token request, from its answer body (empty when there was none).
std::string describe(const OidcConfig& config, std::string_view body);

// Whether a failed refresh means the provider no longer accepts the session.
bool refreshRejected(std::string_view failureText);

std::string escapeHtml(std::string_view text);
std::string replyPage(std::string_view title, std::string_view message);

// How the listener answers one request while (or after) it waits for the callback.
struct CallbackDecision {
  int status = 200;
  std::optional<std::string> title;    // with message: an HTML page; none: empty body
  std::optional<std::string> message;
  enum class Effect { None, Code, Refused } effect = Effect::None;
  std::string value;  // the code, or the failure sentence when refused
};
CallbackDecision decideCallback(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query,
                                const std::string& expectedState, bool waitEnded);

// Claims of an ID token's payload, unverified; none when unreadable.
std::optional<nlohmann::json> claimsOf(const std::optional<std::string>& idToken);

// Whether the claims were issued by our provider for this client. Identity is only relied on
// when they were.
bool claimsFromOurProvider(const OidcConfig& config, const nlohmann::json& claims);

}  // namespace oidc
}  // namespace hv
