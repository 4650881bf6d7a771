#pragma once
// The radar tile service: a made-up catalog over the replayed radars, and mosaic and per-site
// tiles drawn from their kept volumes with the application's own rasteriser and palettes.
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/data/level2/radar_sweep.h"
#include "tools/devserver/http.h"
#include "tools/devserver/level2_volumes.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

// The kept volumes of one site, oldest first.
using VolumeProvider = std::function<std::vector<KeptVolume>(const std::string& site)>;

// The two sweeps a tile can show, from the start of one volume.
struct LowestTilts {
  std::string site;
  std::unique_ptr<RadarSweep> reflectivity, velocity;  // the first cut carrying each, or null
  std::optional<RadarConstants> constants;            // from the first radial that had them
  std::size_t chunksRead = 0;
  // Both cuts are behind us (or the volume ended): later chunks cannot change them.
  bool settled = false;
};

// Inflates and decodes the volume's chunks in order until both tilts are whole. Chunks that do
// not decode are passed over.
LowestTilts decodeLowestTilts(const KeptVolume& volume);

struct TileAddress {
  int z = 0, x = 0, y = 0;
};

inline constexpr int kTileSize = 256;
inline constexpr int kMaxRadarZoom = 12;
// "z", "x", "y.png" of a tile path, digits only, up to kMaxRadarZoom; none for anything else.
std::optional<TileAddress> tileAddress(const std::string& z, const std::string& x, const std::string& yPng);

// Packed colours of one tile (row 0 north), or none when no sweep reaches it. Sweeps of one
// moment; several are combined (strongest return, or nearest radar for velocity).
std::optional<std::vector<std::uint32_t>> drawRadarTile(const std::vector<const RadarSweep*>& sweeps, TileAddress tile);
// Packed colours (R, G, B, A bytes) as a PNG of kTileSize square.
std::string encodeTilePng(const std::vector<std::uint32_t>& colours);
const std::string& transparentTilePng();

// Recorded chunk sets read as volumes, for the service until the live replay feeds it and for
// tests: every `level2/<SITE>-<YYYYMMDD>-<HHMMSS>/` folder and archive volume of the data folder.
class RecordedVolumes {
 public:
  // Lists the sets; their bytes are read on first use.
  explicit RecordedVolumes(const std::string& dataDir);
  std::vector<std::string> sites() const;
  // The site's recorded sets in turn (first set first) from the `first`th volume on, numbered
  // from 1 (as the feed numbers them, up to 999), with the given starts; empty for a site not
  // recorded.
  std::vector<KeptVolume> volumes(const std::string& site, const std::vector<tk::TimePoint>& starts,
                                  std::size_t first = 0) const;
  // Until the live replay feeds the service: a volume every `every` from `first` on the clock,
  // the sets in turn, the last `keep` of them.
  VolumeProvider looped(tk::Clock& clock, tk::TimePoint first, tk::Duration every, std::size_t keep) const;

 private:
  struct Set {
    std::string path;  // a chunk folder, or an archive volume to cut
    bool archive = false;
  };
  using Chunks = std::vector<std::shared_ptr<const std::string>>;
  const std::vector<Chunks>& read(const std::string& site) const;

  std::map<std::string, std::vector<Set>> sets_;  // by site, in recorded order
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::vector<Chunks>> chunks_;
};

class RadarTiles {
 public:
  // Mounts under /radar on `origin`.
  RadarTiles(Origin& origin, tk::Clock& clock);
  ~RadarTiles();
  RadarTiles(const RadarTiles&) = delete;
  RadarTiles& operator=(const RadarTiles&) = delete;

  // The radars served and where their volumes come from; forgets what was drawn before.
  // `recorded`, when given, yields each site's recorded volumes as they lie in the data folder:
  // the radars are placed from them at once, before the live volumes are out.
  void setVolumes(VolumeProvider provider, std::vector<std::string> sites, VolumeProvider recorded = {});
  const std::vector<std::string>& sites() const { return sites_; }

  std::size_t decodesRun() const { return decodesRun_; }
  std::size_t tilesDrawn() const { return tilesDrawn_; }

 private:
  struct Product;
  struct Decoding;
  using Decoded = std::shared_ptr<const LowestTilts>;

  void products(const Request& r);
  void siteList(const Request& r);
  void scans(const Request& r);
  void tile(const Request& r);
  // Decodes what is not kept yet, off the main context, then calls done with one entry per volume.
  void withDecoded(const std::vector<KeptVolume>& volumes, std::function<void(std::vector<Decoded>)> done);
  std::string volumeTag(const KeptVolume& v) const;
  std::vector<KeptVolume> volumesOf(const std::string& site) const;
  std::optional<KeptVolume> inForce(const std::string& site, tk::TimePoint at) const;
  std::optional<KeptVolume> byStamp(const std::string& site, const std::string& stamp) const;
  void keepTile(const std::string& key, std::shared_ptr<const std::string> png);

  tk::Clock& clock_;
  VolumeProvider provider_, recorded_;
  std::vector<std::string> sites_;
  tk::CancelToken token_;
  // Decoded volumes by "site/volume/start", with the order of their last use (bounded).
  std::map<std::string, Decoded> decoded_;
  std::list<std::string> decodedOrder_;
  std::map<std::string, std::shared_ptr<Decoding>> decoding_;
  std::map<std::string, RadarConstants> positions_;  // read from each site's radials
  // Made tiles by their address and the volumes drawn (bounded).
  std::unordered_map<std::string, std::shared_ptr<const std::string>> made_;
  std::list<std::string> madeOrder_;
  std::size_t decodesRun_ = 0, tilesDrawn_ = 0;
};

// The '/'-separated pieces of the path after `prefix`; none when it does not begin so.
std::vector<std::string> pathSegments(const std::string& path, std::string_view prefix);

// The time in UTC, as strftime writes it.
std::string utcText(tk::TimePoint t, const char* format);
// "YYYYMMDDHHmm" in UTC.
std::string scanStamp(tk::TimePoint t);

}  // namespace hv::devserver
