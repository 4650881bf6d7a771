// map-shot runs as a program against the devserver (in this process, served while it runs) and
// draws the real console's map with the look's layer controls into a PNG under this test's X
// server; the options that change the picture are checked at its pixels.
#include <cairo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "app/theme/refresh_palette.h"
#include "toolkit/map/camera.h"
#include "tools/devserver/radar_tiles.h"

#include "tools/devserver/devserver.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/task.h"

namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out, err;
};

// The main loop keeps turning (the devserver answers) until the program ends. `env`: the
// addresses the application reads, as the devserver gives them.
Ran runInspect(std::vector<std::string> args, const std::vector<std::pair<std::string, std::string>>& env = {}) {
  args.insert(args.begin(), std::string(HV_BINARY_DIR) + "/tools/inspect");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  for (const auto& [name, value] : env) g_subprocess_launcher_setenv(launcher, name.c_str(), value.c_str(), TRUE);
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_launcher_spawnv(launcher, argv.data(), &error);
  g_object_unref(launcher);
  if (!p) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  struct State {
    bool done = false;
    gchar* out = nullptr;
    gchar* err = nullptr;
  } state;
  g_subprocess_communicate_utf8_async(
      p, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<State*>(data);
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, &s->out, &s->err, nullptr);
        s->done = true;
      },
      &state);
  const gint64 end = g_get_monotonic_time() + 90'000'000;
  while (!state.done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  Ran r;
  r.status = state.done && g_subprocess_get_if_exited(p) ? g_subprocess_get_exit_status(p) : -1;
  r.out = state.out ? state.out : "";
  r.err = state.err ? state.err : "";
  g_free(state.out);
  g_free(state.err);
  g_object_unref(p);
  return r;
}

// A PNG's pixels, opaque.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint32_t> px;
  std::uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x] | 0xFF000000u; }
  // Pixels that differ from another picture's inside a box.
  int differing(const Picture& o, int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += at(x, y) != o.at(x, y);
    }
    return n;
  }
};

Picture readPng(const fs::path& png) {
  Picture p;
  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    p.width = cairo_image_surface_get_width(image);
    p.height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char* data = cairo_image_surface_get_data(image);
    for (int y = 0; y < p.height; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
      p.px.insert(p.px.end(), row, row + p.width);
    }
  }
  cairo_surface_destroy(image);
  return p;
}

// map-shot against one devserver, the application's addresses in its environment.
class MapShot : public ::testing::Test {
 protected:
  // The backend lists a radar site once it has read a volume that places it: waited for here, so
  // every shot sees Chicago's.
  MapShot() {
    tk::HttpClient client({.connectLimit = std::chrono::seconds(10), .receiveLimit = std::chrono::seconds(30)});
    const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    bool listed = false;
    while (!listed && std::chrono::steady_clock::now() < by) {
      auto answer = tk::runUntilDone(client.fetch(tk::HttpRequest::get(ds.addresses().radarTiles + "/sites.json")));
      listed = answer && answer->ok() && answer->body.find("\"KLOT\"") != std::string::npos;
      const auto pause = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
      while (!listed && std::chrono::steady_clock::now() < pause) g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_TRUE(listed);
  }
  struct Shot {
    Ran run;
    nlohmann::json doc;
    Picture picture;
  };
  // One shot of `size` around `center` at `zoom` with the extra options; fails the test unless
  // the program ends with status 0 and a picture.
  Shot shot(const std::vector<std::string>& extra, const std::string& center = "41.9,-88.0", const std::string& zoom = "8",
            const std::string& size = "480x360") {
    const fs::path png = fs::temp_directory_path() / ("hv-map-shot-" + std::to_string(::getpid()) + "-" +
                                                      std::to_string(++shots_) + ".png");
    std::vector<std::string> args{"map-shot", "--api", ds.addresses().api, "--center", center, "--zoom", zoom,
                                  "--size", size, "--out", png.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    Shot s;
    s.run = runInspect(args, ds.addresses().assignments());
    EXPECT_EQ(s.run.status, 0) << s.run.err;
    s.doc = nlohmann::json::parse(s.run.out, nullptr, false);
    EXPECT_TRUE(s.doc.is_object()) << s.run.out;
    s.picture = readPng(png);
    fs::remove(png);
    return s;
  }
  static std::vector<std::string> keys(const nlohmann::json& doc) {
    std::vector<std::string> out;
    for (const auto& e : doc["stack"]) out.push_back(e["key"]);
    return out;
  }
  static double opacityOf(const nlohmann::json& doc, const std::string& key) {
    for (const auto& e : doc["stack"]) {
      if (e["key"] == key) return e["opacity"];
    }
    return -1;
  }

  hv::devserver::Devserver ds;
  int shots_ = 0;
};

TEST(InspectMapShot, DrawsTheConsoleMapAndPrintsItsStack) {
  hv::devserver::Devserver ds;
  const fs::path png = fs::temp_directory_path() / ("hv-map-shot-" + std::to_string(::getpid()) + ".png");
  const auto r = runInspect({"map-shot", "--api", ds.addresses().api, "--center", "41.9,-88.0", "--zoom", "8",
                             "--size", "640x480", "--layers", "storms,lsr,stations,buoys,spotterPositions", "--tiles",
                             ds.addresses().basemapTemplate, "--out", png.string()});
  ASSERT_EQ(r.status, 0) << r.out;
  const auto doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  std::vector<std::string> keys;
  for (const auto& e : doc["stack"]) keys.push_back(e["key"]);
  const std::vector<std::string> expected{"basemap/ground", "basemap/labels", "storms/cones", "storms/tracks",
                                          "storms/forecasts", "storms/ticks", "storms/cells", "couplets", "spotter-positions",
                                          "lsr", "stations", "buoys", "position/accuracy", "position"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(doc["ignored"], nlohmann::json::array());

  cairo_surface_t* image = cairo_image_surface_create_from_png(png.c_str());
  ASSERT_EQ(cairo_surface_status(image), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(image), 640);
  EXPECT_EQ(cairo_image_surface_get_height(image), 480);
  cairo_surface_destroy(image);
  fs::remove(png);

  // Arguments it cannot read end it with status 2 and nothing drawn.
  EXPECT_EQ(runInspect({"map-shot", "--api", ds.addresses().api, "--center", "95,0", "--zoom", "8", "--size",
                        "640x480", "--out", png.string()})
                .status,
            2);
  EXPECT_EQ(runInspect({"map-shot", "--api", ds.addresses().api, "--center", "41,-88", "--zoom", "8", "--size",
                        "640x480", "--layers", "nope", "--out", png.string()})
                .status,
            2);
  EXPECT_FALSE(fs::exists(png));
}

}  // namespace

namespace {

TEST_F(MapShot, RefusesMalformedAndUnknownValuesWithOneLine) {
  const fs::path png = fs::temp_directory_path() / ("hv-map-shot-refused-" + std::to_string(::getpid()) + ".png");
  const std::vector<std::vector<std::string>> cases{
      {"--look", "sepia"},
      {"--open", "layers=nope"},
      {"--open", "panes"},
      {"--open", "site=K!"},
      {"--tap", "480,10"},  // outside 480x360
      {"--tap", "ten,10"},
      {"--radar", "N0Q!"},
      {"--radar", "level2:XYZ", "--signed-in"},
      {"--radar", "level2:REF"},  // Level II without the test account
      {"--sites", "KLOT,K-X"},
      {"--replay", "-5"},
      {"--replay", "soon"},
      {"--zoom", "25"},
      {"--shade", "1"},
      {"--radar", "off", "--replay", "10"},
      // Known only once the radar catalog is in.
      {"--radar", "zzz"},
      {"--radar", "n0q", "--sites", "KZZZ"},
      {"--open", "site=KZZZ"},
  };
  for (const auto& extra : cases) {
    std::vector<std::string> args{"map-shot", "--api", ds.addresses().api, "--center", "41.9,-88.0", "--zoom", "8",
                                  "--size", "480x360", "--out", png.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    const Ran r = runInspect(args, ds.addresses().assignments());
    SCOPED_TRACE(extra.front() + " " + (extra.size() > 1 ? extra[1] : ""));
    EXPECT_EQ(r.status, 2) << r.err;
    const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
    const auto at = r.err.rfind("map-shot: ");
    EXPECT_TRUE(at != std::string::npos && r.err.find('\n', at) == r.err.size() - 1) << r.err;
    EXPECT_GE(lines, 1);
    EXPECT_FALSE(fs::exists(png));
  }
}

TEST_F(MapShot, RadarProductSitesAndReplay) {
  // KLOT's recorded volumes, scanned every six minutes up to now.
  using namespace std::chrono_literals;
  const hv::devserver::RecordedVolumes recorded(std::string(HV_SOURCE_DIR) + "/tools/devserver/data");
  const auto now = std::chrono::system_clock::now();
  ds.radarTiles().setVolumes(
      [&](const std::string& site) {
        if (site == "KLOT") return recorded.volumes(site, {now - 24min, now - 18min, now - 12min, now - 6min});
        return std::vector<hv::devserver::KeptVolume>{};
      },
      {"KLOT"});
  const auto off = shot({"--layers", "radar,stations", "--radar", "off"});
  const auto klot = shot({"--layers", "radar,stations", "--radar", "n0q", "--sites", "KLOT"});
  const auto replay = shot({"--layers", "radar,stations", "--radar", "n0q", "--sites", "KLOT", "--replay", "10"});

  EXPECT_EQ(off.doc["radar"]["on"], false);
  EXPECT_EQ(klot.doc["radar"]["on"], true);
  EXPECT_EQ(klot.doc["radar"]["product"], "n0q");
  EXPECT_EQ(klot.doc["radar"]["sites"], nlohmann::json::array({"KLOT"}));
  auto radarKeys = [](const std::vector<std::string>& ks) {
    return std::count_if(ks.begin(), ks.end(), [](const std::string& k) { return k.rfind("n0q/", 0) == 0; });
  };
  EXPECT_EQ(radarKeys(keys(off.doc)), 0);
  EXPECT_GE(radarKeys(keys(klot.doc)), 1);
  // The echoes around Chicago cover a good part of the view.
  EXPECT_GT(klot.picture.differing(off.picture, 0, 0, 480, 360), 480 * 360 / 100);

  // Replay: the loop on a scan about ten minutes old, the stations dimmed with it.
  EXPECT_TRUE(klot.doc["replay"].is_null());
  ASSERT_TRUE(replay.doc["replay"].is_number()) << replay.run.out;
  // The newest scan is six minutes old: ten minutes before it is the scan 12 or 18 minutes old.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  const double ago = static_cast<double>(seconds) - replay.doc["replay"].get<double>();
  EXPECT_GT(ago, 12 * 60 - 90);
  EXPECT_LT(ago, 18 * 60 + 90);
  EXPECT_DOUBLE_EQ(opacityOf(klot.doc, "stations"), 1);
  EXPECT_DOUBLE_EQ(opacityOf(replay.doc, "stations"), 0.3);
}

TEST_F(MapShot, RadarSiteMarksStandOnTheirSites) {
  const auto without = shot({"--layers", "borders"}, "41.6,-88.1");
  const auto with = shot({"--layers", "borders,radarSites"}, "41.6,-88.1");
  // KLOT as its volumes place it.
  const tk::map::Camera camera{{41.6, -88.1}, 8, 480, 360};
  const auto p = camera.project({41.6044, -88.0847});
  const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
  EXPECT_GT(with.picture.differing(without.picture, x - 10, y - 10, x + 10, y + 10), 40);
  // Nothing is drawn where no radar stands (the south-west corner).
  EXPECT_EQ(with.picture.differing(without.picture, 0, 260, 100, 360), 0);
}

TEST_F(MapShot, LooksLayerControlsAndWhatIsOpened) {
  const std::string size = "1000x700";
  const auto plain = shot({"--layers", "borders"}, "41.9,-88.0", "8", size);
  EXPECT_EQ(plain.doc["look"], "classic");
  EXPECT_EQ(plain.doc["opened"], "none");

  // Classic: the layer bar under the map.
  const auto bar = shot({"--layers", "borders", "--bar"}, "41.9,-88.0", "8", size);
  EXPECT_GT(bar.picture.differing(plain.picture, 0, 700 - 24, 1000, 700), 1000 * 24 / 2);

  // Refreshed: the layers panel over the map's right side, on the look's surface.
  const auto panel = shot({"--layers", "borders", "--look", "refreshed", "--bar"}, "41.9,-88.0", "8", size);
  EXPECT_EQ(panel.doc["look"], "refreshed");
  const std::uint32_t surface =
      hv::RefreshPalette::standard(hv::RefreshPaletteName::halvane, hv::HvBrightness::light).surface.argb | 0xFF000000u;
  int onSurface = 0;
  for (int y = 60; y < 640; y += 4) {
    for (int x = 1000 - 20 - 400; x < 1000 - 40; x += 4) onSurface += panel.picture.at(x, y) == surface;
  }
  EXPECT_GT(onSurface, (580 / 4) * (360 / 4) / 2);
  EXPECT_LT(plain.picture.differing(panel.picture, 0, 0, 500, 700), 50);  // the map beside it as it was

  // Signed in, the Level II row is no longer faded.
  const auto signedIn = shot({"--layers", "borders", "--look", "refreshed", "--bar", "--signed-in"}, "41.9,-88.0", "8", size);
  EXPECT_EQ(signedIn.doc["signedIn"], true);
  EXPECT_EQ(panel.doc["signedIn"], false);
  EXPECT_GT(signedIn.picture.differing(panel.picture, 580, 20, 980, 680), 50);

  // The layers opened on a pane: the classic dialog over a scrim, the page when narrow, the
  // refreshed panel.
  const auto dialog = shot({"--layers", "borders,wind", "--open", "layers=wind"}, "41.9,-88.0", "8", size);
  EXPECT_EQ(dialog.doc["opened"], "dialog");
  EXPECT_EQ(dialog.doc["pane"], "wind");
  EXPECT_GT(dialog.picture.differing(plain.picture, 0, 0, 1000, 700), 1000 * 700 * 9 / 10);
  const auto page = shot({"--layers", "borders", "--open", "layers"}, "41.9,-88.0", "8", "640x480");
  EXPECT_EQ(page.doc["opened"], "page");
  const auto refreshed = shot({"--layers", "borders", "--look", "refreshed", "--open", "layers=radar"}, "41.9,-88.0", "8", size);
  EXPECT_EQ(refreshed.doc["opened"], "panel");
  EXPECT_EQ(refreshed.doc["pane"], "radar");
  EXPECT_GT(refreshed.picture.differing(plain.picture, 600, 40, 960, 660), 360 * 620 / 2);

  // A radar site's dialog.
  const auto site = shot({"--layers", "borders", "--open", "site=KLOT"}, "41.9,-88.0", "8", size);
  EXPECT_EQ(site.doc["opened"], "site");
  EXPECT_GT(site.picture.differing(plain.picture, 400, 300, 600, 400), 200 * 100 / 2);
}

TEST_F(MapShot, ATapSelectsTheWarningUnderIt) {
  // A warning in force with a polygon, and a point inside it.
  std::optional<std::pair<std::int64_t, hv::devserver::LatLon>> target;
  for (const auto& [id, a] : ds.alerts().alerts()) {
    if (a.endedAt || a.rings.empty() || a.rings[0].size() < 4) continue;
    hv::devserver::LatLon mid;
    for (std::size_t i = 0; i + 1 < a.rings[0].size(); ++i) mid.lat += a.rings[0][i].lat, mid.lon += a.rings[0][i].lon;
    mid.lat /= static_cast<double>(a.rings[0].size() - 1);
    mid.lon /= static_cast<double>(a.rings[0].size() - 1);
    if (a.covers(mid)) {
      target = {id, mid};
      break;
    }
  }
  ASSERT_TRUE(target);
  const std::string center = std::to_string(target->second.lat) + "," + std::to_string(target->second.lon);
  const auto untapped = shot({"--layers", "borders"}, center, "9");
  const auto tapped = shot({"--layers", "borders", "--tap", "240,180"}, center, "9");
  EXPECT_TRUE(untapped.doc["selection"]["alert"].is_null());
  // The warning is selected, or, where warnings overlap, the picker lists them.
  const auto& sel = tapped.doc["selection"];
  EXPECT_TRUE(sel["alert"] == target->first || sel["picks"].get<int>() >= 2) << tapped.run.out;
  EXPECT_GT(tapped.picture.differing(untapped.picture, 0, 0, 480, 360), 300);
}

}  // namespace

namespace {

TEST_F(MapShot, LevelTwoDrawsForTheTestAccount) {
  const auto off = shot({"--layers", "radar", "--radar", "off"}, "41.6,-88.1");
  const auto level2 = shot({"--layers", "radar", "--radar", "level2:REF", "--sites", "KLOT", "--signed-in"}, "41.6,-88.1");
  EXPECT_EQ(level2.doc["signedIn"], true);
  EXPECT_EQ(level2.doc["radar"]["product"], "level2:REF");
  const auto ks = keys(level2.doc);
  EXPECT_NE(std::find(ks.begin(), ks.end(), "level2/KLOT"), ks.end()) << level2.run.out;
  // The recorded volume's lowest cut holds only scattered clear-air echoes here.
  EXPECT_GT(level2.picture.differing(off.picture, 0, 0, 480, 360), 150);
}

}  // namespace
