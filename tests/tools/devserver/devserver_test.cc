/*
 * Checks the devserver from the outside, over loopback HTTP, with the application's own sign-in
 * flow and API client and with requests made by hand. A test builds a Devserver, takes the
 * addresses from it, sets up state through its members or through the control origin, and then
 * looks at the answers a client gets. Where a test hands in a ManualClock, token lifetimes and
 * delays move on only when the test advances it. One test works on a single origin without a
 * Devserver, and the last starts the built program as a child process and reads its addresses from
 * its output.
 */
#include "tools/devserver/devserver.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tools/devserver/http.h"
#include "tools/devserver/signing_key.h"

namespace hv::devserver {
namespace {

using testing::LoopbackServer;
using testing::run;
using testing::unusedListenPort;

// Builds a sign-in flow against ds with a script in place of the browser, so nobody has to click.
// The addresses are copied from ds, which must therefore be up already. Each flow asks for an
// unused port for its callback, and browserArgs follow the script's path as its arguments.
std::unique_ptr<HvLoopbackFlow> flowFor(Devserver& ds, std::vector<std::string> browserArgs = {}) {
  LoopbackFlowOptions o;
  o.config.discoveryAddress = ds.addresses().oidcDiscovery;
  o.config.clientId = ds.addresses().clientId;
  o.port = unusedListenPort();
  o.browser = {std::string(HV_SOURCE_DIR) + "/tests/app/data/account/fake_browser.sh"};
  o.browser.insert(o.browser.end(), browserArgs.begin(), browserArgs.end());
  return std::make_unique<HvLoopbackFlow>(std::move(o));
}

std::string base64UrlDecode(std::string s) {
  // GLib decodes the standard alphabet with padding, so the two URL characters are mapped back
  // first and the dropped = signs are then restored up to a multiple of four. The 342 characters
  // of a 256-byte signature get two of them, making 344.
  for (auto& c : s) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (s.size() % 4) s.push_back('=');
  gsize n = 0;
  guchar* raw = g_base64_decode(s.c_str(), &n);
  // Built from the length the decoder reports, because the bytes may contain zeros and a C string
  // would end at the first.
  std::string out(reinterpret_cast<char*>(raw), n);
  g_free(raw);
  return out;
}

// Verifies a compact RS256 JWT against a JWK as any relying party would.
bool verifiesWith(const std::string& jwt, const nlohmann::json& jwk) {
  // The signature covers the header and the payload as they were sent, still encoded and joined by
  // their dot. Hence the split at the last dot, with only the part after it decoded.
  const auto dot = jwt.rfind('.');
  const std::string input = jwt.substr(0, dot), sig = base64UrlDecode(jwt.substr(dot + 1));
  const std::string n = base64UrlDecode(jwk.at("n")), e = base64UrlDecode(jwk.at("e"));
  // A JWK gives the modulus and the exponent as unsigned big-endian bytes, which is the form
  // BN_bin2bn reads.
  BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr);
  BIGNUM* be = BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  // The builder keeps pointers to the numbers and not copies, so both must live until
  // OSSL_PARAM_BLD_to_param has run.
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* kctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pkey = nullptr;
  EVP_PKEY_fromdata_init(kctx);
  EVP_PKEY_fromdata(kctx, &pkey, EVP_PKEY_PUBLIC_KEY, params);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // pkey is still null if the key could not be built. A failed verification gives 0 or a negative
  // number, so only exactly 1 counts as success. With an RSA key and SHA-256 the default padding
  // is PKCS#1 v1.5, which is what RS256 asks for.
  const bool ok = pkey && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, pkey) == 1 &&
                  EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                   reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  EVP_MD_CTX_free(md);
  EVP_PKEY_free(pkey);
  EVP_PKEY_CTX_free(kctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn);
  BN_free(be);
  return ok;
}

// Hands back the whole result instead of a status, as callers also read the error name in the
// body.
tk::Result<tk::HttpResponse> postForm(const std::string& url, std::vector<std::pair<std::string, std::string>> f) {
  tk::HttpClient client;
  tk::HttpRequest r;
  r.method = tk::HttpMethod::Post;
  r.url = url;
  r.form(f);
  return run(client.send(std::move(r)));
}

TEST(Devserver, TheSignInFlowCompletesWithASignedIdTokenAndTheAccountIsKnown) {
  tk::ManualClock clock(std::chrono::system_clock::now());
  Devserver ds({.clock = &clock});
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth::Options options;
  auto flow = flowFor(ds);
  // The config must be read before the flow is moved away on the next line; after that the pointer
  // is empty.
  options.config = flow->config();
  options.flow = std::move(flow);
  HvAuth auth(secrets, prefs, clock, std::move(options));
  run(auth.load());
  ASSERT_TRUE(run(auth.signIn())) << auth.errorText().value_or("");
  EXPECT_EQ(auth.name(), "Test Account");
  EXPECT_EQ(auth.email(), "test-4242@example.test");

  const auto token = auth.currentAccessToken();
  ASSERT_TRUE(token);
  HvApi api(ds.addresses().api, &clock);
  EXPECT_EQ(run(api.accountId(*token)), 4242);
  EXPECT_EQ(run(api.accountId("not-a-token")), std::nullopt);
  // Access tokens live on the devserver's clock.
  clock.advance(std::chrono::seconds(3601));
  EXPECT_EQ(run(api.accountId(*token)), std::nullopt);

  // The ID token verifies against the published key set, and names us as its audience.
  tk::HttpClient client;
  auto discovery = run(client.getJson(ds.addresses().oidcDiscovery));
  ASSERT_TRUE(discovery);
  auto jwks = run(client.getJson((*discovery)["jwks_uri"]));
  ASSERT_TRUE(jwks);
  // Minted after the clock moved on, so its times count from the new hour and not from the sign-in
  // above.
  auto tokens = ds.signIn().mint(4343);
  const std::string id = tokens["id_token"];
  EXPECT_TRUE(verifiesWith(id, (*jwks)["keys"][0]));
  std::string forged = id;
  // Flips the lowest bit of the third character after the first dot. That character belongs to the
  // payload, which the signature covers, so the check must fail although the signature itself is
  // untouched.
  forged[forged.find('.') + 3] ^= 1;
  EXPECT_FALSE(verifiesWith(forged, (*jwks)["keys"][0]));
  auto claims = oidc::claimsOf(id);
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["sub"], "dev-4343");
  // A second flow is made just for its config, since the first was moved into auth.
  EXPECT_TRUE(oidc::claimsFromOurProvider(flowFor(ds)->config(), *claims));
}

TEST(Devserver, AForeignCallbackIsIgnoredAndARefusalEndsTheSignIn) {
  Devserver ds;
  {
    // Built by hand and not with flowFor, because the script has to be told the callback port,
    // which flowFor picks inside. The port must be set before it is written into the arguments.
    LoopbackFlowOptions o;
    o.config.discoveryAddress = ds.addresses().oidcDiscovery;
    o.config.clientId = ds.addresses().clientId;
    o.port = unusedListenPort();
    o.browser = {std::string(HV_SOURCE_DIR) + "/tests/app/data/account/fake_browser.sh", "--foreign-first",
                 std::to_string(o.port)};
    HvLoopbackFlow flow(o);
    // Tokens in hand mean that the flow went on waiting after the foreign callback and took its
    // own; had the first hit ended the sign-in, there would be none.
    HvTokenSet set = run(flow.authorize(false));
    EXPECT_FALSE(set.accessToken.empty());
    EXPECT_TRUE(set.refreshToken);
  }
  // Set only now, as the sign-in above needs a provider that grants it. The flow reports the
  // refusal as an exception, not as an empty token set.
  ds.signIn().setOutcome(SignInOutcome::refuse);
  auto flow = flowFor(ds);
  EXPECT_THROW(run(flow->authorize(false)), HvAuthException);
}

TEST(Devserver, ARefreshRotatesAndTheOldRefreshTokenAnswersInvalidGrant) {
  Devserver ds;
  auto flow = flowFor(ds);
  HvTokenSet first = run(flow->authorize(false));
  HvTokenSet second = run(flow->refresh(*first.refreshToken));
  ASSERT_TRUE(second.refreshToken);
  EXPECT_NE(*second.refreshToken, *first.refreshToken);
  EXPECT_NE(second.accessToken, first.accessToken);

  // The old token is sent by hand because the flow turns a refusal into an exception, and the
  // status and error name would not be seen through it.
  tk::HttpClient client;
  const std::string tokenEndpoint = (*run(client.getJson(ds.addresses().oidcDiscovery)))["token_endpoint"];
  auto old = postForm(tokenEndpoint, {{"grant_type", "refresh_token"},
                                      {"refresh_token", *first.refreshToken},
                                      {"client_id", ds.addresses().clientId}});
  ASSERT_TRUE(old);
  EXPECT_EQ(old->status, 400);
  EXPECT_EQ(nlohmann::json::parse(old->body)["error"], "invalid_grant");
  // The rotated one still works, once.
  EXPECT_NO_THROW(run(flow->refresh(*second.refreshToken)));
  EXPECT_THROW(run(flow->refresh(*second.refreshToken)), HvAuthException);
}

// The application's callback listener as a browser reaches it: records the query it was given.
struct Callback {
  // The handler keeps a pointer to this object, so a Callback must stay where it was made and not
  // be copied or moved.
  Callback() {
    server.on("/auth/callback", [this](SoupServerMessage* msg) {
      got = decodeForm(g_uri_get_query(soup_server_message_get_uri(msg)));
      testing::reply(msg, 200, "ok", "text/plain");
    });
  }
  std::string url(const std::string& path) const { return server.url(path); }
  LoopbackServer server;
  // The query of the latest hit, as each one replaces what was there. Tests clear it before a
  // request, so that an empty map means nothing arrived.
  std::map<std::string, std::string> got;
};

// The authorization and token endpoints driven as a misbehaving client would.
TEST(Devserver, TheProviderRefusesWhatDoesNotMatchItsClient) {
  Devserver ds;
  Callback callback;
  auto& got = callback.got;
  tk::HttpClient client;
  const auto discovery = *run(client.getJson(ds.addresses().oidcDiscovery));
  // PKCE allows a verifier of 43 to 128 characters, and 64 lies within that. The challenge below
  // is its SHA-256 in base64url, the form that the S256 method compares with.
  const std::string verifier(64, 'v');
  const std::string challenge = base64Url(sha256(verifier));
  const std::string redirect = callback.url("/auth/callback");

  struct Case {
    const char* what;
    std::string clientId, redirect, method;
    int status;          // of the authorization endpoint itself, after redirects
    const char* result;  // what reached the callback: "code", an error, or "" (nothing)
  };
  // There are two kinds of refusal here. With an unknown client or a redirect that is not
  // accepted, the browser must not be sent to that address, so the provider answers 400 itself and
  // the callback hears nothing. Once both are accepted, an error travels to the callback in the
  // query. That is why plain PKCE ends in 200: it is the callback's own answer, reached through
  // the redirect.
  const Case cases[] = {
      {"all as it should be", ds.addresses().clientId, redirect, "S256", 200, "code"},
      {"another client", "someone-else", redirect, "S256", 400, ""},
      {"a redirect off this machine", ds.addresses().clientId, "http://example.org/auth/callback", "S256", 400, ""},
      {"a redirect to another path", ds.addresses().clientId, callback.url("/elsewhere"), "S256", 400, ""},
      {"plain PKCE", ds.addresses().clientId, redirect, "plain", 200, "invalid_request"},
  };
  std::string code;
  for (const auto& c : cases) {
    got.clear();
    std::vector<std::pair<std::string, std::string>> q = {
        {"response_type", "code"},   {"client_id", c.clientId},        {"redirect_uri", c.redirect},
        {"state", "s1"},             {"code_challenge", challenge},    {"code_challenge_method", c.method}};
    tk::HttpRequest r = tk::HttpRequest::get(std::string(discovery["authorization_endpoint"]) + "?" + oidc::formEncode(q));
    auto answer = run(client.send(std::move(r)));
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->status, c.status) << c.what;
    const std::string result = got.count("code") ? "code" : got.count("error") ? got["error"] : "";
    EXPECT_EQ(result, c.result) << c.what;
    if (result == "code") {
      EXPECT_EQ(got["state"], "s1");
      // Kept for the exchanges below. The first case is the only one expected to yield a code.
      code = got["code"];
    }
  }

  // Sends the same code, redirect and client each time and varies the verifier alone, so a
  // difference in the answer can only come from the verifier or from the code being spent.
  auto exchange = [&](const std::string& v) {
    return postForm(discovery["token_endpoint"], {{"grant_type", "authorization_code"},
                                                  {"code", code},
                                                  {"redirect_uri", redirect},
                                                  {"client_id", ds.addresses().clientId},
                                                  {"code_verifier", v}});
  };
  // A wrong verifier spends the code: the right one cannot use it after.
  auto wrong = exchange(std::string(64, 'w'));
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(nlohmann::json::parse(wrong->body)["error"], "invalid_grant");
  auto late = exchange(verifier);
  ASSERT_TRUE(late);
  EXPECT_EQ(late->status, 400);

  // The refresh token is made up as well, yet the answer is about the client. The client is thus
  // checked first: 401 with invalid_client, not 400 with invalid_grant.
  auto otherClient = postForm(discovery["token_endpoint"], {{"grant_type", "refresh_token"},
                                                            {"refresh_token", "x"},
                                                            {"client_id", "someone-else"}});
  ASSERT_TRUE(otherClient);
  EXPECT_EQ(otherClient->status, 401);
  EXPECT_EQ(nlohmann::json::parse(otherClient->body)["error"], "invalid_client");
}

// Run mode: the browser shows the page, and what is clicked there decides.
TEST(Devserver, TheSignInPageSendsTheBrowserBackWithWhatWasChosen) {
  Devserver ds({.signInPage = true});
  Callback callback;
  auto& got = callback.got;
  tk::HttpClient client;
  const auto discovery = *run(client.getJson(ds.addresses().oidcDiscovery));
  // Opens the sign-in page and returns the value of its request field, which names this one
  // pending sign-in and goes back with the choice.
  auto open = [&] {
    const std::vector<std::pair<std::string, std::string>> q = {
        {"response_type", "code"},    {"client_id", ds.addresses().clientId},
        {"redirect_uri", callback.url("/auth/callback")}, {"state", "s2"},
        {"code_challenge", base64Url(sha256(std::string(50, 'x')))}, {"code_challenge_method", "S256"}};
    auto page = run(client.send(
        tk::HttpRequest::get(std::string(discovery["authorization_endpoint"]) + "?" + oidc::formEncode(q))));
    // The value is cut out by plain search, from the end of this text to the next quote. It relies
    // on the page writing the two attributes in this order and spacing.
    const std::string needle = "name=\"request\" value=\"";
    const auto at = page->body.find(needle);
    EXPECT_NE(at, std::string::npos) << page->body;
    EXPECT_NE(page->body.find("Test Account"), std::string::npos);
    const auto start = at + needle.size();
    return page->body.substr(start, page->body.find('"', start) - start);
  };
  // Clears what the callback held, so anything found there afterwards came from this choice. The
  // discovery address is cut at /application/ to leave the bare origin. The client follows the
  // redirect, so the callback has been reached by the time this returns.
  auto choose = [&](const std::string& request, const char* choice) {
    got.clear();
    return postForm(ds.addresses().oidcDiscovery.substr(0, ds.addresses().oidcDiscovery.find("/application/")) +
                        "/application/o/authorize/decide",
                    {{"request", request}, {"choice", choice}});
  };
  const std::string first = open();
  EXPECT_TRUE(got.empty());  // nothing reaches the application before a choice
  ASSERT_TRUE(choose(first, "refuse"));
  EXPECT_EQ(got["error"], "access_denied");
  EXPECT_EQ(got["state"], "s2");
  // A page answers once.
  auto again = choose(first, "continue");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 400);
  EXPECT_TRUE(got.empty());
  // A new page has to be opened, because the first was used up by its refusal.
  ASSERT_TRUE(choose(open(), "continue"));
  EXPECT_EQ(got.count("code"), 1u);
  EXPECT_EQ(got["state"], "s2");
}

TEST(Devserver, AccountDeletionAnswersTheChosenOutcomeAndThenTheAccountIsGone) {
  Devserver ds;
  HvApi api(ds.addresses().api);
  const std::string token = ds.signIn().mint(4242)["access_token"];
  // The two outcomes that refuse come first, since they must leave the account and its token
  // working, as the lookup after them shows. The pending one ends both, so nothing that needs the
  // token can follow it.
  ds.accountApi().setDeletionOutcome(DeletionOutcome::adminAccount);
  EXPECT_EQ(run(api.deleteAccount(token)).kind, HvAccountDeletionKind::adminAccount);
  ds.accountApi().setDeletionOutcome(DeletionOutcome::throttled);
  auto throttled = run(api.deleteAccount(token));
  EXPECT_EQ(throttled.kind, HvAccountDeletionKind::throttled);
  EXPECT_EQ(throttled.retryAfter, std::chrono::seconds(120));
  EXPECT_EQ(run(api.accountId(token)), 4242);

  ds.accountApi().setDeletionOutcome(DeletionOutcome::pending);
  // Pending already counts as deleted for the client: the same token that worked a moment ago
  // finds no account.
  EXPECT_EQ(run(api.deleteAccount(token)).kind, HvAccountDeletionKind::pending);
  EXPECT_EQ(run(api.accountId(token)), std::nullopt);
  // A deleted account cannot sign in again.
  auto flow = flowFor(ds);
  EXPECT_THROW(run(flow->authorize(false)), HvAuthException);
}

// Faults are set per path on any origin, counted down, and a delay follows the devserver's clock.
TEST(Devserver, FaultsAnswerTheirPathForTheNextRequestsOnly) {
  tk::ManualClock clock;
  Options o;
  o.clock = &clock;
  Devserver ds(o);
  tk::HttpClient client;
  const std::string url = ds.addresses().api + "/account/type";
  auto status = [&] {
    auto r = run(client.send(tk::HttpRequest::get(url)));
    return r ? r->status : -1;
  };
  // The real answer to a request without a token. Any other status below comes from a fault, and a
  // return to 401 shows that the fault is used up.
  ASSERT_EQ(status(), 401);

  ds.faults().set("/account/type", {.status = 503, .count = 2});
  EXPECT_EQ(status(), 503);
  EXPECT_EQ(status(), 503);
  EXPECT_EQ(status(), 401);

  // With a body but no status the fault answers 200, so the client meets a success whose content
  // cannot be parsed.
  ds.faults().set("/account/type", {.body = std::string("{not json")});
  auto body = run(client.send(tk::HttpRequest::get(url)));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->status, 200);
  EXPECT_EQ(body->body, "{not json");

  // Two: the client tries a dropped kept-alive connection once more on a new one.
  ds.faults().set("/account/type", {.close = true, .count = 2});
  EXPECT_FALSE(run(client.send(tk::HttpRequest::get(url))));

  // Delayed: nothing until the clock passes the delay, then the real answer.
  ds.faults().set("/account/type", {.delayMs = 5000});
  std::optional<int> got;
  // Runs detached, so the test can move the clock while the request is waiting. The client,
  // address and result are arguments and not captures: captures live in the lambda object, which
  // is gone after this statement while the coroutine goes on. The two references need client and
  // got to outlive the request.
  [](tk::HttpClient& c, std::string u, std::optional<int>& out) -> tk::Task<void> {
    auto r = co_await c.send(tk::HttpRequest::get(u));
    out = r ? r->status : -1;
  }(client, url, got).detach("delayed");
  // The delay is set when the request arrives, so the clock moves only once it has.
  const std::size_t seen = ds.requests().size();
  testing::pumpUntil([&] { return ds.requests().size() > seen; }, std::chrono::seconds(10));
  // Fifty turns of the loop that do not block give an answer sent too early the chance to arrive
  // before the check that there is none.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(got);
  // Exactly the 5000 ms of the fault, so reaching the delay is enough; it need not be exceeded.
  clock.advance(std::chrono::seconds(5));
  testing::pumpUntil([&] { return got.has_value(); }, std::chrono::seconds(10));
  EXPECT_EQ(got, 401);

  // Over the control origin, with its values checked.
  auto control = [&](const std::string& q) {
    tk::HttpRequest post;
    post.method = tk::HttpMethod::Post;
    post.url = ds.addresses().control + "/faults?" + q;
    auto r = run(client.send(std::move(post)));
    return r ? r->status : -1;
  };
  // Refused are a status that is not a number and a path without its leading slash. The accepted
  // fault answers 204 and shows in the next request.
  EXPECT_EQ(control("path=/account/type&status=abc"), 400);
  EXPECT_EQ(control("path=account&status=500"), 400);
  EXPECT_EQ(control("path=/account/type&status=429"), 204);
  EXPECT_EQ(status(), 429);
}

// Stopped, the service origins refuse connections as with no network; restarted, they answer on
// the same ports with what they held (a token minted before is still live). Control answers on.
TEST(Devserver, StopRefusesConnectionsAndRestartKeepsPortsAndState) {
  Devserver ds;
  tk::HttpClient client;
  HvApi api(ds.addresses().api);
  const std::string token = ds.signIn().mint(4242)["access_token"];
  ASSERT_EQ(run(api.accountId(token)), 4242);
  const std::string before = ds.addresses().api;
  ds.stop();
  EXPECT_TRUE(ds.stopped());
  EXPECT_FALSE(run(client.send(tk::HttpRequest::get(ds.addresses().api + "/account/type"))));
  // Meanwhile no other socket can have the port, so the restart gets it back.
  {
    GError* raw = nullptr;
    auto other = tk::GObjectPtr<GSocket>::adopt(
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &raw));
    ASSERT_TRUE(other);
    const auto port = static_cast<guint16>(std::stoi(before.substr(before.rfind(':') + 1)));
    auto at = tk::GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new_from_string("127.0.0.1", port));
    // Binding without address reuse has to fail while the port is held. The failure leaves an
    // error in raw, which the next line takes over in order to free it.
    EXPECT_FALSE(g_socket_bind(other.get(), at.get(), FALSE, &raw));
    tk::ErrorPtr owned(raw);
  }
  auto control = run(client.send(tk::HttpRequest::get(ds.addresses().control + "/addresses")));
  ASSERT_TRUE(control);
  EXPECT_EQ(control->status, 200);
  ds.restart();
  EXPECT_FALSE(ds.stopped());
  EXPECT_EQ(ds.addresses().api, before);
  EXPECT_EQ(run(api.accountId(token)), 4242);
  // A second stop and restart works the same.
  ds.stop();
  EXPECT_FALSE(run(client.send(tk::HttpRequest::get(ds.addresses().api + "/account/type"))));
  ds.restart();
  auto again = run(client.send(tk::HttpRequest::get(ds.addresses().api + "/account/type")));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 401);
}

// An answer that comes after its origin dropped the connection (a run folder's write finishing
// once the devserver stops) goes nowhere, without libsoup being handed a message it let go of.
TEST(DevserverOrigin, AnAnswerAfterTheOriginStoppedGoesNowhere) {
  tk::ManualClock clock;
  Shared shared{clock};
  Origin origin;
  std::string error;
  // Port 0 lets the system pick a free one, which base() then contains.
  ASSERT_TRUE(origin.listen(0, &shared, error)) << error;
  std::shared_ptr<Later> pending;
  // The handler keeps the Later and answers nothing, so the request stays open until the test
  // replies to it.
  origin.on("/slow", [&](const Request& r) { pending = later(r); });
  tk::HttpClient client;
  std::optional<bool> answered;
  [](tk::HttpClient& c, std::string u, std::optional<bool>& out) -> tk::Task<void> {
    auto r = co_await c.send(tk::HttpRequest::get(u));
    out = static_cast<bool>(r);
  }(client, origin.base() + "/slow", answered).detach("slow");
  ASSERT_TRUE(testing::pumpUntil([&] { return pending != nullptr; }, std::chrono::seconds(10)));

  int criticals = 0;
  // A critical from GLib is only logged by default and would not fail the test, so those of the
  // libsoup domain are counted here.
  const guint handler = g_log_set_handler(
      "libsoup", G_LOG_LEVEL_CRITICAL,
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) { ++*static_cast<int*>(n); }, &criticals);
  // The order matters: the origin lets go of the connection first, and only then does the reply
  // come. Dropping pending afterwards belongs to the counted stretch too, in case the fault showed
  // only on its release.
  origin.stop();
  pending->reply(200, "{}");
  pending.reset();
  testing::pumpUntil([&] { return answered.has_value(); }, std::chrono::seconds(10));
  // Removed before the function ends, because the handler holds the address of the local counter.
  g_log_remove_handler("libsoup", handler);
  EXPECT_EQ(criticals, 0);
  // False and not empty: the client did get an outcome, and it was a failed request.
  EXPECT_EQ(answered, false);
}

// The account rows of the test interface over HTTP, and the requests log telling a live token
// from a dead one.
TEST(Devserver, TokensAreRevokedAndShortenedOverTheControlOriginAndTheLogKnowsLiveOnes) {
  tk::ManualClock clock;
  Options o;
  o.clock = &clock;
  Devserver ds(o);
  tk::HttpClient client;
  auto control = [&](const std::string& path, const std::string& value) {
    tk::HttpRequest post;
    post.method = tk::HttpMethod::Post;
    // Escaped because a token may contain characters that have a meaning in a query.
    g_autofree char* escaped = g_uri_escape_string(value.c_str(), nullptr, FALSE);
    post.url = ds.addresses().control + path + "?value=" + escaped;
    auto r = run(client.send(std::move(post)));
    return r ? r->status : -1;
  };
  auto status = [&](const std::string& token) {
    auto r = run(client.send(tk::HttpRequest::get(ds.addresses().api + "/account/type").header("authorization", "Bearer " + token)));
    return r ? r->status : -1;
  };

  const nlohmann::json first = ds.signIn().mint(4242);
  EXPECT_EQ(control("/tokens/revoke", first["refresh_token"]), 204);
  // The first call removed the token, so the second finds nothing to revoke and answers 400.
  EXPECT_EQ(control("/tokens/revoke", first["refresh_token"]), 400);
  const std::string tokenEndpoint = (*run(client.getJson(ds.addresses().oidcDiscovery)))["token_endpoint"];
  auto refused = postForm(tokenEndpoint, {{"grant_type", "refresh_token"},
                                          {"refresh_token", first["refresh_token"]},
                                          {"client_id", ds.addresses().clientId}});
  ASSERT_TRUE(refused);
  EXPECT_EQ(nlohmann::json::parse(refused->body)["error"], "invalid_grant");

  // Zero, one second more than a day, a word and an empty value are each refused.
  for (const char* bad : {"0", "86401", "ten", ""}) EXPECT_EQ(control("/tokens/lifetime", bad), 400) << bad;
  EXPECT_EQ(control("/tokens/lifetime", "60"), 204);
  // Minted after the lifetime was set, so it is live now and dead once the clock has moved 61
  // seconds.
  const std::string shortLived = ds.signIn().mint(4242)["access_token"];
  EXPECT_EQ(status(shortLived), 200);
  clock.advance(std::chrono::seconds(61));
  EXPECT_EQ(status(shortLived), 401);

  const auto& log = ds.requests();
  ASSERT_GE(log.size(), 2u);
  // The last two entries are the two status calls with the same token, before and after it ran
  // out. The earlier one still says valid although the token is dead by now, so the log must
  // settle this when the request comes in and not when it is read.
  EXPECT_TRUE(log[log.size() - 2].authorization && log[log.size() - 2].validToken);
  EXPECT_TRUE(log.back().authorization && !log.back().validToken);
}

TEST(DevserverProgram, StartsAndPrintsItsAddresses) {
  const std::string program = std::string(HV_BINARY_DIR) + "/tools/devserver";
  GError* error = nullptr;
  GSubprocess* proc = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, program.c_str(), "--test-mode", nullptr);
  ASSERT_NE(proc, nullptr) << error->message;
  GDataInputStream* out = g_data_input_stream_new(g_subprocess_get_stdout_pipe(proc));
  std::map<std::string, std::string> vars;
  // Each line must be NAME=value and is split at its first =, so a value may contain more of them.
  // The loop has to stop at the ready line, as the program keeps running and another read would
  // block. It also ends when the output closes, and the check after it then catches a program that
  // died early.
  while (char* line = g_data_input_stream_read_line(out, nullptr, nullptr, nullptr)) {
    std::string l(line);
    g_free(line);
    const auto eq = l.find('=');
    ASSERT_NE(eq, std::string::npos) << l;
    vars[l.substr(0, eq)] = l.substr(eq + 1);
    if (l == "HV_DEVSERVER_READY=1") break;
  }
  ASSERT_EQ(vars.count("HV_DEVSERVER_READY"), 1u);
  EXPECT_TRUE(vars["HV_API_BASE"].starts_with("http://127.0.0.1:")) << vars["HV_API_BASE"];
  const std::string discovery = vars["HV_OIDC_DISCOVERY"];
  EXPECT_TRUE(discovery.starts_with("http://127.0.0.1:")) << discovery;
  EXPECT_TRUE(discovery.ends_with("/application/o/halvane-mobile/.well-known/openid-configuration")) << discovery;

  tk::HttpClient client;
  auto doc = run(client.getJson(discovery));
  ASSERT_TRUE(doc) << doc.error().describe();
  OidcConfig config;
  config.discoveryAddress = discovery;
  // The published issuer must equal the one the application works out from the discovery address.
  EXPECT_EQ((*doc)["issuer"], config.expectedIssuer());
  auto unknown = run(client.send(tk::HttpRequest::get(vars["HV_API_BASE"] + "/account/type")));
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 401);

  // The control origin: a token minted for a scripted check works on the API; ids are checked
  // before any lookup.
  const std::string control = vars["HV_DEVSERVER_CONTROL"];
  auto post = [&](const std::string& path) {
    tk::HttpRequest r;
    r.method = tk::HttpMethod::Post;
    r.url = control + path;
    return run(client.send(std::move(r)));
  };
  auto minted = post("/tokens/mint?value=4343");
  ASSERT_TRUE(minted);
  ASSERT_EQ(minted->status, 200) << minted->body;
  HvApi api(vars["HV_API_BASE"]);
  EXPECT_EQ(run(api.accountId(nlohmann::json::parse(minted->body)["access_token"])), 4343);
  // A path in place of an id (%2F is an encoded slash), a negative number, a well-formed number
  // that is refused all the same, a word that is no outcome, and an empty fault.
  for (const char* bad : {"/tokens/mint?value=..%2F4242", "/tokens/mint?value=-1", "/tokens/mint?value=9999",
                          "/sign-in/outcome?value=maybe", "/token/fault?value="}) {
    auto r = post(bad);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 400) << bad;
  }
  auto refuse = post("/sign-in/outcome?value=refuse");
  ASSERT_TRUE(refuse);
  EXPECT_EQ(refuse->status, 204);

  g_subprocess_send_signal(proc, SIGTERM);
  EXPECT_TRUE(g_subprocess_wait(proc, nullptr, nullptr));
  // This is false for a process that the signal itself ended, so it shows that the program handles
  // SIGTERM and leaves in its own way. The exit status has a meaning only after such an end.
  EXPECT_TRUE(g_subprocess_get_if_exited(proc));
  EXPECT_EQ(g_subprocess_get_exit_status(proc), 0);
  g_object_unref(out);
  g_object_unref(proc);
}

}  // namespace
}  // namespace hv::devserver
