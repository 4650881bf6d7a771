/*
 * Decides which imagery layers to draw as plain plans, then turns those plans into tile layers.
 * ImageryTiles matches new plans by key against the layers it holds, hands back the unchanged ones
 * and makes the rest; ImageryLayer makes the result its children. SatelliteLayer remembers its
 * last input so that paint can plan again when the zoom crosses the detail threshold. The children
 * are bare pointers to layers that ImageryTiles owns, so they must be detached before a change of
 * plans frees them.
 */
#include "app/screens/radar_map/imagery_tiles.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>

namespace hv {

namespace {

constexpr double kSatelliteOpacity = 0.92;

// Falls back from the application id to the program name and then to a fixed word, since GLib
// returns null for either when it is not set.
std::string userAgent() {
  GApplication* app = g_application_get_default();
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  if (id == nullptr) id = g_get_prgname();
  return id != nullptr ? id : "application";
}

bool sameBox(const std::optional<tk::map::GeoBox>& a, const std::optional<tk::map::GeoBox>& b) {
  // Two missing boxes count as equal, one missing box as a difference.
  if (!a || !b) return !a && !b;
  return a->west == b->west && a->south == b->south && a->east == b->east && a->north == b->north;
}

}  // namespace

tk::map::RasterTileOptions tileLayerOptions(const TileLayerPlan& plan, std::shared_ptr<tk::map::HttpFetch> client) {
  tk::map::RasterTileOptions o;
  o.provider = tk::map::templateProvider(plan.urlTemplate, std::move(client), plan.params);
  o.minNativeZoom = plan.minNativeZoom;
  o.maxNativeZoom = plan.maxNativeZoom;
  o.keepBuffer = plan.keepBuffer;
  o.loadAhead = plan.loadAhead;
  o.fadeInMs = plan.fadeInMs;
  o.bounds = plan.bounds;
  o.errorPolicy = plan.onFailure;
  // The layer compares the camera's zoom itself; half a step lower makes it the rounded zoom.
  if (plan.drawnFromZoom) o.minShownZoom = *plan.drawnFromZoom - 0.5;
  o.startAfterFrame = true;
  return o;
}

std::vector<TileLayerPlan> satelliteTilePlans(const std::string& base, const SatelliteTilesInput& in,
                                              double cameraZoom) {
  auto layer = [&](std::string key, std::string path, int minNative, int maxNative, tk::map::TileErrorPolicy failure) {
    TileLayerPlan p;
    p.key = std::move(key);
    p.urlTemplate = base + path;
    p.params = in.urlOptions;
    p.opacity = kSatelliteOpacity;
    p.minNativeZoom = minNative;
    p.maxNativeZoom = maxNative;
    p.keepBuffer = 3;
    p.loadAhead = 1;
    p.onFailure = failure;
    return p;
  };
  std::vector<TileLayerPlan> plans;
  if (in.lights) plans.push_back(layer("satellite/lights", "/lights/{z}/{x}/{y}.webp", 0, in.lightsMaxZoom, tk::map::TileErrorPolicy::keep));
  plans.push_back(layer("satellite/cloud", "/geocolor/{z}/{x}/{y}.png?t={t}", 0, in.maxZoom, tk::map::TileErrorPolicy::keep));
  // Rounds as the layer does: with a detailMinZoom of 8, zoom 7.5 rounds to 8 and plans the
  // detail, and minShownZoom becomes 8 - 0.5 = 7.5.
  if (in.hasDetail && std::lround(cameraZoom) >= in.detailMinZoom) {
    auto detail = layer("satellite/detail", "/detail/{z}/{x}/{y}.webp?t={t}", in.detailMinZoom, in.detailMaxZoom,
                        tk::map::TileErrorPolicy::clear);
    detail.drawnFromZoom = in.detailMinZoom;
    plans.push_back(std::move(detail));
  }
  return plans;
}

TileLayerPlan obsFieldTilePlan(const ObsFieldTilesInput& in) {
  TileLayerPlan p;
  p.key = in.key;
  p.urlTemplate = in.urlTemplate;
  p.params = in.urlOptions;
  p.opacity = std::clamp(in.opacity, 0.0, 1.0);
  p.minNativeZoom = in.minNativeZoom;
  p.maxNativeZoom = in.maxNativeZoom;
  p.keepBuffer = 1;
  p.loadAhead = 0;
  p.onFailure = tk::map::TileErrorPolicy::keep;
  p.bounds = in.bounds;
  return p;
}

ImageryTiles::ImageryTiles(std::shared_ptr<tk::map::HttpFetch> client) : client_(std::move(client)) {}

// Opacity is not compared because layersFor sets it on a kept layer too, so a fade does not cost
// the loaded tiles.
bool ImageryTiles::keeps(const std::string& key, const TileLayerPlan& plan) const {
  auto it = held_.find(key);
  return it != held_.end() && it->second.plan.urlTemplate == plan.urlTemplate &&
         it->second.plan.params == plan.params && it->second.plan.onFailure == plan.onFailure &&
         it->second.plan.drawnFromZoom == plan.drawnFromZoom && it->second.plan.minNativeZoom == plan.minNativeZoom &&
         it->second.plan.maxNativeZoom == plan.maxNativeZoom && sameBox(it->second.plan.bounds, plan.bounds);
}

bool ImageryTiles::keepsAll(const std::vector<TileLayerPlan>& plans) const {
  return plans.size() == held_.size() &&
         std::all_of(plans.begin(), plans.end(), [&](const TileLayerPlan& p) { return keeps(p.key, p); });
}

std::vector<tk::map::RasterTileLayer*> ImageryTiles::layersFor(const std::vector<TileLayerPlan>& plans) {
  // Made on first use and then shared by the layers made later.
  if (!client_) client_ = tk::map::makeSoupFetch(userAgent());
  std::map<std::string, Held> next;
  std::vector<tk::map::RasterTileLayer*> out;
  // Keys must differ within one call, as a held layer can be moved out just once.
  for (const auto& plan : plans) {
    auto it = held_.find(plan.key);
    Held h;
    if (keeps(plan.key, plan)) {
      h = std::move(it->second);
    } else {
      h.layer = std::make_unique<tk::map::RasterTileLayer>(tileLayerOptions(plan, client_));
      ++made_;
    }
    h.plan = plan;
    h.layer->setOpacity(plan.opacity);
    out.push_back(h.layer.get());
    next[plan.key] = std::move(h);
  }
  // Layers that were not carried over are destroyed here, and pointers returned for them earlier
  // become invalid.
  held_ = std::move(next);
  return out;
}

void ImageryLayer::show(const std::vector<TileLayerPlan>& plans) {
  // Let go of the children first when planning frees some of them. Plans that keep every layer
  // change nothing on the map (the same children, in the same order, draw nothing anew).
  if (!tiles_.keepsAll(plans)) setLayers({});
  auto layers = tiles_.layersFor(plans);
  setLayers({layers.begin(), layers.end()});
}

void SatelliteLayer::update(const SatelliteTilesInput& in, double cameraZoom) {
  in_ = in;
  // Recorded before showing, so the next paint compares against what was planned here.
  detailShown_ = detailAt(cameraZoom);
  show(satelliteTilePlans(base_, in_, cameraZoom));
}

void SatelliteLayer::paint(const tk::map::PaintContext& ctx) {
  // Runs before the group draws, so the frame that crosses the threshold already has the right
  // layers. With a threshold of 8, going from 7.4 to 7.6 adds the detail.
  if (detailAt(ctx.camera.zoom) != detailShown_) {
    detailShown_ = !detailShown_;
    show(satelliteTilePlans(base_, in_, ctx.camera.zoom));
  }
  ImageryLayer::paint(ctx);
}

}  // namespace hv
