/*
 * Turns a parsed GL style document into a Theme, an ordered list of layers, and looks up a layer's
 * parsed properties by name. readTheme() first indexes the layers by id, so that a "ref" may point
 * forwards or backwards, then builds each StyleLayer and hands filters and property values to the
 * expression parsers. Only a document unusable as a whole sets an error; a bad layer or property
 * is passed over and the rest is kept.
 */
#include "toolkit/vector/style.h"

#include <nlohmann/json.hpp>

#include "toolkit/runtime/log.h"

namespace tk::vector {

using json = nlohmann::json;

// The pointer is borrowed from the layer. Null means the property was absent or did not parse, so
// check it before use.
const Expr* StyleLayer::paintProperty(std::string_view name) const {
  auto it = paint.find(name);
  return it == paint.end() ? nullptr : it->second.get();
}

const Expr* StyleLayer::layoutProperty(std::string_view name) const {
  auto it = layout.find(name);
  return it == layout.end() ? nullptr : it->second.get();
}

Theme Theme::restricted(const std::set<LayerKind>& kinds, std::string_view idSuffix) const {
  Theme t;
  t.id = id + std::string(idSuffix);
  for (const auto& l : layers) {
    if (kinds.count(l.kind)) t.layers.push_back(l);
  }
  return t;
}

namespace {

LayerKind kindOf(const std::string& type) {
  if (type == "background") return LayerKind::Background;
  if (type == "fill") return LayerKind::Fill;
  if (type == "fill-extrusion") return LayerKind::FillExtrusion;
  if (type == "line") return LayerKind::Line;
  if (type == "raster") return LayerKind::Raster;
  if (type == "symbol") return LayerKind::Symbol;
  return LayerKind::Unsupported;
}

// A value of another type reads as empty, just like a missing key, so callers cannot tell the two
// apart.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void readProperties(const json& obj, std::map<std::string, ExprPtr, std::less<>>& out,
                    const std::string& layerId) {
  if (!obj.is_object()) return;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    std::string why;
    ExprPtr e = it.key() == "text-field"  ? parseTextField(it.value(), &why)
                : it.key() == "text-font" ? parseLiteralOrExpression(it.value(), &why)
                                          : parseProperty(it.value(), &why);
    // A value that does not parse leaves no entry, so a later lookup reports it as absent.
    if (e) {
      out[it.key()] = std::move(e);
    } else {
      tk::log::debug("Style layer {}: {} ignored: {}", layerId, it.key(), why);
    }
  }
}

}  // namespace

ThemeResult readTheme(const json& style, std::string id) {
  ThemeResult r;
  if (!style.is_object()) {
    r.error = "style is not a JSON object";
    return r;
  }
  auto layersIt = style.find("layers");
  if (layersIt == style.end() || !layersIt->is_array()) {
    r.error = "style has no list of layers";
    return r;
  }
  Theme theme;
  theme.id = id.empty() ? text(style, "id") : std::move(id);
  // Older documents let a layer borrow type, source, filter and layout from another ("ref").
  std::map<std::string, const json*> byId;
  for (const auto& l : *layersIt) {
    // The pointers aim into the caller's document, which stays unchanged during the loop. When an
    // id is repeated, the last layer with it wins.
    if (l.is_object() && l.contains("id") && l["id"].is_string()) byId[l["id"].get<std::string>()] = &l;
  }
  for (const auto& l : *layersIt) {
    if (!l.is_object()) continue;
    const json* base = &l;
    if (auto ref = text(l, "ref"); !ref.empty()) {
      auto it = byId.find(ref);
      if (it == byId.end()) continue;
      // Only one step is followed: a "ref" inside the referenced layer is not looked at.
      base = it->second;
    }
    StyleLayer layer;
    layer.id = text(l, "id");
    layer.kind = kindOf(text(*base, "type"));
    layer.source = text(*base, "source");
    layer.sourceLayer = text(*base, "source-layer");
    // A zoom that is not a number leaves the default, 0 here and 24 for the maximum.
    if (auto it = base->find("minzoom"); it != base->end() && it->is_number()) layer.minzoom = it->get<double>();
    if (auto it = base->find("maxzoom"); it != base->end() && it->is_number()) layer.maxzoom = it->get<double>();
    if (auto it = base->find("filter"); it != base->end()) {
      std::string why;
      layer.filter = parseFilter(*it, &why);
      // A null filter means every feature, so keeping the layer after a failed parse would select
      // more than the style asked for.
      if (!layer.filter) {
        tk::log::debug("Style layer {} skipped: filter: {}", layer.id, why);
        continue;
      }
    }
    if (auto it = base->find("layout"); it != base->end()) {
      readProperties(*it, layer.layout, layer.id);
      if (it->is_object() && text(*it, "visibility") == "none") layer.visible = false;
    }
    // Paint is read from the layer itself and not from base, so layers sharing a "ref" can still
    // look different.
    if (auto it = l.find("paint"); it != l.end()) readProperties(*it, layer.paint, layer.id);
    theme.layers.push_back(std::move(layer));
  }
  r.theme = std::move(theme);
  return r;
}

}  // namespace tk::vector
