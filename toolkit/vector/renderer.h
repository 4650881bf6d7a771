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

#include "toolkit/runtime/cairo_handles.h"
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

// A label that was drawn: its style layer, its text, where it is anchored and the box it keeps
// clear of other labels (user space).
struct PlacedLabel {
  std::string layer;
  std::string text;
  double x = 0, y = 0;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct RenderParams {
  double zoom = 0;      // style zoom
  double tileSize = 256;  // logical pixels covered by the whole tile
  double originX = 0, originY = 0;  // where the tile's top-left corner lies in user space
  bool labels = true;   // draw symbol layers (a band without labels skips them anyway)
  std::vector<PlacedLabel>* placed = nullptr;  // receives the labels drawn, when given
};

// Draws into cr in the theme's layer order. The current clip bounds the drawing; labels are only
// placed where they fit wholly inside it, so neighbouring tiles never show half a label.
void renderTile(cairo_t* cr, const PreparedTile& tile, const Theme& theme, const RenderParams& params);

// One tile of a picture made of several: where it lies in user space.
struct TileInView {
  std::shared_ptr<const PreparedTile> tile;
  double tileSize = 256;
  double originX = 0, originY = 0;
};

// Draws the labels (symbol layers) of several tiles as one picture: one collision state for all of
// them, layer by layer across the tiles from the top of the style down (a higher layer wins the
// space, as map styles expect), so the style and not the tile decides who wins. A label is kept when it fits wholly inside the current clip (the view) and overlaps no
// label kept before it, whichever tile it comes from; a label repeated by neighbouring tiles
// (same layer and text, anchored within a few pixels, as tile buffers repeat features) is drawn
// once. Returns the labels drawn in the order they were placed.
std::vector<PlacedLabel> renderLabels(cairo_t* cr, const std::vector<TileInView>& tiles, const Theme& theme, double zoom);

// Convenience: a new square ARGB32 surface of sizePx pixels holding the whole tile.
tk::CairoSurface renderTileSurface(const PreparedTile& tile, const Theme& theme, double zoom, int sizePx);

}  // namespace tk::vector
