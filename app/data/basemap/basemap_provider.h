#pragma once
// The offline-first basemap tile provider: answers from the disk cache first (also when the
// tile is old, refreshing it in the background after 120 days), downloads otherwise, and shares
// one download between every request for the same tile. Only an answer that decodes as a vector
// tile is stored: a captive portal's page or an error body never enters the cache.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/basemap/basemap_store.h"
#include "toolkit/map/http_fetch.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/vector/tile_provider.h"

namespace hv {

class OfflineFirstTileProvider final : public tk::vector::TileProvider,
                                       public std::enable_shared_from_this<OfflineFirstTileProvider> {
 public:
  static constexpr auto kRefreshAge = std::chrono::hours(24 * 120);
  static constexpr auto kTimeout = std::chrono::seconds(20);

  OfflineFirstTileProvider(std::shared_ptr<BasemapStore> store, std::string urlTemplate,
                           std::shared_ptr<tk::map::HttpFetch> client, tk::Clock& clock = tk::Clock::system());

  int minZoom() const override { return 0; }
  int maxZoom() const override { return 13; }
  // A failure a map waited for goes to error reporting (whose event hook drops the retryable
  // ones as noise); the prefetch's own failures do not.
  void provide(tk::vector::TileId tile, std::function<void(tk::vector::TileAnswer)> done) override;
  // Downloads one tile through the in-flight map, stores it and answers its bytes.
  void fetch(int z, int x, int y, std::function<void(tk::vector::TileAnswer)> done);

  BasemapStore& store() { return *store_; }
  const std::string& urlTemplate() const { return urlTemplate_; }
  std::size_t inFlight() const { return inFlight_.size(); }

 private:
  struct Waiting {
    std::vector<std::function<void(tk::vector::TileAnswer)>> done;
    bool forMap = false;  // a map asked for it, not only the prefetch
  };
  void fetchFor(int z, int x, int y, bool forMap, std::function<void(tk::vector::TileAnswer)> done);
  void download(int z, int x, int y, const std::string& key);
  void finish(const std::string& key, const tk::vector::TileAnswer& answer);

  std::shared_ptr<BasemapStore> store_;
  std::string urlTemplate_;
  std::shared_ptr<tk::map::HttpFetch> client_;
  tk::Clock& clock_;
  std::map<std::string, Waiting> inFlight_;
};

}  // namespace hv
