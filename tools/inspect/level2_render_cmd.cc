// `render`: draws a sweep of real Level II data to PNG through the application's rasteriser.
#include <cairo.h>
#include <fmt/format.h>

#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "app/data/level2/chunk.h"
#include "app/data/level2/radar_sweep.h"
#include "app/data/level2/radial.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "app/data/level2/sweep_texture.h"
#include "tools/inspect/command.h"
#include "tools/inspect/level2_read.h"

namespace hv::inspect {

// Files are decoded one by one and their radials written into one sweep per moment, so a sweep
// split over several chunks comes together here. A moment that the cut lacks has no entry in the
// result. Exceptions from decoding are left to the caller, and both drawing commands catch them.
std::map<std::string, std::unique_ptr<RadarSweep>> readCut(const std::vector<std::string>& paths, int cut) {
  std::map<std::string, std::unique_ptr<RadarSweep>> sweeps;
  const std::vector<std::string> wanted = {"REF", "VEL", "SW", "ZDR", "RHO", "PHI"};
  for (const auto& path : paths) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    DecodedChunk chunk = decodeBody(inflateChunk(bytes), wanted);
    for (const Radial& r : chunk.radials) {
      if (r.elevationNumber != cut) continue;
      for (const MomentBlock& b : r.moments) {
        auto& s = sweeps[b.name];
        // operator[] has just made a null entry for a moment met for the first time. A block whose
        // geometry differs from the sweep's starts a new sweep and drops the radials gathered so
        // far, so the last geometry in the input wins. With equal geometry, a later volume is
        // written into the same sweep.
        if (!s || !s->sameGeometry(b)) s = std::make_unique<RadarSweep>(r.site, b.name, cut, b);
        s->write(r, b);
      }
    }
  }
  return sweeps;
}

// Leaves i on the last argument used, and the caller's loop steps past it. With "--cut", "2",
// "a.bin" and i at 0, the cut becomes 2 and i becomes 1, so the next turn sees "a.bin". Whatever
// does not start with "--" is taken as a path.
bool takeSweepArg(const std::vector<std::string>& args, std::size_t& i, SweepArgs& into) {
  const std::string& a = args[i];
  auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
  if (a == "--moment") {
    into.moment = next();
  } else if (a == "--cut") {
    // Text that is not a number gives cut 0.
    into.cut = std::atoi(next().c_str());
  } else if (a == "--out") {
    into.out = next();
  } else if (!a.starts_with("--")) {
    into.paths.push_back(a);
  } else {
    return false;
  }
  return true;
}

// The pointer belongs to the map and is valid only while the map lives. Callers need only return
// on null, as the message is already printed.
const RadarSweep* sweepOf(const std::map<std::string, std::unique_ptr<RadarSweep>>& sweeps, const SweepArgs& a,
                          const char* command) {
  auto it = sweeps.find(a.moment);
  if (it != sweeps.end()) return it->second.get();
  std::fprintf(stderr, "%s: cut %d has no %s\n", command, a.cut, a.moment.c_str());
  return nullptr;
}

namespace {

bool writePng(const SweepRaster& r, const std::string& out) {
  const auto picture = SweepTexture::upload(r);  // the same pixels the map draws
  return cairo_surface_write_to_png(picture->image(), out.c_str()) == CAIRO_STATUS_SUCCESS;
}

int runLevel2Render(const std::vector<std::string>& args) {
  SweepArgs sa;
  sa.out = "render.png";
  int size = 1024;
  std::optional<SweepBox> box;
  bool declutter = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (a == "--declutter") {
      declutter = true;
    } else if (a == "--size") {
      int w = 0, h = 0;
      if (std::sscanf(next().c_str(), "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "render: --size takes WxH\n");
        return 2;
      }
      // The rasteriser takes one size, so the square root of the area is used: 1280x720 gives 960.
      // Going through double keeps the product from overflowing an int.
      size = static_cast<int>(std::lround(std::sqrt(double(w) * h)));
    } else if (a == "--box") {
      const auto v = parseNumbers(next(), 4);
      if (!v) {
        std::fprintf(stderr, "render: --box takes W,S,E,N\n");
        return 2;
      }
      // The option lists west, south, east, north, while the fields are declared in another order,
      // so they are set by name. "-98,35,-96,37" gives west -98, south 35, east -96 and north 37.
      box = SweepBox{.east = (*v)[2], .north = (*v)[3], .south = (*v)[1], .west = (*v)[0]};
    } else if (!takeSweepArg(args, i, sa)) {
      sa.paths.push_back(a);
    }
  }
  if (sa.paths.empty()) {
    std::fprintf(stderr, "render: no input files\n");
    return 2;
  }
  const std::string& out = sa.out;
  try {
    auto sweeps = readCut(sa.paths, sa.cut);
    const RadarSweep* sweep = sweepOf(sweeps, sa, "render");
    if (!sweep) return 1;
    // Borrowed pointers to every moment read for the cut, the drawn one included; sweeps keeps
    // ownership and has to outlive the call below. They are handed over with or without
    // --declutter, and only the flag adds the Declutter settings, at their defaults.
    std::map<std::string, const RadarSweep*> masks;
    for (const auto& [name, s] : sweeps) masks[name] = s.get();
    auto raster = rasteriseSweep(*sweep, false, box, declutter ? std::optional<Declutter>(Declutter()) : std::nullopt,
                                 masks, size, std::nullopt);
    if (!raster) {
      std::fprintf(stderr, "render: nothing to draw (no position or no palette)\n");
      return 1;
    }
    if (!writePng(*raster, out)) {
      std::fprintf(stderr, "render: could not write %s\n", out.c_str());
      return 1;
    }
    // Doubled braces print as single ones in fmt. The size and edges are those of the finished
    // raster, so a script can place the picture on a map even when no --box was given.
    fmt::print("{{\"out\":\"{}\",\"width\":{},\"height\":{},\"north\":{:.6f},\"south\":{:.6f},\"west\":{:.6f},"
               "\"east\":{:.6f},\"elevation\":{:.2f},\"filled\":{}}}\n",
               out, raster->width, raster->height, raster->north, raster->south, raster->west, raster->east,
               raster->elevation, raster->filled);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "render: %s\n", e.what());
    return 1;
  }
}

const Registration kLevel2RenderCommand({"render", "PATH... --moment REF|VEL|SW|ZDR|RHO --cut N [--box W,S,E,N] --size WxH "
                                           "[--declutter] --out FILE.png",
                                 runLevel2Render});

}  // namespace
}  // namespace hv::inspect
