/*
 * Serves radar map tiles and their catalogue, decoding volumes and drawing on demand. A tile
 * request picks its volumes, looks for a finished PNG, and otherwise goes through withDecoded for
 * the lowest tilts and on to a pool job that rasterises and encodes. RecordedVolumes can supply
 * the volumes, replaying stored sets at new start times. Decodes and tiles are kept in bounded
 * caches whose keys share a volume's site, number and start. Request handlers and job completions
 * both use those caches without a lock, so the two must run on one thread.
 */
#include "tools/devserver/radar_tiles.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/data/level2/archive_split.h"
#include "app/data/level2/chunk.h"
#include "app/data/level2/moment_palette.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_combine.h"
#include "app/data/level2/sweep_geometry.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "toolkit/runtime/thread_pool.h"
#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace fs = std::filesystem;

namespace {

// Used by the catalogue, liveScan and tile() alike, so that a scan number and the time it stands
// for agree.
constexpr int kScanSeconds = 300;
// Twelve scans of five minutes span an hour; products() lists the eleven past steps, 5 to 55
// minutes.
constexpr int kHistoryScans = 12;
// The client's scan clock runs this far behind the wall clock (publishing delay).
constexpr std::int64_t kScanDelayMs = 120000;
// A radar whose newest volume at a scan is older than this draws nothing in that scan.
constexpr auto kInForceFor = std::chrono::minutes(15);
constexpr std::size_t kDecodedKept = 24;
constexpr std::size_t kTilesKept = 4096;

struct CatalogProduct {
  const char* slug;
  const char* label;
  const char* note;
  const char* network;  // empty for the mosaic
  RadarMeasure measure;
};

constexpr CatalogProduct kMosaic[] = {
    {"n0q", "Base reflectivity", "The 0.5 degree base scan from every NEXRAD site, mosaicked.", "",
     RadarMeasure::reflectivity},
};
constexpr CatalogProduct kSiteProducts[] = {
    {"n0q", "Base reflectivity", "The lowest scan of one radar.", "NEXRAD", RadarMeasure::reflectivity},
    {"n0u", "Base velocity", "Radial wind toward and away from the radar, lowest scan.", "NEXRAD",
     RadarMeasure::velocity},
    {"tr0", "Terminal reflectivity", "The lowest scan of an airport radar.", "TWDR", RadarMeasure::reflectivity},
    {"tv0", "Terminal velocity", "Radial wind at an airport radar, lowest scan.", "TWDR", RadarMeasure::velocity},
};

struct SiteInfo {
  const char* id;
  const char* name;
  const char* state;
};
constexpr SiteInfo kSiteNames[] = {
    {"KLOT", "Chicago", "IL"},
    {"TORD", "Chicago O'Hare", "IL"},
    {"KDMX", "Des Moines", "IA"},
    {"KILX", "Lincoln", "IL"},
};

// Terminal radars' identifiers begin with T.
std::string networkOf(const std::string& site) { return !site.empty() && site[0] == 'T' ? "TWDR" : "NEXRAD"; }

}  // namespace

// Zoom z has 2^z tiles on a side, so at zoom 3 x and y run from 0 to 7. The length test asks for
// at least one character before ".png" and keeps the subtraction of 4 in range.
std::optional<TileAddress> tileAddress(const std::string& z, const std::string& x, const std::string& yPng) {
  if (yPng.size() < 5 || yPng.compare(yPng.size() - 4, 4, ".png") != 0) return std::nullopt;
  auto zz = decimalDigits(z, 2), xx = decimalDigits(x, 4), yy = decimalDigits(yPng.substr(0, yPng.size() - 4), 4);
  if (!zz || !xx || !yy || *zz > kMaxRadarZoom) return std::nullopt;
  const std::int64_t n = std::int64_t(1) << *zz;
  if (*xx >= n || *yy >= n) return std::nullopt;
  return TileAddress{int(*zz), int(*xx), int(*yy)};
}

namespace {

// Tile rows count down from the north, so lat(t.y) is the north edge and lat(t.y + 1) the south
// one. The box is filled in the order east, north, south, west. Zoom 1, x 0, y 0 spans longitude
// -180 to 0 and latitude 0 to about 85.05.
SweepBox tileBox(TileAddress t) {
  const double n = double(1 << t.z);
  auto lat = [n](int y) { return latFromMercatorY(std::numbers::pi * (1 - 2 * y / n)); };
  return {(t.x + 1) / n * 360 - 180, lat(t.y), lat(t.y + 1), t.x / n * 360 - 180};
}

// The sweep's whole reach overlaps the tile.
bool reaches(const RadarSweep& s, const SweepBox& tile) {
  // The sweep must have its constants, which drawRadarTile tests before calling.
  const auto& c = *s.constants();
  const double range = s.firstGate + double(s.gates) * s.gateSpacing;
  const SweepBox disc = sweepDiscBox(c.lat, c.lon, groundFor(range, s.elevation()));
  return disc.west < tile.east && disc.east > tile.west && disc.south < tile.north && disc.north > tile.south;
}

// Codes of two rasters can be compared when moment, scale, offset and bit width agree; otherwise
// one code would stand for different values.
bool sameCodes(const SweepRaster& a, const SweepRaster& b) {
  return a.moment == b.moment && a.scale == b.scale && a.offset == b.offset && a.bits == b.bits;
}

// The inverse of the time computed in tile(): at 600000 ms the delay leaves 480000, which is scan
// 1, and scan 1 maps back to 420000, the moment it began.
std::int64_t liveScan(tk::TimePoint now) { return (epochMs(now) - kScanDelayMs) / (kScanSeconds * 1000); }

const CatalogProduct* findProduct(std::span<const CatalogProduct> table, const std::string& slug,
                                  const std::string& network) {
  // An empty network matches any entry. With one given, "tv0" is found for a terminal radar and
  // refused for the others.
  for (const auto& p : table) {
    if (slug == p.slug && (network.empty() || network == p.network)) return &p;
  }
  return nullptr;
}

}  // namespace

// A path without the prefix gives an empty list. Otherwise empty pieces are kept, so a doubled or
// trailing slash changes the count that tile() checks. "/radar/n0q/5/7/11.png" gives four pieces.
std::vector<std::string> pathSegments(const std::string& path, std::string_view prefix) {
  std::vector<std::string> out;
  if (path.compare(0, prefix.size(), prefix) != 0) return out;
  std::size_t start = prefix.size();
  for (;;) {
    const auto at = path.find('/', start);
    out.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

std::string utcText(tk::TimePoint t, const char* format) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  return std::string(buf, std::strftime(buf, sizeof buf, format, &tm));
}

// Twelve digits down to the minute, the form tile() requires of its v parameter. Two volumes begun
// in the same minute share a stamp.
std::string scanStamp(tk::TimePoint t) { return utcText(t, "%Y%m%d%H%M"); }

// Reads chunks in order and fills one sweep for each moment. A moment is tied to the first
// elevation number it appears in, as the two may come in separate cuts: with REF in cut 1 and VEL
// in cut 2, the first radial of cut 3 shows that both are finished and ends the work. A volume
// that lacks one moment is read to its end.
LowestTilts decodeLowestTilts(const KeptVolume& volume) {
  LowestTilts out;
  out.site = volume.site;
  // Not a static: pool jobs may still run while statics are destroyed at exit.
  const std::vector<std::string> wanted = {"REF", "VEL"};
  std::optional<int> refCut, velCut;
  ByteBuffer reuse;
  for (const auto& chunk : volume.chunks) {
    // Counted before decoding, so a chunk that fails still counts as read and withDecoded does not
    // decode the volume again on its account.
    ++out.chunksRead;
    DecodedChunk decoded;
    try {
      const auto* p = reinterpret_cast<const std::uint8_t*>(chunk->data());
      decoded = decodeBody(inflateChunk({p, chunk->size()}, std::move(reuse)), wanted);
    } catch (const Level2FormatException&) {
      continue;
    }
    for (const Radial& r : decoded.radials) {
      if (refCut && velCut && r.elevationNumber > std::max(*refCut, *velCut)) out.settled = true;
      if (out.settled) break;
      if (!out.constants && r.constants) out.constants = r.constants;
      for (const MomentBlock& b : r.moments) {
        auto& cut = b.name == "REF" ? refCut : velCut;
        auto& sweep = b.name == "REF" ? out.reflectivity : out.velocity;
        if (!cut) cut = r.elevationNumber;
        if (r.elevationNumber != *cut) continue;
        // A change of gate geometry within the cut starts a new sweep and drops the radials
        // written so far.
        if (!sweep || !sweep->sameGeometry(b)) sweep = std::make_unique<RadarSweep>(r.site, b.name, *cut, b);
        sweep->write(r, b);
      }
    }
    if (out.settled) break;
    reuse = reclaimBytes(decoded);
  }
  // A complete volume read to its end has nothing more to give, so it is final even without a
  // higher tilt. An unfinished one stays unsettled, and withDecoded decodes it again once it has
  // more chunks.
  if (volume.complete && out.chunksRead == volume.chunks.size()) out.settled = true;
  return out;
}

// None means that no sweep reaches the tile or could be drawn, and tile() then sends the
// transparent one. Null sweeps are allowed, for volumes without the wanted moment. The order of
// the sweeps matters where radars scale differently, since the first group lies on top.
std::optional<std::vector<std::uint32_t>> drawRadarTile(const std::vector<const RadarSweep*>& sweeps,
                                                        TileAddress tile) {
  const SweepBox box = tileBox(tile);
  std::vector<const RadarSweep*> near;
  for (const auto* s : sweeps) {
    if (s && s->constants() && s->filled() > 0 && reaches(*s, box)) near.push_back(s);
  }
  if (near.empty()) return std::nullopt;
  const std::map<std::string, const RadarSweep*> noMasks;
  // A single sweep needs no merging, so its colours are used as they come.
  if (near.size() == 1) {
    auto r = rasteriseSweep(*near[0], false, box, std::nullopt, noMasks, kTileSize, std::nullopt);
    if (!r || r->width != kTileSize || r->height != kTileSize) return std::nullopt;
    return *r->colors;
  }
  std::vector<SweepRaster> rasters;
  for (const auto* s : near) {
    auto r = rasteriseSweep(*s, true, box, std::nullopt, noMasks, kTileSize, std::nullopt);
    if (r && r->width == kTileSize && r->height == kTileSize) rasters.push_back(std::move(*r));
  }
  if (rasters.empty()) return std::nullopt;
  // The combiner merges rasters of one code scale; radars that scale differently are merged among
  // themselves and laid under the first group.
  const SweepCombine mode = combineFor(measureOfMoment(rasters[0].moment));
  std::vector<std::uint32_t> out(std::size_t(kTileSize) * kTileSize, 0);
  std::shared_ptr<std::vector<std::uint32_t>> buffer;
  std::vector<bool> done(rasters.size(), false);
  for (std::size_t i = 0; i < rasters.size(); ++i) {
    if (done[i]) continue;
    std::vector<SweepRaster> group;
    for (std::size_t j = i; j < rasters.size(); ++j) {
      if (!done[j] && sameCodes(rasters[i], rasters[j])) {
        group.push_back(rasters[j]);
        done[j] = true;
      }
    }
    auto merged = combineSweepRasters(group, buffer, mode);
    if (!merged) continue;
    const auto& colours = *merged->colors;
    for (std::size_t k = 0; k < out.size(); ++k) {
      // Zero marks a pixel still empty, so a later group fills gaps and does not cover an earlier
      // one.
      if (out[k] == 0) out[k] = colours[k];
    }
  }
  return out;
}

// Expects kTileSize squared colours. libpng reports an error by jumping back to the setjmp below,
// where the structs are freed and an empty string is returned; png is declared ahead of that point
// so that it exists on both ways through.
std::string encodeTilePng(const std::vector<std::uint32_t>& colours) {
  std::string png;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(writer);
  if (setjmp(png_jmpbuf(writer))) {
    png_destroy_write_struct(&writer, &info);
    return {};
  }
  png_set_write_fn(
      writer, &png,
      [](png_structp w, png_bytep bytes, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(w))->append(reinterpret_cast<const char*>(bytes), n);
      },
      nullptr);
  png_set_IHDR(writer, info, kTileSize, kTileSize, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Radar tiles are flat runs of a few colours: the fastest deflate is within a few per cent of
  // the best and several times quicker.
  png_set_compression_level(writer, 1);
  png_set_filter(writer, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(writer, info);
  // Packed colours are R, G, B, A bytes in memory: the rows go out as they are.
  for (int y = 0; y < kTileSize; ++y) {
    png_write_row(writer, reinterpret_cast<png_const_bytep>(colours.data() + std::size_t(y) * kTileSize));
  }
  png_write_end(writer, nullptr);
  png_destroy_write_struct(&writer, &info);
  return png;
}

// The local static is set up once even when several pool threads come here first, and the
// reference stays valid for the life of the process.
const std::string& transparentTilePng() {
  // Never destroyed: pool jobs may still draw while statics are destroyed at exit.
  static const std::string* png =
      new std::string(encodeTilePng(std::vector<std::uint32_t>(std::size_t(kTileSize) * kTileSize, 0)));
  return *png;
}

// ---- Recorded volumes ----

RecordedVolumes::RecordedVolumes(const std::string& dataDir) {
  // A set is either a directory of chunks, such as "KDMX-20240521-210512", or one archive file,
  // such as "KDMX20240521_210512_V06".
  static const std::regex kSet(R"(([A-Z0-9]{4})-([0-9]{8})-([0-9]{6}))");
  static const std::regex kArchive(R"(([A-Z0-9]{4})([0-9]{8})_([0-9]{6})(_V[0-9]{2})?)");
  std::error_code ec;
  // Sets of one site play in the order of their recorded starts.
  std::map<std::string, std::map<std::string, Set>> found;
  // With the error code, a missing folder gives no entries instead of an exception.
  for (const auto& entry : fs::directory_iterator(fs::path(dataDir) / "level2", ec)) {
    const std::string name = entry.path().filename().string();
    std::smatch m;
    if (entry.is_directory() && std::regex_match(name, m, kSet)) {
      // The date and time digits sort as text in time order, whatever order the directory lists
      // them in. A second set with the same site and stamp replaces the first.
      found[m[1]][m.str(2) + m.str(3)] = {entry.path().string(), false};
    } else if (entry.is_regular_file() && std::regex_match(name, m, kArchive)) {
      found[m[1]][m.str(2) + m.str(3)] = {entry.path().string(), true};
    }
  }
  for (auto& [site, sets] : found) {
    for (auto& [stamp, set] : sets) sets_[site].push_back(std::move(set));
  }
}

// Loads a site's files on the first request and keeps them. try_emplace marks the site before
// anything is loaded, so an unknown site is remembered as an empty list. The lock is held while
// reading, so a second caller waits for the files instead of loading them twice.
const std::vector<RecordedVolumes::Chunks>& RecordedVolumes::read(const std::string& site) const {
  static const std::regex kChunk(R"([0-9]{8}-[0-9]{6}-[0-9]{3}-[SIE])");
  auto bytesOf = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  };
  std::lock_guard lock(mutex_);
  auto [it, fresh] = chunks_.try_emplace(site);
  if (!fresh) return it->second;
  auto sets = sets_.find(site);
  if (sets == sets_.end()) return it->second;
  for (const auto& set : sets->second) {
    Chunks chunks;
    if (set.archive) {
      const std::string file = bytesOf(set.path);
      const auto* p = reinterpret_cast<const std::uint8_t*>(file.data());
      for (auto piece : splitArchive({p, file.size()})) {
        const auto* text = reinterpret_cast<const char*>(piece.data());
        chunks.push_back(std::make_shared<const std::string>(text, piece.size()));
      }
    } else {
      std::error_code ec;
      std::vector<std::string> names;
      for (const auto& c : fs::directory_iterator(set.path, ec)) {
        const std::string n = c.path().filename().string();
        if (c.is_regular_file() && std::regex_match(n, kChunk)) names.push_back(n);
      }
      // The names carry a zero-padded number, so sorting them as text puts the chunks in order; a
      // directory listing promises none.
      std::sort(names.begin(), names.end());
      for (const auto& n : names) {
        chunks.push_back(std::make_shared<const std::string>(bytesOf(fs::path(set.path) / n)));
      }
    }
    if (!chunks.empty()) it->second.push_back(std::move(chunks));
  }
  return it->second;
}

std::vector<std::string> RecordedVolumes::sites() const {
  std::vector<std::string> out;
  for (const auto& [site, sets] : sets_) out.push_back(site);
  return out;
}

// Gives one volume per start, cycling through the recorded sets. With first as the window's place
// in the whole loop, a start keeps its recording and number as the window moves: with three sets,
// index 10 plays the second one as volume 11. Numbers wrap after 999. Without recordings the list
// is empty.
std::vector<KeptVolume> RecordedVolumes::volumes(const std::string& site, const std::vector<tk::TimePoint>& starts,
                                                 std::size_t first) const {
  std::vector<KeptVolume> out;
  const auto& sets = read(site);
  if (sets.empty()) return out;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t i = first + k;
    KeptVolume v;
    v.site = site;
    v.volume = int(i % 999 + 1);
    v.start = starts[k];
    v.complete = true;
    v.chunks = sets[i % sets.size()];
    out.push_back(std::move(v));
  }
  return out;
}

VolumeProvider RecordedVolumes::looped(tk::Clock& clock, tk::TimePoint first, tk::Duration every,
                                       std::size_t keep) const {
  // The provider holds this and the clock without owning them, so both must outlive it.
  return [this, &clock, first, every, keep](const std::string& site) {
    const auto now = clock.now();
    if (now < first || every.count() <= 0) return volumes(site, {});
    // The volume begun at first counts too: 12 minutes in, with one every 5, there are 3, begun at
    // 0, 5 and 10, and a keep of 2 leaves the last two. The test above keeps a period of zero out
    // of the division.
    const auto count = std::size_t((now - first) / every) + 1;
    const std::size_t from = count > keep ? count - keep : 0;
    std::vector<tk::TimePoint> starts;
    for (std::size_t i = from; i < count; ++i) starts.push_back(first + every * i);
    return volumes(site, starts, from);
  };
}

// ---- The service ----

// One volume being decoded, and who waits for it.
struct RadarTiles::Decoding {
  std::vector<std::function<void(Decoded)>> waiters;
};

RadarTiles::RadarTiles(Origin& origin, tk::Clock& clock) : clock_(clock) {
  origin.on("/radar/products.json", [this](const Request& r) { products(r); });
  origin.on("/radar/sites.json", [this](const Request& r) { siteList(r); });
  origin.on("/radar/scans.json", [this](const Request& r) { scans(r); });
  origin.onPrefix("/radar/", [this](const Request& r) { tile(r); });
}

// Keeps the completions of jobs still running from touching the destroyed object.
RadarTiles::~RadarTiles() { token_.cancel(); }

void RadarTiles::setVolumes(VolumeProvider provider, std::vector<std::string> sites, VolumeProvider recorded) {
  provider_ = std::move(provider);
  recorded_ = std::move(recorded);
  sites_ = std::move(sites);
  // Work in flight belongs to the old volumes: its answers are dropped with its token.
  token_.cancel();
  // The cancel has to go with the clearing of decoding_: the completion of an old job would find
  // no entry there and follow a null pointer.
  token_ = tk::CancelToken();
  decoded_.clear();
  decodedOrder_.clear();
  decoding_.clear();
  made_.clear();
  madeOrder_.clear();
  positions_.clear();
}

std::vector<KeptVolume> RadarTiles::volumesOf(const std::string& site) const {
  return provider_ ? provider_(site) : std::vector<KeptVolume>{};
}

void RadarTiles::products(const Request& r) {
  using nlohmann::json;
  auto entry = [](const CatalogProduct& p) {
    json j = {{"slug", p.slug}, {"label", p.label}, {"note", p.note}};
    if (*p.network) j["network"] = p.network;
    return j;
  };
  json mosaic = json::array(), site = json::array();
  for (const auto& p : kMosaic) {
    json j = entry(p);
    j["lags"] = json::array();
    // The step of 5 is kScanSeconds in minutes, and the end is left out, so 12 scans give
    // "n0q-m05m" to "n0q-m55m".
    for (int minutes = 5; minutes < kHistoryScans * 5; minutes += 5) {
      char slug[32];
      std::snprintf(slug, sizeof slug, "%s-m%02dm", p.slug, minutes);
      j["lags"].push_back({{"slug", slug}, {"minutes", minutes}});
    }
    mosaic.push_back(std::move(j));
  }
  for (const auto& p : kSiteProducts) site.push_back(entry(p));
  json out = {{"scan_seconds", kScanSeconds},
              {"scan", liveScan(clock_.now())},
              {"history_scans", kHistoryScans},
              {"products", std::move(mosaic)},
              {"site_products", std::move(site)}};
  reply(r.msg, 200, out.dump());
}

// Answers at once when the positions are known and otherwise after the decodes. A site that still
// has no position is left out of the list and tried again on the next request.
void RadarTiles::siteList(const Request& r) {
  // Positions come from the radials themselves, so a volume of each unplaced site is decoded
  // first: a recorded one, else the newest complete one. The newest volume may be a bare header
  // just begun, and a live volume is out only once retimed: neither places a radar.
  std::vector<KeptVolume> newest;
  for (const auto& site : sites_) {
    if (positions_.count(site)) continue;
    auto volumes = recorded_ ? recorded_(site) : std::vector<KeptVolume>{};
    if (volumes.empty()) volumes = volumesOf(site);
    // Searching from the back finds the newest complete volume, given a provider that lists them
    // from oldest to newest.
    auto complete = std::find_if(volumes.rbegin(), volumes.rend(), [](const KeptVolume& v) { return v.complete; });
    if (complete != volumes.rend()) newest.push_back(std::move(*complete));
    else if (!volumes.empty()) newest.push_back(std::move(volumes.back()));
  }
  auto answer = [this, l = later(r)](std::vector<Decoded> decoded) {
    for (const auto& d : decoded) {
      if (d->constants) positions_[d->site] = *d->constants;
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& site : sites_) {
      auto at = positions_.find(site);
      if (at == positions_.end()) continue;
      std::string name = site, state;
      for (const auto& n : kSiteNames) {
        if (site == n.id) name = n.name, state = n.state;
      }
      list.push_back({{"id", site},
                      {"name", name},
                      {"network", networkOf(site)},
                      {"lat", at->second.lat},
                      {"lon", at->second.lon},
                      {"state", state}});
    }
    l->reply(200, nlohmann::json{{"sites", std::move(list)}}.dump());
  };
  withDecoded(newest, std::move(answer));
}

void RadarTiles::scans(const Request& r) {
  auto get = [&r](const char* k) { return r.query.count(k) ? r.query.at(k) : std::string(); };
  std::string site = get("site");
  std::transform(site.begin(), site.end(), site.begin(), [](unsigned char c) { return std::toupper(c); });
  if (std::find(sites_.begin(), sites_.end(), site) == sites_.end() ||
      !findProduct(kSiteProducts, get("product"), networkOf(site))) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  // The set sorts the stamps and merges volumes of the same minute, of which byStamp serves the
  // last.
  std::set<std::string> stamps;
  for (const auto& v : volumesOf(site)) {
    if (v.complete) stamps.insert(scanStamp(v.start));
  }
  nlohmann::json list = nlohmann::json::array();
  for (const auto& s : stamps) list.push_back({{"stamp", s}});
  reply(r.msg, 200, nlohmann::json{{"scans", std::move(list)}}.dump());
}

// Picks the newest complete volume that began no later than at and less than 15 minutes before it.
// On equal starts the later one in the list wins.
std::optional<KeptVolume> RadarTiles::inForce(const std::string& site, tk::TimePoint at) const {
  std::optional<KeptVolume> best;
  // A scan is published once its volume is complete, as a radar service does; the one under way
  // has only part of its lowest tilt.
  for (auto& v : volumesOf(site)) {
    if (v.complete && v.start <= at && at - v.start < kInForceFor && (!best || v.start >= best->start)) {
      best = std::move(v);
    }
  }
  return best;
}

// Relies on the provider listing volumes from oldest to newest, as a match replaces the one
// before.
std::optional<KeptVolume> RadarTiles::byStamp(const std::string& site, const std::string& stamp) const {
  std::optional<KeptVolume> found;
  for (auto& v : volumesOf(site)) {
    if (!v.complete) continue;
    // The last of a minute, like the listing; the newest when no stamp is given.
    if (stamp.empty() || scanStamp(v.start) == stamp) found = std::move(v);
  }
  return found;
}

// Part of a tile's cache key. Until the decode is settled the chunk count is added, as in
// "KDMX/12/1000#37", so a tile drawn from part of a volume is not found again once more chunks
// arrive or the decode settles. The part before "#" must match the key built in withDecoded, or
// the look-up in decoded_ fails.
std::string RadarTiles::volumeTag(const KeptVolume& v) const {
  std::string key = v.site + "/" + std::to_string(v.volume) + "/" + std::to_string(epochMs(v.start));
  auto it = decoded_.find(key);
  if (it == decoded_.end() || !it->second->settled) key += "#" + std::to_string(v.chunks.size());
  return key;
}

// Serves two path forms: slug/z/x/y.png for the mosaic, with the scan number in s, and
// slug/site/z/x/y.png for one radar, with a stamp in v or none for the newest. Both lead to a list
// of volumes and a measure, and share the steps from there.
void RadarTiles::tile(const Request& r) {
  auto notFound = [&r] { reply(r.msg, 404, R"({"detail":"Not Found"})"); };
  if (r.method != "GET" && r.method != "HEAD") {
    reply(r.msg, 405, "");
    return;
  }
  const auto parts = pathSegments(r.path, "/radar/");
  if (parts.size() != 4 && parts.size() != 5) return notFound();
  const bool mosaic = parts.size() == 4;
  const auto tileAt = tileAddress(parts[parts.size() - 3], parts[parts.size() - 2], parts.back());
  if (!tileAt) return notFound();

  std::vector<KeptVolume> volumes;
  RadarMeasure measure = RadarMeasure::reflectivity;
  std::string key = parts[0];
  if (mosaic) {
    if (!findProduct(kMosaic, parts[0], "")) return notFound();
    auto s = decimalDigits(r.query.count("s") ? r.query.at("s") : "", 12);
    if (!s) return notFound();
    // Scan s stands for the moment at which liveScan first returns s.
    const tk::TimePoint at{std::chrono::milliseconds(*s * kScanSeconds * 1000 + kScanDelayMs)};
    for (const auto& site : sites_) {
      if (auto v = inForce(site, at)) volumes.push_back(std::move(*v));
    }
    // A scan no radar has a volume for is not kept, as an aged-off site scan is not.
    if (volumes.empty()) return notFound();
  } else {
    const std::string& lower = parts[1];
    if (lower.size() != 4 || !std::all_of(lower.begin(), lower.end(), [](char c) {
          return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        })) {
      return notFound();
    }
    std::string site = lower;
    std::transform(site.begin(), site.end(), site.begin(), [](unsigned char c) { return std::toupper(c); });
    const auto* product = std::find(sites_.begin(), sites_.end(), site) == sites_.end()
                              ? nullptr
                              : findProduct(kSiteProducts, parts[0], networkOf(site));
    const std::string v = r.query.count("v") ? r.query.at("v") : "";
    if (!product || !(v.empty() || (v.size() == 12 && decimalDigits(v, 12)))) return notFound();
    measure = product->measure;
    auto volume = byStamp(site, v);
    // A scan that has aged off is gone; the newest of a site with nothing yet is simply empty.
    if (!volume && !v.empty()) return notFound();
    if (volume) volumes.push_back(std::move(*volume));
    key += "/" + site;
  }
  key += "/" + std::to_string(tileAt->z) + "/" + std::to_string(tileAt->x) + "/" + std::to_string(tileAt->y);
  // A tile is kept under the state of its volumes' decodes, which a decode moves on.
  auto tagged = [this, volumes, key] {
    std::string k = key;
    for (const auto& v : volumes) k += "|" + volumeTag(v);
    return k;
  };

  auto l = later(r);
  // Looked up before any decoding. tagged() is called again afterwards, when the tag may have lost
  // its chunk count, so a new tile is kept under the state its volumes have reached by then.
  if (auto hit = made_.find(tagged()); hit != made_.end()) {
    l->replyBytes(200, *hit->second, "image/png");
    return;
  }
  const TileAddress t = *tileAt;
  withDecoded(volumes, [this, l, tagged, t, measure](std::vector<Decoded> decoded) {
    // The job owns the decodes, which keeps the sweeps behind the raw pointers alive even if the
    // cache drops them meanwhile.
    auto draw = [decoded = std::move(decoded), t, measure] {
      std::vector<const RadarSweep*> sweeps;
      for (const auto& d : decoded) {
        sweeps.push_back(measure == RadarMeasure::velocity ? d->velocity.get() : d->reflectivity.get());
      }
      auto colours = drawRadarTile(sweeps, t);
      return std::make_shared<const std::string>(colours ? encodeTilePng(*colours) : transparentTilePng());
    };
    tk::ThreadPool::shared().submit(std::move(draw),
                                    [this, l, key = tagged()](std::shared_ptr<const std::string> png) {
                                      ++tilesDrawn_;
                                      keepTile(key, png);
                                      l->replyBytes(200, *png, "image/png");
                                    },
                                    token_);
  });
}

// Two requests may draw the same tile at once; emplace keeps the first, and the key enters the
// order list just once, so map and list hold the same keys. The oldest entry is dropped first, and
// a hit does not renew it.
void RadarTiles::keepTile(const std::string& key, std::shared_ptr<const std::string> png) {
  if (made_.emplace(key, std::move(png)).second) madeOrder_.push_back(key);
  while (madeOrder_.size() > kTilesKept) {
    made_.erase(madeOrder_.front());
    madeOrder_.pop_front();
  }
}

// Calls done with one decode per volume, in the order of volumes. Cached decodes are used
// directly, a volume already being decoded gets another waiter, and the rest go to the pool. When
// nothing has to be decoded, as with an empty list, done runs before this method returns.
void RadarTiles::withDecoded(const std::vector<KeptVolume>& volumes, std::function<void(std::vector<Decoded>)> done) {
  struct Gather {
    std::vector<Decoded> out;
    std::size_t left = 0;
    std::function<void(std::vector<Decoded>)> done;
    void one() {
      if (--left == 0) done(std::move(out));
    }
  };
  auto g = std::make_shared<Gather>();
  g->out.resize(volumes.size());
  // With two cached volumes left goes 3, 2, 1 and reaches 0 at the last line of the method.
  // Without the extra one, an empty list would not call done at all.
  g->left = volumes.size() + 1;  // one held until every volume is asked for
  g->done = std::move(done);
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const KeptVolume& v = volumes[i];
    const std::string key = v.site + "/" + std::to_string(v.volume) + "/" + std::to_string(epochMs(v.start));
    // A partial decode still serves when it has read as many chunks as the volume now holds.
    // Moving its key to the back marks it as recently used, and the front is dropped first.
    if (auto it = decoded_.find(key);
        it != decoded_.end() && (it->second->settled || it->second->chunksRead >= v.chunks.size())) {
      decodedOrder_.remove(key);
      decodedOrder_.push_back(key);
      g->out[i] = it->second;
      g->one();
      continue;
    }
    auto& pending = decoding_[key];
    const bool start = !pending;
    if (start) pending = std::make_shared<Decoding>();
    pending->waiters.push_back([g, i](Decoded d) {
      g->out[i] = std::move(d);
      g->one();
    });
    if (!start) continue;
    tk::ThreadPool::shared().submit([v] { return std::make_shared<const LowestTilts>(decodeLowestTilts(v)); },
                                    [this, key](Decoded d) {
                                      ++decodesRun_;
                                      decoded_[key] = d;
                                      decodedOrder_.remove(key);
                                      decodedOrder_.push_back(key);
                                      while (decodedOrder_.size() > kDecodedKept) {
                                        decoded_.erase(decodedOrder_.front());
                                        decodedOrder_.pop_front();
                                      }
                                      // Taken out of decoding_ before the waiters run, because one
                                      // of them may ask for the same volume again and must not
                                      // join a finished decode. decoded_ is already filled, so a
                                      // waiter that calls volumeTag sees the new state.
                                      auto waiting = std::move(decoding_[key]);
                                      decoding_.erase(key);
                                      for (auto& w : waiting->waiters) w(d);
                                    },
                                    token_);
  }
  g->one();
}

}  // namespace hv::devserver
