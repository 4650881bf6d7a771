/*
 * Connects the radar console to the map: factories make or reuse the layer of a row and feed it
 * the console's current values, and a few callbacks answer the map's questions about replay, loop,
 * storms and stations. They run later than the function that sets them up and capture the console
 * by reference, so the console must outlive them. The last function joins these rows, the device
 * source and the basemap into one map, whose pointer keeps the device source alive too.
 */
#include "app/screens/radar_map/application_map.h"

#include "app/data/level2/level2_watch.h"
#include "app/screens/radar_map/imagery_tiles.h"
#include "app/screens/radar_map/lightning_layer.h"
#include "app/screens/radar_map/live_radar_tiles.h"
#include "app/screens/radar_map/wind_layers.h"
#include "app/models/radar/replay.h"
#include "toolkit/platform/assets.h"

namespace hv {

ConsoleMapRows applicationMapRows(RadarConsole& console, tk::desktop::AppLifecycle* lifecycle) {
  ConsoleMapRows rows;
  rows.replayAt = [&console] { return console.replayAt(); };
  rows.radarState = [&console](MapStackState& s) {
    s.replay = console.replayAt().has_value();
    // The state may come in filled from an earlier call, so each list is cleared before it is
    // refilled; otherwise sites and frames would pile up.
    s.level2Sites.clear();
    for (const auto& watch : console.level2Watches()) s.level2Sites.push_back(watch->site);
    s.radarLayerKey = console.radarLayerKey();
    s.radarUrlOptions = console.radarUrlOptions();
    s.companionSites.clear();
    for (const RadarSite& site : console.companionSites()) s.companionSites.push_back(site.id);
    // The loop draws its mounted frames, the one on show at full radar opacity.
    const RadarLoopStatus loop = console.loop().status();
    s.loopOpen = loop.open;
    s.loopFrames.clear();
    // Stays empty unless a mounted frame's time equals the loop's frame time, so a frame that is
    // not mounted is never named as current.
    s.loopCurrent.reset();
    for (const RadarFrameLayer* f : console.loop().mounted()) {
      s.loopFrames.push_back(f->frame.key);
      if (loop.frameTime && f->frame.time == *loop.frameTime) s.loopCurrent = f->frame.key;
    }
  };
  rows.factories[MapRowKind::radarLoop] = [&console](const MapRow& row, tk::map::MapView& view) {
    std::shared_ptr<tk::map::Layer> layer;
    for (const RadarFrameLayer* f : console.loop().mounted()) {
      // The row's detail is compared with the keys of the mounted frames. When none matches, the
      // result is a null layer.
      if (f->frame.key != row.detail) continue;
      layer = view.keep<tk::map::RasterTileLayer>(
          row.key, [f] { return std::shared_ptr<tk::map::RasterTileLayer>(radarFrameTiles(*f)); });
    }
    return layer;
  };
  rows.level2Holder = [&console](const std::string& site) -> SweepTextureHolder* {
    for (auto& [key, holder] : console.level2Images()) {
      // The images are keyed by a prefix and the site: for KOAX the key sought is "level2/KOAX".
      // Without such an image the answer is null.
      if (key == "level2/" + site) return holder;
    }
    return nullptr;
  };
  // The primary's row carries no site; a companion's row names its site and draws that radar's
  // newest tiles.
  rows.factories[MapRowKind::radarTiles] = [&console](const MapRow& row, tk::map::MapView& view) {
    std::string url = console.radarTilesBase();
    tk::map::TileParams options;
    const RadarSite* companion = nullptr;
    for (const RadarSite& site : console.companionSites()) {
      // An empty detail is ruled out before the ids are compared, so the primary's row can't match
      // a companion.
      if (!row.detail.empty() && site.id == row.detail) companion = &site;
    }
    if (companion) {
      url += radarTileUrl(console.product(), companion);
      options = {{"v", ""}};
    } else {
      url += console.radarUrl();
      options = console.radarUrlOptions();
    }
    auto layer = view.keep<LiveRadarTiles>(row.key, [&] { return std::make_shared<LiveRadarTiles>(url, options); });
    // A kept layer may have been made with an earlier url or options, so they are set again on
    // each call; without this a change of product would not reach it.
    layer->update(url, options);
    return std::static_pointer_cast<tk::map::Layer>(layer);
  };
  rows.factories[MapRowKind::lightning] = [&console](const MapRow& row, tk::map::MapView& view) {
    auto layer = view.keep<LightningLayer>(row.key, [&] { return std::make_shared<LightningLayer>(console.lightningFeed()); });
    // Set on every call, not just at creation, so that a reused layer follows the replay time and
    // also learns when there is none.
    layer->setReplayAt(console.replayAt());
    return std::static_pointer_cast<tk::map::Layer>(layer);
  };
  // Barbs or particles by the console's style; one row, so a style change swaps the layer.
  rows.factories[MapRowKind::wind] = [&console, lifecycle](const MapRow& row, tk::map::MapView& view) {
    const bool light = MapLook::lightOf(view.widget());
    if (console.barbsOn()) {
      auto barbs = view.keep<WindBarbLayer>(row.key, [] { return std::make_shared<WindBarbLayer>(); });
      if (console.barbsFromStations()) {
        barbs->setPoints(console.stationBarbs());
      } else {
        barbs->setGrid(console.obsFields().windGrid(), console.windSpeedUnit());
      }
      barbs->setLight(light);
      return std::static_pointer_cast<tk::map::Layer>(barbs);
    }
    auto particles = view.keep<WindLayer>(row.key, [lifecycle] { return std::make_shared<WindLayer>(lifecycle); });
    particles->setGrid(console.obsFields().windGrid());
    particles->setLight(light);
    return std::static_pointer_cast<tk::map::Layer>(particles);
  };
  // In replay each cell stands where it was at the replay time; cells not seen yet are left out.
  rows.stormOffsetsAt = [&console](tk::TimePoint at) {
    std::map<std::int64_t, HvLatLng> out;
    for (const auto& [id, offset] : stormOffsetsAt(console.storms().scan(), at, console.clock().now())) {
      // HvLatLng carries a shift in latitude and longitude here, not a place on the map.
      if (offset) out[id] = HvLatLng{offset->dLat, offset->dLon};
    }
    // The optional holds a map even when no cell has an offset; the map is then empty.
    return std::optional<std::map<std::int64_t, HvLatLng>>(std::move(out));
  };
  rows.satelliteHasFrame = [&console] { return console.satellite().frame().has_value(); };
  rows.factories[MapRowKind::satellite] = [&console](const MapRow& row, tk::map::MapView& view) {
    const SatelliteFeed& feed = console.satellite();
    auto layer = view.keep<SatelliteLayer>(row.key, [&] { return std::make_shared<SatelliteLayer>(feed.base()); });
    layer->update({.urlOptions = feed.urlOptions(),
                   .maxZoom = feed.maxZoom(),
                   .hasDetail = feed.hasDetail(),
                   .detailMinZoom = feed.detailMinZoom(),
                   .detailMaxZoom = feed.detailMaxZoom(),
                   .lights = feed.lights(),
                   .lightsMaxZoom = feed.lightsMaxZoom()},
                  view.camera().zoom);
    return std::static_pointer_cast<tk::map::Layer>(layer);
  };
  // A field's tiles, or its world underlay at low zoom; the row carries the opacity.
  rows.factories[MapRowKind::obsField] = [&console](const MapRow& row, tk::map::MapView& view) {
    const ObsFieldManifest& m = console.obsFields().manifest();
    const std::string& base = console.api().baseAddress();
    ObsFieldTilesInput in{.key = row.key, .urlOptions = row.urlOptions};
    std::optional<GeoBounds> box;
    // Both tests are needed: the row asks for the underlay, but its zoom range can be read only if
    // the manifest has one. Otherwise the field's own tiles are used, with their own zooms and
    // bounds.
    if (row.underlay && m.underlay) {
      in.urlTemplate = obsFieldUnderlayTileUrl(base, row.detail);
      in.minNativeZoom = m.underlay->minZoom;
      in.maxNativeZoom = m.underlay->maxNativeZoom;
      box = console.obsFieldUnderlayBounds();
    } else {
      in.urlTemplate = obsFieldTileUrl(base, row.detail);
      in.minNativeZoom = m.minZoom;
      in.maxNativeZoom = m.maxNativeZoom;
      box = console.obsFieldBounds();  // none until a manifest with fields has come
    }
    if (box) in.bounds = tk::map::GeoBox{box->west, box->south, box->east, box->north};
    auto layer = view.keep<ImageryLayer>(row.key, [] { return std::make_shared<ImageryLayer>(); });
    layer->show({obsFieldTilePlan(in)});
    return std::static_pointer_cast<tk::map::Layer>(layer);
  };
  rows.barbStationAt = [&console](const tk::map::Camera& camera, tk::map::ScreenPoint p) {
    // Grid barbs belong to no station, so a point can find one only while the barbs come from
    // stations.
    return console.barbsFromStations() ? barbStationAt(console.stationBarbs(), camera, p) : std::nullopt;
  };
  return rows;
}

namespace {

// Holds the device source as long as the map that reads it.
struct ApplicationMap {
  // Members are destroyed in reverse order, so the map goes before the device source it points to;
  // swapping these two would leave the map with a dead pointer while it is torn down.
  std::unique_ptr<MapDeviceSource> device;
  std::shared_ptr<ConsoleMap> map;
};

}  // namespace

std::shared_ptr<Basemap> applicationBasemap(const std::filesystem::path& assetDir,
                                            std::shared_ptr<OfflineFirstTileProvider> tiles) {
  auto assets = std::make_shared<tk::Assets>(assetDir);
  // The reader owns a share of the assets, so they last as long as any copy of it does. A failed
  // read becomes an empty optional.
  auto read = [assets](const std::string& path) -> std::optional<std::string> {
    auto bytes = assets->read(path);
    if (!bytes) return std::nullopt;
    return std::move(bytes).value();
  };
  if (!tiles) return std::make_shared<Basemap>(std::move(read));
  return std::make_shared<Basemap>(std::move(tiles), std::move(read));
}

std::shared_ptr<ConsoleMap> applicationConsoleMap(RadarConsole& console, tk::map::MapView& view,
                                                  std::unique_ptr<MapDeviceSource> device,
                                                  std::shared_ptr<Basemap> basemap,
                                                  std::map<MapRowKind, ConsoleMapRows::Factory> more,
                                                  ApplicationMapExtras extras) {
  auto held = std::make_shared<ApplicationMap>();
  held->device = std::move(device);
  ConsoleMapRows rows = applicationMapRows(console, extras.lifecycle);
  // Applied after the built-in factories, so a caller's factory for the same kind replaces the one
  // set above.
  for (auto& [kind, factory] : more) rows.factories[kind] = std::move(factory);
  held->map = std::make_shared<ConsoleMap>(console, view, held->device.get(), ConsoleMapOptions{}, std::move(rows),
                                           basemap, std::move(extras.photos));
  // The map is handed out; the device source it reads lives in the same holder.
  return std::shared_ptr<ConsoleMap>(held, held->map.get());
}

}  // namespace hv
