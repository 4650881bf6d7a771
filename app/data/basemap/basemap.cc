/*
 * Turns the two style documents into drawable themes and hands out the shared tile provider they
 * draw from. A theme request goes through read or builtIn to cached, which keeps one Pending per
 * key; read then asks styleJson for the parsed document, rewrites its source name or water colours
 * and passes it to the theme reader. Results come by callback, at once when already settled and
 * otherwise after the worker's parse. A failure arrives as null and stays cached like a success.
 * The caches have no lock, so calls belong on the UI thread.
 */
#include "app/data/basemap/basemap.h"

#include <gio/gio.h>

#include "app/data/endpoints/endpoints.h"
#include "toolkit/map/http_fetch.h"
#include "toolkit/map/vector_band_layer.h"
#include "toolkit/map/worker_pool.h"
#include "toolkit/platform/directories.h"
#include "toolkit/runtime/log.h"

namespace hv {

using json = nlohmann::json;
using Style = Basemap::Style;
using tk::vector::LayerKind;

namespace {

// The id the runner registered the application under (its program name too).
std::string applicationId() {
  GApplication* app = g_application_get_default();
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  // An application registered without an id gives null here, so the program name stands in; the
  // last fallback keeps std::string from being built from a null pointer.
  if (id == nullptr) id = g_get_prgname();
  return id != nullptr ? id : "application";
}

// Passed to BasemapStore as a function, not as a finished path. A directory that cannot be made
// gives nothing and leaves the reason in error.
std::optional<std::filesystem::path> applicationSupport(std::string& error) {
  const auto dir = tk::Directories::forApp(applicationId()).data;
  if (auto made = tk::Directories::ensure(dir); !made) {
    error = made.error().message;
    return std::nullopt;
  }
  return dir;
}

// A function-local static is constructed on first use, whatever the order in which other statics
// are initialised. The setter and the reader share it across Basemap instances.
std::function<Brightness()>& brightnessSource() {
  static std::function<Brightness()> source;
  return source;
}

}  // namespace

const char* brightnessName(Brightness b) { return b == Brightness::Light ? "light" : "dark"; }

const char* basemapStyleAsset(Brightness b) {
  return b == Brightness::Light ? "basemap/protomaps-white.style.json" : "basemap/protomaps-black.style.json";
}

// The state is complete before the callbacks run: one that calls then on this same Pending finds
// it settled and is answered at once. The list is moved out first, so nothing can grow the vector
// while it is being walked.
void Basemap::Pending::settle(ThemePtr v) {
  settled = true;
  value = std::move(v);
  auto w = std::move(waiting);
  waiting.clear();
  for (auto& fn : w) fn(value);
}

// May run done before returning, so a caller must be ready for its callback inside the call
// itself.
void Basemap::Pending::then(ThemeDone done) {
  if (settled) {
    done(value);
  } else {
    waiting.push_back(std::move(done));
  }
}

Basemap::Basemap(AssetLoader assets) : Basemap(tiles(), std::move(assets)) {}

Basemap::Basemap(std::shared_ptr<OfflineFirstTileProvider> tiles, AssetLoader assets)
    : tiles_(std::move(tiles)), assets_(std::move(assets)) {}

std::string Basemap::tileTemplate() { return endpoints::address(endpoints::Service::basemapTemplate); }

std::shared_ptr<OfflineFirstTileProvider> Basemap::tiles() {
  // Outlives every map and the prefetch, so it is made once and never torn down.
  static const auto* shared = new std::shared_ptr<OfflineFirstTileProvider>([] {
    // The address is read once, here: this provider does not pick up a later change of the
    // endpoint.
    const std::string urlTemplate = tileTemplate();
    auto store = std::make_shared<BasemapStore>(urlTemplate, applicationSupport, BasemapStore::kMaxBytes);
    return std::make_shared<OfflineFirstTileProvider>(store, urlTemplate, tk::map::makeSoupFetch(applicationId()));
  }());
  return *shared;
}

void Basemap::setBrightnessSource(std::function<Brightness()> source) { brightnessSource() = std::move(source); }

// Asked anew at each call: a theme requested after a palette change gets the new brightness, while
// themes already handed out stay as they are.
Brightness Basemap::currentBrightness() {
  const auto& source = brightnessSource();
  return source ? source() : Brightness::Dark;
}

// The names lead to the same provider object, so bands drawn under different names share its
// downloads and disk cache. A source name used by the themes has to be in kSourceNames, or no
// provider is listed for it.
tk::vector::Providers Basemap::providers() const {
  tk::vector::Providers p;
  for (const char* name : kSourceNames) p[name] = tiles_;
  return p;
}

// Null when the basemap was built without a provider.
std::shared_ptr<tk::map::VectorTileSource> Basemap::stillMapTiles() {
  if (!stillMapTiles_ && tiles_) stillMapTiles_ = std::make_shared<tk::map::VectorTileSource>(tiles_);
  return stillMapTiles_;
}

// Renames hvbase in a copy of the style, in both places that name it: the key under sources and
// the source member of the layers. Parts of an unexpected shape are skipped, and layers on other
// sources keep theirs.
Style Basemap::withSource(const Style& style, const std::string& source) {
  if (source == "hvbase") return style;
  Style copy = style;
  if (copy.is_object() && copy.contains("sources") && copy["sources"].is_object() &&
      copy["sources"].contains("hvbase")) {
    // A key cannot be renamed in place, so the object is rebuilt entry by entry, which also keeps
    // the renamed source at its old position in the ordered document.
    Style sources = Style::object();
    for (auto it = copy["sources"].begin(); it != copy["sources"].end(); ++it) {
      sources[it.key() == "hvbase" ? source : it.key()] = it.value();
    }
    copy["sources"] = std::move(sources);
  }
  if (copy.is_object() && copy.contains("layers") && copy["layers"].is_array()) {
    for (auto& layer : copy["layers"]) {
      if (layer.is_object() && layer.contains("source") && layer["source"] == "hvbase") layer["source"] = source;
    }
  }
  return copy;
}

// Recolours the layers whose id begins with "water": water_river would match, landwater would not.
// Types other than fill and line keep their paint, and the source stays hvbase.
Style Basemap::brightStyle(const Style& style) {
  Style copy = style;
  if (!copy.is_object() || !copy.contains("layers") || !copy["layers"].is_array()) return copy;
  for (auto& layer : copy["layers"]) {
    if (!layer.is_object() || !layer.contains("paint") || !layer["paint"].is_object()) continue;
    // The conditional yields a temporary, whose life the const reference extends to the end of the
    // iteration. For an id that is not a string, dump gives text to test where get would throw.
    const Style& id = layer.contains("id") ? layer["id"] : Style();
    const std::string idText = id.is_string() ? id.get<std::string>() : id.dump();
    if (idText.rfind("water", 0) != 0) continue;
    const std::string type = layer.value("type", std::string());
    if (type == "fill") layer["paint"]["fill-color"] = "#afd4f0";
    if (type == "line") layer["paint"]["line-color"] = "#afd4f0";
  }
  return copy;
}

static const char* lineColour(Brightness b) { return b == Brightness::Light ? "#3c3c3c" : "#d8d8d8"; }

// Layers are listed from minor road to highway, and a style draws in list order, so highways end
// up on top. There is no sources member: hvbase-roads is one of the names in providers().
json Basemap::roadsStyle(Brightness b) {
  struct Road {
    const char* kind;
    int minzoom;
    double opacity;
    std::vector<std::pair<double, double>> stops;
  };
  const Road roads[] = {{"minor_road", 12, 0.25, {{12, 0.5}, {16, 1.5}}},
                        {"major_road", 8, 0.35, {{8, 0.5}, {12, 1}, {16, 2}}},
                        {"highway", 5, 0.5, {{5, 0.6}, {9, 1}, {13, 2}}}};
  json layers = json::array();
  for (const auto& r : roads) {
    // Zoom and width pairs follow the expression's head as a flat list. The highway ends in 5,
    // 0.6, 9, 1, 13, 2, so at zoom 7 its line is 0.8 wide, halfway between 0.6 and 1.
    json width = json::array({"interpolate", json::array({"linear"}), json::array({"zoom"})});
    for (auto [z, w] : r.stops) {
      width.push_back(z);
      width.push_back(w);
    }
    layers.push_back({{"id", std::string("hv_roads_") + r.kind},
                      {"type", "line"},
                      {"source", "hvbase-roads"},
                      {"source-layer", "roads"},
                      {"minzoom", r.minzoom},
                      {"filter", json::array({"==", "kind", r.kind})},
                      {"paint", {{"line-color", lineColour(b)}, {"line-opacity", r.opacity}, {"line-width", width}}}});
  }
  return {{"id", std::string("hv-roads-") + brightnessName(b)}, {"version", 8}, {"layers", layers}};
}

// The two filters split the boundaries at kind_detail 2 without overlap: 2 goes to the country
// layer, 4 to the state layer. Country lines come second and are drawn over state lines.
json Basemap::bordersStyle(Brightness b) {
  json layers = json::array();
  layers.push_back({{"id", "hv_borders_state"}, {"type", "line"}, {"source", "hvbase-borders"},
                    {"source-layer", "boundaries"}, {"filter", json::array({">", "kind_detail", 2})},
                    {"paint", {{"line-color", lineColour(b)}, {"line-opacity", 0.45}, {"line-width", 0.7}}}});
  layers.push_back({{"id", "hv_borders_country"}, {"type", "line"}, {"source", "hvbase-borders"},
                    {"source-layer", "boundaries"}, {"filter", json::array({"<=", "kind_detail", 2})},
                    {"paint", {{"line-color", lineColour(b)}, {"line-opacity", 0.6}, {"line-width", 1.1}}}});
  return {{"id", std::string("hv-borders-") + brightnessName(b)}, {"version", 8}, {"layers", layers}};
}

// The first caller for a brightness creates the slot and starts the work; later ones join its
// waiting list or, once it is settled, get doc at once. A null result is not tried again.
void Basemap::styleJson(Brightness b, std::function<void(std::shared_ptr<const Style>)> done) {
  auto& slot = styles_[b == Brightness::Light ? 0 : 1];
  if (slot) {
    if (slot->settled) {
      done(slot->doc);
    } else {
      slot->waiting.push_back(std::move(done));
    }
    return;
  }
  slot = std::make_shared<StyleDoc>();
  slot->waiting.push_back(std::move(done));
  // Counted before it is known whether the asset exists. The loader runs on the calling thread;
  // just the parse moves to the worker.
  ++styleDecodes_;
  auto text = assets_ ? assets_(basemapStyleAsset(b)) : std::nullopt;
  auto parsed = std::make_shared<std::shared_ptr<const Style>>();
  auto source = std::make_shared<std::string>(text.value_or(std::string()));
  const bool present = text.has_value();
  // Decoding a style asset takes a while: it runs off the UI thread.
  tk::map::runOnWorker(
      [parsed, source, present] {
        if (!present) return;
        // With exceptions turned off, malformed text gives a discarded value, which fails
        // is_object as an array or a number does.
        Style doc = Style::parse(*source, nullptr, false);
        if (doc.is_object()) *parsed = std::make_shared<const Style>(std::move(doc));
      },
      [slot, parsed, b] {
        if (!*parsed) tk::log::debug("Basemap style {} missing or malformed", brightnessName(b));
        // The lambda holds its own copy of the slot pointer and not this, so it can finish after
        // the Basemap has gone.
        slot->settled = true;
        slot->doc = *parsed;
        auto w = std::move(slot->waiting);
        slot->waiting.clear();
        for (auto& fn : w) fn(slot->doc);
      });
}

// The entry goes into the map before start runs, because start may settle it at once or come back
// here for another key, as builtIn does for the full theme.
Basemap::PendingPtr Basemap::cached(const std::string& key, const std::function<void(PendingPtr)>& start) {
  auto it = themes_.find(key);
  if (it != themes_.end()) return it->second;
  auto p = std::make_shared<Pending>();
  themes_[key] = p;
  start(p);
  return p;
}

Basemap::PendingPtr Basemap::read(Brightness b, const std::string& source, const std::string& suffix,
                                  std::optional<std::vector<LayerKind>> kinds) {
  // The dark ground theme gives "dark|hvbase-ground|-ground". Keys from builtIn have a single bar,
  // as in "dark|roads", so the two kinds cannot collide.
  const std::string key = std::string(brightnessName(b)) + "|" + source + "|" + suffix;
  return cached(key, [this, b, source, suffix, kinds](PendingPtr p) {
    styleJson(b, [p, b, source, suffix, kinds](std::shared_ptr<const Style> doc) {
      if (!doc) {
        p->settle(nullptr);
        return;
      }
      const Style& style = *doc;
      // A light document without an id becomes "basemap-light", and the bright theme's suffix then
      // makes it "basemap-light-bright".
      const std::string id = style.value("id", std::string("basemap")) + "-" + brightnessName(b);
      const json input = source == "bright" ? brightStyle(style) : withSource(style, source);
      auto r = tk::vector::readTheme(input, id);
      if (!r.theme) {
        tk::log::debug("Basemap theme refused: {}", r.error);
        p->settle(nullptr);
        return;
      }
      tk::vector::Theme t = std::move(*r.theme);
      if (kinds) t = t.restricted({kinds->begin(), kinds->end()}, suffix);
      else t.id += suffix;
      p->settle(std::make_shared<const tk::vector::Theme>(std::move(t)));
    });
  });
}

void Basemap::theme(ThemeDone done) { theme(currentBrightness(), std::move(done)); }

void Basemap::theme(Brightness b, ThemeDone done) { read(b, "hvbase", "", std::nullopt)->then(std::move(done)); }

// Symbol is left out here and is the one kind labelTheme asks for, so ground and labels are
// separate themes read from one parsed document.
void Basemap::groundTheme(Brightness b, ThemeDone done) {
  read(b, "hvbase-ground", "-ground",
       std::vector<LayerKind>{LayerKind::Fill, LayerKind::FillExtrusion, LayerKind::Line, LayerKind::Background,
                              LayerKind::Raster, LayerKind::Unsupported})
      ->then(std::move(done));
}

void Basemap::labelTheme(Brightness b, ThemeDone done) {
  read(b, "hvbase-labels", "-labels", std::vector<LayerKind>{LayerKind::Symbol})->then(std::move(done));
}

Basemap::PendingPtr Basemap::builtIn(Brightness b, const std::string& name, json (*style)(Brightness)) {
  return cached(std::string(brightnessName(b)) + "|" + name, [this, b, style](PendingPtr p) {
    // Drawn over the full theme's bands, so read only once that theme stands; it fails with it.
    theme(b, [p, b, style](ThemePtr full) {
      if (!full) {
        p->settle(nullptr);
        return;
      }
      auto r = tk::vector::readTheme(style(b));
      p->settle(r.theme ? std::make_shared<const tk::vector::Theme>(std::move(*r.theme)) : nullptr);
    });
  });
}

void Basemap::roadTheme(Brightness b, ThemeDone done) { builtIn(b, "roads", roadsStyle)->then(std::move(done)); }

void Basemap::borderTheme(Brightness b, ThemeDone done) { builtIn(b, "borders", bordersStyle)->then(std::move(done)); }

void Basemap::brightTheme(ThemeDone done) {
  read(Brightness::Light, "bright", "-bright", std::nullopt)->then(std::move(done));
}

}  // namespace hv
