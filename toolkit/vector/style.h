#pragma once
// A theme: the drawable reading of a GL style document (version 8). Layers keep their order;
// paint and layout properties are parsed into expressions once. Properties we do not draw are
// ignored; layer kinds we do not draw are kept as Unsupported so that band restrictions still
// see them.
#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "toolkit/vector/expression.h"

namespace tk::vector {

enum class LayerKind { Background, Fill, FillExtrusion, Line, Raster, Symbol, Unsupported };

struct StyleLayer {
  std::string id;
  LayerKind kind = LayerKind::Unsupported;
  std::string source;
  std::string sourceLayer;
  double minzoom = 0;
  double maxzoom = 24;
  bool visible = true;
  ExprPtr filter;  // null: every feature
  std::map<std::string, ExprPtr, std::less<>> paint;
  std::map<std::string, ExprPtr, std::less<>> layout;

  const Expr* paintProperty(std::string_view name) const;
  const Expr* layoutProperty(std::string_view name) const;
  bool showsAt(double zoom) const { return visible && zoom >= minzoom && zoom < maxzoom; }
};

struct Theme {
  std::string id;
  std::vector<StyleLayer> layers;

  // The same theme with only the layers of the given kinds, and an id with the suffix appended.
  Theme restricted(const std::set<LayerKind>& kinds, std::string_view idSuffix) const;
};

struct ThemeResult {
  std::optional<Theme> theme;
  std::string error;
};

// The style reader. A document that is not an object, or whose "layers" is not a list, is
// refused; a single malformed layer or property is skipped with the rest of the style kept.
ThemeResult readTheme(const nlohmann::json& style, std::string id = {});

}  // namespace tk::vector
