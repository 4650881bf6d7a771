/*
 * Answers tile requests from the store and falls back to one shared download per tile. provide
 * reads the disk and, on a miss, joins fetchFor, while fetch goes there directly; download checks
 * and stores the body, and finish answers everyone waiting in inFlight_. That map has no lock, so
 * requests and completions must stay on one thread. Callbacks hold the provider weakly: once it
 * has gone, pending requests end without an answer.
 */
#include "app/data/basemap/basemap_provider.h"

#include "app/data/diagnostics/error_reporting.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"
#include "toolkit/vector/mvt.h"

namespace hv {

using tk::vector::TileAnswer;
using tk::vector::TileFailure;

OfflineFirstTileProvider::OfflineFirstTileProvider(std::shared_ptr<BasemapStore> store, std::string urlTemplate,
                                                   std::shared_ptr<tk::map::HttpFetch> client, tk::Clock& clock)
    : store_(std::move(store)), urlTemplate_(std::move(urlTemplate)), client_(std::move(client)), clock_(clock) {}

void OfflineFirstTileProvider::provide(tk::vector::TileId tile, std::function<void(TileAnswer)> done) {
  // Refused before the disk or the network is touched, and done runs inside the call. Repeating
  // the request would not help, so the failure is not retryable.
  if (tile.z < 0 || tile.z > 13 || !tile.valid()) {
    const TileFailure failure{"Invalid tile coordinates " + tile.text(), 400, false};
    hvReportTileFailure(failure);
    done(TileAnswer{std::nullopt, failure});
    return;
  }
  std::weak_ptr<OfflineFirstTileProvider> weak = weak_from_this();
  store_->read(tile.z, tile.x, tile.y, [weak, tile, done = std::move(done)](std::optional<StoredTile> stored) mutable {
    auto self = weak.lock();
    if (!self) return;
    if (!stored) {
      self->fetchFor(tile.z, tile.x, tile.y, true, std::move(done));
      return;
    }
    // A tile written 121 days ago is still answered from disk, with a download started beside it.
    // Going through fetch leaves forMap false, so a failed refresh is not reported on its own
    // account.
    if (self->clock_.now() - stored->written > kRefreshAge) {
      self->fetch(tile.z, tile.x, tile.y, [](TileAnswer) {});  // the stale tile keeps being served
    }
    done(TileAnswer{std::move(stored->bytes), {}});
  });
}

void OfflineFirstTileProvider::fetch(int z, int x, int y, std::function<void(TileAnswer)> done) {
  fetchFor(z, x, y, false, std::move(done));
}

void OfflineFirstTileProvider::fetchFor(int z, int x, int y, bool forMap, std::function<void(TileAnswer)> done) {
  const std::string key = std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y);
  auto it = inFlight_.find(key);
  const bool running = it != inFlight_.end();
  Waiting& waiting = running ? it->second : inFlight_[key];
  // The caller is listed before the download starts, so finish finds it even if the answer comes
  // at once. A map joining a prefetch download sets forMap for the whole download.
  waiting.done.push_back(std::move(done));
  waiting.forMap |= forMap;
  if (!running) download(z, x, y, key);
}

// The entry leaves the map before the callbacks run. A callback may call fetch again, as the
// prefetch does, and a new request for this tile then starts its own download.
void OfflineFirstTileProvider::finish(const std::string& key, const TileAnswer& answer) {
  auto node = inFlight_.extract(key);
  if (node.empty()) return;
  // Once per download, however many maps waited for it.
  if (!answer.bytes && node.mapped().forMap) hvReportTileFailure(answer.failure);
  for (auto& cb : node.mapped().done) cb(answer);
}

void OfflineFirstTileProvider::download(int z, int x, int y, const std::string& key) {
  const std::string url = tk::map::expandTileTemplate(urlTemplate_, z, x, y);
  std::weak_ptr<OfflineFirstTileProvider> weak = weak_from_this();
  client_->get(url, kTimeout, [weak, z, x, y, key, url](tk::map::FetchResponse r) {
    auto self = weak.lock();
    if (!self) return;
    if (r.timedOut) {
      self->finish(key, {std::nullopt, {"Timed out fetching basemap tile " + key, std::nullopt, true}});
      return;
    }
    // Status 0 means no HTTP answer came, so the client's error text is passed on as retryable.
    if (r.status == 0) {
      self->finish(key, {std::nullopt, {r.error, std::nullopt, true}});
      return;
    }
    if (r.status != 200) {
      // A 503 or 408 may pass, so it is marked retryable; a 404, for example, is not.
      const bool retry = r.status == 503 || r.status == 408;
      self->finish(key, {std::nullopt, {"Cannot retrieve tile: HTTP " + std::to_string(r.status) + ": " + url,
                                        r.status, retry}});
      return;
    }
    // A 200 that is no tile (a sign-in page, an error text) must not poison the cache. The
    // check decodes the whole tile, so it runs on the pool; the body is not touched meanwhile.
    auto body = std::make_shared<const std::string>(std::move(r.body));
    tk::ThreadPool::shared().submit(
        [body] {
          auto decoded = tk::vector::decodeTile(*body);
          // An empty string means accepted. A body with neither a tile nor an error still needs
          // some text here, or it would be taken for a good one.
          return decoded.tile ? std::string() : decoded.error.empty() ? std::string("no layers") : decoded.error;
        },
        [weak, z, x, y, key, url, body](std::string refused) {
          auto self = weak.lock();
          if (!self) return;
          if (!refused.empty()) {
            tk::log::debug("Basemap tile {} refused: {}", key, refused);
            self->finish(key, {std::nullopt, {"Not a vector tile: " + url, 200, false}});
            return;
          }
          // Waiters are answered from memory after the store calls back. Until then the entry
          // stays in flight, so a request for the same tile joins it.
          self->store_->write(z, x, y, *body, [weak, key, body] {
            if (auto s = weak.lock()) s->finish(key, {*body, {}});
          });
        });
  });
}

}  // namespace hv
