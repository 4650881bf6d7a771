// Error reporting as the running application feeds it: a map tile that fails for good reaches the
// error-reporting client through the basemap provider the application runs (the run's shared
// tiles, from the devserver's tile service), and one the provider will retry is dropped as noise.
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "app/data/basemap/basemap.h"
#include "app/data/diagnostics/error_reporting.h"
#include "app/data/map_memory/map_memory.h"
#include "app/widgets/shell_chrome.h"
#include "tests/app/screens/root/reporting_app.h"

namespace hv {
namespace {

// The tile of a zoom that holds a point.
std::pair<int, int> tileAt(HvLatLng p, int z) {
  const double n = std::pow(2.0, z);
  const double lat = p.latitude * std::numbers::pi / 180;
  const int x = int(std::floor((p.longitude + 180) / 360 * n));
  const int y = int(std::floor((1 - std::asinh(std::tan(lat)) / std::numbers::pi) / 2 * n));
  return {x, y};
}

std::string tilePath(int z, int x, int y) {
  return "/halvane-basemap/" + std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".mvt";
}

// The events of the ingest's envelopes (an envelope: its header, an item header, the item).
std::vector<nlohmann::json> eventsOf(const devserver::Ingest& ingest) {
  std::vector<nlohmann::json> out;
  for (const auto& raw : ingest.envelopes()) {
    const auto a = raw.find('\n');
    const auto b = a == std::string::npos ? a : raw.find('\n', a + 1);
    if (b == std::string::npos) continue;
    const auto header = nlohmann::json::parse(raw.substr(a + 1, b - a - 1), nullptr, false);
    if (!header.is_object() || header.value("type", "") != "event") continue;
    auto event = nlohmann::json::parse(raw.substr(b + 1), nullptr, false);
    if (event.is_object()) out.push_back(std::move(event));
  }
  return out;
}

// The tile statuses the reported events carry.
std::vector<int> reportedTileStatuses(const devserver::Ingest& ingest) {
  std::vector<int> out;
  for (const auto& e : eventsOf(ingest)) {
    const auto tile = e.value("contexts", nlohmann::json::object()).value("tile", nlohmann::json());
    if (tile.is_object() && tile.contains("status")) out.push_back(tile["status"].get<int>());
  }
  return out;
}

struct TileFailuresApp : testing::ReportingApp {
  // The map opens at `centre`; every basemap tile around it at zooms 4 to 7 fails, for good
  // (404) or for now (503) by the parity of x + y.
  explicit TileFailuresApp(HvLatLng centre)
      : ReportingApp([centre](ReportingApp& a) {
          // The application's own tile provider reads its address when it is first made.
          g_setenv("HV_BASEMAP_TEMPLATE", a.world.ds.addresses().basemapTemplate.c_str(), TRUE);
          setShellAssetDir(std::filesystem::path(HV_SOURCE_DIR) / "assets");
          for (int z = 4; z <= 7; ++z) {
            const auto [cx, cy] = tileAt(centre, z);
            for (int x = cx - 6; x <= cx + 6; ++x) {
              for (int y = cy - 6; y <= cy + 6; ++y) {
                const int status = (x + y) % 2 == 0 ? 404 : 503;
                a.world.ds.faults().set(tilePath(z, x, y), {.status = status, .count = 1000});
              }
            }
          }
          MapMemory(&a.world.prefs).saveView(centre, 5.5);
        }) {}
  ~TileFailuresApp() {
    setShellAssetDir({});
    g_unsetenv("HV_BASEMAP_TEMPLATE");
  }
  int tileRequests(int status) const {
    int n = 0;
    for (const auto& r : world.ds.requests()) {
      if (r.path.rfind("/halvane-basemap/", 0) != 0) continue;
      int z = 0, x = 0, y = 0;
      if (std::sscanf(r.path.c_str(), "/halvane-basemap/%d/%d/%d.mvt", &z, &x, &y) == 3) n += ((x + y) % 2 == 0 ? 404 : 503) == status;
    }
    return n;
  }
};

TEST(ErrorReportingApp, AMapTileThatFailsForGoodIsReportedAndOneTheProviderRetriesIsNot) {
  TileFailuresApp a({41.6, -93.6});
  ASSERT_EQ(Basemap::tiles()->urlTemplate(), a.world.ds.addresses().basemapTemplate)
      << "the application's own provider";
  // The map asks for its tiles; each failed one becomes an event of its own, once.
  ASSERT_TRUE(a.world.until([&] { return a.tileRequests(404) > 0 && a.tileRequests(503) > 0; }, 60000));
  ASSERT_TRUE(a.world.until([&] { return !reportedTileStatuses(a.world.ds.ingest()).empty(); }, 60000));
  ASSERT_TRUE(a.world.until([&] { return hvSentry()->queued() == 0; }, 60000));
  a.world.settle(300);
  const auto statuses = reportedTileStatuses(a.world.ds.ingest());
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), 0) << "a tile the provider will retry is noise";
  EXPECT_GT(std::count(statuses.begin(), statuses.end(), 404), 0);
  EXPECT_LE(int(statuses.size()), a.tileRequests(404)) << "no failure is reported twice";
  for (const auto& e : eventsOf(a.world.ds.ingest())) {
    if (!e.contains("contexts") || !e["contexts"].contains("tile")) continue;
    const std::string message = e["exception"]["values"][0]["value"];
    EXPECT_EQ(message.rfind("Cannot retrieve tile: HTTP 404: ", 0), 0u) << message;
  }
}

}  // namespace
}  // namespace hv
