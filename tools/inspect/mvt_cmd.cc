// inspect mvt FILE: the layers of a vector tile with feature counts and geometry types, as JSON.
// inspect basemap-render FILE --style STYLE --out PNG [--zoom Z] [--size PX]: one tile drawn.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "toolkit/vector/renderer.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

// Reads the whole file in binary mode, so the bytes reach the decoder unaltered. The result is
// nullopt when the file cannot be opened; an empty file does open and comes back as an empty
// string, which leaves the verdict to whoever parses it.
std::optional<std::string> slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Exit status is 2 for wrong usage, 1 for a file that cannot be read or decoded, and 0 once the
// summary is printed.
int mvt(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: inspect mvt FILE\n");
    return 2;
  }
  auto bytes = slurp(args[0]);
  if (!bytes) {
    std::fprintf(stderr, "cannot read %s\n", args[0].c_str());
    return 1;
  }
  // A decoding failure is reported as JSON on stdout, unlike an unreadable file, so a script
  // reading the output still gets an object, with an error key in place of the layers.
  auto r = tk::vector::decodeTile(*bytes);
  if (!r.tile) {
    std::cout << nlohmann::json{{"file", args[0]}, {"error", r.error}}.dump(2) << "\n";
    return 1;
  }
  // Indexed by the numeric value of the feature type, so the order here has to match the enum: 0
  // is unknown, 1 point, 2 linestring, 3 polygon.
  static const char* typeNames[] = {"unknown", "point", "linestring", "polygon"};
  auto layers = nlohmann::ordered_json::array();
  for (const auto& l : r.tile->layers) {
    nlohmann::ordered_json types = nlohmann::ordered_json::object();
    for (const auto& f : l.features) {
      // Looking up a name that is not there yet inserts a null, which the next line turns into 1.
      // Features polygon, polygon, point therefore end as polygon 2 and point 1, in order of first
      // appearance.
      auto& n = types[typeNames[static_cast<int>(f.type)]];
      n = n.is_null() ? 1 : n.get<int>() + 1;
    }
    layers.push_back({{"name", l.name}, {"version", l.version}, {"extent", l.extent},
                      {"features", l.features.size()}, {"geometry", types}});
  }
  // The gzip test looks at the bytes as read from disk, so it tells how the file is stored, not
  // what the decoder made of it.
  nlohmann::ordered_json out = {{"file", args[0]}, {"gzip", tk::vector::isGzip(*bytes)}, {"layers", layers}};
  std::cout << out.dump(2) << "\n";
  return 0;
}

int render(const std::vector<std::string>& args) {
  std::string file, style, out;
  // A negative zoom means none was given; it is replaced further down by the one in the file name.
  double zoom = -1;
  int size = 512;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool more = i + 1 < args.size();
    if (args[i] == "--style" && more) style = args[++i];
    else if (args[i] == "--out" && more) out = args[++i];
    else if (args[i] == "--zoom" && more) zoom = leadingNumber(args[++i]);
    else if (args[i] == "--size" && more) size = std::atoi(args[++i].c_str());
    else file = args[i];
  }
  // atoi gives 0 for text that is not a number, so the lower bound of 16 also turns away a
  // malformed --size.
  if (file.empty() || style.empty() || out.empty() || size < 16 || size > 8192) {
    std::fprintf(stderr, "usage: inspect basemap-render FILE --style STYLE --out PNG [--zoom Z] [--size PX]\n");
    return 2;
  }
  auto bytes = slurp(file);
  auto styleText = slurp(style);
  if (!bytes || !styleText) {
    std::fprintf(stderr, "cannot read the tile or the style\n");
    return 1;
  }
  std::string why;
  auto tile = tk::vector::prepareTile(*bytes, &why);
  if (!tile) {
    std::fprintf(stderr, "not a vector tile: %s\n", why.c_str());
    return 1;
  }
  // With exceptions switched off, a syntax error yields a discarded value instead of throwing.
  // That value goes on to readTheme, whose result is what gets checked.
  auto doc = nlohmann::json::parse(*styleText, nullptr, false);
  auto theme = tk::vector::readTheme(doc);
  if (!theme.theme) {
    std::fprintf(stderr, "style refused: %s\n", theme.error.c_str());
    return 1;
  }
  if (zoom < 0) {
    // Tile files are named z-x-y.mvt; the zoom defaults to the tile's own.
    const auto slash = file.find_last_of('/');
    // For tiles/12-654-1583.mvt the slash is at 5, so the number is read from the front of
    // 12-654-1583.mvt and the zoom is 12. A path without a slash is read from its first character.
    zoom = leadingNumber(file.substr(slash == std::string::npos ? 0 : slash + 1));
  }
  const tk::CairoSurface s = tk::vector::renderTileSurface(*tile, *theme.theme, zoom, size);
  const auto rc = cairo_surface_write_to_png(s.get(), out.c_str());
  if (rc != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

const Registration mvtCommand{{"mvt", "FILE", mvt}};
const Registration renderCommand{{"basemap-render", "FILE --style STYLE --out PNG [--zoom Z] [--size PX]", render}};

}  // namespace
}  // namespace hv::inspect
