/*
 * Builds and checks the text a browser sign-in exchanges with an OpenID Connect provider, without
 * network or file access. A discovery document is reduced to two checked endpoints. The
 * authorization address is then built from one of them, together with a random state and the hash
 * of a random verifier. The browser's callback is matched against that same state before its code
 * or error is used, and the token answer becomes a token set with an absolute expiry time. ID
 * token claims are decoded and compared with the configured issuer and client separately.
 * Functions share no mutable state, so callers must keep the state and verifier between steps.
 */
#include "app/data/account/oidc.h"

#include <glib.h>
#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <stdexcept>

#include "app/data/endpoints/endpoints.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/secure_random.h"

namespace hv {

namespace {

constexpr std::string_view kWellKnown = ".well-known/openid-configuration";

struct ParsedUri {
  std::string scheme, host, query;
  bool ok = false;
};

// Returns ok = false with empty strings when the address does not parse. Components missing from a
// parsed address become "". The getters return strings owned by the GUri, so they are copied
// before `owned` releases it.
ParsedUri parseUri(const std::string& address) {
  ParsedUri out;
  tk::UriPtr owned(g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  GUri* uri = owned.get();
  if (uri == nullptr) return out;
  out.ok = true;
  out.scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  out.host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  out.query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
  return out;
}

// The IPv6 loopback address is accepted with or without brackets, so the result does not depend on
// how the parser reports it.
bool isLoopbackHost(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

// https, or plain http to this machine (a development or test provider).
bool isSafeEndpoint(const std::string& address) {
  ParsedUri u = parseUri(address);
  if (!u.ok || u.host.empty()) return false;
  if (g_ascii_strcasecmp(u.scheme.c_str(), "https") == 0) return true;
  return g_ascii_strcasecmp(u.scheme.c_str(), "http") == 0 && isLoopbackHost(u.host);
}

// Encodes byte by byte for application/x-www-form-urlencoded: "a b/c" becomes "a+b%2Fc", and a
// two-byte UTF-8 letter becomes two escapes. The loop variable is unsigned so that c >> 4 stays
// within 0 to 15 for bytes above 127.
std::string formComponent(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if (g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

// Plus signs are turned into spaces before the escapes are resolved, so an escaped plus survives:
// "a+b%2Bc" gives "a b+c". The other order would turn both into spaces.
std::string formDecode(std::string_view s) {
  std::string plus(s);
  for (auto& c : plus) {
    if (c == '+') c = ' ';
  }
  return tk::adoptString(g_uri_unescape_string(plus.c_str(), nullptr));
}

// Accepts 1 to 64 lowercase letters or underscores. decideCallback uses it to keep arbitrary query
// text out of the sentence shown to the user.
bool isOAuthErrorCode(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  for (char c : v) {
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  }
  return true;
}

// Returns null when j is not an object, the key is missing or its value is not a string, so
// callers can pass any parsed JSON, even a discarded parse. The pointer refers into j and is valid
// only while j lives unchanged.
const std::string* textMember(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  if (it == j.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace

// Keeps the slash before the suffix: "a/b/.well-known/openid-configuration" gives "a/b/". An
// address without the suffix is returned whole. readDiscovery compares this text exactly, so the
// slash matters.
std::string OidcConfig::expectedIssuer() const {
  if (discoveryAddress.size() >= kWellKnown.size() &&
      discoveryAddress.compare(discoveryAddress.size() - kWellKnown.size(), kWellKnown.size(), kWellKnown) == 0) {
    return discoveryAddress.substr(0, discoveryAddress.size() - kWellKnown.size());
  }
  return discoveryAddress;
}

// Empty when the discovery address does not parse or has no host.
std::string OidcConfig::providerHost() const { return parseUri(discoveryAddress).host; }

OidcConfig OidcConfig::fromBuild() {
  OidcConfig c;
  c.discoveryAddress = endpoints::address(endpoints::Service::oidcDiscovery);
  c.clientId = endpoints::oidcClientId();
  return c;
}

namespace oidc {

std::string base64Url(const std::uint8_t* data, std::size_t n) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact unpadded length: 32 bytes give (128 + 2) / 3 = 43 characters, 64 give 86 and 24 give
  // 32.
  out.reserve((n * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  // One leftover byte carries 8 bits and needs two characters; two leftover bytes carry 16 and
  // need three. The unused low bits are zero, and no "=" is added.
  if (n - i == 1) {
    std::uint32_t v = data[i] << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
  } else if (n - i == 2) {
    std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
  }
  return out;
}

// Throws std::runtime_error rather than HvAuthException when the random source fails, so no
// predictable state or verifier is ever returned.
std::string random(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  if (!tk::secureRandomBytes(bytes.data(), n)) throw std::runtime_error("secure random source failed");
  return base64Url(bytes.data(), n);
}

std::string codeVerifier() { return random(64); }
std::string state() { return random(24); }

// The S256 method hashes the verifier's characters as sent, not the random bytes they were encoded
// from. The 32-byte digest encodes to 43 characters.
std::string codeChallenge(std::string_view verifier) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &len, EVP_sha256(), nullptr);
  return base64Url(digest.data(), len);
}

OidcEndpoints readDiscovery(const OidcConfig& config, const nlohmann::json& doc) {
  const std::string host = config.providerHost();
  const std::string* auth = textMember(doc, "authorization_endpoint");
  const std::string* token = textMember(doc, "token_endpoint");
  if (auth == nullptr || token == nullptr || !isSafeEndpoint(*auth) || !isSafeEndpoint(*token)) {
    throw HvAuthException(host + " did not describe itself as expected.");
  }
  // The issuer must equal the expected one character for character, including the final slash.
  // claimsFromOurProvider is more lenient about that slash.
  const std::string* issuer = textMember(doc, "issuer");
  if (issuer == nullptr || *issuer != config.expectedIssuer()) {
    throw HvAuthException(host + " answered for a different application.");
  }
  return {*auth, *token};
}

std::optional<std::string> readTokenEndpoint(const nlohmann::json& doc) {
  const std::string* token = textMember(doc, "token_endpoint");
  if (token == nullptr || !isSafeEndpoint(*token)) return std::nullopt;
  return *token;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out.push_back('&');
    out += formComponent(k);
    out.push_back('=');
    out += formComponent(v);
  }
  return out;
}

// Merges the sign-in parameters into whatever query the endpoint already has and keeps its
// fragment last. For example, "a?x=1#f" becomes "a?x=1&response_type=code&...#f".
std::string authorizeUri(const OidcConfig& config, const std::string& authorizationEndpoint,
                         const std::string& state, const std::string& challenge, bool reauthenticate) {
  std::vector<std::pair<std::string, std::string>> params;
  std::string base = authorizationEndpoint;
  std::string fragment;
  // The fragment is cut off first, otherwise a "?" inside it would be taken for the start of the
  // query.
  if (auto hash = base.find('#'); hash != std::string::npos) {
    fragment = base.substr(hash);
    base.resize(hash);
  }
  if (auto q = base.find('?'); q != std::string::npos) {
    std::string_view query = std::string_view(base).substr(q + 1);
    while (!query.empty()) {
      auto amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      if (!pair.empty()) {
        // A name without "=" is kept with an empty value, and empty pairs from "&&" are dropped.
        auto eq = pair.find('=');
        params.emplace_back(formDecode(pair.substr(0, eq)),
                            eq == std::string_view::npos ? "" : formDecode(pair.substr(eq + 1)));
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    // `query` is a view into `base`, so base may be shortened only once the loop has finished
    // reading it.
    base.resize(q);
  }
  // Overwrites an existing parameter of the same name in place instead of appending a second one,
  // so a client_id already in the endpoint's query gives way to the configured one.
  auto put = [&](const std::string& k, const std::string& v) {
    for (auto& p : params) {
      if (p.first == k) {
        p.second = v;
        return;
      }
    }
    params.emplace_back(k, v);
  };
  put("response_type", "code");
  put("client_id", config.clientId);
  put("redirect_uri", config.redirectAddress);
  put("scope", config.scope);
  put("state", state);
  put("code_challenge", challenge);
  put("code_challenge_method", "S256");
  // Both parameters ask the provider to authenticate the user again rather than reuse an existing
  // browser session.
  if (reauthenticate) {
    put("prompt", "login");
    put("max_age", "0");
  }
  return base + "?" + formEncode(params) + fragment;
}

HvTokenSet readTokenAnswer(const nlohmann::json& answer, std::chrono::system_clock::time_point now) {
  if (!answer.is_object()) throw std::invalid_argument("token answer is not a JSON object");
  const std::string* access = textMember(answer, "access_token");
  if (access == nullptr) throw HvAuthException("authentik returned no access token.");
  HvTokenSet set;
  set.accessToken = *access;
  if (const auto* r = textMember(answer, "refresh_token")) set.refreshToken = *r;
  if (const auto* i = textMember(answer, "id_token")) set.idToken = *i;
  // One hour is assumed when expires_in is missing, not a number or not finite. 3599.9 counts as
  // 3599, and a negative number gives an expiry already in the past. The limit of 1e9 seconds is
  // about 31 years either way.
  long long seconds = 3600;
  if (auto it = answer.find("expires_in"); it != answer.end() && it->is_number()) {
    double v = it->get<double>();
    // Whole part only; absurd values are clamped rather than overflowing the time point.
    if (std::isfinite(v)) seconds = static_cast<long long>(std::clamp(std::trunc(v), -1e9, 1e9));
  }
  set.expiresAt = now + std::chrono::seconds(seconds);
  return set;
}

// Parsing runs without exceptions, so an empty or non-JSON body falls through to the "Could not
// reach" sentence. The words "authentik refused" are also searched for by refreshRejected:
// changing them here alone would stop refusals that carry only a description from being
// recognised.
std::string describe(const OidcConfig& config, std::string_view body) {
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (const auto* error = textMember(j, "error")) {
    const auto* description = textMember(j, "error_description");
    return "authentik refused the sign-in: " + (description ? *description : *error) + ".";
  }
  return "Could not reach " + config.providerHost() + " to finish signing in.";
}

// Searches for the markers anywhere in the text, ignoring ASCII case. Text with none of them, such
// as a plain connection error, returns false.
bool refreshRejected(std::string_view failureText) {
  std::string lower(failureText);
  for (auto& c : lower) c = g_ascii_tolower(c);
  for (const char* needle : {"invalid_grant", "invalid_client", "unauthorized_client", "authentik refused"}) {
    if (lower.find(needle) != std::string::npos) return true;
  }
  return false;
}

// Works in one pass, so the "&" of an entity it has just written is not escaped again. Text that
// already contains entities is escaped a second time.
std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Both arguments are escaped here, so callers pass plain text; passing escaped text would show the
// entities to the reader.
std::string replyPage(std::string_view title, std::string_view message) {
  const std::string t = escapeHtml(title), m = escapeHtml(message);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" + t + " \u00b7 Halvane</title>\n"
         "<style>\n:root { color-scheme: light dark; }\n"
         "body { font-family: system-ui, sans-serif; font-size: 16px; line-height: 1.5; margin: 0; padding: 24px;"
         " min-height: 100vh; box-sizing: border-box; display: flex; flex-direction: column;"
         " align-items: center; justify-content: center; text-align: center; }\n"
         "h1 { font-size: 20px; margin: 0 0 8px; }\n"
         "p { opacity: 0.7; max-width: 34em; margin: 0; }\n</style>\n</head>\n<body>\n"
         "<h1>" + t + "</h1>\n<p>" + m + "</p>\n</body>\n</html>\n";
}

// The order of the checks matters: path, ended wait, state, error, code. Effect stays None unless
// the state matched and an error or code was present, so stray requests get a reply without
// yielding a result.
CallbackDecision decideCallback(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query,
                                const std::string& expectedState, bool waitEnded) {
  CallbackDecision d;
  if (path != "/auth/callback") {
    d.status = 404;
    return d;
  }
  // Checked before the state, so reloading the tab after the wait gets a closing page instead of a
  // verification failure.
  if (waitEnded) {
    d.title = "Already signed in";
    d.message = "You can close this tab.";
    return d;
  }
  auto find = [&](const char* key) -> const std::string* {
    for (const auto& [k, v] : query) {
      if (k == key) return &v;
    }
    return nullptr;
  };
  // Must come before error and code are read: a request that lacks this sign-in's state can then
  // neither supply a code nor report a refusal.
  const std::string* state = find("state");
  if (state == nullptr || *state != expectedState) {
    d.status = 400;
    d.title = "Sign-in could not be verified";
    d.message = "This response did not match the sign-in that was started. Nothing was saved.";
    return d;
  }
  if (const std::string* error = find("error")) {
    d.title = "Sign-in was refused";
    d.message = "The sign-in did not finish. Go back to Halvane and try again.";
    d.effect = CallbackDecision::Effect::Refused;
    // The page shows a fixed sentence; the provider's error code goes only into `value`, or
    // "unknown" when it has an unexpected shape.
    d.value = "authentik refused the sign-in (" + (isOAuthErrorCode(*error) ? *error : std::string("unknown")) + ").";
    return d;
  }
  const std::string* code = find("code");
  if (code == nullptr) {
    d.status = 400;
    return d;
  }
  d.title = "You are signed in";
  d.message = "You can close this tab and go back to Halvane.";
  d.effect = CallbackDecision::Effect::Code;
  d.value = *code;
  return d;
}

std::optional<nlohmann::json> claimsOf(const std::optional<std::string>& idToken) {
  if (!idToken) return std::nullopt;
  const std::string& t = *idToken;
  // Requires exactly two dots, the header.payload.signature form. The signature part is not
  // examined.
  auto first = t.find('.');
  if (first == std::string::npos) return std::nullopt;
  auto second = t.find('.', first + 1);
  if (second == std::string::npos || t.find('.', second + 1) != std::string::npos) return std::nullopt;
  std::string payload = t.substr(first + 1, second - first - 1);
  // Converts base64url to the standard alphabet and restores the padding that GLib's decoder
  // expects: a payload of 43 characters gets one "=", one of 42 gets two.
  for (auto& c : payload) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (payload.size() % 4 != 0) payload.push_back('=');
  gsize len = 0;
  // g_base64_decode accepts junk silently; check the alphabet first.
  for (char c : payload) {
    if (!(g_ascii_isalnum(c) || c == '+' || c == '/' || c == '=')) return std::nullopt;
  }
  const tk::Handle<guchar, g_free> raw(g_base64_decode(payload.c_str(), &len));
  // Built with the decoded length because the bytes are not a terminated string.
  std::string text(reinterpret_cast<const char*>(raw.get()), len);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

bool claimsFromOurProvider(const OidcConfig& config, const nlohmann::json& claims) {
  const std::string* iss = textMember(claims, "iss");
  if (iss == nullptr) return false;
  // Some providers write the issuer without the final "/".
  std::string expected = config.expectedIssuer();
  // With "a/b/" expected, both "a/b/" and "a/b" pass. The leniency is one-way: if "a/b" is
  // expected, "a/b/" is refused.
  if (*iss != expected && !(expected.ends_with('/') && *iss + "/" == expected)) return false;
  auto aud = claims.find("aud");
  if (aud == claims.end()) return false;
  // The audience may be a single string or an array. In an array one matching entry is enough, and
  // entries that are not strings are skipped.
  if (aud->is_string()) return aud->get<std::string>() == config.clientId;
  if (aud->is_array()) {
    for (const auto& a : *aud) {
      if (a.is_string() && a.get<std::string>() == config.clientId) return true;
    }
  }
  return false;
}

}  // namespace oidc
}  // namespace hv
