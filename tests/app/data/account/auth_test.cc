/*
 * Tests signing in, keeping and refreshing a session, and losing it, against providers running on
 * the local machine. The loopback flow is driven through a scripted browser, while HvAuth and
 * HvBackgroundSession work on secret and preference stores that the tests fill and inspect.
 * Provider is for states that need exact control of a token answer, and DevProvider for the rest.
 * Manual clocks move expiries and time limits without waiting, but network traffic still needs the
 * main loop to turn, which run() and spinUntil() do.
 */
#include "app/data/account/auth.h"
#include "app/data/account/background_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "app/data/account/reach.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "toolkit/runtime/log.h"

namespace hv {
namespace {

using testing::LoopbackServer;
using testing::reply;
using testing::requestBody;
using testing::run;
using testing::unusedListenPort;

// Names and values are copied into the map before the table that owns them is released. A name
// sent twice keeps a single value.
std::map<std::string, std::string> formOf(const std::string& body) {
  std::map<std::string, std::string> out;
  GHashTable* t = soup_form_decode(body.c_str());
  GHashTableIter it;
  gpointer k, v;
  g_hash_table_iter_init(&it, t);
  while (g_hash_table_iter_next(&it, &k, &v)) out[static_cast<char*>(k)] = static_cast<char*>(v);
  g_hash_table_unref(t);
  return out;
}

// A small OpenID provider on 127.0.0.1: discovery, an authorization endpoint that sends the
// browser straight back with a code, and a token endpoint that checks PKCE. Kept only for the
// provider states the devserver does not stage: a token answer held until the test releases it
// (the devserver can hang one but never answer it later), a store write at the moment of each
// refresh (another writer rotating), answers without expires_in, and a discovery naming only the
// token endpoint. Everything else runs against DevProvider.
class Provider {
 public:
  std::string sub = "user-1";
  std::string refreshAnswer = "rotate";  // "rotate", "invalid_grant", "down"
  // Counts refresh requests whatever their answer, and also numbers the tokens: the first refresh
  // gives A2 and R2, since A1 and R1 belong to the code grant.
  int refreshes = 0;
  int grants = 0;
  bool omitExpiry = false;
  bool tokenEndpointOnly = false;  // discovery names nothing else, not even the issuer
  bool emptyDiscovery = false;     // discovery answers 200 with no body
  bool hold = false;               // token requests wait for release()
  std::function<void()> onRefresh;

  Provider() {
    server.on("/application/o/halvane-mobile/.well-known/openid-configuration", [this](SoupServerMessage* msg) {
      // The switches are read on each request, so a test can change the provider's behaviour after
      // it has started.
      if (emptyDiscovery) {
        reply(msg, 200, "");
        return;
      }
      if (tokenEndpointOnly) {
        reply(msg, 200, nlohmann::json{{"token_endpoint", server.url("/token")}}.dump());
        return;
      }
      reply(msg, 200,
            nlohmann::json{{"issuer", issuer()}, {"authorization_endpoint", server.url("/authorize?tenant=t1")},
                           {"token_endpoint", server.url("/token")}}
                .dump());
    });
    server.on("/authorize", [this](SoupServerMessage* msg) {
      GHashTable* q = soup_form_decode(g_uri_get_query(soup_server_message_get_uri(msg)));
      // Kept for the token endpoint, which compares it with the verifier sent there. The flow's
      // state goes back unchanged in the redirect, so the flow can recognize its own callback.
      challenge = static_cast<const char*>(g_hash_table_lookup(q, "code_challenge"));
      const std::string target = std::string(static_cast<const char*>(g_hash_table_lookup(q, "redirect_uri"))) +
                                 "?code=the-code&state=" +
                                 static_cast<const char*>(g_hash_table_lookup(q, "state"));
      g_hash_table_unref(q);
      soup_server_message_set_redirect(msg, 302, target.c_str());
    });
    server.on("/token", [this](SoupServerMessage* msg) {
      if (!hold) {
        answerToken(msg);
        return;
      }
      // Pausing leaves this one request open while the server goes on serving others; release()
      // answers it and lets it continue.
      soup_server_message_pause(msg);
      held.push_back(std::make_shared<Held>(msg));
    });
  }

  // A token request kept waiting; the reference keeps it valid after its client went away.
  struct Held {
    // The handler notes when the exchange is over, so release() does not answer a client that has
    // already gone.
    explicit Held(SoupServerMessage* m) : msg(SOUP_SERVER_MESSAGE(g_object_ref(m))) {
      g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer f) { *static_cast<bool*>(f) = true; }),
                       &finished);
    }
    ~Held() {
      // The handler writes to a member of this object, so it is disconnected before that member
      // goes.
      g_signal_handlers_disconnect_by_data(msg, &finished);
      g_object_unref(msg);
    }
    SoupServerMessage* msg;
    bool finished = false;
  };
  // Held through pointers so that each entry keeps its address when the vector grows; the signal
  // handler has stored the address of its flag.
  std::vector<std::shared_ptr<Held>> held;

  // Answers the held requests whose clients still wait.
  void release() {
    // The list is emptied before the answers go out, so a request that arrives meanwhile is kept
    // for the next release() instead of changing the list being walked.
    for (auto& h : std::exchange(held, {})) {
      if (h->finished) continue;
      answerToken(h->msg);
      soup_server_message_unpause(h->msg);
    }
  }

  // Serves both grants. A code is accepted only with the right client and a verifier whose hash
  // equals the challenge seen at /authorize, which ties the exchange to the browser's visit. A
  // refresh is answered as refreshAnswer says, without looking at the refresh token, so made-up
  // tokens such as R0 work here.
  void answerToken(SoupServerMessage* msg) {
    auto form = formOf(requestBody(msg));
    if (form["grant_type"] == "authorization_code") {
      ++grants;
      if (form["code"] != "the-code" || oidc::codeChallenge(form["code_verifier"]) != challenge ||
          form["client_id"] != "test-client") {
        reply(msg, 400, R"({"error":"invalid_grant"})");
        return;
      }
      reply(msg, 200, tokens("A1", "R1").dump());
      return;
    }
    ++refreshes;
    // Runs after the count has gone up and before refreshAnswer is read, so a test can use the
    // current number and still change the answer to this very request.
    if (onRefresh) onRefresh();
    if (refreshAnswer == "invalid_grant") {
      reply(msg, 400, R"({"error":"invalid_grant","error_description":"Token is not active"})");
    } else if (refreshAnswer == "down") {
      reply(msg, 502, "<html>bad gateway</html>", "text/html");
    } else {
      auto answer = tokens("A" + std::to_string(refreshes + 1), "R" + std::to_string(refreshes + 1));
      if (omitExpiry) answer.erase("expires_in");
      reply(msg, 200, answer.dump());
    }
  }

  std::string issuer() const { return server.url("/application/o/halvane-mobile/"); }
  OidcConfig config() const {
    OidcConfig c;
    c.discoveryAddress = server.url("/application/o/halvane-mobile/.well-known/openid-configuration");
    c.clientId = "test-client";
    return c;
  }
  // The claims are in the middle part of the ID token; the letters around them only fill the
  // places of header and signature. The access token is given 300 seconds.
  nlohmann::json tokens(const std::string& access, const std::string& refresh) const {
    const std::string claims = nlohmann::json{{"iss", issuer()}, {"aud", "test-client"}, {"sub", sub},
                                              {"name", "Pat Spotter"}, {"email", "pat@example.org"}}
                                   .dump();
    const std::string id =
        "h." + oidc::base64Url(reinterpret_cast<const std::uint8_t*>(claims.data()), claims.size()) + ".s";
    return {{"access_token", access}, {"refresh_token", refresh}, {"expires_in", 300}, {"id_token", id}};
  }

  // Declared after held and therefore destroyed before it, so requests still kept waiting are let
  // go after the server is down.
  LoopbackServer server;
  std::string challenge;
};

// The devserver's provider in-process, as the application meets it under scripts/run: real
// rotating refresh tokens, RS256 ID tokens, account 4242 by default.
struct DevProvider {
  devserver::Devserver ds;
  OidcConfig config() const {
    OidcConfig c;
    c.discoveryAddress = ds.addresses().oidcDiscovery;
    c.clientId = ds.addresses().clientId;
    return c;
  }
  // Token requests answered (code grants and refreshes alike).
  int tokenRequests() const {
    // Counted from the server's request log, so failed token requests count too, while discovery
    // and authorization do not.
    return static_cast<int>(std::count_if(ds.requests().begin(), ds.requests().end(), [](const devserver::LoggedRequest& r) {
      return r.method == "POST" && r.path.ends_with("/token/");
    }));
  }
  // A session as a sign-in to `account` leaves it, its access token expiring at `expiry`; the
  // refresh token stored, which the provider knows.
  std::string seed(tk::MemorySecureStore& s, std::chrono::system_clock::time_point expiry, int account = 4242) {
    // The expiry is only written to the store and the provider is not told of it. A test can thus
    // make the application treat a token as stale while the provider still knows it.
    const auto tokens = ds.signIn().mint(account);
    const std::string refresh = tokens["refresh_token"];
    EXPECT_TRUE(run(s.store(authkeys::kAccessToken, tk::Secret(tokens["access_token"].get<std::string>()))).ok());
    EXPECT_TRUE(run(s.store(authkeys::kRefreshToken, tk::Secret(refresh))).ok());
    EXPECT_TRUE(run(s.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(expiry)))).ok());
    return refresh;
  }
  // The account a bearer token stands for on the provider, if live.
  std::optional<int> accountOf(const std::optional<std::string>& token) const {
    // The cast is there because accounts() is reached from a const method.
    return token ? const_cast<devserver::Devserver&>(ds).accounts().accountOfAccess(*token) : std::nullopt;
  }
};

// Works with either provider, since both offer config(). The script takes the place of the
// browser, and extra arguments follow its path on the command line.
template <typename P>
std::unique_ptr<HvLoopbackFlow> flowFor(const P& p, int port, std::vector<std::string> browserArgs = {}) {
  LoopbackFlowOptions o;
  o.config = p.config();
  o.port = port;
  o.browser = {std::string(HV_SOURCE_DIR) + "/tests/app/data/account/fake_browser.sh"};
  o.browser.insert(o.browser.end(), browserArgs.begin(), browserArgs.end());
  return std::make_unique<HvLoopbackFlow>(std::move(o));
}

template <typename P>
HvAuth::Options optionsFor(const P& p, std::unique_ptr<HvAuthFlow> flow) {
  HvAuth::Options o;
  o.flow = std::move(flow);
  o.config = p.config();
  return o;
}

// Turns the loop until `done` holds (false when `cap` of real time passed first).
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds cap = std::chrono::seconds(10)) {
  // Measured on the steady clock and not on a test's manual clock, because sockets need real time
  // to deliver.
  const auto end = std::chrono::steady_clock::now() + cap;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The loop is turned without blocking, with a pause of one millisecond when nothing was ready.
    // A blocking turn could sleep past the cap if no event came.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

// Whether a listener could take 127.0.0.1:port now, as the sign-in listener does.
bool portFree(int port) {
  SoupServer* server = soup_server_new(nullptr, nullptr);
  GSocketAddress* address = g_inet_socket_address_new_from_string("127.0.0.1", static_cast<guint>(port));
  // A failed listen means the port is taken; the error itself is not needed.
  const bool ok = soup_server_listen(server, address, static_cast<SoupServerListenOptions>(0), nullptr);
  g_object_unref(address);
  // The probe has to give the port back, or it would itself make the port look busy to the next
  // caller.
  soup_server_disconnect(server);
  g_object_unref(server);
  return ok;
}

// The browser script is given the listener's port so that it can send a foreign callback ahead of
// the real one. The single token request shows that only one callback led to an exchange.
TEST(LoopbackFlow, SignsInThroughTheBrowserAndIgnoresAForeignCallback) {
  DevProvider provider;
  const int port = unusedListenPort();
  auto flow = flowFor(provider, port, {"--foreign-first", std::to_string(port)});
  HvTokenSet set = run(flow->authorize(false));
  EXPECT_EQ(provider.accountOf(set.accessToken), 4242);
  ASSERT_TRUE(set.refreshToken);
  EXPECT_EQ(provider.ds.accounts().takeRefresh(*set.refreshToken), 4242);
  EXPECT_EQ(provider.tokenRequests(), 1);
}

TEST(LoopbackFlow, ACallbackRepeatedDuringTheTokenExchangeIsToldItIsDone) {
  Provider provider;
  provider.hold = true;
  const int port = unusedListenPort();
  auto flow = flowFor(provider, port);
  auto signingIn = flow->authorize(false);
  signingIn.start();
  // From here the first callback has been accepted and its token request is being held, which is
  // the moment the repeated callback has to hit.
  ASSERT_TRUE(spinUntil([&] { return provider.held.size() == 1; }));
  tk::HttpClient browser;
  auto again = run(browser.send(tk::HttpRequest::get("http://127.0.0.1:" + std::to_string(port) +
                                                     "/auth/callback?state=any&code=again")));
  ASSERT_TRUE(again) << again.error().describe();
  EXPECT_EQ(again->status, 200);
  EXPECT_NE(again->body.find("Already signed in"), std::string::npos) << again->body;
  provider.release();
  // The token comes from the first code: the repeated callback, with another state and code,
  // changed nothing.
  EXPECT_EQ(run(std::move(signingIn)).accessToken, "A1");
  EXPECT_TRUE(portFree(port));
}

TEST(LoopbackFlow, ABusyPortIsNamedInTheSentence) {
  DevProvider provider;
  LoopbackServer squatter;
  auto flow = flowFor(provider, squatter.port());
  try {
    run(flow->authorize(false));
    // FAIL() ends the test here, so it is reached only when no exception came.
    FAIL() << "signed in on a busy port";
  } catch (const HvAuthException& e) {
    EXPECT_EQ(e.message(), "Port " + std::to_string(squatter.port()) +
                               " is already in use, so sign-in has nowhere to come back to. Close whatever is using "
                               "it and try again.");
  }
}

// Goes through three ways a flow can fail before a browser comes back: no provider at the address,
// no browser program, and a discovery answer without content. Each must end in a sentence of its
// own.
TEST(LoopbackFlow, UnreachableProviderAndMissingBrowser) {
  LoopbackFlowOptions o;
  o.config.discoveryAddress = "http://127.0.0.1:9/application/o/halvane-mobile/.well-known/openid-configuration";
  o.port = unusedListenPort();
  HvLoopbackFlow flow(o);
  try {
    run(flow.refresh("R"));
    FAIL();
  } catch (const HvAuthException& e) {
    // The sentence names the host without its port.
    EXPECT_EQ(e.message(), "Could not reach 127.0.0.1 to start signing in.");
  }
  DevProvider provider;
  LoopbackFlowOptions noBrowser;
  noBrowser.config = provider.config();
  noBrowser.port = unusedListenPort();
  noBrowser.browser = {"/nonexistent/xdg-open"};
  HvLoopbackFlow flow2(noBrowser);
  tk::log::Capture log;
  try {
    run(flow2.authorize(false));
    FAIL();
  } catch (const HvAuthException& e) {
    EXPECT_EQ(e.message(), "Could not open a browser. Signing in needs xdg-open on the PATH.");
  }
  EXPECT_TRUE(log.contains("Could not open a browser for http")) << log.text();
  // The logged address is the complete authorization request, so it still carries its challenge.
  EXPECT_TRUE(log.contains("code_challenge=")) << log.text();
  // The listener must be closed after a failed start too, or the next attempt would find its own
  // port busy.
  EXPECT_TRUE(portFree(noBrowser.port));
  // A provider that answers with nothing has not described itself.
  Provider empty;
  empty.emptyDiscovery = true;
  LoopbackFlowOptions silent;
  silent.config = empty.config();
  silent.port = unusedListenPort();
  HvLoopbackFlow flow3(silent);
  try {
    run(flow3.authorize(false));
    FAIL();
  } catch (const HvAuthException& e) {
    EXPECT_EQ(e.message(), "127.0.0.1 did not describe itself as expected.");
  }
}

// Two limits apply: the one set in the options for the whole sign-in, and the flow's own of 120
// seconds for the browser to come back. With 30 seconds set, the first ends the attempt; with 180,
// the flow's limit comes first and its sentence is shown.
TEST(HvAuth, TheSignInEndsAndFreesItsPortAtWhicheverLimitComesFirst) {
  struct Case {
    std::chrono::seconds signInLimit, advance;
    std::string error;  // {port}: the listener's port
  } cases[] = {
      {std::chrono::seconds(30), std::chrono::seconds(30), "Sign-in did not finish. Try again."},
      {std::chrono::seconds(180), std::chrono::seconds(120),
       "The browser did not come back. If it showed a redirect-URI error, http://127.0.0.1:{port}/auth/callback is "
       "not registered on the halvane-mobile provider yet."},
  };
  for (const auto& k : cases) {
    DevProvider provider;
    tk::ManualClock clock(std::chrono::system_clock::now());
    tk::MemorySecureStore secrets;
    tk::MemoryPreferenceStore prefs;
    LoopbackFlowOptions o;
    o.config = provider.config();
    o.port = unusedListenPort();
    o.browser = {"/bin/true"};  // a browser that never comes back
    // The flow gets the same manual clock as HvAuth. On another clock its own limit would not
    // follow the advances below.
    o.clock = &clock;
    HvAuth::Options options = optionsFor(provider, std::make_unique<HvLoopbackFlow>(o));
    options.signInLimit = k.signInLimit;
    HvAuth auth(secrets, prefs, clock, std::move(options));
    auto signingIn = auth.signIn();
    signingIn.start();
    // The clock may move only after the listener is up; otherwise the checks on the port would
    // prove nothing.
    ASSERT_TRUE(spinUntil([&] { return !portFree(o.port); }));
    // Stops one second short, at 29 or 119 seconds, where the port must still be held; the last
    // second then has to free it.
    clock.advance(k.advance - std::chrono::seconds(1));
    EXPECT_FALSE(portFree(o.port)) << "closed before its limit";
    clock.advance(std::chrono::seconds(1));
    EXPECT_FALSE(run(std::move(signingIn)));
    std::string error = k.error;
    // The port is known only at run time, so the six characters of the placeholder are replaced
    // here.
    if (auto at = error.find("{port}"); at != std::string::npos) error.replace(at, 6, std::to_string(o.port));
    EXPECT_EQ(auth.errorText(), error);
    EXPECT_TRUE(portFree(o.port)) << "the listener outlived the limit of " << k.signInLimit.count() << " s";
    EXPECT_FALSE(auth.busy());
  }
}

TEST(HvAuth, SignInStoresTheSessionInTheSecretServiceAndSurvivesARestart) {
  DevProvider provider;
  // The process id in the name keeps test processes running at the same time out of each other's
  // entries.
  tk::LibsecretStore secrets("net.halvane.Halvane.Test" + std::to_string(getpid()));
  tk::MemoryPreferenceStore prefs;
  // Marked as lost beforehand, so that the check after signing in shows the mark being cleared.
  HvReach::markSessionLost(prefs, tk::Clock::system().now());
  std::optional<std::string> signedInWith;
  {
    HvAuth auth(secrets, prefs, tk::Clock::system(), optionsFor(provider, flowFor(provider, unusedListenPort())));
    int notices = 0;
    auto sub = auth.listen([&] { ++notices; });
    ASSERT_TRUE(run(auth.signIn())) << auth.errorText().value_or("");
    EXPECT_TRUE(auth.signedIn());
    EXPECT_FALSE(auth.busy());
    EXPECT_GE(notices, 2);
    EXPECT_EQ(auth.name(), provider.ds.accounts().find(4242)->name);
    signedInWith = auth.currentAccessToken();
    EXPECT_EQ(provider.accountOf(signedInWith), 4242);
    EXPECT_FALSE(HvReach::sessionLost(prefs));
  }
  HvAuth again(secrets, prefs, tk::Clock::system(), optionsFor(provider, flowFor(provider, unusedListenPort())));
  run(again.load());
  EXPECT_TRUE(again.signedIn());
  EXPECT_EQ(again.email(), provider.ds.accounts().find(4242)->email);
  // The same token comes back, so the second session took it from the store and did not have to
  // renew it.
  EXPECT_EQ(run(again.accessToken()), signedInWith);
  EXPECT_TRUE(run(again.signOut()).ok());
  // A third session on the same store shows that signing out removed the stored tokens as well as
  // the state in memory.
  HvAuth third(secrets, prefs, tk::Clock::system(), optionsFor(provider, flowFor(provider, unusedListenPort())));
  run(third.load());
  EXPECT_FALSE(third.signedIn());
}

// Seeds a memory secret store with a session whose access token expires at `expiry`.
void seed(tk::MemorySecureStore& s, std::chrono::system_clock::time_point expiry) {
  // A failed assertion ends only this helper; the test that called it goes on.
  ASSERT_TRUE(run(s.store(authkeys::kAccessToken, tk::Secret("OLD"))).ok());
  ASSERT_TRUE(run(s.store(authkeys::kRefreshToken, tk::Secret("R0"))).ok());
  ASSERT_TRUE(run(s.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(expiry)))).ok());
}

// Three callers asking at once: what each got, in order.
using Asked = tk::Task<std::optional<std::string>>;
tk::Task<std::vector<std::optional<std::string>>> together(Asked a, Asked b, Asked c) {
  std::vector<std::optional<std::string>> out;
  out.push_back(co_await a);
  out.push_back(co_await b);
  out.push_back(co_await c);
  co_return out;
}

TEST(HvAuth, ConcurrentCallersShareOneRefresh) {
  DevProvider provider;
  tk::ManualClock clock(std::chrono::system_clock::now());
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  const std::string first = provider.seed(secrets, clock.now() + std::chrono::seconds(60));  // exactly 60 s away: expired
  HvAuth auth(secrets, prefs, clock, optionsFor(provider, flowFor(provider, unusedListenPort())));
  run(auth.load());
  // This call does not refresh: a token that counts as expired is simply not given out.
  EXPECT_FALSE(auth.currentAccessToken());
  auto tokens = run(together(auth.accessToken(), auth.accessToken(), auth.accessToken()));
  EXPECT_EQ(provider.tokenRequests(), 1);
  EXPECT_EQ(provider.accountOf(tokens[0]), 4242);
  for (const auto& t : tokens) EXPECT_EQ(t, tokens[0]);
  // The refresh token was rotated along with the access token, and the new one has to be in the
  // store, or a restart would present one that is already used up.
  const std::string rotated = run(secrets.lookup(authkeys::kRefreshToken)).value()->reveal();
  EXPECT_NE(rotated, first);
  EXPECT_FALSE(provider.ds.accounts().takeRefresh(first));  // the old one was used up
}

// A loaded session whose access token has expired, against `provider`.
struct StaleSession {
  // The store is filled before load(), which takes the session from it. An expiry one minute in
  // the past makes the next request for a token refresh.
  explicit StaleSession(Provider& provider) : auth(secrets, prefs, clock, optionsFor(provider, flowFor(provider, unusedListenPort()))) {
    seed(secrets, clock.now() - std::chrono::minutes(1));
    run(auth.load());
  }
  // The same with a session the devserver issued; `refresh` is its refresh token.
  explicit StaleSession(DevProvider& provider) : auth(secrets, prefs, clock, optionsFor(provider, flowFor(provider, unusedListenPort()))) {
    refresh = provider.seed(secrets, clock.now() - std::chrono::minutes(1));
    run(auth.load());
  }
  tk::ManualClock clock{std::chrono::system_clock::now()};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  // Declared after the clock and the stores it refers to, so it is built after them and destroyed
  // before them.
  HvAuth auth;
  std::string refresh;
};

TEST(HvAuth, ARefusedRefreshSignsOutAndMarksTheSessionLost) {
  DevProvider provider;
  StaleSession session(provider);
  // The names bind in the order the fields are declared, so reordering StaleSession means changing
  // this line too.
  auto& [clock, secrets, prefs, auth, refresh] = session;
  ASSERT_TRUE(provider.ds.accounts().revokeRefresh(refresh));  // the provider answers invalid_grant
  tk::log::Capture log;
  EXPECT_FALSE(run(auth.accessToken()));
  EXPECT_FALSE(auth.signedIn());
  EXPECT_TRUE(HvReach::sessionLost(prefs));
  // The lookup itself succeeds and finds nothing: the refused token has been removed from the
  // store.
  EXPECT_FALSE(run(secrets.lookup(authkeys::kRefreshToken)).value());
  EXPECT_TRUE(log.contains("Refresh refused, signing out: ")) << log.text();
  EXPECT_FALSE(log.contains(refresh)) << "a refresh token reached the log";
}

// A token the backend refused (it restarted and forgot it) is refreshed once for every caller
// at the time; later callers with that token get the one that replaced it. Without a refresh
// token the session cannot go on: signed out and marked lost.
TEST(HvAuth, ATokenTheBackendRefusedIsRenewedOnceForEveryCaller) {
  DevProvider provider;
  tk::ManualClock clock(std::chrono::system_clock::now());
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  provider.seed(secrets, clock.now() + std::chrono::hours(1));
  HvAuth auth(secrets, prefs, clock, optionsFor(provider, flowFor(provider, unusedListenPort())));
  run(auth.load());
  const std::string refused = *auth.currentAccessToken();
  // Two callers report the refused token while a third merely asks for one. All three must receive
  // the same replacement from a single request.
  auto tokens = run(together(auth.renewRefused(refused), auth.renewRefused(refused), auth.accessToken()));
  EXPECT_EQ(provider.tokenRequests(), 1);
  ASSERT_TRUE(tokens[0]);
  EXPECT_NE(*tokens[0], refused);
  EXPECT_EQ(provider.accountOf(tokens[0]), 4242);
  for (const auto& t : tokens) EXPECT_EQ(t, tokens[0]);
  // The refused token is no longer the one held, so the current one is returned without asking the
  // provider again.
  EXPECT_EQ(run(auth.renewRefused(refused)), tokens[0]);
  EXPECT_EQ(provider.tokenRequests(), 1);

  tk::MemorySecureStore bare;
  ASSERT_TRUE(run(bare.store(authkeys::kAccessToken, tk::Secret("only-access"))).ok());
  ASSERT_TRUE(run(bare.store(authkeys::kExpiresAt, tk::Secret(formatLocalExpiry(clock.now() + std::chrono::hours(1))))).ok());
  // This session has a valid access token but no refresh token. Reporting some other token changes
  // nothing, while reporting the one it holds ends the session, since there is nothing to renew it
  // with.
  HvAuth accessOnly(bare, prefs, clock, optionsFor(provider, flowFor(provider, unusedListenPort())));
  run(accessOnly.load());
  EXPECT_EQ(run(accessOnly.renewRefused("another")), "only-access") << "not the token it holds";
  EXPECT_TRUE(accessOnly.signedIn());
  EXPECT_FALSE(run(accessOnly.renewRefused("only-access")));
  EXPECT_FALSE(accessOnly.signedIn());
  EXPECT_TRUE(HvReach::sessionLost(prefs));
  EXPECT_FALSE(run(bare.lookup(authkeys::kAccessToken)).value());
}

TEST(HvAuth, AnUnreachableProviderKeepsTheSession) {
  DevProvider provider;
  // A server error says nothing about the refresh token, so unlike a refusal it must not end the
  // session.
  provider.ds.signIn().setTokenFault(devserver::TokenFault::serverError);
  StaleSession session(provider);
  auto& [clock, secrets, prefs, auth, refresh] = session;
  EXPECT_FALSE(run(auth.accessToken()));
  EXPECT_TRUE(auth.signedIn());
  EXPECT_FALSE(HvReach::sessionLost(prefs));
  provider.ds.signIn().setTokenFault(devserver::TokenFault::none);
  EXPECT_EQ(provider.accountOf(run(auth.accessToken())), 4242);  // the next call tries again
  // One request that failed and one that succeeded: the failure is not remembered in a way that
  // would block the second try.
  EXPECT_EQ(provider.tokenRequests(), 2);
}

TEST(HvAuth, DestroyedWithARefreshInFlightLeavesEverythingAlone) {
  Provider provider;
  provider.hold = true;
  tk::ManualClock clock(std::chrono::system_clock::now());
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  seed(secrets, clock.now() - std::chrono::minutes(1));
  auto auth = std::make_unique<HvAuth>(secrets, prefs, clock, optionsFor(provider, flowFor(provider, unusedListenPort())));
  run(auth->load());
  auto caller = auth->accessToken();
  caller.start();
  // The refresh has to be waiting at the provider before the session is destroyed; otherwise
  // nothing would be in flight.
  ASSERT_TRUE(spinUntil([&] { return provider.held.size() == 1; }));
  auth.reset();
  provider.release();
  // Past the moment the answer would have reached the refresh.
  spinUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(caller.done());  // never resumed into the destroyed session
  // The provider did answer with new tokens, but the destroyed session must not write them to the
  // store.
  EXPECT_EQ(run(secrets.lookup(authkeys::kAccessToken)).value()->reveal(), "OLD");
  EXPECT_EQ(run(secrets.lookup(authkeys::kRefreshToken)).value()->reveal(), "R0");
}

// In the first case refreshes 1 to 4 fail, but each time a newer token, ROT1 to ROT4, has appeared
// in the store, so another try follows. The fifth succeeds and yields A6. In the second case ROT1
// earns one more try; that fails with nothing newer stored, so the caller gets no token after two
// refreshes.
TEST(HvAuth, HandOversGoOnWhileAnotherWriterKeepsRotatingAndEndAgainstAFailingServer) {
  struct Case {
    int rotations;  // refreshes during which another writer stores a newer refresh token
    bool recovers;  // the server answers the refresh after those
    std::optional<std::string> token;
    int refreshes;
  } cases[] = {
      {4, true, "A6", 5},
      {1, false, std::nullopt, 2},  // a failing server alone: one adopted retry, then the chain ends
  };
  for (const auto& k : cases) {
    Provider provider;
    StaleSession session(provider);
    auto& secrets = session.secrets;
    auto& auth = session.auth;
    provider.refreshAnswer = "down";
    // The count already includes the current request, so with four rotations the fifth is the
    // first to switch the answer back to "rotate".
    provider.onRefresh = [&] {
      if (provider.refreshes <= k.rotations) {
        EXPECT_TRUE(run(secrets.store(authkeys::kRefreshToken, tk::Secret("ROT" + std::to_string(provider.refreshes)))).ok());
      } else if (k.recovers) {
        provider.refreshAnswer = "rotate";
      }
    };
    EXPECT_EQ(run(auth.accessToken()), k.token) << k.rotations;
    EXPECT_EQ(provider.refreshes, k.refreshes) << k.rotations;
    // Holds in both cases: even when the chain ends without a token, a failing server does not
    // sign the user out.
    EXPECT_TRUE(auth.signedIn());
  }
}

TEST(HvAuth, ASecretStoreThatCannotForgetTheSessionReachesTheCaller) {
  {
    DevProvider provider;
    StaleSession session(provider);
    // Switched off only after the session was loaded, so what fails is the removal and not the
    // reading.
    session.secrets.unavailable = true;
    const auto out = run(session.auth.signOut());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().sentence, "Could not sign out: the keyring did not answer. Try again.");
    // The session in memory ends although the stored one could not be removed; the error is how
    // the caller learns of the difference.
    EXPECT_FALSE(session.auth.signedIn());
  }
  {
    // Every caller sharing the refused refresh hears of it, none is left waiting.
    DevProvider provider;
    StaleSession session(provider);
    ASSERT_TRUE(provider.ds.accounts().revokeRefresh(session.refresh));
    session.secrets.unavailable = true;
    // Both tasks are started before the first is awaited, so the second joins the refresh already
    // under way. Each has its own try block, so a failure of the first does not keep the second
    // from being counted.
    auto both = [](HvAuth& a) -> tk::Task<int> {
      auto t1 = a.accessToken();
      auto t2 = a.accessToken();
      t1.start();
      t2.start();
      int failures = 0;
      try {
        co_await t1;
      } catch (const std::runtime_error&) {
        ++failures;
      }
      try {
        co_await t2;
      } catch (const std::runtime_error&) {
        ++failures;
      }
      co_return failures;
    };
    // Both callers get the exception although only one request went out, and the session has ended
    // for both.
    EXPECT_EQ(run(both(session.auth)), 2);
    EXPECT_EQ(provider.tokenRequests(), 1);
    EXPECT_FALSE(session.auth.signedIn());
  }
}

TEST(HvAuth, ReauthenticationWithAnotherAccountStoresNothing) {
  DevProvider provider;
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth(secrets, prefs, tk::Clock::system(), optionsFor(provider, flowFor(provider, unusedListenPort())));
  // Without a session there is no account to confirm, so the call is refused with its own
  // sentence.
  const auto notSignedIn = run(auth.reauthenticate());
  ASSERT_FALSE(notSignedIn.ok());
  EXPECT_EQ(notSignedIn.error().sentence, "Sign in first.");
  ASSERT_TRUE(run(auth.signIn()));
  const auto signedInWith = auth.currentAccessToken();
  // The provider now signs in 4343 while the session belongs to 4242. The sign-in itself works,
  // but its tokens must be dropped.
  provider.ds.signIn().setNextAccount(4343);
  const auto other = run(auth.reauthenticate());
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().sentence, "That was a different account. Sign in with the account you are signed in to here.");
  EXPECT_TRUE(other.error().is(tk::ErrorKind::Refused));
  EXPECT_EQ(auth.currentAccessToken(), signedInWith);
  EXPECT_EQ(provider.accountOf(signedInWith), 4242);
  EXPECT_FALSE(auth.busy());
}

TEST(HvAuth, NoSecretServiceMeansSignedOut) {
  DevProvider provider;
  tk::MemorySecureStore secrets;
  secrets.unavailable = true;
  tk::MemoryPreferenceStore prefs;
  HvAuth auth(secrets, prefs, tk::Clock::system(), optionsFor(provider, flowFor(provider, unusedListenPort())));
  // An unreachable store is treated like an empty one: loading does not throw, and asking for a
  // token afterwards gives none.
  run(auth.load());
  EXPECT_FALSE(auth.signedIn());
  EXPECT_FALSE(run(auth.accessToken()));
}

TEST(LocalExpiry, RoundTripsWithFractions) {
  const auto t = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'000));
  const auto text = formatLocalExpiry(t);
  // The date takes 10 characters, the separator 1, the time 8 and the fraction with its point 4,
  // which makes 23.
  EXPECT_EQ(text.size(), 23u) << text;  // milliseconds only
  EXPECT_EQ(parseLocalExpiry(text), t);
  // Adding 456 microseconds turns the fraction .123 into .123456, so three more digits are written
  // and the time still reads back exactly.
  const auto u = t + std::chrono::microseconds(456);
  EXPECT_EQ(formatLocalExpiry(u).size(), 26u);
  EXPECT_EQ(parseLocalExpiry(formatLocalExpiry(u)), u);
  // Text that cannot be read gives no value instead of an exception.
  EXPECT_FALSE(parseLocalExpiry("soon"));
  EXPECT_FALSE(parseLocalExpiry("4050-01-01T00:00:00.000"));  // beyond the clock's range
}

using BS = HvBackgroundSessionState;

TEST(HvBackgroundSession, ReadsRefreshesAndEnds) {
  Provider provider;
  tk::ManualClock clock(std::chrono::system_clock::now());
  // Shared by the blocks below, while each has its own secret store. The mark of a lost session
  // would carry over, so the block that sets it comes last.
  tk::MemoryPreferenceStore prefs;
  {
    tk::MemorySecureStore secrets;
    // One second more than the 60 at which a token counts as expired, so it is used as it is and
    // the provider is not asked.
    seed(secrets, clock.now() + std::chrono::seconds(61));
    EXPECT_EQ(run(HvBackgroundSession::read(secrets, prefs, clock, provider.config())).state, BS::live);
    EXPECT_EQ(provider.refreshes, 0);
    seed(secrets, clock.now() + std::chrono::seconds(30));  // about to expire: refreshed
    provider.omitExpiry = true;
    auto s = run(HvBackgroundSession::read(secrets, prefs, clock, provider.config()));
    EXPECT_EQ(s.state, BS::live);
    EXPECT_EQ(s.accessToken, "A2");
    const auto stored = parseLocalExpiry(run(secrets.lookup(authkeys::kExpiresAt)).value()->reveal());
    // An answer without expires_in is taken to last an hour, counted from the manual clock.
    EXPECT_NEAR(std::chrono::duration<double>(*stored - clock.now()).count(), 3600, 1);
  }
  {
    tk::MemorySecureStore secrets;
    // With an empty store there is no session at all, which is a different state from one that has
    // ended.
    EXPECT_EQ(run(HvBackgroundSession::read(secrets, prefs, clock, provider.config())).state, BS::none);
    ASSERT_TRUE(run(secrets.store(authkeys::kAccessToken, tk::Secret("OLD"))).ok());
    auto stale = run(HvBackgroundSession::read(secrets, prefs, clock, provider.config()));
    EXPECT_EQ(stale.state, BS::live);  // no refresh token: the stored token as it is
    EXPECT_EQ(stale.accessToken, "OLD");
  }
  {
    tk::MemorySecureStore secrets;
    seed(secrets, clock.now() - std::chrono::minutes(5));
    provider.refreshAnswer = "down";
    // A provider that is down leaves the state open, and the stored tokens are kept for the next
    // reads.
    EXPECT_EQ(run(HvBackgroundSession::read(secrets, prefs, clock, provider.config())).state, BS::unanswered);
    // Refused while another writer rotated the token meanwhile: not ours to end.
    provider.refreshAnswer = "invalid_grant";
    provider.onRefresh = [&] { EXPECT_TRUE(run(secrets.store(authkeys::kRefreshToken, tk::Secret("ROTATED"))).ok()); };
    EXPECT_EQ(run(HvBackgroundSession::read(secrets, prefs, clock, provider.config())).state, BS::unanswered);
    EXPECT_FALSE(HvReach::sessionLost(prefs));
    // Without another writer the same refusal is final: nothing newer is in the store, so the
    // session ends and is marked lost.
    provider.onRefresh = nullptr;
    const int before = provider.refreshes;
    EXPECT_EQ(run(HvBackgroundSession::read(secrets, prefs, clock, provider.config())).state, BS::ended);
    EXPECT_TRUE(HvReach::sessionLost(prefs));
    EXPECT_EQ(run(HvBackgroundSession::read(secrets, prefs, clock, provider.config())).state, BS::ended);
    EXPECT_EQ(provider.refreshes, before + 1);  // a lost session asks nobody
  }
}

// Discovery names only the token endpoint here, which is enough for a refresh. The time limit
// covers the whole read: an answer after 59 seconds is still accepted, while at 60 seconds the
// read gives up.
TEST(HvBackgroundSession, RefreshesWithOnlyATokenEndpointAndOneOverallLimit) {
  Provider provider;
  provider.tokenEndpointOnly = true;
  provider.hold = true;
  tk::ManualClock clock(std::chrono::system_clock::now());
  tk::MemoryPreferenceStore prefs;
  tk::MemorySecureStore secrets;
  seed(secrets, clock.now() - std::chrono::minutes(5));
  // A slow answer is no failure: longer than any per-request limit of an ordinary client.
  auto slow = HvBackgroundSession::read(secrets, prefs, clock, provider.config());
  slow.start();
  // The request must have reached the provider before the clock moves, so that the wait falls
  // within the exchange.
  ASSERT_TRUE(spinUntil([&] { return provider.held.size() == 1; }));
  clock.advance(std::chrono::seconds(59));
  provider.release();
  auto live = run(std::move(slow));
  EXPECT_EQ(live.state, BS::live);
  EXPECT_EQ(live.accessToken, "A2");
  // No answer within the overall limit: tried again next time, tokens untouched.
  seed(secrets, clock.now() - std::chrono::minutes(5));
  tk::log::Capture log;
  auto hung = HvBackgroundSession::read(secrets, prefs, clock, provider.config());
  hung.start();
  // The earlier release() emptied the list, so a size of one means that the second read's request
  // has arrived. The provider still holds requests.
  ASSERT_TRUE(spinUntil([&] { return provider.held.size() == 1; }));
  clock.advance(std::chrono::seconds(60));
  EXPECT_EQ(run(std::move(hung)).state, BS::unanswered);
  EXPECT_TRUE(log.contains("Beacon token refresh failed: no answer within the limit")) << log.text();
  // Giving up must not touch the store: the refresh token is needed for the next try.
  EXPECT_EQ(run(secrets.lookup(authkeys::kRefreshToken)).value()->reveal(), "R0");
  provider.release();
}

TEST(HvReachTask, RemindsOfALostSessionOnItsSchedule) {
  DevProvider provider;
  tk::ManualClock clock(std::chrono::system_clock::now());
  tk::MemoryPreferenceStore prefs;
  tk::MemorySecureStore secrets;
  HvReach::markSessionLost(prefs, clock.now());
  std::vector<HvReachReminder> shown;
  auto show = [&](HvReachReminder r) {
    shown.push_back(r);
    // True reports the reminder as shown.
    return true;
  };
  run(HvReachTask::run(secrets, prefs, clock, show, true, provider.config()));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], HvReachReminder::signedOut);
  // Five hours after the first reminder is too soon for another.
  clock.advance(std::chrono::hours(5));
  run(HvReachTask::run(secrets, prefs, clock, show, true, provider.config()));
  EXPECT_EQ(shown.size(), 1u);
  // This makes 5 hours, 59 minutes and 30 seconds since the first reminder. It comes again, so a
  // run slightly short of six hours counts as due.
  clock.advance(std::chrono::hours(1) - std::chrono::seconds(30));  // within the slack
  run(HvReachTask::run(secrets, prefs, clock, show, true, provider.config()));
  EXPECT_EQ(shown.size(), 2u);
  // A session marked as lost is only reminded of; none of the three runs sent a token request.
  EXPECT_EQ(provider.tokenRequests(), 0);
}

}  // namespace
}  // namespace hv
