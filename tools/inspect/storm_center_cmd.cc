// inspect storm-fit LAT,LON... [--size WxH] [--margin M] [--max-zoom Z]: where a storm center
// preview map opens for those points (the points made continuous across the 180th meridian, the
// centre and zoom), as JSON. inspect tropical-symbol CODE [--size N] --out PNG: the hurricane
// symbol of a code, drawn as the tropical detail map draws it.
#include <cairo.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/screens/storm_center/tropical_symbols.h"
#include "app/widgets/storms/storm_fit.h"
#include "app/widgets/storms/storm_preview_map.h"
#include "tools/inspect/command.h"
#include "toolkit/map/camera.h"

namespace hv::inspect {
namespace {

using ojson = nlohmann::ordered_json;

// Options and points may be mixed in any order. Bad arguments exit with 2 before anything is
// printed to standard output.
int stormFit(const std::vector<std::string>& args) {
  std::vector<tk::map::LatLng> points;
  double width = 640, height = 240, margin = 28, maxZoom = 8;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option in last place has no value and falls through to the point branch, where it is
    // reported as not being a point.
    const bool hasValue = i + 1 < args.size();
    if (a == "--size" && hasValue) {
      const std::string v = args[++i];
      // The text is split at the first x: 640x240 gives width 640 and height 240. Without an x
      // both parts stay empty and the check below refuses them.
      const auto x = v.find('x');
      const auto w = x == std::string::npos ? std::nullopt : parseNumber(v.substr(0, x));
      const auto h = x == std::string::npos ? std::nullopt : parseNumber(v.substr(x + 1));
      if (!w || !h || *w <= 0 || *h <= 0) {
        std::fprintf(stderr, "storm-fit: --size takes WIDTHxHEIGHT\n");
        return 2;
      }
      width = *w, height = *h;
    } else if ((a == "--margin" || a == "--max-zoom") && hasValue) {
      const auto v = parseNumber(args[++i]);
      // Zero is accepted for both options, as no margin or a zoom cap at the widest level; only
      // negative numbers and non-numbers are refused.
      if (!v || *v < 0) {
        std::fprintf(stderr, "storm-fit: %s takes a number\n", a.c_str());
        return 2;
      }
      (a == "--margin" ? margin : maxZoom) = *v;
    } else {
      // "29.5,-90.1" gives latitude 29.5 and longitude -90.1. Latitude is held to 90 degrees
      // either way, but longitude is not limited, so a point past the 180th meridian may be
      // written as 190.
      const auto comma = a.find(',');
      const auto lat = comma == std::string::npos ? std::nullopt : parseNumber(a.substr(0, comma));
      const auto lon = comma == std::string::npos ? std::nullopt : parseNumber(a.substr(comma + 1));
      if (!lat || !lon || std::abs(*lat) > 90) {
        std::fprintf(stderr, "storm-fit: not a point: %s\n", a.c_str());
        return 2;
      }
      points.push_back({*lat, *lon});
    }
  }
  if (points.empty()) {
    std::fprintf(stderr, "storm-fit: needs LAT,LON...\n");
    return 2;
  }
  StormPreviewMapArgs preview;
  preview.fitPoints = points;
  preview.fitMaxZoom = maxZoom;
  const PreviewView v = previewView(preview);
  ojson out;
  out["points"] = ojson::array();
  for (const auto& p : stormFitPoints(points)) out["points"].push_back({p.lat, p.lon});
  out["span"] = stormFitSpanDeg(points);
  // With bounds to fit, the camera depends on the view's size and margin: the default 640x240 less
  // 28 on each side leaves 584x184 for the points. Otherwise the view brings its own centre and
  // zoom, and size and margin have no effect.
  if (v.fit) {
    const auto cam = tk::map::fitBounds(*v.fit, width, height, {.padding = {margin, margin, margin, margin}, .minZoom = 0, .maxZoom = maxZoom});
    out["centre"] = {cam.center.lat, cam.center.lon};
    out["zoom"] = cam.zoom;
  } else {
    out["centre"] = {v.centre.lat, v.centre.lon};
    out["zoom"] = v.zoom;
  }
  std::printf("%s\n", out.dump(2).c_str());
  return 0;
}

int tropicalSymbol(const std::vector<std::string>& args) {
  std::string code, outPath;
  double size = 44;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--size" && i + 1 < args.size()) {
      const auto v = parseNumber(args[++i]);
      // The limits keep the pixel count above zero and the image to at most 1024 by 1024.
      if (!v || *v < 8 || *v > 1024) {
        std::fprintf(stderr, "tropical-symbol: --size takes 8 to 1024\n");
        return 2;
      }
      size = *v;
    } else if (args[i] == "--out" && i + 1 < args.size()) {
      outPath = args[++i];
    } else if (code.empty()) {
      code = args[i];
    } else {
      std::fprintf(stderr, "tropical-symbol: unexpected %s\n", args[i].c_str());
      return 2;
    }
  }
  if (code.empty() || outPath.empty()) {
    std::fprintf(stderr, "tropical-symbol: needs CODE and --out PNG\n");
    return 2;
  }
  // The image needs whole pixels, but the symbol is drawn at the size asked for: 44.5 gives a 45
  // pixel image with a symbol of 44.5.
  const int px = static_cast<int>(std::lround(size));
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  cairo_t* cr = cairo_create(s);
  paintTropicalStormSymbol(cr, code, size, size);
  cairo_destroy(cr);
  // A failed cairo surface or context turns later calls into no-ops, and the surface's error comes
  // back from this write, so a failure to create the surface is caught here too. The surface must
  // live until the write is done.
  const auto status = cairo_surface_write_to_png(s, outPath.c_str());
  cairo_surface_destroy(s);
  if (status != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "tropical-symbol: cannot write %s\n", outPath.c_str());
    return 1;
  }
  return 0;
}

const Registration fit{{"storm-fit", "LAT,LON... [--size WxH] [--margin M] [--max-zoom Z]", stormFit}};
const Registration symbol{{"tropical-symbol", "CODE [--size N] --out PNG", tropicalSymbol}};

}  // namespace
}  // namespace hv::inspect
