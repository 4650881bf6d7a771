// The radar-catalog command run as a program against the devserver's radar tile service, which
// answers from this process while the command runs.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tools/devserver/devserver.h"
#include "tools/devserver/radar_tiles.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// 2026-12-14 12:00:00 UTC.
const tk::TimePoint kCatalogNoon = tk::TimePoint{} + std::chrono::seconds(1797249600);

// What one run of the command left behind. The completion callback fills it in through a pointer
// while the caller's loop watches done; ok stays false if the program could not be started or did
// not exit with status 0.
struct Outcome {
  bool done = false;
  bool ok = false;
  std::string out;
};

// Runs inspect while this thread's loop keeps serving.
Outcome inspect(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(HV_BINARY_DIR) + "/tools/inspect");
  // These pointers lead into the strings of args, so args must not change after this point; that
  // is why the program path is inserted first.
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  Outcome o;
  GSubprocess* p = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
  EXPECT_NE(p, nullptr);
  if (!p) return o;
  // The wait has to be asynchronous. The child asks a server that runs on this thread, so a
  // blocking wait would leave its requests unanswered and neither side would move.
  g_subprocess_communicate_utf8_async(
      p, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        char* text = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(src), res, &text, nullptr, nullptr);
        // The text is null when reading the output failed, and a string cannot be built from null.
        out->out = text ? text : "";
        g_free(text);
        out->ok = g_subprocess_get_successful(G_SUBPROCESS(src));
        out->done = true;
      },
      &o);
  // Each pass blocks until some event is ready, so the limit counts loop passes and not time.
  for (int i = 0; i < 200000 && !o.done; ++i) g_main_context_iteration(nullptr, TRUE);
  g_object_unref(p);
  return o;
}

TEST(InspectRadarCatalog, PrintsTheCatalogTileAddressesAndASitesScans) {
  devserver::RecordedVolumes recorded(std::string(HV_SOURCE_DIR) + "/tools/devserver/data");
  tk::ManualClock clock{kCatalogNoon};
  // The server reads the manual clock, which stands at noon throughout; the command gets its own
  // later time from --now.
  devserver::Devserver ds{{.clock = &clock}};
  ds.radarTiles().setVolumes(
      [&](const std::string& site) {
        // The site is given to the command as klot, yet the lookup matches on upper case.
        if (site == "KLOT") return recorded.volumes(site, {kCatalogNoon - 12min, kCatalogNoon - 6min});
        return std::vector<devserver::KeptVolume>{};
      },
      {"KLOT"});
  const std::string base = ds.addresses().radarTiles;
  auto r = inspect({"radar-catalog", base, "--now", "2026-12-14T12:07:00Z", "--site", "klot", "--product", "n0q"});
  ASSERT_TRUE(r.ok) << r.out;
  auto doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(doc.is_object()) << r.out;
  EXPECT_EQ(doc["scanSeconds"], 300);
  // The offset aligns the local count with the service's at the fetch; --now moves the count on.
  const std::int64_t at1207 = (std::int64_t{1797249600} + 7 * 60 - 120) / 300;
  // Worked through: 1797249600 + 420 - 120 = 1797249900, and divided by 300 that is 5990833.
  // Subtracting the offset removes the difference between local and service counts, so the result
  // does not depend on the offset's value.
  EXPECT_EQ(doc["liveScan"].get<std::int64_t>() - doc["scanOffset"].get<std::int64_t>(), at1207);
  ASSERT_FALSE(doc["products"].empty());
  const std::string mosaicTile = doc["products"][0]["tile"];
  // A search that may match at position 0 alone is a prefix test; whatever follows s= is left
  // open.
  EXPECT_EQ(mosaicTile.rfind(base + "/n0q/4/3/6.png?s=", 0), 0u) << mosaicTile;
  bool siteTile = false;
  // Here the whole address must match, with nothing after v=. One matching product is enough.
  for (const auto& p : doc["products"]) siteTile |= p["tile"] == base + "/n0q/klot/4/3/6.png?v=";
  EXPECT_TRUE(siteTile);
  EXPECT_EQ(doc["sites"][0]["id"], "KLOT");
  ASSERT_EQ(doc["scans"]["scans"].size(), 2u);
  // Twelve minutes before noon, the older of the two volumes, so the scans are listed oldest
  // first.
  EXPECT_EQ(doc["scans"]["scans"][0]["time"], "2026-12-14T11:48:00Z");

  EXPECT_FALSE(inspect({"radar-catalog", base + "/nothing-here"}).ok);
}

}  // namespace
}  // namespace hv
