#pragma once
// The basemap's home: the shared tile provider under its five source names, and the themes
// (parsed styles) the map draws it in: the full style, the ground, labels, roads and borders
// bands of the console map, and the bright theme of the preview maps.
#include <nlohmann/json.hpp>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/data/basemap/basemap_provider.h"
#include "toolkit/vector/style.h"
#include "toolkit/vector/tile_provider.h"

namespace tk::map {
class VectorTileSource;
}

namespace hv {

enum class Brightness { Light, Dark };
const char* brightnessName(Brightness b);

// The style asset of a brightness, relative to the asset folder.
const char* basemapStyleAsset(Brightness b);

class Basemap {
 public:
  using ThemePtr = std::shared_ptr<const tk::vector::Theme>;
  using ThemeDone = std::function<void(ThemePtr)>;  // null when the theme failed
  // Reads an asset's text; nothing when it is missing.
  using AssetLoader = std::function<std::optional<std::string>(const std::string& path)>;
  // Style documents keep their keys in the order they were written.
  using Style = nlohmann::ordered_json;

  static constexpr const char* kSourceNames[] = {"hvbase", "hvbase-ground", "hvbase-labels", "hvbase-roads",
                                                 "hvbase-borders"};

  // Over the run's shared provider.
  explicit Basemap(AssetLoader assets);
  Basemap(std::shared_ptr<OfflineFirstTileProvider> tiles, AssetLoader assets);

  // The one provider of the run, made on first use: the tile service's address in force (the
  // build's, or a local backend's), a cache of 512 MiB under the application-support directory.
  // Never disposed.
  static std::shared_ptr<OfflineFirstTileProvider> tiles();
  static std::string tileTemplate();

  // The classic palette belongs to the UI, which this library may not reach: whoever runs the
  // application tells it how to read the current brightness. Dark until then, as the palette starts.
  static void setBrightnessSource(std::function<Brightness()> source);
  static Brightness currentBrightness();

  OfflineFirstTileProvider& provider() { return *tiles_; }
  tk::vector::Providers providers() const;
  // The decoded tiles that the small still maps over this basemap share (made on first use): a
  // preview opened where another was finds its tiles decoded and only renders them.
  std::shared_ptr<tk::map::VectorTileSource> stillMapTiles();

  // The full theme in the current classic palette's brightness.
  void theme(ThemeDone done);
  void theme(Brightness b, ThemeDone done);
  void groundTheme(Brightness b, ThemeDone done);
  void labelTheme(Brightness b, ThemeDone done);
  void roadTheme(Brightness b, ThemeDone done);
  void borderTheme(Brightness b, ThemeDone done);
  void brightTheme(ThemeDone done);

  // How many style assets this basemap decoded (at most one per brightness).
  int styleDecodes() const { return styleDecodes_; }

  static Style withSource(const Style& style, const std::string& source);
  static Style brightStyle(const Style& style);
  static nlohmann::json roadsStyle(Brightness b);
  static nlohmann::json bordersStyle(Brightness b);

 private:
  // One result, computed once, handed to every caller (now or when it arrives).
  struct Pending {
    bool settled = false;
    ThemePtr value;
    std::vector<ThemeDone> waiting;
    void settle(ThemePtr v);
    void then(ThemeDone done);
  };
  using PendingPtr = std::shared_ptr<Pending>;
  struct StyleDoc {
    bool settled = false;
    std::shared_ptr<const Style> doc;  // null: missing or malformed
    std::vector<std::function<void(std::shared_ptr<const Style>)>> waiting;
  };

  void styleJson(Brightness b, std::function<void(std::shared_ptr<const Style>)> done);
  PendingPtr builtIn(Brightness b, const std::string& name, nlohmann::json (*style)(Brightness));
  PendingPtr cached(const std::string& key, const std::function<void(PendingPtr)>& start);
  PendingPtr read(Brightness b, const std::string& source, const std::string& suffix,
                  std::optional<std::vector<tk::vector::LayerKind>> kinds);

  std::shared_ptr<OfflineFirstTileProvider> tiles_;
  AssetLoader assets_;
  std::array<std::shared_ptr<StyleDoc>, 2> styles_;
  std::map<std::string, PendingPtr> themes_;
  std::shared_ptr<tk::map::VectorTileSource> stillMapTiles_;
  int styleDecodes_ = 0;
};

}  // namespace hv
