/*
 * Fetches a site's chunk listing and turns the JSON reply into notices in time order. listChunks
 * builds the address, gets the headers, goes through level2Get for the exchange and its retry, and
 * hands the parsed reply to readChunkListing. Entries that cannot be read are left out one by one,
 * so they do not spoil the rest. A bad site, a failed exchange or a body that is not JSON returns
 * an error, while JSON that is not an array gives an empty list.
 */
#include "app/data/level2/level2_listing.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>

#include "app/data/level2/level2_fetch.h"
#include "toolkit/runtime/unix_time.h"

namespace hv {

std::optional<Level2Time> parseHttpDate(std::string_view text) {
  // The temporary string supplies the ending zero that the C function needs. The date returned is
  // owned here, so it is released before the result is tested.
  GDateTime* dt = soup_date_time_new_from_http_string(std::string(text).c_str());
  if (!dt) return std::nullopt;
  const auto at = tk::timeFromUnix(g_date_time_to_unix(dt), g_date_time_get_microsecond(dt));
  g_date_time_unref(dt);
  if (!at) return std::nullopt;
  return std::chrono::floor<std::chrono::milliseconds>(*at);
}

std::vector<Level2Notice> readChunkListing(const nlohmann::json& reply, std::string_view base, std::string_view site) {
  std::vector<Level2Notice> out;
  const auto upper = normaliseLevel2Site(site);
  if (!upper || !reply.is_array()) return out;
  for (const auto& entry : reply) {
    if (!entry.is_object()) continue;
    auto type = entry.find("type");
    if (type == entry.end() || !type->is_string() || type->get<std::string>() != "file") continue;
    auto nameIt = entry.find("name");
    if (nameIt == entry.end() || !nameIt->is_string()) continue;
    const std::string name = nameIt->get<std::string>();
    // Also keeps the name one path segment: nothing but digits, dashes and the kind letter.
    if (!isLevel2ChunkName(name)) continue;
    const auto dash = name.find('-');
    const std::string stampText = name.substr(dash + 1);
    auto stamp = parseChunkStamp(stampText);
    auto kind = chunkKindFromCode(stampText.substr(stampText.rfind('-') + 1));
    auto url = level2ChunkUrl(base, *upper, name);
    if (!stamp || !kind || !url) continue;
    Level2Notice n;
    n.site = *upper;
    n.url = *url;
    n.kind = *kind;
    n.stamp = *stamp;
    try {
      n.volume = std::stoi(name.substr(0, dash));
      // The sequence lies between the second and the last dash of stampText. For
      // 512-20240131-235959-014-I these are at 15 and 19, so three characters from 16 give 014,
      // which is 14; the volume is 512 and the kind code I.
      const auto seqFrom = stampText.find('-', stampText.find('-') + 1) + 1;
      n.sequence = std::stoi(stampText.substr(seqFrom, stampText.rfind('-') - seqFrom));
    } catch (...) {
      continue;  // out of range
    }
    if (auto size = entry.find("size"); size != entry.end() && size->is_number()) {
      const double v = size->get<double>();
      // Below 9e15 a double still holds whole numbers exactly and the cast fits. Anything larger
      // or not finite becomes 0, which the fetcher takes as size unknown.
      n.bytes = std::isfinite(v) && std::fabs(v) < 9e15 ? static_cast<long long>(v) : 0;
    }
    if (auto mtime = entry.find("mtime"); mtime != entry.end() && mtime->is_string())
      n.cachedAt = parseHttpDate(mtime->get<std::string>());
    out.push_back(std::move(n));
  }
  // Equal stamps are ordered by number, so 9 comes before 10; full ties keep the order of the
  // reply.
  std::stable_sort(out.begin(), out.end(), [](const Level2Notice& a, const Level2Notice& b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.sequence < b.sequence;
  });
  return out;
}

tk::HttpClientOptions level2ListingClientOptions(tk::Clock& clock) {
  tk::HttpClientOptions o;
  o.connectLimit = std::chrono::seconds(10);
  o.receiveLimit = std::chrono::seconds(20);
  // Only the address is kept, so the clock must outlive a client made from these options.
  o.clock = &clock;
  return o;
}

tk::Task<tk::Result<std::vector<Level2Notice>>> listChunks(tk::HttpClient& client, tk::Clock& clock, std::string base,
                                                           std::string site, tk::CancelToken token) {
  const auto url = level2ListingUrl(base, site);
  // An unusable site ends here, before a token is asked for or a request sent.
  if (!url) {
    tk::Error e;
    e.kind = tk::ErrorKind::Invalid;
    e.message = "not a Level II site";
    co_return e;
  }
  // One set of headers for both tries.
  auto first = level2AuthHeaders();
  const tk::Headers headers = co_await first;
  auto get = level2Get(client, clock, *url, [headers]() -> tk::Task<tk::Headers> { co_return headers; }, token);
  tk::Result<tk::HttpResponse> r = co_await get;
  if (!r) co_return r.error();
  auto json = r->json();
  if (!json) co_return json.error();
  co_return readChunkListing(*json, base, site);
}

}  // namespace hv
