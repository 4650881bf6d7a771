#pragma once
// Basemap tiles under /halvane-basemap/{z}/{x}/{y}.mvt, in the layers our styles draw: the
// recorded street tiles of the data folder converted, every other tile cut from the land and
// border outlines. Both are read on the thread pool when the first tile is asked for (a devserver
// that serves no map pays nothing); tiles are cut there too, and kept once made.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/devserver/http.h"
#include "toolkit/runtime/cancel_token.h"

namespace hv::devserver {

struct TileId {
  int z = 0, x = 0, y = 0;
  auto operator<=>(const TileId&) const = default;
};

// z/x/y.mvt with z 0–13 and x, y inside the zoom's grid; nothing for anything else.
std::optional<TileId> parseBasemapPath(std::string_view rest);

// A street tile (the recorded schema: road, road_label, landuse, water, ...) in our layers: earth,
// water, landuse, landcover, buildings, roads, boundaries, places. Nothing when it is no tile.
std::optional<std::string> convertStreetsTile(std::string_view bytes, std::string* error = nullptr);

class BasemapTiles {
 public:
  static constexpr const char* kPrefix = "/halvane-basemap/";

  BasemapTiles(Origin& origin, std::string dataDir);
  ~BasemapTiles();
  BasemapTiles(const BasemapTiles&) = delete;
  BasemapTiles& operator=(const BasemapTiles&) = delete;

  bool ready() const { return source_ != nullptr; }
  // Tiles made and kept (recorded ones are not counted: they are always there).
  std::size_t keptTiles() const { return kept_.size(); }

 private:
  struct Source;
  void load();
  void serve(const Request& r);
  void answer(const TileId& id);  // once the data is in
  void make(const TileId& id);
  void deliver(const TileId& id, const std::string& bytes);
  void keep(const TileId& id, std::shared_ptr<const std::string> bytes);

  std::string dataDir_;
  bool loading_ = false;
  std::shared_ptr<const Source> source_;
  tk::CancelToken token_;
  // Requests waiting for their tile (or for the data, at start), by tile.
  std::map<TileId, std::vector<std::shared_ptr<Later>>> waiting_;
  // Tiles kept, least recently used first, bounded by their bytes.
  std::list<std::pair<TileId, std::shared_ptr<const std::string>>> lru_;
  std::map<TileId, decltype(lru_)::iterator> kept_;
  std::size_t keptBytes_ = 0;
};

}  // namespace hv::devserver
