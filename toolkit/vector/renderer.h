#pragma once
// Draws a decoded vector tile with a theme on Cairo (software), labels with Pango.
//
// A tile is decoded and its geometry prepared once (PreparedTile, immutable and shared between
// the bands and threads); each band then renders it with its own theme. Any thread may render,
// each into its own surface.
#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/vector/mvt.h"
#include "toolkit/vector/style.h"

namespace tk::vector {

struct PreparedTile {
  Tile tile;
  // Lenient geometry of every feature: geometry[layer][feature].
  std::vector<std::vector<Geometry>> geometry;
};

// Decodes (inflating gzip) and prepares a tile; null with a reason when the bytes are no tile.
std::shared_ptr<const PreparedTile> prepareTile(std::string_view bytes, std::string* error = nullptr);

struct RenderParams {
  double zoom = 0;      // style zoom
  double tileSize = 256;  // logical pixels covered by the whole tile
  double originX = 0, originY = 0;  // where the tile's top-left corner lies in user space
  bool labels = true;   // draw symbol layers (a band without labels skips them anyway)
};

// Draws into cr in the theme's layer order. The current clip bounds the drawing; labels are only
// placed where they fit wholly inside it, so neighbouring tiles never show half a label.
void renderTile(cairo_t* cr, const PreparedTile& tile, const Theme& theme, const RenderParams& params);

// Convenience: a new square ARGB32 surface of sizePx pixels holding the whole tile.
cairo_surface_t* renderTileSurface(const PreparedTile& tile, const Theme& theme, double zoom, int sizePx);

}  // namespace tk::vector
