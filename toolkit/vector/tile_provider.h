#pragma once
// What the renderer asks for tiles: a provider answers a tile's bytes or a typed failure, always
// later on the main loop. One provider may serve several source names.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tk::vector {

struct TileId {
  int z = 0, x = 0, y = 0;
  // Inside the grid of its zoom.
  bool valid() const { return z >= 0 && z <= 30 && x >= 0 && y >= 0 && x < (1LL << z) && y < (1LL << z); }
  std::string text() const { return std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y); }
  auto operator<=>(const TileId&) const = default;
};

struct TileFailure {
  std::string message;
  std::optional<int> status;  // absent for network failures
  bool retry = false;
};

struct TileAnswer {
  std::optional<std::string> bytes;  // set on success
  TileFailure failure;               // meaningful when bytes is empty
};

class TileProvider {
 public:
  virtual ~TileProvider() = default;
  virtual int minZoom() const { return 0; }
  virtual int maxZoom() const = 0;
  virtual void provide(TileId tile, std::function<void(TileAnswer)> done) = 0;
};

// Source name to provider.
using Providers = std::map<std::string, std::shared_ptr<TileProvider>>;

}  // namespace tk::vector
