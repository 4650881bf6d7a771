/*
 * Checks three parts of the diagnostics scrubber. Free text goes in and comes back with its web
 * addresses shortened, key names are sorted into sensitive or not, and a JSON crumb is scrubbed in
 * place, which applies both rules inside nested objects. The last test builds events from tile
 * failures and asks which of them count as noise.
 */
#include "app/data/diagnostics/scrub.h"

#include <gtest/gtest.h>

namespace {

TEST(Scrub, StripsQueriesFragmentsAndUserInfoFromUrlsInText) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"GET https://api.example.org/alerts/at?lat=41.8&lon=-87.6#top failed, retrying soon",
       "GET https://api.example.org/alerts/at failed, retrying soon"},
      {"see https://api.example.org/places/3", "see https://api.example.org/places/3"},
      {"a http://a.example/x?k=1 and https://b.example/y#f end", "a http://a.example/x and https://b.example/y end"},
      {"ftp://files.example/x?k=1 stays", "ftp://files.example/x?k=1 stays"},
      {"HTTPS://API.example.org/p?access_token=abc", "HTTPS://API.example.org/p"},
      {"https://user:pw@host.example/p?q=1 x", "https://host.example/p x"},
      {"Http://u@host.example/", "Http://host.example/"},
      {"no url here", "no url here"},
  };
  for (const auto& c : cases) EXPECT_EQ(hv::hvStripQueries(c.in), c.out) << c.in;
}

TEST(Scrub, SensitiveKeys) {
  for (const char* k : {"Authorization", "cookie", "Set-Cookie", "X-Device-Secret", "access_token", "refreshToken",
                        "client_secret", "password", "code", "code_verifier"}) {
    EXPECT_TRUE(hv::hvIsSensitiveKey(k)) << k;
  }
  // Near misses of the sensitive names: "code" is sensitive as a whole key, yet "status_code" and
  // "codename" are not, so a plain substring match would fail here.
  for (const char* k : {"url", "status_code", "method", "codename", "from"}) EXPECT_FALSE(hv::hvIsSensitiveKey(k)) << k;
}

TEST(Scrub, CrumbKeepsNonTextUrlAndDropsCredentials) {
  nlohmann::json crumb = {{"message", "to https://h.example/p?x=1"},
                          {"data", {{"url", 42}, {"from", "https://h.example/a?s=1"}, {"to", "https://h.example/b#c"},
                                    {"Authorization", "Bearer x"}, {"nested", {{"refresh_token", "r"}, {"keep", 1}}}}}};
  hv::hvScrubCrumb(crumb);
  EXPECT_EQ(crumb["message"], "to https://h.example/p");
  // A "url" that holds a number is left as it is instead of being dropped or raising a type error.
  EXPECT_EQ(crumb["data"]["url"], 42);
  EXPECT_EQ(crumb["data"]["from"], "https://h.example/a");
  EXPECT_EQ(crumb["data"]["to"], "https://h.example/b");
  EXPECT_FALSE(crumb["data"].contains("Authorization"));
  EXPECT_EQ(crumb["data"]["nested"], nlohmann::json({{"keep", 1}}));
  nlohmann::json absent;
  // A null crumb stays null; scrubbing must not turn it into an empty object.
  hv::hvScrubCrumb(absent);
  EXPECT_TRUE(absent.is_null());
}

TEST(Scrub, TileNoiseIsOnlyARetryableTileFailure) {
  using tk::vector::TileFailure;
  EXPECT_TRUE(hv::hvIsTileNoise(hv::hvTileFailureEvent(TileFailure{"busy", 503, true})));
  EXPECT_TRUE(hv::hvIsTileNoise(hv::hvTileFailureEvent(TileFailure{"slow", 408, true})));
  EXPECT_FALSE(hv::hvIsTileNoise(hv::hvTileFailureEvent(TileFailure{"gone", 404, false})));
  // The type name alone is not enough: without the failure's details the event is not noise.
  EXPECT_FALSE(hv::hvIsTileNoise(nlohmann::json{{"exception", {{"values", {{{"type", "TileFailure"}}}}}}}));
  EXPECT_FALSE(hv::hvIsTileNoise(nlohmann::json::array()));
}

}  // namespace
