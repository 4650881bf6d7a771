/*
 * Answers a satellite frame catalog and its map tiles, with every valid tile being a blank
 * picture. Frame times are worked out from the clock on each request and not stored, so the
 * catalog and the tile check agree while both fall in the same ten-minute slot. A tile request is
 * checked for layer, extension, address and, on framed layers, time; a failure at any step ends in
 * a 404.
 */
#include "tools/devserver/satellite.h"

#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>

#include <nlohmann/json.hpp>

#include "tools/devserver/radar_tiles.h"
#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace {

constexpr auto kFrameEvery = std::chrono::minutes(10);
constexpr int kFramesKept = 18;
// Must not exceed kFramesKept, because detailFrames() steps back this far from the end of the full
// list.
constexpr int kDetailFramesKept = 6;
constexpr int kMaxSatelliteZoom = 7, kDetailMinZoom = 8, kDetailMaxZoom = 9, kLightsMaxZoom = 9;

// Doubles as the catalog entry and the exact text a tile's t= must match, so a format change
// affects both.
std::string frameKey(tk::TimePoint t) { return utcText(t, "%Y-%m-%dT%H:%M:00Z"); }

}  // namespace

std::string blankWebp(int size) {
  std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4, 0);
  std::uint8_t* out = nullptr;
  const std::size_t n = WebPEncodeLosslessRGBA(rgba.data(), size, size, size * 4, &out);
  // The encoder allocates the buffer, so its bytes are copied before WebPFree releases it.
  std::string webp(reinterpret_cast<const char*>(out), n);
  WebPFree(out);
  return webp;
}

Satellite::Satellite(Origin& origin, tk::Clock& clock) : clock_(clock) {
  origin.on("/satellite/frames.json", [this](const Request& r) { framesJson(r); });
  origin.onPrefix("/satellite/", [this](const Request& r) { tile(r); });
}

std::vector<std::string> Satellite::frames() const {
  const auto now = clock_.now();
  // Rounds down to a whole slot: 12:47:30 loses 7:30 and gives 12:40.
  const auto newest = now - (now.time_since_epoch() % std::chrono::duration_cast<tk::TimePoint::duration>(kFrameEvery));
  std::vector<std::string> out;
  // Oldest first, as back() and detailFrames() rely on: with 12:40 newest, the list starts 170
  // minutes earlier, at 09:50.
  for (int i = kFramesKept - 1; i >= 0; --i) out.push_back(frameKey(newest - kFrameEvery * i));
  return out;
}

std::vector<std::string> Satellite::detailFrames() const {
  auto all = frames();
  return {all.end() - kDetailFramesKept, all.end()};
}

void Satellite::framesJson(const Request& r) {
  const auto all = frames();
  nlohmann::json j = {{"latest", all.back()},
                      {"frames", all},
                      {"own_frames", detailFrames()},
                      {"satellite", "GOES-19"},
                      {"max_zoom", kMaxSatelliteZoom},
                      {"detail_min_zoom", kDetailMinZoom},
                      {"detail_max_zoom", kDetailMaxZoom},
                      {"lights_max_zoom", kLightsMaxZoom},
                      {"lights", true}};
  reply(r.msg, 200, j.dump());
}

void Satellite::tile(const Request& r) {
  auto notFound = [&r] { reply(r.msg, 404, R"({"detail":"Not Found"})"); };
  auto parts = pathSegments(r.path, "/satellite/");  // layer, z, x, y.ext
  if (parts.size() != 4) return notFound();
  struct Layer {
    const char* name;
    const char* ext;
    int minZoom, maxZoom;
    bool framed;  // asks for a frame with t=
  };
  static const Layer kLayers[] = {{"geocolor", ".png", 0, kMaxSatelliteZoom, true},
                                  {"detail", ".webp", kDetailMinZoom, kDetailMaxZoom, true},
                                  {"lights", ".webp", 0, kLightsMaxZoom, false}};
  const Layer* layer = nullptr;
  for (const auto& l : kLayers) {
    if (parts[0] == l.name) layer = &l;
  }
  if (!layer) return notFound();
  const std::string ext = layer->ext;
  std::string& y = parts[3];
  // The <= also turns away a bare ".png" with no row before it.
  if (y.size() <= ext.size() || y.compare(y.size() - ext.size(), ext.size(), ext) != 0) return notFound();
  y.resize(y.size() - ext.size());
  const auto z = decimalDigits(parts[1], 2), x = decimalDigits(parts[2], 6), row = decimalDigits(y, 6);
  // Zoom is tested before the shifts, which bounds them; at zoom 8, x and row run from 0 to 255.
  if (!z || !x || !row || *z < layer->minZoom || *z > layer->maxZoom || *x >= (1L << *z) || *row >= (1L << *z)) {
    return notFound();
  }
  if (layer->framed) {
    // A missing t matches no frame, and a frame that has since left the window is refused too.
    const std::string t = r.query.count("t") ? r.query.at("t") : "";
    const auto offered = layer->ext == std::string(".png") ? frames() : detailFrames();
    if (std::find(offered.begin(), offered.end(), t) == offered.end()) return notFound();
  }
  if (ext == ".png") {
    reply(r.msg, 200, transparentTilePng(), "image/png");
  } else {
    // Encoded once, on the first WebP request, then reused for both WebP layers.
    static const std::string webp = blankWebp(kTileSize);
    reply(r.msg, 200, webp, "image/webp");
  }
}

}  // namespace hv::devserver
