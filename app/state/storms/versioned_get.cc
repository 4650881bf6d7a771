/*
 * Builds one GET from base, path and escaped query pairs, adds the bearer token and sends it on
 * the caller's client. Failures come back as results, first the client's own, then the status, and
 * only a 200 body reaches JSON decoding.
 */
#include "app/state/storms/versioned_get.h"

#include <glib.h>

#include <fmt/format.h>

#include "app/data/account/refused_token.h"
#include "toolkit/runtime/handles.h"

namespace hv {

namespace {
// With no extra characters allowed and UTF-8 off, "a b&c" becomes "a%20b%26c", so a value cannot
// run into the next pair.
std::string escaped(const std::string& s) { return tk::adoptString(g_uri_escape_string(s.c_str(), nullptr, FALSE)); }
}  // namespace

tk::HttpClientOptions signedInReadLimits(tk::Clock& clock) {
  return {.connectLimit = std::chrono::seconds(10), .receiveLimit = std::chrono::seconds(20), .clock = &clock};
}

void renewRefusedTokens(tk::HttpClient& client) { client.addInterceptor(std::make_shared<HvRenewRefusedToken>()); }

std::string queryDegrees(double v) { return fmt::format("{:.3f}", v); }

tk::Task<tk::Result<nlohmann::json>> versionedGet(tk::HttpClient& client, std::string base, std::string path,
                                                   Query query, tk::CancelToken token) {
  const auto bearer = hvCurrentToken();
  if (!bearer) co_return tk::makeError(tk::ErrorKind::Refused, "not signed in");
  std::string url = base + "/v1" + path;
  // The first pair is joined by '?', later ones by '&'; an empty query leaves the URL bare.
  char sep = '?';
  for (const auto& [k, v] : query) {
    url += sep + escaped(k) + "=" + escaped(v);
    sep = '&';
  }
  auto request = tk::HttpRequest::get(url);
  request.header("accept", "application/json");
  request.header("authorization", "Bearer " + *bearer);
  auto pending = client.send(std::move(request), token);
  auto reply = co_await pending;
  if (!reply) co_return reply.error();
  if (reply->status != 200) co_return tk::makeError(tk::ErrorKind::Status, "status", reply->status);
  co_return reply->json();
}

}  // namespace hv
