/*
 * Answers map tile requests by turning recorded street tiles into the map's own layers and by
 * cutting the remaining tiles from outlines. A request goes from serve() to a ready tile or into
 * waiting_; load() fills source_ once, answer() then works off the queue, and make(), keep() and
 * deliver() carry a cut tile to its requests. Pool work touches only values captured for it, while
 * waiting_, kept_ and lru_ have no lock, so the completions handed to the pool must run on the
 * thread that calls serve().
 */
#include "tools/devserver/basemap_tiles.h"

#include <glib.h>

#include <charconv>
#include <stdexcept>

#include "toolkit/runtime/log.h"
#include "toolkit/runtime/thread_pool.h"
#include "toolkit/vector/mvt.h"
#include "tools/devserver/mvt_writer.h"
#include "tools/devserver/outlines.h"
#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace {

constexpr int kMaxZoom = 13;
// 64 MiB, or 67,108,864 bytes; it bounds cut tiles only, since recorded ones live in the Source.
constexpr std::size_t kMaxKeptBytes = 64u << 20;
constexpr const char* kTileType = "application/vnd.mapbox-vector-tile";
constexpr std::int32_t kExtent = 4096, kEarthBuffer = 64;

// The zoom is checked before the shift, so n is at most 8192. At zoom 3 n is 8, and x and y may
// run from 0 to 7.
std::optional<TileId> tileId(std::string_view z, std::string_view x, std::string_view y) {
  auto zz = decimalDigits(z, 5), xx = decimalDigits(x, 5), yy = decimalDigits(y, 5);
  if (!zz || !xx || !yy || *zz > kMaxZoom) return std::nullopt;
  const int n = 1 << *zz;
  if (*xx >= n || *yy >= n) return std::nullopt;
  return TileId{int(*zz), int(*xx), int(*yy)};
}

// Takes the head off s and leaves the rest: "5/7/11.mvt" cut at '/' gives "5" and leaves
// "7/11.mvt". Without a separator the whole text is the head and s becomes empty, so a later cut
// gives empty text.
std::string_view cut(std::string_view& s, char sep) {
  const auto at = s.find(sep);
  std::string_view head = s.substr(0, at);
  s = at == std::string_view::npos ? std::string_view() : s.substr(at + 1);
  return head;
}

// Reads any string property, not just the class; a missing or non-string one gives an empty view.
// The view points into the layer's data, so the decoded tile must outlive it.
std::string_view classOf(const tk::vector::Layer& l, const tk::vector::Feature& f, std::string_view key) {
  const auto* v = l.property(f, key);
  return v && v->kind == tk::vector::Value::Kind::String ? std::string_view(v->string) : std::string_view();
}

// A class not listed gives null, which makes the caller drop the feature.
const char* roadKind(std::string_view c) {
  if (c == "motorway" || c == "trunk" || c == "motorway_link") return "highway";
  if (c == "primary" || c == "secondary" || c == "tertiary") return "major_road";
  if (c == "street" || c == "street_limited" || c == "service" || c == "link") return "minor_road";
  if (c == "major_rail" || c == "minor_rail") return "rail";
  return nullptr;
}

}  // namespace

std::optional<TileId> parseBasemapPath(std::string_view rest) {
  std::string_view z = cut(rest, '/'), x = cut(rest, '/');
  // The length test keeps the subtraction from wrapping and refuses a bare ".mvt" with no y before
  // it.
  if (rest.size() <= 4 || rest.substr(rest.size() - 4) != ".mvt") return std::nullopt;
  return tileId(z, x, rest.substr(0, rest.size() - 4));
}

std::optional<std::string> convertStreetsTile(std::string_view bytes, std::string* error) {
  using tk::vector::GeomType;
  auto decoded = tk::vector::decodeTile(bytes);
  if (!decoded.tile) {
    if (error) *error = decoded.error;
    return std::nullopt;
  }
  mvt::LayerWriter earth("earth"), water("water"), landuse("landuse"), landcover("landcover"),
      buildings("buildings"), roads("roads"), boundaries("boundaries"), places("places");
  // The recorded tiles have no land layer: land is whatever water does not cover.
  const std::vector<mvt::IPoint> square{{-kEarthBuffer, -kEarthBuffer},
                                        {kExtent + kEarthBuffer, -kEarthBuffer},
                                        {kExtent + kEarthBuffer, kExtent + kEarthBuffer},
                                        {-kEarthBuffer, kExtent + kEarthBuffer}};
  // The square runs from -64 to 4160, past the tile on every side, so its edges lie outside the
  // visible part. It is added before any layer is looked at, so even an empty tile has land.
  earth.add(mvt::GeomType::Polygon, mvt::polygonCommands({square}), {});
  auto pass = [](mvt::LayerWriter& to, const tk::vector::Feature& f, mvt::Properties props) {
    if (f.type == GeomType::Unknown) return;
    // The cast needs both enums to number points, lines and polygons alike. The geometry commands
    // are copied without being decoded.
    to.add(static_cast<mvt::GeomType>(f.type), f.geometry, props);
  };
  for (const auto& l : decoded.tile->layers) {
    // Geometry is passed on unchanged, so only tiles of our extent are taken.
    if (l.extent != static_cast<std::uint32_t>(kExtent)) continue;
    for (const auto& f : l.features) {
      const std::string_view cls = classOf(l, f, "class");
      const std::string name(classOf(l, f, "name"));
      mvt::Properties named;
      if (!name.empty()) named.emplace_back("name", name);
      if (l.name == "water") {
        pass(water, f, {});
      } else if (l.name == "water_label") {
        pass(water, f, named);
      } else if (l.name == "waterway" || l.name == "waterway_label") {
        // Lines and labels of these three classes share the water layer, told apart from lakes by
        // their kind; other waterways are dropped.
        if (cls == "river" || cls == "canal" || cls == "stream") {
          named.emplace_back("kind", std::string(cls));
          pass(water, f, named);
        }
      } else if (l.name == "landuse" || l.name == "landuse_overlay") {
        // Wood moves to landcover under the name forest, while other classes keep their own name
        // as kind; a feature without a class is dropped.
        if (cls == "wood") {
          pass(landcover, f, {{"kind", std::string("forest")}});
        } else if (!cls.empty()) {
          pass(landuse, f, {{"kind", std::string(cls)}});
        }
      } else if (l.name == "building") {
        pass(buildings, f, {});
      } else if (l.name == "road" || l.name == "road_label") {
        // Road labels carry the names the road lines lack; drawn as roads they sit on them. Road
        // areas (squares, platforms) and points are no lines to stroke.
        const char* kind = roadKind(cls);
        if (kind && f.type == GeomType::LineString) {
          named.emplace_back("kind", std::string(kind));
          pass(roads, f, named);
        }
      } else if (l.name == "admin") {
        const auto* level = l.property(f, "admin_level");
        if (level && level->isNumber()) pass(boundaries, f, {{"kind_detail", std::int64_t(level->number)}});
      } else if (l.name == "place_label") {
        const std::string_view type = classOf(l, f, "type");
        // A place without a name is left out, as there would be nothing to label.
        if ((type == "city" || type == "town") && !name.empty()) {
          named.emplace_back("kind", std::string("locality"));
          pass(places, f, named);
        }
      }
    }
  }
  std::vector<mvt::LayerWriter> layers;
  // Pointers let the writers be moved out of the list rather than copied. They are empty
  // afterwards, and this order is the one handed to the encoder.
  for (auto* l : {&earth, &landcover, &landuse, &water, &buildings, &roads, &boundaries, &places}) {
    layers.push_back(std::move(*l));
  }
  return mvt::encodeTile(layers);
}

// Not changed once load() returns it, so pool threads may read it while requests are being
// answered.
struct BasemapTiles::Source {
  Outlines outlines;
  std::map<TileId, std::shared_ptr<const std::string>> recorded;

  static std::shared_ptr<const Source> load(const std::string& dataDir) {
    auto s = std::make_shared<Source>(Source{Outlines::load(dataDir), {}});
    // Every tiles/<z>-<x>-<y>.mvt[.gz]; names that are no valid tile are left alone.
    const std::string folder = dataDir + "/tiles";
    GDir* dir = g_dir_open(folder.c_str(), 0, nullptr);
    // Without a tiles folder the outlines alone still make a usable source.
    if (dir == nullptr) return s;
    while (const char* entry = g_dir_read_name(dir)) {
      std::string_view rest(entry);
      // "6-14-23.mvt.gz" gives 6, 14 and 23 and leaves "mvt.gz", which the test below compares
      // whole.
      std::string_view z = cut(rest, '-'), x = cut(rest, '-'), y = cut(rest, '.');
      auto id = tileId(z, x, y);
      if (!id || (rest != "mvt" && rest != "mvt.gz")) continue;
      gchar* raw = nullptr;
      gsize size = 0;
      const std::string path = folder + "/" + entry;
      if (!g_file_get_contents(path.c_str(), &raw, &size, nullptr)) continue;
      std::string error;
      auto converted = convertStreetsTile(std::string_view(raw, size), &error);
      g_free(raw);
      if (converted) {
        // Two files for the same tile overwrite each other, so the last one the folder listing
        // yields is served.
        s->recorded[*id] = std::make_shared<const std::string>(std::move(*converted));
      } else {
        tk::log::warning("devserver: tile {} left out: {}", entry, error);
      }
    }
    g_dir_close(dir);
    return s;
  }
};

// The handler holds this object, so the origin must not pass it requests once it is destroyed.
BasemapTiles::BasemapTiles(Origin& origin, std::string dataDir) : dataDir_(std::move(dataDir)) {
  origin.onPrefix(kPrefix, [this](const Request& r) { serve(r); });
}

void BasemapTiles::load() {
  // Stays set after a successful load, so the data is read once; only a failure clears it.
  if (loading_) return;
  loading_ = true;
  tk::ThreadPool::shared().submit(
      [dataDir = dataDir_]() -> std::shared_ptr<const Source> {
        try {
          return Source::load(dataDir);
        } catch (const std::exception& e) {
          tk::log::warning("devserver: no basemap: {}", e.what());
          return nullptr;
        }
      },
      [this](std::shared_ptr<const Source> source) {
        if (!source) {
          waiting_.clear();  // answered 500 by their Later
          loading_ = false;  // the next request tries again
          return;
        }
        source_ = std::move(source);
        // The ids are copied first because answer() can take entries out of waiting_, which would
        // break a loop running over it.
        std::vector<TileId> ids;
        for (const auto& [id, _] : waiting_) ids.push_back(id);
        for (const auto& id : ids) answer(id);
      },
      token_);
}

// The completions hold this object, so their token is cancelled before its members go.
BasemapTiles::~BasemapTiles() { token_.cancel(); }

void BasemapTiles::serve(const Request& r) {
  const auto id = r.method == "GET" ? parseBasemapPath(std::string_view(r.path).substr(std::string_view(kPrefix).size()))
                                    : std::nullopt;
  if (!id) {
    reply(r.msg, 404, R"({"detail":"Not Found"})");
    return;
  }
  if (source_) {
    std::shared_ptr<const std::string> bytes;
    if (auto rec = source_->recorded.find(*id); rec != source_->recorded.end()) {
      bytes = rec->second;
    } else if (auto k = kept_.find(*id); k != kept_.end()) {
      // Moves the tile to the most recently used end. A splice keeps list iterators valid, so the
      // one stored in kept_ still fits.
      lru_.splice(lru_.end(), lru_, k->second);
      bytes = k->second->second;
    }
    if (bytes) {
      soup_server_message_set_status(r.msg, 200, nullptr);
      // The server takes its own copy, so the tile may be evicted before the reply is sent.
      soup_server_message_set_response(r.msg, kTileType, SOUP_MEMORY_COPY, bytes->data(), bytes->size());
      return;
    }
  }
  // Queued before load() is called, so the load's completion finds this request. While the data is
  // still loading nothing is cut here; answer() does it later.
  auto& waiting = waiting_[*id];
  waiting.push_back(later(r));
  load();
  // The first request of a tile makes it; the others wait for the same one.
  if (source_ && waiting.size() == 1) make(*id);
}

void BasemapTiles::answer(const TileId& id) {
  if (auto rec = source_->recorded.find(id); rec != source_->recorded.end()) {
    deliver(id, *rec->second);
  } else {
    make(id);
  }
}

void BasemapTiles::deliver(const TileId& id, const std::string& bytes) {
  // The entry leaves the map before the replies, so a later request for this tile starts a new
  // wait.
  auto node = waiting_.extract(id);
  if (node.empty()) return;
  for (auto& l : node.mapped()) l->replyBytes(200, bytes, kTileType);
}

void BasemapTiles::make(const TileId& id) {
  tk::ThreadPool::shared().submit(
      [source = source_, id] { return std::make_shared<const std::string>(source->outlines.cut(id.z, id.x, id.y)); },
      [this, id](std::shared_ptr<const std::string> bytes) { keep(id, std::move(bytes)); }, token_);
}

void BasemapTiles::keep(const TileId& id, std::shared_ptr<const std::string> bytes) {
  if (!kept_.count(id)) {
    kept_[id] = lru_.insert(lru_.end(), {id, bytes});
    keptBytes_ += bytes->size();
    // With 63 MiB kept, a new 2 MiB tile makes 65, so the oldest go until at most 64 remain. The
    // newest always stays, even if it alone exceeds the limit.
    while (keptBytes_ > kMaxKeptBytes && lru_.size() > 1) {
      keptBytes_ -= lru_.front().second->size();
      kept_.erase(lru_.front().first);
      lru_.pop_front();
    }
  }
  deliver(id, *bytes);
}

}  // namespace hv::devserver
