#pragma once
// What leaves the process in an error report: URLs without query strings, fragments or
// user:password@; no request headers, bodies or cookies; no value under a credential-like key;
// and, last, the live secrets replaced wherever they still appear.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/runtime/secret.h"
#include "toolkit/vector/tile_provider.h"

namespace hv {

// Every http(s) URL in the text (any case of the scheme) keeps its scheme, host and path; the
// rest of the text stays as it is.
std::string hvStripQueries(std::string_view text);

// Keys whose values never leave: authorization, cookie, x-device-secret, password, code,
// code_verifier, and any key containing "token" or "secret" (any case).
bool hvIsSensitiveKey(std::string_view key);

// A breadcrumb as it is recorded: message stripped; data "url", "from" and "to" stripped where
// they are text; credential-like data keys removed. A null crumb stays null.
void hvScrubCrumb(nlohmann::json& crumb);

// An event or feedback item before it leaves; `secrets` are replaced by "[redacted]" anywhere.
void hvScrubEvent(nlohmann::json& event, const std::vector<tk::Secret>& secrets);

// A basemap tile failure the provider will retry (503 or 408): not worth a report.
bool hvIsTileNoise(const tk::vector::TileFailure& failure);
bool hvIsTileNoise(const nlohmann::json& event);
// The event that reports a tile failure, tagged so the event hook can tell noise.
nlohmann::json hvTileFailureEvent(const tk::vector::TileFailure& failure);

}  // namespace hv
