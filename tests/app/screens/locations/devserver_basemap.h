#pragma once
// The offline basemap over the devserver's vector tiles, its store in a temporary folder removed
// with it, and the styles read from the source tree.
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/data/basemap/basemap.h"
#include "app/data/basemap/basemap_provider.h"
#include "app/data/basemap/basemap_store.h"

namespace hv::testing {

struct DevserverBasemap {
  std::filesystem::path root;
  std::string tiles, sourceDir;
  std::shared_ptr<Basemap> basemap;

  DevserverBasemap(std::string tileTemplate, std::string sources) : tiles(std::move(tileTemplate)), sourceDir(std::move(sources)) {
    char dir[] = "/tmp/place-preview-tiles-XXXXXX";
    root = mkdtemp(dir);
    basemap = another();
  }
  ~DevserverBasemap() {
    basemap.reset();
    std::filesystem::remove_all(root);
  }
  // Another basemap over the same stored tiles: nothing decoded or rendered yet.
  std::shared_ptr<Basemap> another() const {
    auto store = std::make_shared<BasemapStore>(tiles, [dir = root](std::string&) { return std::optional<std::filesystem::path>(dir); });
    auto provider = std::make_shared<OfflineFirstTileProvider>(store, tiles, tk::map::makeSoupFetch("halvane-test"));
    return std::make_shared<Basemap>(provider, [dir = sourceDir](const std::string& path) -> std::optional<std::string> {
      std::ifstream in(std::filesystem::path(dir) / "assets" / path, std::ios::binary);
      if (!in) return std::nullopt;
      std::stringstream s;
      s << in.rdbuf();
      return s.str();
    });
  }
};

}  // namespace hv::testing
