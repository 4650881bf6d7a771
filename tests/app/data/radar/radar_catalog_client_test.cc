// The catalog and scans requests against the devserver's radar tile service on a manual clock.
#include "app/data/radar/radar_catalog_client.h"

#include <gtest/gtest.h>

#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"
#include "tools/devserver/radar_tiles.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using testing::run;

// 2026-12-14 12:00:00 UTC.
const tk::TimePoint kNoon = tk::TimePoint{} + std::chrono::seconds(1797249600);

struct RadarCatalogClientTest : ::testing::Test {
  // KLOT gets two volumes and TORD one, all before noon on the test clock, and other sites get
  // none. The lambda captures this, so the fixture has to stay in place while the server runs.
  RadarCatalogClientTest() : recorded(std::string(HV_SOURCE_DIR) + "/tools/devserver/data") {
    ds.radarTiles().setVolumes(
        [this](const std::string& site) {
          if (site == "KLOT") return recorded.volumes(site, {kNoon - 12min, kNoon - 6min});
          if (site == "TORD") return recorded.volumes(site, {kNoon - 3min});
          return std::vector<devserver::KeptVolume>{};
        },
        {"KLOT", "TORD"});
  }
  // Declaration order matters: the devserver takes the clock's address, and the client takes the
  // server's address and the clock, so each must be built before its user and destroyed after it.
  devserver::RecordedVolumes recorded;
  tk::ManualClock clock{kNoon};
  devserver::Devserver ds{{.clock = &clock}};
  RadarCatalogClient client{ds.addresses().radarTiles, clock};
};

TEST_F(RadarCatalogClientTest, TheCatalogJoinsProductsAndSites) {
  auto c = run(client.fetch());
  ASSERT_TRUE(c);
  ASSERT_FALSE(c->products.empty());
  EXPECT_EQ(c->products[0].slug, "n0q");
  EXPECT_EQ(c->products[0].shape, RadarShape::mosaic);
  EXPECT_TRUE(std::any_of(c->products.begin(), c->products.end(), [](const RadarProduct& p) { return p.isSite(); }));
  // Sites are looked up without regard to case.
  ASSERT_NE(c->site("klot"), nullptr);
  EXPECT_EQ(c->site("TORD")->network, "TWDR");
  // The service's scan count agrees with the local clock's here.
  EXPECT_EQ(c->liveScan(clock.now()), radarScan(c->scanPeriod(), clock.now()) + c->scanOffset);
  EXPECT_EQ(c->scanOffset, 0);
  EXPECT_EQ(c->nearest(*c->product("n0u"), 1, 41.88, -87.63).front().id, "KLOT");
}

TEST_F(RadarCatalogClientTest, FailedSitesDropSiteProductsAndAFailedCatalogIsNone) {
  // Losing the site list costs only the products that need a site; the others still make a usable
  // catalog.
  ds.faults().set("/radar/sites.json", {.status = 500});
  auto c = run(client.fetch());
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->sites.empty());
  EXPECT_TRUE(std::none_of(c->products.begin(), c->products.end(), [](const RadarProduct& p) { return p.isSite(); }));
  ds.faults().set("/radar/products.json", {.status = 503});
  EXPECT_FALSE(run(client.fetch()));
  // An answer that is not JSON counts as a failed catalog, just as the 503 does.
  ds.faults().set("/radar/products.json", {.body = "not json"});
  EXPECT_FALSE(run(client.fetch()));
}

TEST_F(RadarCatalogClientTest, ScansOfASiteOldestFirstAndEmptyOnFailure) {
  // Built by hand, since asking for scans does not need a fetched catalog.
  RadarSite klot{"KLOT", "Chicago", 41.6, -88.08, "NEXRAD", "IL"};
  auto scans = run(client.fetchScans(klot, "n0q"));
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].time, kNoon - 12min);
  EXPECT_LT(scans[0].time, scans[1].time);
  EXPECT_TRUE(run(client.fetchScans(klot, "zz9")).empty());  // 404
  // Unescaped, this id would add a second product parameter to the query.
  RadarSite hostile{"K&product=n0q", "", 0, 0, "NEXRAD", ""};
  EXPECT_TRUE(run(client.fetchScans(hostile, "n0q")).empty());
  bool sent = false;
  // An empty list could also mean that nothing was sent, so the recorded requests are searched for
  // the escaped form.
  for (const auto& r : ds.requests()) sent |= r.query.find("site=K%26product%3Dn0q&product=n0q") != std::string::npos;
  EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace hv
