/*
 * Fetches JSON from the radar tile service and hands it to the model readers. All requests go
 * through getJson, which folds a failed request and an unreadable body into none. The methods are
 * coroutines whose owner may disappear while they wait, so members are read before a wait or after
 * the token has been checked.
 */
#include "app/data/radar/radar_catalog_client.h"

#include <glib.h>

#include "app/data/endpoints/endpoints.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/handles.h"

namespace hv {
namespace {

// No reserved character is exempted and non-ASCII bytes are escaped too, so an "&" in a value
// cannot start another query parameter. The string GLib allocates is handed to adoptString.
std::string encoded(const std::string& value) {
  return tk::adoptString(g_uri_escape_string(value.c_str(), nullptr, FALSE));
}

}  // namespace

RadarCatalogClient::RadarCatalogClient(std::string baseAddress, tk::Clock& clock)
    : base_(std::move(baseAddress)), clock_(&clock) {
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

std::string RadarCatalogClient::defaultBaseAddress() { return endpoints::address(endpoints::Service::radarTiles); }

tk::Task<std::optional<nlohmann::json>> RadarCatalogClient::getJson(std::string url, tk::CancelToken token) {
  tk::HttpClient client({.connectLimit = std::chrono::seconds(10), .receiveLimit = std::chrono::seconds(10),
                         .clock = clock_});
  auto request = tk::HttpRequest::get(std::move(url));
  request.header("accept", "application/json");
  auto pending = client.fetch(std::move(request), token);
  auto response = co_await pending;
  if (!response) co_return std::nullopt;
  auto body = response->json();
  if (!body) co_return std::nullopt;
  co_return std::move(*body);
}

tk::Task<std::optional<RadarCatalog>> RadarCatalogClient::fetch(tk::CancelToken token) {
  auto pending = getJson(base_ + "/products.json", token);
  auto products = co_await pending;
  // Cancelled, the client may be gone with its owner: nothing of it is touched again.
  if (token.cancelled() || !products) co_return std::nullopt;
  auto reply = RadarCatalogReply::read(*products);
  if (!reply) co_return std::nullopt;
  std::vector<RadarSite> sites;
  // The site list is requested only when the products name a site. If that request fails, the
  // catalog is still assembled, with an empty list.
  if (!reply->site.empty()) {
    auto sitesPending = getJson(base_ + "/sites.json", token);
    auto list = co_await sitesPending;
    if (list) sites = readRadarSites(*list);
  }
  // Checked again because the second wait may have outlived the client, and the clock is read
  // next.
  if (token.cancelled()) co_return std::nullopt;
  co_return RadarCatalog::assemble(*reply, std::move(sites), clock_->now());
}

tk::Task<std::vector<RadarScanTime>> RadarCatalogClient::fetchScans(RadarSite site, std::string slug,
                                                                    tk::CancelToken token) {
  // The base address is read before the wait and no member is touched after it, so this needs no
  // cancellation check of its own.
  auto pending = getJson(base_ + "/scans.json?site=" + encoded(site.id) + "&product=" + encoded(slug), token);
  auto reply = co_await pending;
  if (!reply) co_return std::vector<RadarScanTime>{};
  co_return readRadarScans(*reply);
}

}  // namespace hv
