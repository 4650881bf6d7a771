// map-shot runs as a program against the devserver (in this process, served while it runs) and
// draws the real console's map into a PNG under this test's X server.
#include <cairo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tools/devserver/devserver.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  int status = -1;
  std::string out;
};

// The main loop keeps turning (the devserver answers) until the program ends.
Run runInspect(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(HV_BINARY_DIR) + "/tools/inspect");
  std::vector<const char*> argv;
  for (auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* p = g_subprocess_newv(argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                               G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                     &error);
  if (!p) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  struct State {
    bool done = false;
    gchar* out = nullptr;
  } state;
  g_subprocess_communicate_utf8_async(
      p, nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<State*>(data);
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, &s->out, nullptr, nullptr);
        s->done = true;
      },
      &state);
  const gint64 end = g_get_monotonic_time() + 60'000'000;
  while (!state.done && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  Run r;
  r.status = state.done && g_subprocess_get_if_exited(p) ? g_subprocess_get_exit_status(p) : -1;
  r.out = state.out ? state.out : "";
  g_free(state.out);
  g_object_unref(p);
  return r;
}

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
