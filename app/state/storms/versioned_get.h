#pragma once
// The signed-in reads under the backend's "/v1" prefix (tropical and winter products), on a
// client of the caller's own: the current access token as a bearer, no request at all without one.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/data/api/api.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/task.h"

namespace hv {

// The decoded body of a 200 answer. Refused (no request made) without a token; Status for any other
// status; Invalid for a body that is not JSON; the client's error otherwise.
tk::Task<tk::Result<nlohmann::json>> versionedGet(tk::HttpClient& client, std::string base, std::string path,
                                                   Query query = {}, tk::CancelToken token = {});

// The own clients of these reads: 10 s to connect, 20 s to receive, on the given clock.
tk::HttpClientOptions signedInReadLimits(tk::Clock& clock);
// Makes such a client renew a token the backend refuses, once, as every client that carries the
// account's token does.
void renewRefusedTokens(tk::HttpClient& client);

// Three decimals, as the place queries are written ("42.031").
std::string queryDegrees(double v);

}  // namespace hv
