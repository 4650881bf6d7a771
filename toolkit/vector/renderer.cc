#include "toolkit/vector/renderer.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <map>
#include <unordered_map>

#include "toolkit/runtime/cairo_handles.h"

namespace tk::vector {

std::shared_ptr<const PreparedTile> prepareTile(std::string_view bytes, std::string* error) {
  auto decoded = decodeTile(bytes);
  if (!decoded.tile) {
    if (error) *error = decoded.error;
    return nullptr;
  }
  auto prepared = std::make_shared<PreparedTile>();
  prepared->tile = std::move(*decoded.tile);
  for (const auto& layer : prepared->tile.layers) {
    auto& geoms = prepared->geometry.emplace_back();
    geoms.reserve(layer.features.size());
    for (const auto& f : layer.features) {
      auto g = decodeGeometry(f.type, f.geometry);
      geoms.push_back(g ? std::move(*g) : Geometry{});
    }
  }
  return prepared;
}

namespace {

struct Box {
  double x0, y0, x1, y1;
  bool overlaps(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The labels placed so far in one picture, which may span several tiles.
struct LabelState {
  std::vector<Box> placed;
  // Anchors of the labels drawn, by layer and text, to spot copies from neighbouring tiles.
  std::unordered_map<std::string, std::vector<std::pair<double, double>>> anchors;
  bool dedupe = false;
  bool ready = false;  // the shaping context follows cr
  std::vector<PlacedLabel>* out = nullptr;
};

// Per-tile drawing state: the transform from tile units, the clip and the labels' state.
struct Canvas {
  cairo_t* cr;
  const RenderParams& p;
  double unit;  // logical px per tile unit of the current layer
  Box clip;
  LabelState* labels;

  double x(float tx) const { return p.originX + tx * unit; }
  double y(float ty) const { return p.originY + ty * unit; }
};

double number(const StyleLayer& l, std::string_view name, const EvalContext& ctx, double fallback, bool layout = false) {
  const Expr* e = layout ? l.layoutProperty(name) : l.paintProperty(name);
  if (!e) return fallback;
  return e->eval(ctx).toNumber().value_or(fallback);
}

std::optional<Color> color(const StyleLayer& l, std::string_view name, const EvalContext& ctx) {
  const Expr* e = l.paintProperty(name);
  if (!e) return std::nullopt;
  return e->eval(ctx).toColor();
}

std::string text(const StyleLayer& l, std::string_view name, const EvalContext& ctx, std::string fallback) {
  const Expr* e = l.layoutProperty(name);
  if (!e) return fallback;
  Val v = e->eval(ctx);
  return v.kind == Val::Kind::String ? v.s : fallback;
}

bool dependent(const StyleLayer& l, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    const Expr* e = l.paintProperty(n);
    if (!e) e = l.layoutProperty(n);
    if (e && e->featureDependent) return true;
  }
  return false;
}

void setColor(cairo_t* cr, const Color& c, double opacity) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * opacity);
}

// Curves only come from round joins and caps of thin lines and from label halos: a coarse
// tolerance halves the time with no visible change at map scale.
constexpr double kTolerance = 1.0;

// Cairo flattens a round pen whose radius is under a quarter of the tolerance to a single point
// and then draws nothing, so a thin line gets a tolerance finer than its width.
void setStrokeWidth(cairo_t* cr, double width) {
  cairo_set_line_width(cr, width);
  cairo_set_tolerance(cr, std::min(kTolerance, width));
}

// Adds the parts of g that can touch the clip once drawn reach px beyond their outline.
// Vertices closer than half a pixel to the last one drawn add cost and nothing visible.
void addRings(Canvas& cv, const Geometry& g, bool close, double reach) {
  constexpr double kMinStep2 = 0.25;
  for (const auto& part : g.parts) {
    if (part.empty()) continue;
    float x0 = part[0].x, x1 = x0, y0 = part[0].y, y1 = y0;
    for (const auto& pt : part) {
      x0 = std::min(x0, pt.x), x1 = std::max(x1, pt.x);
      y0 = std::min(y0, pt.y), y1 = std::max(y1, pt.y);
    }
    // Nothing drawn from a part off the clip can show, and a ring there adds no winding inside.
    if (cv.x(x1) + reach < cv.clip.x0 || cv.x(x0) - reach > cv.clip.x1 || cv.y(y1) + reach < cv.clip.y0 ||
        cv.y(y0) - reach > cv.clip.y1)
      continue;
    double lx = cv.x(part[0].x), ly = cv.y(part[0].y);
    cairo_move_to(cv.cr, lx, ly);
    const std::size_t last = part.size() - 1;
    for (std::size_t i = 1; i <= last; ++i) {
      const double px = cv.x(part[i].x), py = cv.y(part[i].y);
      if (i != last && (px - lx) * (px - lx) + (py - ly) * (py - ly) < kMinStep2) continue;
      cairo_line_to(cv.cr, px, py);
      lx = px;
      ly = py;
    }
    if (close) cairo_close_path(cv.cr);
  }
}

bool matches(const StyleLayer& l, const EvalContext& ctx) {
  return !l.filter || l.filter->test(ctx);
}

// Calls fn(feature index, ctx) for each feature of the style layer's source layer that passes
// its filter and has drawable geometry of one of the wanted types.
template <typename F>
void eachFeature(const PreparedTile& t, const StyleLayer& l, double zoom, std::initializer_list<GeomType> types, F&& fn) {
  for (std::size_t li = 0; li < t.tile.layers.size(); ++li) {
    const Layer& layer = t.tile.layers[li];
    if (layer.name != l.sourceLayer) continue;
    for (std::size_t fi = 0; fi < layer.features.size(); ++fi) {
      const Geometry& g = t.geometry[li][fi];
      if (g.parts.empty() || std::find(types.begin(), types.end(), g.type) == types.end()) continue;
      EvalContext ctx{zoom, &layer, &layer.features[fi]};
      if (!matches(l, ctx)) continue;
      fn(layer, g, ctx);
    }
  }
}

// Antialiasing and the one-pixel outline reach past a polygon's edge by less than this.
constexpr double kFillReach = 2;

void drawFill(Canvas& cv, const PreparedTile& t, const StyleLayer& l) {
  if (l.paintProperty("fill-pattern")) return;  // patterns need a sprite sheet we do not load
  const bool extrusion = l.kind == LayerKind::FillExtrusion;
  const char* colorName = extrusion ? "fill-extrusion-color" : "fill-color";
  const char* opacityName = extrusion ? "fill-extrusion-opacity" : "fill-opacity";
  cairo_t* cr = cv.cr;
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  const EvalContext layerCtx{cv.p.zoom, nullptr, nullptr};
  // A translated fill (a drop shadow or an offset highlight) moves by whole pixels.
  double tx = 0, ty = 0;
  if (const Expr* tr = l.paintProperty(extrusion ? "fill-extrusion-translate" : "fill-translate")) {
    Val v = tr->eval(layerCtx);
    if (v.kind == Val::Kind::Array && v.array->size() == 2) {
      tx = (*v.array)[0].toNumber().value_or(0);
      ty = (*v.array)[1].toNumber().value_or(0);
    }
  }
  const double baseX = cv.p.originX, baseY = cv.p.originY;
  RenderParams shifted = cv.p;
  shifted.originX = baseX + tx;
  shifted.originY = baseY + ty;
  Canvas moved{cv.cr, shifted, cv.unit, cv.clip, cv.labels};
  Canvas& target = (tx != 0 || ty != 0) ? moved : cv;
  auto paint = [&](const EvalContext& ctx) {
    const Color c = color(l, colorName, ctx).value_or(Color{0, 0, 0, 1});
    const double opacity = std::clamp(number(l, opacityName, ctx, 1), 0.0, 1.0);
    setColor(cr, c, opacity);
    auto outline = color(l, "fill-outline-color", ctx);
    if (outline && !extrusion) {
      cairo_fill_preserve(cr);
      setColor(cr, *outline, opacity);
      setStrokeWidth(cr, 1);
      cairo_stroke(cr);
    } else {
      cairo_fill(cr);
    }
  };
  if (!dependent(l, {colorName, opacityName, "fill-outline-color"})) {
    bool any = false;
    eachFeature(t, l, cv.p.zoom, {GeomType::Polygon}, [&](const Layer& layer, const Geometry& g, const EvalContext&) {
      target.unit = cv.p.tileSize / layer.extent;
      addRings(target, g, true, kFillReach);
      any = true;
    });
    if (any) paint(layerCtx);
    return;
  }
  eachFeature(t, l, cv.p.zoom, {GeomType::Polygon}, [&](const Layer& layer, const Geometry& g, const EvalContext& ctx) {
    target.unit = cv.p.tileSize / layer.extent;
    addRings(target, g, true, kFillReach);
    paint(ctx);
  });
}

void drawLine(Canvas& cv, const PreparedTile& t, const StyleLayer& l) {
  if (l.paintProperty("line-pattern")) return;
  cairo_t* cr = cv.cr;
  const EvalContext layerCtx{cv.p.zoom, nullptr, nullptr};
  const std::string cap = text(l, "line-cap", layerCtx, "butt");
  const std::string join = text(l, "line-join", layerCtx, "miter");
  cairo_set_line_cap(cr, cap == "round" ? CAIRO_LINE_CAP_ROUND : cap == "square" ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, join == "round" ? CAIRO_LINE_JOIN_ROUND : join == "bevel" ? CAIRO_LINE_JOIN_BEVEL : CAIRO_LINE_JOIN_MITER);
  const cairo_line_cap_t capStyle = cairo_get_line_cap(cr);
  const cairo_line_join_t joinStyle = cairo_get_line_join(cr);
  // Sets up the stroke for ctx; how far it reaches past the line, or nothing when it is invisible.
  auto paint = [&](const EvalContext& ctx) -> std::optional<double> {
    const Color c = color(l, "line-color", ctx).value_or(Color{0, 0, 0, 1});
    const double opacity = std::clamp(number(l, "line-opacity", ctx, 1), 0.0, 1.0);
    double width = number(l, "line-width", ctx, 1);
    const double gap = number(l, "line-gap-width", ctx, 0);
    // A gap makes a casing: two lines either side of the gap; drawn as one wide line under the
    // road that later fills the gap.
    if (gap > 0) width = gap + 2 * width;
    if (width <= 0 || opacity <= 0 || c.a <= 0) return std::nullopt;
    setColor(cr, c, opacity);
    setStrokeWidth(cr, width);
    std::vector<double> dashes;
    if (const Expr* d = l.paintProperty("line-dasharray")) {
      Val v = d->eval(ctx);
      if (v.kind == Val::Kind::Array) {
        for (const auto& e : *v.array) dashes.push_back(std::max(0.0, e.toNumber().value_or(0)) * std::max(width, 1.0));
      }
      double sum = 0;
      for (double x : dashes) sum += x;
      if (sum <= 0) dashes.clear();
    }
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
    // A miter reaches out up to the miter limit (cairo's default of 10) times the half width.
    const double half = width / 2;
    const double reach = joinStyle == CAIRO_LINE_JOIN_MITER ? 10 * half
                       : capStyle == CAIRO_LINE_CAP_SQUARE ? M_SQRT2 * half : half;
    return reach + 1;
  };
  const auto types = {GeomType::LineString, GeomType::Polygon};
  if (!dependent(l, {"line-color", "line-opacity", "line-width", "line-gap-width", "line-dasharray"})) {
    const auto reach = paint(layerCtx);
    if (!reach) return;
    bool any = false;
    eachFeature(t, l, cv.p.zoom, types, [&](const Layer& layer, const Geometry& g, const EvalContext&) {
      cv.unit = cv.p.tileSize / layer.extent;
      addRings(cv, g, g.type == GeomType::Polygon, *reach);
      any = true;
    });
    if (any) cairo_stroke(cr);
  } else {
    eachFeature(t, l, cv.p.zoom, types, [&](const Layer& layer, const Geometry& g, const EvalContext& ctx) {
      const auto reach = paint(ctx);
      if (!reach) return;
      cv.unit = cv.p.tileSize / layer.extent;
      addRings(cv, g, g.type == GeomType::Polygon, *reach);
      cairo_stroke(cr);
    });
  }
  cairo_set_dash(cr, nullptr, 0, 0);
}

// The Pango font for a style font stack: the first name, split into family and style words.
PangoFontDescription* fontFor(const std::string& stack) {
  thread_local std::map<std::string, tk::PangoFontDescriptionPtr> cache;
  auto it = cache.find(stack);
  if (it != cache.end()) return it->second.get();
  std::string family = stack, rest;
  PangoWeight weight = PANGO_WEIGHT_NORMAL;
  PangoStyle style = PANGO_STYLE_NORMAL;
  struct Word { const char* word; int weight; bool italic; };
  static const Word words[] = {{" Bold", PANGO_WEIGHT_BOLD, false}, {" Semibold", PANGO_WEIGHT_SEMIBOLD, false},
                               {" Medium", PANGO_WEIGHT_MEDIUM, false}, {" Light", PANGO_WEIGHT_LIGHT, false},
                               {" Regular", PANGO_WEIGHT_NORMAL, false}, {" Italic", -1, true}};
  for (bool again = true; again;) {
    again = false;
    for (const auto& w : words) {
      const std::string suffix = w.word;
      if (family.size() > suffix.size() && family.compare(family.size() - suffix.size(), suffix.size(), suffix) == 0) {
        family.resize(family.size() - suffix.size());
        if (w.weight >= 0) weight = static_cast<PangoWeight>(w.weight);
        if (w.italic) style = PANGO_STYLE_ITALIC;
        again = true;
      }
    }
  }
  tk::PangoFontDescriptionPtr owned(pango_font_description_new());
  PangoFontDescription* d = owned.get();
  // Fall back to fonts we ship when the style names one that is not installed.
  pango_font_description_set_family(d, (family + ",Inter,DejaVu Sans,sans-serif").c_str());
  pango_font_description_set_weight(d, weight);
  pango_font_description_set_style(d, style);
  cache[stack] = std::move(owned);
  return d;
}

std::string fontStack(const StyleLayer& l, const EvalContext& ctx) {
  const Expr* e = l.layoutProperty("text-font");
  if (e) {
    Val v = e->eval(ctx);
    if (v.kind == Val::Kind::Array && !v.array->empty()) return (*v.array)[0].toText();
    if (v.kind == Val::Kind::String) return v.s;
  }
  return "Open Sans Regular";
}

// How a shaped label is painted.
struct LabelLook {
  Color text;
  Color halo;          // alpha 0: no halo
  double haloWidth;    // of the stroke, twice what reaches past the glyphs
  double opacity;
  double angle;
};

// Most recently used first, found by key; drops from the back while the summed cost of what it
// holds passes the limit (keeping the newest). Values own what they hold: a dropped one frees it.
template <typename V>
class Lru {
 public:
  Lru(std::size_t limit, std::size_t (*cost)(const V&)) : limit_(limit), cost_(cost) {}
  Lru(const Lru&) = delete;
  Lru& operator=(const Lru&) = delete;

  V* find(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->value;
  }
  V& insert(std::string key, V value) {
    total_ += cost_(value);
    order_.push_front({std::move(key), std::move(value)});
    index_.emplace(order_.front().key, order_.begin());
    while (total_ > limit_ && order_.size() > 1) {
      total_ -= cost_(order_.back().value);
      index_.erase(order_.back().key);
      order_.pop_back();
    }
    return order_.front().value;
  }
  void clear() {
    index_.clear();
    total_ = 0;
  }

 private:
  struct Entry {
    std::string key;
    V value;
  };
  std::size_t limit_, total_ = 0;
  std::size_t (*cost_)(const V&);
  std::list<Entry> order_;
  std::unordered_map<std::string_view, typename std::list<Entry>::iterator> index_;
};

// Shaped labels outlive a render: the same names come back in every band, at each re-render of a
// tile and in its neighbours, and shaping them is the costliest step of a label. Each thread keeps
// its own context (Pango objects are not thread-safe) and its most recently used layouts; a
// layout re-shapes itself if the context changes (another device scale or font options).
// Painting a label is the next costliest step (stroking the halo around each glyph's outline),
// and the same labels come back at each placement of a view: the thread also keeps the painted
// pixels of its recent labels, placed with their centre on a whole device pixel.
class ShapedLabels {
 public:
  ~ShapedLabels() {
    layouts_.clear();
    painted_.clear();
  }

  // Measurement and drawing must agree with cr's transform and font options. Updating the
  // context marks it changed even when nothing differs, which would re-shape every layout, so
  // it is only updated when what it reads from cr has changed.
  void follow(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    FontOptions options(cairo_font_options_create());
    cairo_surface_get_font_options(cairo_get_target(cr), options.get());
    FontOptions own(cairo_font_options_create());
    cairo_get_font_options(cr, own.get());
    cairo_font_options_merge(options.get(), own.get());
    if (context_ && std::memcmp(&m, &matrix_, sizeof m) == 0 && cairo_font_options_equal(options.get(), options_.get())) return;
    if (!context_) {
      context_ = tk::GObjectPtr<PangoContext>::adopt(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    }
    pango_cairo_update_context(cr, context_.get());
    matrix_ = m;
    painted_.clear();
    options_ = std::move(options);
  }

  // A layout of the text in the font stack at size (px); maxWidth < 0 keeps it on one line.
  PangoLayout* get(const std::string& text, const std::string& stack, double size, double maxWidth) {
    const int widthUnits = maxWidth < 0 ? -1 : static_cast<int>(maxWidth * PANGO_SCALE);
    key_.clear();
    key_.append(reinterpret_cast<const char*>(&size), sizeof size);
    key_.append(reinterpret_cast<const char*>(&widthUnits), sizeof widthUnits);
    key_.append(stack).push_back('\0');
    key_.append(text);
    if (tk::PangoLayoutPtr* kept = layouts_.find(key_)) return kept->get();
    auto owned = tk::PangoLayoutPtr::adopt(pango_layout_new(context_.get()));
    PangoLayout* layout = owned.get();
    PangoFontDescription* font = fontFor(stack);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_layout_set_text(layout, text.c_str(), -1);
    pango_layout_set_width(layout, widthUnits);
    if (widthUnits >= 0) pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    return layouts_.insert(key_, std::move(owned)).get();
  }

  // Paints the layout last returned by get() centred on (cx, cy) in cr's user space.
  void paint(cairo_t* cr, PangoLayout* layout, double cx, double cy, const LabelLook& look) {
    paintedKey_ = key_;
    paintedKey_.append(reinterpret_cast<const char*>(&look), sizeof look);
    double dx = cx, dy = cy;
    cairo_user_to_device(cr, &dx, &dy);
    const Pixels* kept = painted_.find(paintedKey_);
    const Pixels& px = kept ? *kept : painted_.insert(paintedKey_, draw(layout, look));
    cairo_surface_t* s = px.surface.get();
    if (!s) return;
    const double x = std::round(dx) - px.ox, y = std::round(dy) - px.oy;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, s, x, y);
    cairo_rectangle(cr, x, y, cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    cairo_fill(cr);
    cairo_restore(cr);
  }

 private:
  static constexpr std::size_t kCapacity = 512;
  static constexpr std::size_t kPaintedBytes = 8 << 20;
  using FontOptions = tk::Handle<cairo_font_options_t, cairo_font_options_destroy>;
  struct Pixels {
    tk::CairoSurface surface;  // null when nothing shows
    int ox = 0, oy = 0;        // where the label's centre lies in it
  };
  static std::size_t bytes(const Pixels& p) {
    cairo_surface_t* s = p.surface.get();
    return s ? static_cast<std::size_t>(cairo_image_surface_get_stride(s)) * cairo_image_surface_get_height(s) + 64 : 64;
  }
  static std::size_t one(const tk::PangoLayoutPtr&) { return 1; }

  // The label in device pixels, drawn as it would be straight onto a surface with the matrix
  // followed, centred on a whole pixel.
  Pixels draw(PangoLayout* layout, const LabelLook& look) const {
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    const double w = logical.width, h = logical.height;
    const double tx = -w / 2 - logical.x, ty = -h / 2 - logical.y;  // where the layout starts
    // What the drawing can reach about the centre, before rotation and scale.
    const double reach = look.haloWidth / 2 + 1;
    const double lx0 = std::min(-w / 2, tx + ink.x) - reach, lx1 = std::max(w / 2, tx + ink.x + ink.width) + reach;
    const double ly0 = std::min(-h / 2, ty + ink.y) - reach, ly1 = std::max(h / 2, ty + ink.y + ink.height) + reach;
    cairo_matrix_t m = matrix_;
    m.x0 = m.y0 = 0;
    cairo_matrix_rotate(&m, look.angle);
    double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
    for (double cx : {lx0, lx1}) {
      for (double cy : {ly0, ly1}) {
        double x = cx, y = cy;
        cairo_matrix_transform_distance(&m, &x, &y);
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
    }
    const int ox = 1 - static_cast<int>(std::floor(x0)), oy = 1 - static_cast<int>(std::floor(y0));
    const int width = ox + static_cast<int>(std::ceil(x1)) + 1, height = oy + static_cast<int>(std::ceil(y1)) + 1;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return {};
    tk::CairoSurface owned(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    tk::CairoContext context(cairo_create(owned.get()));
    cairo_t* cr = context.get();
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
    m.x0 = ox;
    m.y0 = oy;
    cairo_set_matrix(cr, &m);
    cairo_move_to(cr, tx, ty);
    if (look.haloWidth > 0 && look.halo.a > 0) {
      pango_cairo_layout_path(cr, layout);
      setColor(cr, look.halo, look.opacity);
      setStrokeWidth(cr, look.haloWidth);
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
      cairo_stroke(cr);
      cairo_move_to(cr, tx, ty);
    }
    setColor(cr, look.text, look.opacity);
    pango_cairo_show_layout(cr, layout);
    context.reset();
    cairo_surface_flush(owned.get());
    return {std::move(owned), ox, oy};
  }

  Lru<Pixels> painted_{kPaintedBytes, bytes};
  std::string paintedKey_;
  tk::GObjectPtr<PangoContext> context_;
  cairo_matrix_t matrix_{};
  FontOptions options_;
  Lru<tk::PangoLayoutPtr> layouts_{kCapacity, one};
  std::string key_;
};

ShapedLabels& shapedLabels() {
  thread_local ShapedLabels labels;
  return labels;
}

std::string transformed(std::string s, const std::string& how) {
  if (how == "uppercase" || how == "lowercase") {
    // ASCII only: Pango shapes the rest as written.
    for (auto& ch : s) {
      if (static_cast<unsigned char>(ch) < 128)
        ch = static_cast<char>(how == "uppercase" ? std::toupper(ch) : std::tolower(ch));
    }
  }
  return s;
}

struct Anchor {
  double x, y, angle;
  double room = 0;  // on a line: the length of its longest segment, which the label must not overhang
};

// Where a label goes: a point, the middle of a polygon's box, or along a line's longest segment.
std::optional<Anchor> anchorOf(Canvas& cv, const Geometry& g, bool alongLine) {
  const auto& first = g.parts.front();
  if (g.type == GeomType::Point) return Anchor{cv.x(first[0].x), cv.y(first[0].y), 0};
  if (g.type == GeomType::Polygon) {
    float x0 = first[0].x, x1 = x0, y0 = first[0].y, y1 = y0;
    for (const auto& pt : first) {
      x0 = std::min(x0, pt.x); x1 = std::max(x1, pt.x);
      y0 = std::min(y0, pt.y); y1 = std::max(y1, pt.y);
    }
    return Anchor{cv.x((x0 + x1) / 2), cv.y((y0 + y1) / 2), 0};
  }
  double best = -1;
  double ax = 0, ay = 0, bx = 0, by = 0;
  for (const auto& part : g.parts) {
    for (std::size_t i = 1; i < part.size(); ++i) {
      const double x0 = cv.x(part[i - 1].x), y0 = cv.y(part[i - 1].y), x1 = cv.x(part[i].x), y1 = cv.y(part[i].y);
      const double len2 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
      if (len2 > best) {
        best = len2;
        ax = x0, ay = y0, bx = x1, by = y1;
      }
    }
  }
  if (best < 0) return std::nullopt;
  double angle = std::atan2(by - ay, bx - ax);
  if (angle > M_PI / 2) angle -= M_PI;
  if (angle < -M_PI / 2) angle += M_PI;  // keep text upright
  return Anchor{(ax + bx) / 2, (ay + by) / 2, alongLine ? angle : 0, std::hypot(bx - ax, by - ay)};
}

void drawSymbols(Canvas& cv, const PreparedTile& t, const StyleLayer& l) {
  const Expr* field = l.layoutProperty("text-field");
  if (!field) return;  // icons need a sprite sheet we do not load
  cairo_t* cr = cv.cr;
  ShapedLabels& shaped = shapedLabels();
  LabelState& state = *cv.labels;
  if (!state.ready) {
    shaped.follow(cr);
    state.ready = true;
  }
  const EvalContext layerCtx{cv.p.zoom, nullptr, nullptr};
  const bool alongLine = text(l, "symbol-placement", layerCtx, "point") != "point";
  eachFeature(t, l, cv.p.zoom, {GeomType::Point, GeomType::LineString, GeomType::Polygon},
              [&](const Layer& layer, const Geometry& g, const EvalContext& ctx) {
    std::string label = transformed(field->eval(ctx).toText(), text(l, "text-transform", ctx, "none"));
    if (label.empty()) return;
    cv.unit = cv.p.tileSize / layer.extent;
    const bool onLine = alongLine && g.type == GeomType::LineString;
    auto anchor = anchorOf(cv, g, onLine);
    if (!anchor) return;
    // Tile buffers repeat a feature near an edge in each tile that touches it.
    constexpr double kSameAnchor = 3;
    std::string key;
    if (state.dedupe) {
      key = l.id + '\0' + label;
      auto it = state.anchors.find(key);
      if (it != state.anchors.end() &&
          std::any_of(it->second.begin(), it->second.end(), [&](const std::pair<double, double>& a) {
            return std::fabs(a.first - anchor->x) <= kSameAnchor && std::fabs(a.second - anchor->y) <= kSameAnchor;
          }))
        return;
    }
    const double size = std::clamp(number(l, "text-size", ctx, 16, true), 1.0, 200.0);
    // Anchor and offset (in ems) move the box away from the point.
    double ox = 0, oy = 0;
    if (const Expr* off = l.layoutProperty("text-offset")) {
      Val v = off->eval(ctx);
      if (v.kind == Val::Kind::Array && v.array->size() == 2) {
        ox = (*v.array)[0].toNumber().value_or(0) * size;
        oy = (*v.array)[1].toNumber().value_or(0) * size;
      }
    }
    const std::string anchorName = text(l, "text-anchor", ctx, "center");
    const bool left = anchorName.find("left") != std::string::npos, right = anchorName.find("right") != std::string::npos;
    const bool top = anchorName.rfind("top", 0) == 0, bottom = anchorName.rfind("bottom", 0) == 0;
    const double maxWidth = onLine ? -1 : number(l, "text-max-width", ctx, 10, true) * size;
    // The collision box of a w×h label; a rotated label's is its rotated extent's bounding box.
    const double c = std::fabs(std::cos(anchor->angle)), s = std::fabs(std::sin(anchor->angle));
    auto centreX = [&](double w) { return anchor->x + ox + (left ? 0 : right ? -w : -w / 2) + w / 2; };
    auto centreY = [&](double h) { return anchor->y + oy + (top ? 0 : bottom ? -h : -h / 2) + h / 2; };
    auto boxOf = [&](double w, double h, double margin) {
      const double cx = centreX(w), cy = centreY(h);
      const double hw = (w * c + h * s) / 2 + margin, hh = (w * s + h * c) / 2 + margin;
      return Box{cx - hw, cy - hh, cx + hw, cy + hh};
    };
    auto fits = [&](const Box& box) {
      if (box.x0 < cv.clip.x0 || box.y0 < cv.clip.y0 || box.x1 > cv.clip.x1 || box.y1 > cv.clip.y1) return false;
      return std::none_of(state.placed.begin(), state.placed.end(), [&](const Box& other) { return box.overlaps(other); });
    };
    // Shaping is costly: a label whose smallest plausible box already fails is dropped before
    // it is laid out. A glyph is rarely narrower than a third of the size or a line shorter than
    // two thirds of it; wrapping never splits a word. The plausible box lies inside the real one
    // wherever the anchor keeps the two aligned: unrotated, or rotated about the centre.
    if (anchor->angle == 0 || (!left && !right && !top && !bottom)) {
      std::size_t chars = 0, word = 0, longestWord = 0;
      for (unsigned char ch : label) {
        if ((ch & 0xC0) == 0x80) continue;
        ++chars;
        word = ch == ' ' ? 0 : word + 1;
        longestWord = std::max(longestWord, word);
      }
      // No glyph is wider than the size, so a label that short keeps to one line.
      const bool oneLine = maxWidth < 0 || chars * size <= maxWidth;
      const double minWidth = (oneLine ? chars : longestWord) * size / 3;
      if (onLine && minWidth > anchor->room * 1.1) return;
      if (!fits(boxOf(minWidth, size * 2 / 3, 0))) return;
    }
    PangoLayout* layout = shaped.get(label, fontStack(l, ctx), size, maxWidth);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    const double w = logical.width, h = logical.height;
    if (onLine && w > anchor->room * 1.1) return;  // would overhang its street
    const Box box = boxOf(w, h, 1);
    if (!fits(box)) return;
    state.placed.push_back(box);
    if (state.dedupe) state.anchors[key].emplace_back(anchor->x, anchor->y);
    if (state.out) state.out->push_back({l.id, label, anchor->x, anchor->y, box.x0, box.y0, box.x1, box.y1});
    const double halo = std::max(0.0, number(l, "text-halo-width", ctx, 0));
    const LabelLook look{color(l, "text-color", ctx).value_or(Color{0, 0, 0, 1}),
                         halo > 0 ? color(l, "text-halo-color", ctx).value_or(Color{}) : Color{},
                         std::min(halo, size / 4) * 2, std::clamp(number(l, "text-opacity", ctx, 1), 0.0, 1.0),
                         anchor->angle};
    shaped.paint(cr, layout, centreX(w), centreY(h), look);
  });
}

// Saves cr's state and sets it up for map drawing; the clip's extents.
Box begin(cairo_t* cr) {
  cairo_save(cr);
  // The fast antialiasing rasteriser halves the time with no visible change at map scale.
  cairo_set_tolerance(cr, kTolerance);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  double x0, y0, x1, y1;
  cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
  return {x0, y0, x1, y1};
}

}  // namespace

void renderTile(cairo_t* cr, const PreparedTile& tile, const Theme& theme, const RenderParams& params) {
  const Box clip = begin(cr);
  LabelState labels;
  labels.out = params.placed;
  Canvas cv{cr, params, params.tileSize / 4096, clip, &labels};
  for (const auto& l : theme.layers) {
    if (!l.showsAt(params.zoom)) continue;
    switch (l.kind) {
      case LayerKind::Background: {
        const EvalContext ctx{params.zoom, nullptr, nullptr};
        auto c = color(l, "background-color", ctx);
        if (!c) break;
        setColor(cr, *c, std::clamp(number(l, "background-opacity", ctx, 1), 0.0, 1.0));
        cairo_rectangle(cr, params.originX, params.originY, params.tileSize, params.tileSize);
        cairo_fill(cr);
        break;
      }
      case LayerKind::Fill:
      case LayerKind::FillExtrusion: drawFill(cv, tile, l); break;
      case LayerKind::Line: drawLine(cv, tile, l); break;
      case LayerKind::Symbol:
        if (params.labels) drawSymbols(cv, tile, l);
        break;
      default: break;
    }
  }
  cairo_restore(cr);
}

std::vector<PlacedLabel> renderLabels(cairo_t* cr, const std::vector<TileInView>& tiles, const Theme& theme,
                                      double zoom) {
  std::vector<PlacedLabel> placed;
  const Box clip = begin(cr);
  LabelState labels;
  labels.dedupe = true;
  labels.out = &placed;
  // Layers higher in the style win the space: they are placed first.
  for (auto it = theme.layers.rbegin(); it != theme.layers.rend(); ++it) {
    const StyleLayer& l = *it;
    if (l.kind != LayerKind::Symbol || !l.showsAt(zoom)) continue;
    for (const auto& t : tiles) {
      if (!t.tile) continue;
      RenderParams p;
      p.zoom = zoom;
      p.tileSize = t.tileSize;
      p.originX = t.originX;
      p.originY = t.originY;
      Canvas cv{cr, p, p.tileSize / 4096, clip, &labels};
      drawSymbols(cv, *t.tile, l);
    }
  }
  cairo_restore(cr);
  return placed;
}

tk::CairoSurface renderTileSurface(const PreparedTile& tile, const Theme& theme, double zoom, int sizePx) {
  tk::CairoSurface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sizePx, sizePx));
  {
    tk::CairoContext cr(cairo_create(s.get()));
    RenderParams p;
    p.zoom = zoom;
    p.tileSize = sizePx;
    renderTile(cr.get(), tile, theme, p);
  }
  cairo_surface_flush(s.get());
  return s;
}

}  // namespace tk::vector
