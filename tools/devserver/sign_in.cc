/*
 * Runs a local OAuth sign-in from the authorization request to the issued tokens. A request enters
 * at authorize, which either goes straight to finish or, in interactive mode, waits in pending_
 * until decide takes it out. Finish stores a one-minute code in codes_ and redirects to the
 * application, and token later trades that code, or a refresh token, for what mint builds. The
 * outcome, next account, fault and lifetime are read while a request is handled, so they must be
 * set before the request they should affect.
 */
#include "tools/devserver/sign_in.h"

#include <glib.h>

#include "toolkit/runtime/handles.h"

namespace hv::devserver {

namespace {

constexpr const char* kApp = "/application/o/halvane-mobile/";
constexpr const char* kAuthorize = "/application/o/authorize/";
constexpr const char* kDecide = "/application/o/authorize/decide";
constexpr const char* kToken = "/application/o/token/";
constexpr const char* kJwks = "/application/o/halvane-mobile/jwks/";
// Counted from finish; token refuses a code at exactly 60 seconds, since it compares with >=.
constexpr auto kCodeLifetime = std::chrono::seconds(60);

// Percent-encodes everything outside the unreserved characters, non-ASCII bytes included, so a
// value cannot end its query parameter early: "a b&c" becomes "a%20b%26c".
std::string escaped(const std::string& s) {
  tk::GCharPtr raw(g_uri_escape_string(s.c_str(), nullptr, FALSE));
  return raw ? raw.get() : "";
}

// The PKCE limits on a code verifier: 43 to 128 characters, from the unreserved set only. An empty
// or missing verifier fails on length.
bool verifierShape(const std::string& v) {
  if (v.size() < 43 || v.size() > 128) return false;
  for (char c : v) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')) return false;
  }
  return true;
}

// Title and inner go into the markup as they are, so a caller must escape text that is not its
// own.
void page(SoupServerMessage* msg, int status, const std::string& title, const std::string& inner) {
  reply(msg, status,
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><h1>" + title +
            "</h1>" + inner + "</body></html>",
        "text/html; charset=utf-8");
}

}  // namespace

// Parsed with components left encoded, so "/auth%2Fcallback" does not pass for the path. The port
// must be explicit, as a missing one reads as -1, and "localhost" is refused because the host is
// compared as text. No query may be present: authorize and finish append their own "?..." directly
// to this address.
bool loopbackRedirect(const std::string& uri) {
  tk::UriPtr u(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!u) return false;
  const char* scheme = g_uri_get_scheme(u.get());
  const char* host = g_uri_get_host(u.get());
  return scheme && g_strcmp0(scheme, "http") == 0 && host && g_strcmp0(host, "127.0.0.1") == 0 &&
         g_uri_get_port(u.get()) > 0 && g_strcmp0(g_uri_get_path(u.get()), "/auth/callback") == 0 &&
         g_uri_get_query(u.get()) == nullptr && g_uri_get_fragment(u.get()) == nullptr &&
         g_uri_get_userinfo(u.get()) == nullptr;
}

// The handlers capture this, so the provider must stay in place for as long as the origin can call
// them.
SignInProvider::SignInProvider(Origin& origin, AccountState& accounts, tk::Clock& clock, std::string clientId,
                               bool interactive)
    : origin_(origin), accounts_(accounts), clock_(clock), clientId_(std::move(clientId)), interactive_(interactive) {
  origin_.on(std::string(kApp) + ".well-known/openid-configuration", [this](const Request& r) { discovery(r); });
  origin_.on(kAuthorize, [this](const Request& r) { authorize(r); });
  origin_.on(kDecide, [this](const Request& r) { decide(r); });
  origin_.on(kToken, [this](const Request& r) { token(r); });
  // jwk() needs the finished key, so a request arriving early in startup waits here for it.
  origin_.on(kJwks, [this](const Request& r) {
    reply(r.msg, 200, nlohmann::json{{"keys", nlohmann::json::array({key_.jwk()})}}.dump());
  });
}

// Both the discovery document and the iss claim come from here, so a client comparing the two
// finds them equal.
std::string SignInProvider::issuer() const { return origin_.base() + kApp; }
std::string SignInProvider::discoveryAddress() const { return issuer() + ".well-known/openid-configuration"; }

void SignInProvider::discovery(const Request& r) {
  const std::string base = origin_.base();
  reply(r.msg, 200,
        nlohmann::json{{"issuer", issuer()},
                       {"authorization_endpoint", base + kAuthorize},
                       {"token_endpoint", base + kToken},
                       {"jwks_uri", base + kJwks},
                       {"response_types_supported", {"code"}},
                       {"grant_types_supported", {"authorization_code", "refresh_token"}},
                       {"code_challenge_methods_supported", {"S256"}},
                       {"id_token_signing_alg_values_supported", {"RS256"}},
                       {"subject_types_supported", {"public"}},
                       {"scopes_supported", {"openid", "email", "profile", "offline_access"}}}
            .dump());
}

void SignInProvider::authorize(const Request& r) {
  // A copy, because operator[] inserts missing names; an absent parameter then reads as an empty
  // string and fails the checks below.
  auto q = r.query;
  // An unknown client or a redirect off this machine is told so here, never sent anywhere.
  if (q["client_id"] != clientId_) {
    page(r.msg, 400, "Unknown client", "<p>This client is not registered.</p>");
    return;
  }
  if (!loopbackRedirect(q["redirect_uri"])) {
    page(r.msg, 400, "Redirect refused", "<p>The redirect address is not a loopback callback.</p>");
    return;
  }
  // From here on the redirect has been checked, so errors may be reported by redirecting to it.
  Pending p{q["redirect_uri"], q["state"], q["code_challenge"]};
  // An S256 challenge is 43 characters long: 32 digest bytes are 256 bits, which make 42 full
  // groups of six and one last group of four bits.
  if (q["response_type"] != "code" || q["code_challenge_method"] != "S256" || p.challenge.size() != 43 ||
      p.state.empty()) {
    std::string target = p.redirect + "?error=invalid_request";
    if (!p.state.empty()) target += "&state=" + escaped(p.state);
    soup_server_message_set_redirect(r.msg, 302, target.c_str());
    return;
  }
  // Without a page to answer, outcome_ stands in for the user's choice and nothing is put in
  // pending_.
  if (!interactive_) {
    finish(r.msg, p, outcome_ == SignInOutcome::proceed);
    return;
  }
  // Sixteen random bytes give 22 base64url characters, which need no escaping in the form's
  // attribute. The form carries only this id; redirect, state and challenge stay on the server.
  const std::string id = randomToken(16);
  pending_[id] = p;
  // Looked up for display only; finish looks the account up again when the answer arrives.
  const Account* a = accounts_.find(nextAccount_);
  const std::string who = a ? a->name + " (" + a->email + ")" : "no account";
  const std::string form = "<form method=\"post\" action=\"" + std::string(kDecide) +
                           "\"><input type=\"hidden\" name=\"request\" value=\"" + id + "\">";
  page(r.msg, 200, "Sign in to Halvane (local backend)",
       "<p>Continue as " + std::string(tk::GCharPtr(g_markup_escape_text(who.c_str(), -1)).get()) + "?</p>" + form +
           "<button name=\"choice\" value=\"continue\">Continue</button> "
           "<button name=\"choice\" value=\"refuse\">Refuse</button></form>");
}

void SignInProvider::decide(const Request& r) {
  if (r.method != "POST") {
    reply(r.msg, 405, "");
    return;
  }
  auto form = r.form();
  auto it = pending_.find(form["request"]);
  if (it == pending_.end()) {
    page(r.msg, 400, "Sign-in expired", "<p>Start the sign-in again from the application.</p>");
    return;
  }
  // Copied before the erase destroys the entry. Submitting the same page twice therefore gets the
  // "expired" page the second time.
  const Pending p = it->second;
  pending_.erase(it);
  // Anything but "continue", a missing choice included, counts as a refusal.
  finish(r.msg, p, form["choice"] == "continue");
}

// Ends an authorization with a redirect, either carrying a new code or access_denied. A missing or
// deleted account is reported just like a refusal by the user.
void SignInProvider::finish(SoupServerMessage* msg, const Pending& p, bool proceed) {
  const Account* a = accounts_.find(nextAccount_);
  std::string target;
  if (!proceed || a == nullptr || a->deleted) {
    target = p.redirect + "?error=access_denied&state=" + escaped(p.state);
  } else {
    const std::string code = randomToken(24);
    // Keeps the redirect and challenge with the code, so token can require the same redirect and
    // the matching verifier.
    codes_[code] = {a->id, p.redirect, p.challenge, clock_.now() + kCodeLifetime};
    target = p.redirect + "?code=" + code + "&state=" + escaped(p.state);
  }
  soup_server_message_set_redirect(msg, 302, target.c_str());
}

// Returns an empty object for an unknown account. A deleted account is not turned away here; token
// checks for that before calling.
nlohmann::json SignInProvider::mint(int account) {
  const Account* a = accounts_.find(account);
  if (a == nullptr) return nlohmann::json::object();
  // JWT times are whole seconds: with the default lifetime, exp is iat + 3600, and expires_in says
  // 3600 too.
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  const nlohmann::json claims{{"iss", issuer()},
                              {"aud", clientId_},
                              {"sub", a->sub},
                              {"name", a->name},
                              {"preferred_username", a->username},
                              {"email", a->email},
                              {"iat", now},
                              {"exp", now + accessLifetime_.count()}};
  return {{"access_token", accounts_.mintAccess(account, accessLifetime_)},
          {"refresh_token", accounts_.mintRefresh(account)},
          {"expires_in", accessLifetime_.count()},
          {"id_token", key_.sign(claims)},
          {"token_type", "Bearer"}};
}

void SignInProvider::token(const Request& r) {
  if (r.method != "POST") {
    reply(r.msg, 405, "");
    return;
  }
  auto form = r.form();
  if (form["client_id"] != clientId_) {
    replyError(r.msg, 401, "invalid_client", "Client authentication failed");
    return;
  }
  // Faults come after the method and client checks but before a code or refresh token is used up,
  // so the same grant can still succeed once the fault is cleared. A fault stays in force until it
  // is set to something else.
  switch (fault_) {
    case TokenFault::invalidGrant:
      replyError(r.msg, 400, "invalid_grant", "Token is not active");
      return;
    case TokenFault::serverError:
      reply(r.msg, 503, "<html>service unavailable</html>", "text/html");
      return;
    case TokenFault::hang:
      // Pausing holds the response back, so the client sees an open connection with no answer; the
      // message is kept in hung_.
      soup_server_message_pause(r.msg);
      hung_.push_back(tk::GObjectPtr<SoupServerMessage>::share(r.msg));
      return;
    case TokenFault::none:
      break;
  }
  std::optional<int> account;
  if (form["grant_type"] == "authorization_code") {
    auto it = codes_.find(form["code"]);
    if (it == codes_.end()) {
      replyError(r.msg, 400, "invalid_grant", "The code is unknown or was used");
      return;
    }
    const Code code = it->second;
    codes_.erase(it);  // single use, whatever follows
    const std::string& verifier = form["code_verifier"];
    // The code must be fresh, the redirect identical to the one authorized, and the verifier must
    // hash to the stored challenge. A failed attempt has already used up the code.
    if (clock_.now() >= code.expires || form["redirect_uri"] != code.redirect || !verifierShape(verifier) ||
        base64Url(sha256(verifier)) != code.challenge) {
      replyError(r.msg, 400, "invalid_grant", "The code does not match this request");
      return;
    }
    account = code.account;
  } else if (form["grant_type"] == "refresh_token") {
    // An empty result means the token was not accepted; on success mint issues a new refresh token
    // with the answer.
    account = accounts_.takeRefresh(form["refresh_token"]);
    if (!account) {
      replyError(r.msg, 400, "invalid_grant", "Token is not active");
      return;
    }
  } else {
    replyError(r.msg, 400, "unsupported_grant_type", "Only code and refresh grants");
    return;
  }
  // The account may have been deleted after the code or refresh token was issued, so it is checked
  // again before minting.
  const Account* a = accounts_.find(*account);
  if (a == nullptr || a->deleted) {
    replyError(r.msg, 400, "invalid_grant", "The account is gone");
    return;
  }
  // Tokens must not be stored by a cache on the way.
  soup_message_headers_replace(soup_server_message_get_response_headers(r.msg), "Cache-Control", "no-store");
  reply(r.msg, 200, mint(*account).dump());
}

}  // namespace hv::devserver
