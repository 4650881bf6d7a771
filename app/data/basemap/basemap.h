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

  static constexpr const char* kSourceNames[] = {"hvbase", "hvbase-ground", "hvbase-labels", "hvbase-roads",
                                                 "hvbase-borders"};

  Basemap(std::shared_ptr<OfflineFirstTileProvider> tiles, AssetLoader assets);

  OfflineFirstTileProvider& tiles() { return *tiles_; }
  tk::vector::Providers providers() const;

  void theme(Brightness b, ThemeDone done);
  void groundTheme(Brightness b, ThemeDone done);
  void labelTheme(Brightness b, ThemeDone done);
  void roadTheme(Brightness b, ThemeDone done);
  void borderTheme(Brightness b, ThemeDone done);
  void brightTheme(ThemeDone done);

  static nlohmann::json withSource(const nlohmann::json& style, const std::string& source);
  static nlohmann::json brightStyle(const nlohmann::json& style);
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
    std::shared_ptr<const nlohmann::json> doc;  // null: missing or malformed
    std::vector<std::function<void(std::shared_ptr<const nlohmann::json>)>> waiting;
  };

  void styleJson(Brightness b, std::function<void(std::shared_ptr<const nlohmann::json>)> done);
  PendingPtr cached(const std::string& key, const std::function<void(PendingPtr)>& start);
  PendingPtr read(Brightness b, const std::string& source, const std::string& suffix,
                  std::optional<std::vector<tk::vector::LayerKind>> kinds);

  std::shared_ptr<OfflineFirstTileProvider> tiles_;
  AssetLoader assets_;
  std::array<std::shared_ptr<StyleDoc>, 2> styles_;
  std::map<std::string, PendingPtr> themes_;
};

}  // namespace hv
