// inspect map-shot --api URL --center LAT,LON --zoom Z --size WxH [--layers K,...]
//   [--radar PRODUCT|level2:MOMENT --sites ID,...] [--replay MINUTES] [--dark] [--tiles TEMPLATE] --out PNG
// The real radar console against that backend, its console map drawn under X and saved as PNG;
// prints the stack (key, opacity) as JSON. --tiles: the basemap's tile address template (the
// basemap is left out without it); tiles are cached in a temporary folder removed at the end.
#include <gtk/gtk.h>

#include <cmath>
#include <filesystem>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/data/basemap/basemap_store.h"
#include "app/data/map_memory/map_memory.h"
#include "app/screens/radar_map/console_map.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/cairo_handles.h"
#include "tools/inspect/command.h"

namespace hv::inspect {
namespace {

std::vector<std::string> splitList(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) {
    if (!item.empty()) out.push_back(item);
  }
  return out;
}

bool parsePair(const std::string& s, char sep, double& a, double& b) {
  const auto at = s.find(sep);
  if (at == std::string::npos) return false;
  try {
    std::size_t used = 0;
    a = std::stod(s.substr(0, at), &used);
    if (used != at) return false;
    const std::string rest = s.substr(at + 1);
    b = std::stod(rest, &used);
    return used == rest.size() && std::isfinite(a) && std::isfinite(b);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<double> number(const std::string& s) {
  try {
    std::size_t used = 0;
    const double v = std::stod(s, &used);
    if (used == s.size() && std::isfinite(v)) return v;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

int mapShot(const std::vector<std::string>& args) {
  std::string api, out, radar, tiles;
  double lat = NAN, lon = NAN, zoom = NAN, w = 0, h = 0;
  std::optional<std::vector<std::string>> layers;
  std::vector<std::string> sites;
  std::optional<double> replay;
  bool dark = false;
  auto bad = [](const char* why) {
    std::fprintf(stderr, "map-shot: %s\n", why);
    return 2;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--dark") {
      dark = true;
    } else if (!hasValue) {
      return bad("every option but --dark takes a value");
    } else if (a == "--api") {
      api = args[++i];
    } else if (a == "--center") {
      if (!parsePair(args[++i], ',', lat, lon) || std::fabs(lat) > 90 || std::fabs(lon) > 180) return bad("--center LAT,LON");
    } else if (a == "--zoom") {
      const auto z = number(args[++i]);
      if (!z) return bad("--zoom Z");
      zoom = *z;
    } else if (a == "--size") {
      if (!parsePair(args[++i], 'x', w, h) || w < 16 || h < 16 || w > 8192 || h > 8192) return bad("--size WxH");
    } else if (a == "--layers") {
      layers = splitList(args[++i]);
    } else if (a == "--radar") {
      radar = args[++i];
    } else if (a == "--sites") {
      sites = splitList(args[++i]);
    } else if (a == "--replay") {
      replay = number(args[++i]);
      if (!replay) return bad("--replay MINUTES");
    } else if (a == "--tiles") {
      tiles = args[++i];
    } else if (a == "--out") {
      out = args[++i];
    } else {
      return bad("unknown option");
    }
  }
  if (api.empty() || out.empty() || std::isnan(lat) || !std::isfinite(zoom) || w <= 0) {
    return bad("needs --api URL --center LAT,LON --zoom Z --size WxH --out PNG");
  }
  if (!gtk_init_check(nullptr, nullptr)) return bad("needs an X display");
  if (layers) {
    for (const auto& k : *layers) {
      const auto& known = RadarConsole::layerKeys();
      if (std::find(known.begin(), known.end(), k) == known.end()) {
        std::fprintf(stderr, "map-shot: unknown layer %s\n", k.c_str());
        return 2;
      }
    }
  }

  HvColors::current = dark ? &HvPalette::dark() : &HvPalette::light();
  tk::MemoryPreferenceStore prefs;
  MapMemory memory(&prefs);
  if (layers) memory.saveLayers(*layers);
  memory.saveView({lat, lon}, zoom);
  RadarConsole console(api, tk::Clock::system(), &prefs);
  bool opened = false;
  [](RadarConsole* c, bool* done) -> tk::Task<void> {
    auto o = c->open();
    co_await o;
    *done = true;
  }(&console, &opened).detach("map-shot open");
  for (int i = 0; i < 20000 && !opened; ++i) g_main_context_iteration(nullptr, FALSE);

  tk::map::MapView view;
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(w), static_cast<int>(h));
  gtk_widget_set_size_request(view.widget(), static_cast<int>(w), static_cast<int>(h));
  gtk_container_add(GTK_CONTAINER(window), view.widget());
  MapLook::set(view.widget(), dark ? HvBrightness::dark : HvBrightness::light);
  ConsoleMapOptions options;
  options.center = {lat, lon};
  options.zoom = zoom;
  options.hoverEnabled = false;
  namespace fs = std::filesystem;
  std::optional<fs::path> cache;
  std::shared_ptr<Basemap> basemap;
  if (!tiles.empty()) {
    char dir[] = "/tmp/hv-map-shot-XXXXXX";
    if (!mkdtemp(dir)) return bad("cannot make a tile cache folder");
    cache = fs::path(dir);
    auto store = std::make_shared<BasemapStore>(tiles, [root = *cache](std::string&) { return std::optional(root); });
    auto provider = std::make_shared<OfflineFirstTileProvider>(store, tiles, tk::map::makeSoupFetch("halvane-inspect"));
    basemap = std::make_shared<Basemap>(provider, [](const std::string& path) { return readFile(HV_MAP_SHOT_ASSETS "/" + path); });
  }
  ConsoleMap map(console, view, nullptr, options, {}, basemap);
  gtk_widget_show_all(window);
  view.moveTo({lat, lon}, zoom);
  console.start();

  // Until the console has been quiet for a second and a half (at most 15 s).
  int notices = 0;
  auto sub = console.listen([&] { ++notices; });
  const gint64 end = g_get_monotonic_time() + 15'000'000;
  gint64 quietSince = g_get_monotonic_time();
  int seen = 0;
  while (g_get_monotonic_time() < end) {
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
    if (notices != seen) seen = notices, quietSince = g_get_monotonic_time();
    if (g_get_monotonic_time() - quietSince > 1'500'000 && console.alertsLoaded()) break;
  }
  view.redraw();
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);

  tk::CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w), static_cast<int>(h)));
  {
    tk::CairoContext cr(cairo_create(surface.get()));
    gtk_widget_draw(view.widget(), cr.get());
  }
  if (cairo_surface_write_to_png(surface.get(), out.c_str()) != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "map-shot: cannot write %s\n", out.c_str());
    return 1;
  }

  nlohmann::ordered_json json;
  json["stack"] = nlohmann::ordered_json::array();
  for (const auto& e : view.stack()) json["stack"].push_back({{"key", e.key}, {"opacity", e.opacity}});
  json["rows"] = nlohmann::ordered_json::array();
  for (const auto& r : map.rows()) json["rows"].push_back({{"row", r.row}, {"key", r.key}, {"opacity", r.opacity}});
  json["alerts"] = console.painted().size();
  // The radar imagery choice, its sites and replay come with the radar imagery work; until then
  // they are named here rather than silently dropped.
  nlohmann::ordered_json ignored = nlohmann::ordered_json::array();
  if (!radar.empty()) ignored.push_back("--radar");
  if (!sites.empty()) ignored.push_back("--sites");
  if (replay) ignored.push_back("--replay");
  json["ignored"] = ignored;
  std::printf("%s\n", json.dump(2).c_str());
  sub.reset();
  console.dispose();
  gtk_widget_destroy(window);
  if (cache) {
    std::error_code ec;
    fs::remove_all(*cache, ec);
  }
  return 0;
}

const Registration shotCommand{{"map-shot",
                                "--api URL --center LAT,LON --zoom Z --size WxH [--layers K,...] "
                                "[--radar PRODUCT|level2:MOMENT --sites ID,...] [--replay MINUTES] [--dark] [--tiles TEMPLATE] --out PNG",
                                mapShot}};

}  // namespace
}  // namespace hv::inspect
