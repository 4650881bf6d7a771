#pragma once
// A site's chunk listing over HTTPS: the JSON list of "file" entries turned into notices, sorted
// by stamp, then sequence.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/level2/level2_notice.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace hv {

// Any of the three forms HTTP allows (IMF-fixdate, RFC 850, asctime), or none.
std::optional<Level2Time> parseHttpDate(std::string_view text);

// The notices of a listing reply; entries with a malformed name are skipped.
std::vector<Level2Notice> readChunkListing(const nlohmann::json& reply, std::string_view base, std::string_view site);

// GET <base>/nexrad/<SITE>/ with the bearer header, one retry after 400 ms for a transient
// failure; 401 fails with the refused-credential failure. A malformed site fails at once.
tk::Task<tk::Result<std::vector<Level2Notice>>> listChunks(tk::HttpClient& client, tk::Clock& clock,
                                                           std::string base, std::string site,
                                                           tk::CancelToken token = {});

// The client the listing and the site directory use: 10 s to connect, 20 s to receive.
tk::HttpClientOptions level2ListingClientOptions(tk::Clock& clock);

}  // namespace hv
