/*
 * Checks the OpenID Connect sign-in helpers by handing them JSON, query pairs and token strings
 * directly, in place of a provider or browser. The cases follow a sign-in: making the PKCE values,
 * accepting a discovery document, building the authorize address, judging the callback, then
 * reading the token answer and its claims. Tests share no state, as those that need a
 * configuration build their own. Many expectations are exact user-visible sentences, so rewording
 * a message in the helpers fails here.
 */
#include "app/data/account/oidc.h"

#include <glib.h>
#include <gtest/gtest.h>

namespace hv {
namespace {

// The host and client id reappear inside expected messages and addresses below. The discovery
// address up to ".well-known" is the issuer the provider must report, trailing slash included.
OidcConfig config() {
  OidcConfig c;
  c.discoveryAddress = "https://id.example.org/application/o/halvane-mobile/.well-known/openid-configuration";
  c.clientId = "client-1";
  return c;
}

// This is the unpadded base64url alphabet, so "=", "+" and "/" fail. An empty string passes, which
// is why the caller checks lengths as well.
bool urlSafe(const std::string& s) {
  for (char c : s) {
    if (!(g_ascii_isalnum(c) || c == '-' || c == '_')) return false;
  }
  return true;
}

TEST(Pkce, VerifierStateAndChallengeHaveTheirLengthsAndAlphabet) {
  for (int i = 0; i < 50; ++i) {
    auto v = oidc::codeVerifier();
    auto s = oidc::state();
    // 86 characters is what 64 bytes take in unpadded base64url (512 bits at 6 per character,
    // rounded up), within the 43 to 128 that PKCE allows. The 32 of the state match 24 bytes.
    EXPECT_EQ(v.size(), 86u);
    EXPECT_EQ(s.size(), 32u);
    EXPECT_TRUE(urlSafe(v) && urlSafe(s)) << v << " " << s;
  }
  // RFC 7636 appendix B.
  EXPECT_EQ(oidc::codeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
            "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(Discovery, ChecksEndpointsAndIssuer) {
  const auto c = config();
  const std::string issuer = "https://id.example.org/application/o/halvane-mobile/";
  struct Case {
    nlohmann::json doc;
    std::string error;  // empty: accepted
  } cases[] = {
      {{{"issuer", issuer}, {"authorization_endpoint", "https://id.example.org/a"}, {"token_endpoint", "https://id.example.org/t"}}, ""},
      {{{"issuer", issuer}, {"token_endpoint", "https://id.example.org/t"}}, "id.example.org did not describe itself as expected."},
      {nlohmann::json(), "id.example.org did not describe itself as expected."},
      {{{"issuer", issuer + "x"}, {"authorization_endpoint", "https://id.example.org/a"}, {"token_endpoint", "https://id.example.org/t"}},
       "id.example.org answered for a different application."},
      // Endpoints the browser or the refresh token must never be sent to.
      {{{"issuer", issuer}, {"authorization_endpoint", "file:///etc/passwd"}, {"token_endpoint", "https://id.example.org/t"}},
       "id.example.org did not describe itself as expected."},
      {{{"issuer", issuer}, {"authorization_endpoint", "https://id.example.org/a"}, {"token_endpoint", "http://evil.example/t"}},
       "id.example.org did not describe itself as expected."},
      {{{"issuer", issuer}, {"authorization_endpoint", "http://127.0.0.1:9/a"}, {"token_endpoint", "http://127.0.0.1:9/t"}}, ""},
  };
  for (const auto& k : cases) {
    try {
      // Both outcomes are checked: a document accepted despite an expected error fails on the next
      // line, and a refusal of a good one fails in the handler, where the expected text is empty.
      auto e = oidc::readDiscovery(c, k.doc);
      EXPECT_EQ(k.error, "") << k.doc.dump();
    } catch (const HvAuthException& e) {
      EXPECT_EQ(e.message(), k.error) << k.doc.dump();
    }
  }
}

TEST(AuthorizeUri, KeepsEndpointQueryFirstAndAddsParametersInOrder) {
  auto c = config();
  // The endpoint's own query is decoded and encoded again, so "a%20b" comes out as "a+b". Its old
  // state is replaced where it stood rather than repeated, which puts state ahead of response_type
  // here.
  EXPECT_EQ(oidc::authorizeUri(c, "https://id.example.org/auth?tenant=a%20b&state=old", "S", "C", false),
            "https://id.example.org/auth?tenant=a+b&state=S&response_type=code&client_id=client-1"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A8765%2Fauth%2Fcallback"
            "&scope=openid+email+profile+offline_access&code_challenge=C&code_challenge_method=S256");
  // The first 48 characters end just after "&c", enough to show that "?" is added when the
  // endpoint has no query and that response_type then leads.
  EXPECT_EQ(oidc::authorizeUri(c, "https://id.example.org/auth", "S", "C", true).substr(0, 48),
            "https://id.example.org/auth?response_type=code&c");
  // The last argument asks for a fresh login even if the browser still has a provider session. The
  // exact match above shows that neither parameter appears when it is false.
  EXPECT_NE(oidc::authorizeUri(c, "https://id.example.org/auth", "S", "C", true).find("&prompt=login&max_age=0"),
            std::string::npos);
}

TEST(TokenAnswer, ReadsFieldsAndExpiry) {
  const auto now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  // A fractional lifetime is cut down, 299.9 to 299 seconds, so the token is never held valid for
  // longer than stated. An id_token of the wrong type counts as absent, whereas a wrong
  // access_token throws.
  auto set = oidc::readTokenAnswer({{"access_token", "A"}, {"expires_in", 299.9}, {"id_token", 5}}, now);
  EXPECT_EQ(set.accessToken, "A");
  EXPECT_FALSE(set.refreshToken);
  EXPECT_FALSE(set.idToken);
  EXPECT_EQ(set.expiresAt - now, std::chrono::seconds(299));
  // Without expires_in the lifetime falls back to one hour.
  EXPECT_EQ(oidc::readTokenAnswer({{"access_token", "A"}}, now).expiresAt - now, std::chrono::seconds(3600));
  EXPECT_THROW(oidc::readTokenAnswer({{"access_token", 1}}, now), HvAuthException);
  EXPECT_THROW(oidc::readTokenAnswer(nlohmann::json::array(), now), std::invalid_argument);
}

TEST(TokenFailure, DescribedAndJudged) {
  auto c = config();
  auto refused = oidc::describe(c, R"({"error":"invalid_grant","error_description":"Token is expired"})");
  EXPECT_EQ(refused, "authentik refused the sign-in: Token is expired.");
  // The judgement works on the message text, and this one no longer contains "invalid_grant". The
  // wording from describe and the test in refreshRejected therefore have to change together.
  EXPECT_TRUE(oidc::refreshRejected(HvAuthException(refused).what()));
  EXPECT_EQ(oidc::describe(c, R"({"error":"invalid_client"})"), "authentik refused the sign-in: invalid_client.");
  auto unreachable = oidc::describe(c, "");
  EXPECT_EQ(unreachable, "Could not reach id.example.org to finish signing in.");
  // A failure to reach the provider says nothing about the refresh token, so it must not count as
  // a rejection. An HTML error page is described the same way.
  EXPECT_FALSE(oidc::refreshRejected(HvAuthException(unreachable).what()));
  EXPECT_EQ(oidc::describe(c, "<html>bad gateway</html>"), unreachable);
  EXPECT_TRUE(oidc::refreshRejected("ERROR: Invalid_Grant"));
}

// Order matters: path, already ended, state, error, then code. The second row has a valid state
// and code, yet gets "Already signed in" because the flow has ended.
TEST(Callback, AnswersEachRequestByTheFirstMatchingRule) {
  using E = oidc::CallbackDecision::Effect;
  struct Case {
    std::string path;
    std::vector<std::pair<std::string, std::string>> query;
    bool ended;
    int status;
    // Empty for the 404 and for the 400 where the state matches but neither code nor error came.
    std::optional<std::string> title;
    E effect;
    // Holds the code for E::Code and the message for E::Refused. An error with capitals and a
    // space, or one of 65 characters, is shown as "unknown" instead of being echoed.
    std::string value;
  } cases[] = {
      {"/favicon.ico", {}, false, 404, std::nullopt, E::None, ""},
      {"/auth/callback", {{"state", "S"}, {"code", "c"}}, true, 200, "Already signed in", E::None, ""},
      {"/auth/callback", {{"state", "X"}, {"code", "c"}}, false, 400, "Sign-in could not be verified", E::None, ""},
      {"/auth/callback", {{"code", "c"}}, false, 400, "Sign-in could not be verified", E::None, ""},
      {"/auth/callback", {{"state", "S"}, {"error", "access_denied"}}, false, 200, "Sign-in was refused", E::Refused,
       "authentik refused the sign-in (access_denied)."},
      {"/auth/callback", {{"state", "S"}, {"error", "Access Denied"}}, false, 200, "Sign-in was refused", E::Refused,
       "authentik refused the sign-in (unknown)."},
      {"/auth/callback", {{"state", "S"}, {"error", std::string(65, 'a')}}, false, 200, "Sign-in was refused", E::Refused,
       "authentik refused the sign-in (unknown)."},
      {"/auth/callback", {{"state", "S"}}, false, 400, std::nullopt, E::None, ""},
      {"/auth/callback", {{"state", "S"}, {"code", "the-code"}}, false, 200, "You are signed in", E::Code, "the-code"},
  };
  for (const auto& k : cases) {
    auto d = oidc::decideCallback(k.path, k.query, "S", k.ended);
    EXPECT_EQ(d.status, k.status) << k.path;
    EXPECT_EQ(d.title, k.title) << k.path;
    EXPECT_EQ(d.effect, k.effect) << k.path;
    EXPECT_EQ(d.value, k.value) << k.path;
  }
}

TEST(ReplyPage, ShowsTitleAndMessageAsText) {
  auto page = oidc::replyPage("A <b>&\"", "x<script>");
  EXPECT_NE(page.find("<title>A &lt;b&gt;&amp;&quot; \u00b7 Halvane</title>"), std::string::npos);
  EXPECT_NE(page.find("<h1>A &lt;b&gt;&amp;&quot;</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>x&lt;script&gt;</p>"), std::string::npos);
  // Searches the whole page, so the page template cannot contain a bare script tag of its own
  // either.
  EXPECT_EQ(page.find("<script>"), std::string::npos);
}

// Only the middle part is encoded; the header and signature are filler. Passing the size keeps raw
// bytes such as 0xff intact for the invalid UTF-8 case.
std::string token(const std::string& payloadJson) {
  auto b = oidc::base64Url(reinterpret_cast<const std::uint8_t*>(payloadJson.data()), payloadJson.size());
  return "h." + b + ".sig";
}

TEST(Claims, ReadOnlyWellFormedPayloadsAndCheckIssuerAndAudience) {
  auto c = config();
  auto claims = oidc::claimsOf(token(R"({"sub":"u1","iss":"https://id.example.org/application/o/halvane-mobile/","aud":"client-1"})"));
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["sub"], "u1");
  EXPECT_TRUE(oidc::claimsFromOurProvider(c, *claims));
  EXPECT_FALSE(oidc::claimsFromOurProvider(c, {{"iss", "https://other/"}, {"aud", "client-1"}}));
  EXPECT_FALSE(oidc::claimsFromOurProvider(c, {{"iss", c.expectedIssuer()}, {"aud", {"other"}}}));
  // The audience may be a single string or a list, and in a list the client id may stand at any
  // position, here second.
  EXPECT_TRUE(oidc::claimsFromOurProvider(c, {{"iss", c.expectedIssuer()}, {"aud", {"other", "client-1"}}}));
  for (const std::optional<std::string>& bad :
       {std::optional<std::string>(), std::optional<std::string>("a.b"), std::optional<std::string>("a.b.c.d"),
        std::optional<std::string>(token("[1,2]")), std::optional<std::string>(token("not json")),
        std::optional<std::string>("h.!!!.s"), std::optional<std::string>(token("\xff\xfe"))}) {
    // Bad input must give an empty result, not an exception: no token, two or four parts, a
    // payload that is not an object, not JSON, not base64url or not UTF-8.
    EXPECT_FALSE(oidc::claimsOf(bad)) << bad.value_or("<none>");
  }
}

}  // namespace
}  // namespace hv
