// `gpu-probe`: runs the Level II GPU probe here and prints its stored form and the tier reason.
// `map-frame`: draws a real sweep through the Level II sweep layer in a map view (over the
// vector basemap where tiles are given) to PNG.
#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/data/level2/gpu/gpu_probe.h"
#include "app/data/level2/gpu/level2_tier.h"
#include "app/data/level2/sweep_rasteriser.h"
#include "app/widgets/map/level2_sweep_layer.h"
#include "toolkit/map/vector_band_layer.h"
#include "toolkit/vector/style.h"
#include "tools/inspect/command.h"
#include "tools/inspect/egl_driver_pin.h"
#include "tools/inspect/level2_read.h"

#ifndef HV_PROBE_SHADER
// A relative path, so without --shader the default is found only from a working directory that
// holds assets/. A build may define its own.
#define HV_PROBE_SHADER "assets/shaders/level2_probe.frag"
#endif

namespace hv::inspect {
namespace {

namespace fs = std::filesystem;

int gpuProbe(const std::vector<std::string>& args) {
  // The process ends right after the probe: a leak check at exit should see the driver's blocks
  // as the driver holds them.
  pinEglDriver();
  std::string shader = HV_PROBE_SHADER;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // A --shader with no value after it fails this test and is reported as an unknown argument.
    if (args[i] == "--shader" && i + 1 < args.size()) {
      shader = args[++i];
    } else {
      std::fprintf(stderr, "gpu-probe: unknown argument %s\n", args[i].c_str());
      return 2;
    }
  }
  const auto result = runGpuProbe(shader, tk::Clock::system().now());
  // The tier is worked out from the verdict of this run, with the setting at automatic. The exit
  // code is 0 whatever the verdict; it is read from the printed lines.
  const Level2TierChoice choice{Level2GpuSetting::automatic, false, verdictFrom(result), std::nullopt};
  std::printf("%s\n", result.toJson().dump().c_str());
  std::printf("tier: %s\n", choice.reason().c_str());
  std::printf("probe: %s\n", choice.probeLine().c_str());
  return 0;
}

// A file that cannot be opened gives an empty string and no error. For the style file, the JSON
// parser then throws on the empty text, and mapFrame's handler reports it.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Tiles from a folder of "<z>-<x>-<y>.mvt" files; a missing one is an empty answer.
struct FolderTiles : tk::vector::TileProvider {
  explicit FolderTiles(fs::path dir) : dir(std::move(dir)) {}
  fs::path dir;
  int maxZoom() const override { return 14; }
  // Answers before it returns, on the caller's thread. Tile z 8, x 58, y 101 is looked up as
  // "8-58-101.mvt".
  void provide(tk::vector::TileId id, std::function<void(tk::vector::TileAnswer)> done) override {
    const fs::path p = dir / (std::to_string(id.z) + "-" + std::to_string(id.x) + "-" + std::to_string(id.y) + ".mvt");
    tk::vector::TileAnswer answer;
    if (fs::exists(p)) {
      answer.bytes = slurp(p);
    } else {
      answer.failure.message = "no tile";
      answer.failure.status = 404;
    }
    done(std::move(answer));
  }
};

// Order matters here: the sweep is read, the view gets its size and then its position, the sweep
// is rasterised over the box the view then shows, and the layers are drawn until the basemap
// settles. Bad arguments return 2, and failures after that return 1.
int mapFrame(const std::vector<std::string>& args) {
  SweepArgs sa;
  sa.out = "frame.png";
  std::string tiles, style;
  int width = 1280, height = 720;
  double lat = 0, lon = 0, zoom = 8;
  bool centred = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Steps i onto the value, so the loop's own increment then passes it. A missing value reads as
    // an empty string.
    auto next = [&]() -> std::string { return i + 1 < args.size() ? args[++i] : std::string(); };
    if (a == "--center") {
      const auto v = parseNumbers(next(), 2);
      // Text that does not parse leaves centred false, and the view then falls back to the radar's
      // own position.
      centred = v.has_value();
      if (v) lat = (*v)[0], lon = (*v)[1];
    } else if (a == "--zoom") {
      zoom = leadingNumber(next());
    } else if (a == "--size") {
      // Both numbers have to be read: "1280x720" passes, while "1280" yields one and is refused.
      if (std::sscanf(next().c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "map-frame: --size takes WxH\n");
        return 2;
      }
    } else if (a == "--tiles") {
      tiles = next();
    } else if (a == "--style") {
      style = next();
    } else if (!takeSweepArg(args, i, sa)) {
      std::fprintf(stderr, "map-frame: unknown argument %s\n", a.c_str());
      return 2;
    }
  }
  if (sa.paths.empty()) {
    std::fprintf(stderr, "map-frame: no input files\n");
    return 2;
  }
  // Unlike gtk_init, this returns false when there is no display instead of ending the process.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "map-frame: needs a display\n");
    return 1;
  }
  const std::string& out = sa.out;
  try {
    auto sweeps = readCut(sa.paths, sa.cut);
    // Points into sweeps, which owns the sweep and has to stay alive while it is used.
    const RadarSweep* found = sweepOf(sweeps, sa, "map-frame");
    if (!found) return 1;
    const RadarSweep& sweep = *found;
    if (!centred && sweep.constants()) lat = sweep.constants()->lat, lon = sweep.constants()->lon;

    tk::map::MapView view;
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_widget_set_size_request(view.widget(), width, height);
    gtk_container_add(GTK_CONTAINER(window), view.widget());
    gtk_widget_show_all(window);
    // GTK hands out sizes while its main loop runs, so the loop is turned until the camera has the
    // requested width, for at most 200 passes. The visible box taken below depends on that size.
    for (int i = 0; i < 200 && view.camera().width != width; ++i) g_main_context_iteration(nullptr, FALSE);
    view.moveTo({lat, lon}, zoom);

    std::vector<std::shared_ptr<tk::map::Layer>> layers;
    std::shared_ptr<tk::map::VectorBandLayer> ground;
    // The basemap needs both options; with only one of them ground stays null and the sweep is
    // drawn alone.
    if (!tiles.empty() && !style.empty()) {
      auto theme = tk::vector::readTheme(nlohmann::json::parse(slurp(style)));
      if (!theme.theme) {
        std::fprintf(stderr, "map-frame: the style could not be read\n");
        return 1;
      }
      using K = tk::vector::LayerKind;
      auto source = std::make_shared<tk::map::VectorTileSource>(std::make_shared<FolderTiles>(tiles));
      ground = std::make_shared<tk::map::VectorBandLayer>(
          source, std::make_shared<const tk::vector::Theme>(theme.theme->restricted({K::Background, K::Fill, K::Line}, "")));
      layers.push_back(ground);
    }
    // The worker's render: the sweep over the view's box.
    const auto box = view.camera().visibleBox();
    // The view's box goes in as the last argument, where the render command passes none; its --box
    // goes in third. SweepBox is filled by position here, in the order east, north, south, west.
    auto raster = rasteriseSweep(sweep, false, std::nullopt, std::nullopt, {}, 1024,
                                 SweepBox{box.east, box.north, box.south, box.west});
    if (!raster) {
      std::fprintf(stderr, "map-frame: nothing to draw (no position or no palette)\n");
      return 1;
    }
    // Added after the ground layer, so that the sweep lies over the basemap.
    auto layer = std::make_shared<Level2SweepLayer>("level2/" + sweep.site);
    layer->setTexture(SweepTexture::upload(*raster));
    layers.push_back(layer);
    view.setLayers(layers);

    tk::CairoSurface frame(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    auto draw = [&] {
      cairo_t* cr = cairo_create(frame.get());
      gtk_widget_draw(view.widget(), cr);
      cairo_destroy(cr);
    };
    // Basemap tiles decode on workers: draw until they stop arriving.
    std::size_t ready = 0;
    // Stops after 50 passes in a row with an unchanged tile count, or after 3000 in all. If the
    // count goes from 0 to 4 on pass 10, settled returns to 0 and passes 11 to 60 end the loop.
    // Each pass turns the main loop without blocking, then sleeps a millisecond to give the
    // workers time. Without a ground layer the loop is skipped.
    for (int settled = 0, i = 0; ground && i < 3000 && settled < 50; ++i) {
      draw();
      g_main_context_iteration(nullptr, FALSE);
      g_usleep(1000);
      settled = ground->readyTiles() == ready ? settled + 1 : 0;
      ready = ground->readyTiles();
    }
    // Takes in what arrived during the last pass; without a basemap this is the only draw.
    draw();
    const bool ok = cairo_surface_write_to_png(frame.get(), out.c_str()) == CAIRO_STATUS_SUCCESS;
    gtk_widget_destroy(window);
    if (!ok) {
      std::fprintf(stderr, "map-frame: could not write %s\n", out.c_str());
      return 1;
    }
    // The raster's size is printed apart from the frame's, as it is chosen by the rasteriser.
    // basemapTiles is 0 when no basemap was asked for.
    std::printf("{\"out\":\"%s\",\"width\":%d,\"height\":%d,\"raster\":[%d,%d],\"basemapTiles\":%zu}\n", out.c_str(),
                width, height, raster->width, raster->height, ready);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "map-frame: %s\n", e.what());
    return 1;
  }
}

// Nothing in this file calls the two handlers; these static objects hand them over, with their
// names and usage text, when they are constructed.
const Registration probe({"gpu-probe", "[--shader FILE]", gpuProbe});
const Registration frame({"map-frame",
                          "PATH... --moment M --cut N --center LAT,LON --zoom Z --size WxH --out PNG "
                          "[--tiles DIR --style FILE]",
                          mapFrame});

}  // namespace
}  // namespace hv::inspect
