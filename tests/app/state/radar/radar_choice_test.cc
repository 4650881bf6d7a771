// Tile product and site choice against a small radar tile service on 127.0.0.1 whose catalog the
// test writes: limits, following the map, the zoom-7 move, scans and frames, feed texts and notes.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>

#include "app/state/radar/radar_console.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "tests/support/fail_on_gtk_warnings.h"
#include "toolkit/platform/file_preference_store.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::run;

// 2026-12-14 12:00:00 UTC.
const tk::TimePoint kChoiceNoon = tk::TimePoint{} + std::chrono::seconds(1797249600);

json site(const char* id, double lat, double lon, const char* network = "NEXRAD") {
  return {{"id", id}, {"name", id}, {"network", network}, {"lat", lat}, {"lon", lon}, {"state", ""}};
}

struct RadarChoiceTest : ::testing::Test {
  RadarChoiceTest() {
    products = {{"scan_seconds", 300},
                {"history_scans", 10},
                {"products", {{{"slug", "n0q"}, {"label", "Base"}, {"lags", {{{"slug", "a"}, {"minutes", 5}},
                                                                          {{"slug", "b"}, {"minutes", 10}},
                                                                          {{"slug", "c"}, {"minutes", 15}}}}}}},
                {"site_products", {{{"slug", "n0u"}, {"label", "Velocity"}, {"network", "NEXRAD"}},
                                   {{"slug", "n0s"}, {"label", "Storm motion"}, {"network", "NEXRAD"}},
                                   {{"slug", "tr0"}, {"label", "Terminal"}, {"network", "TWDR"}}}}};
    sites = {{"sites",
              {site("KLOT", 41.60, -88.08), site("KDMX", 41.73, -93.72), site("KILX", 40.15, -89.34),
               site("KMKX", 42.97, -88.55), site("KDVN", 41.61, -90.58), site("TORD", 41.80, -87.86, "TWDR")}}};
    server.on("/radar/products.json", [this](SoupServerMessage* m) { testing::reply(m, productsStatus, products.dump()); });
    server.on("/radar/sites.json", [this](SoupServerMessage* m) { testing::reply(m, 200, sites.dump()); });
    server.on("/radar/scans.json", [this](SoupServerMessage* m) {
      ++scanRequests;
      json list = json::array();
      for (int i = 0; i < scanCount; ++i) {
        list.push_back({{"stamp", fmt::format("2026121411{:02}", i * 4)}});
      }
      testing::reply(m, scansStatus, json{{"scans", list}}.dump());
    });
    console.setRadarServices(server.base() + "/radar", server.base() + "/level2");
  }

  void viewAt(double lat, double lon, double zoom) {
    console.onCameraChanged(tk::map::Camera{{lat, lon}, zoom, 1280, 720});
  }
  void settle() {
    for (int i = 0; i < 300; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  void until(const std::function<bool()>& done) {
    for (int i = 0; i < 100000 && !done(); ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(done());
  }
  RadarProduct productOf(const char* slug, RadarShape shape = RadarShape::site) {
    for (const auto& p : console.catalog().products) {
      if (p.slug == slug && p.shape == shape) return p;
    }
    ADD_FAILURE() << slug;
    return {};
  }

  json products, sites;
  int productsStatus = 200, scansStatus = 200, scanCount = 5, scanRequests = 0;
  hv::testing::LoopbackServer server;
  tk::ManualClock clock{kChoiceNoon};
  tk::MemoryPreferenceStore prefs;
  RadarConsole console{"http://127.0.0.1:9", clock, &prefs};
};

TEST_F(RadarChoiceTest, TheCatalogReplacesTheBuiltInOneAndAProductlessOneIsIgnored) {
  EXPECT_EQ(console.radarSitesNote(), "Loading the radar network.");
  EXPECT_EQ(console.radarLayerKey(), "n0q");
  run(console.loadCatalogNow());
  ASSERT_EQ(console.catalog().sites.size(), 6u);
  EXPECT_EQ(console.product().lags.size(), 3u);  // the catalog's own entry for the kept slug
  EXPECT_EQ(console.radarUrl(), "/n0q/{z}/{x}/{y}.png?s={s}");
  EXPECT_EQ(console.radarUrlOptions().at("s"), std::to_string(radarScan(300s, kChoiceNoon)));
  // 3 lags with 10 history scans: the live scan and the three before it.
  auto frames = console.radarFrames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames.back().key, "n0q@" + std::to_string(radarScan(300s, kChoiceNoon)));
  EXPECT_EQ(frames.front().options.at("s"), std::to_string(radarScan(300s, kChoiceNoon) - 3));

  // Site products only and no sites: kept like a failed fetch.
  products = {{"site_products", {{{"slug", "n0u"}, {"label", "V"}, {"network", "NEXRAD"}}}}};
  sites = {{"sites", json::array()}};
  run(console.loadCatalogNow());
  EXPECT_EQ(console.catalog().sites.size(), 6u);
  EXPECT_EQ(console.product().slug, "n0q");
  productsStatus = 500;
  run(console.loadCatalogNow());
  EXPECT_EQ(console.catalog().sites.size(), 6u);
}

// A console disposed while it asks for the catalog lets the request go at once: held by the
// server, its answer would otherwise come to a client that is gone.
TEST_F(RadarChoiceTest, DisposingLetsTheCatalogRequestInFlightGo) {
  bool asked = false;
  server.on("/radar/sites.json", [&](SoupServerMessage* m) {
    asked = true;
    soup_server_message_pause(m);
  });
  auto loading = console.loadCatalogNow();
  loading.start();
  ASSERT_TRUE(testing::pumpUntil([&] { return asked; }));
  EXPECT_FALSE(loading.done());
  console.dispose();
  EXPECT_TRUE(testing::pumpUntil([&] { return loading.done(); }));
}

TEST_F(RadarChoiceTest, ASiteProductFollowsTheMapAndMovesInToZoomSeven) {
  run(console.loadCatalogNow());
  viewAt(41.88, -87.63, 5);  // Chicago, zoomed out
  console.setProduct(productOf("n0u"));
  ASSERT_TRUE(console.primarySite());
  EXPECT_EQ(console.primarySite()->id, "KLOT");
  ASSERT_TRUE(console.pendingMove());
  EXPECT_EQ(console.pendingMove()->zoom, 7);
  EXPECT_DOUBLE_EQ(console.pendingMove()->center.latitude, 41.60);
  EXPECT_EQ(console.radarLayerKey(), "n0u/KLOT");
  EXPECT_EQ(console.radarUrl(), "/n0u/klot/{z}/{x}/{y}.png?v={v}");
  EXPECT_EQ(console.radarUrlOptions().at("v"), "");  // newest tiles until the scans are in
  until([&] { return !console.scans().empty(); });
  EXPECT_EQ(console.radarUrlOptions().at("v"), "202612141116");
  EXPECT_EQ(console.radarFrames().size(), 5u);

  // Zoomed in, another site product does not move the map.
  console.consumePendingMove();
  viewAt(41.88, -87.63, 8);
  console.setProduct(productOf("n0s"));
  EXPECT_FALSE(console.pendingMove());

  // Following: a settled move to Des Moines changes the primary and reloads its scans.
  viewAt(41.6, -93.6, 8);
  clock.advance(RadarConsole::kCameraQuiet);
  EXPECT_EQ(console.primarySite()->id, "KDMX");
  EXPECT_TRUE(console.scans().empty());
  until([&] { return !console.scans().empty(); });

  // A failed or empty scans answer keeps the list.
  scansStatus = 500;
  const int asked = scanRequests;
  console.toggleRadar();
  console.toggleRadar();
  until([&] { return scanRequests > asked && !console.scansLoading(); });
  EXPECT_EQ(console.scans().size(), 5u);

  // Thirteen scans give the newest twelve frames.
  scansStatus = 200;
  scanCount = 13;
  console.toggleRadar();
  console.toggleRadar();
  until([&] { return console.scans().size() == 13; });
  auto frames = console.radarFrames();
  ASSERT_EQ(frames.size(), 12u);
  EXPECT_EQ(frames.front().key, "n0s/KDMX@202612141104");
  EXPECT_EQ(frames.front().options.at("v"), "202612141104");
}

TEST_F(RadarChoiceTest, TileSiteLimitsAndTheOldestChosenFallingOff) {
  run(console.loadCatalogNow());
  viewAt(41.88, -87.63, 8);
  console.setProduct(productOf("n0u"));
  EXPECT_EQ(console.sitesCode(), "KLOT");
  EXPECT_TRUE(console.chosenSites().empty());
  // Toggling the followed site makes it the only chosen one.
  console.toggleSite("klot");
  EXPECT_EQ(console.chosenSites(), std::vector<std::string>{"klot"});
  console.toggleSite("KDMX");
  console.toggleSite("KILX");
  EXPECT_EQ(console.sitesCode(), "KLOT+KDMX+KILX");
  EXPECT_TRUE(console.combining());
  EXPECT_TRUE(console.radarFrames().empty());  // companions: no loop
  EXPECT_FALSE(console.transportShown());
  EXPECT_FALSE(console.canToggleSite("KMKX"));
  console.toggleSite("KMKX");
  EXPECT_EQ(console.sitesCode(), "KLOT+KDMX+KILX");
  EXPECT_TRUE(console.canToggleSite("KDMX"));
  console.toggleSite("KDMX");
  EXPECT_EQ(console.sitesCode(), "KLOT+KILX");
  console.toggleSite("KMKX");
  EXPECT_EQ(console.sitesCode(), "KLOT+KILX+KMKX");

  // An identifier the catalog lacks fills a place without drawing; appending then drops the oldest.
  console.toggleSite("KMKX");
  console.toggleSite("KZZZ");
  EXPECT_EQ(console.chosenSites().size(), 3u);
  EXPECT_EQ(console.sitesCode(), "KLOT+KILX");
  console.toggleSite("KDVN");
  EXPECT_EQ(console.chosenSites(), (std::vector<std::string>{"KILX", "KZZZ", "KDVN"}));
  EXPECT_EQ(console.sitesCode(), "KILX+KDVN");
  EXPECT_TRUE(console.siteSelected({"kilx", "", 0, 0, "NEXRAD", ""}));

  // The dialog's choice: one chosen site, the product's primary.
  console.chooseRadarSite({"KMKX", "", 0, 0, "NEXRAD", ""}, productOf("n0s"));
  EXPECT_EQ(console.sitesCode(), "KMKX");
  EXPECT_EQ(console.product().slug, "n0s");
  // A mosaic product forgets the sites.
  console.setProduct(productOf("n0q", RadarShape::mosaic));
  EXPECT_EQ(console.sitesCode(), "\u2013");
  EXPECT_FALSE(console.siteSelected({"KMKX", "", 0, 0, "NEXRAD", ""}));
}

TEST_F(RadarChoiceTest, FeedTextsAndTheSitesNote) {
  run(console.loadCatalogNow());
  const RadarSite klot{"KLOT", "", 0, 0, "NEXRAD", ""}, kdmx{"KDMX", "", 0, 0, "NEXRAD", ""};
  const RadarSite kilx{"KILX", "", 0, 0, "NEXRAD", ""}, tord{"TORD", "", 0, 0, "TWDR", ""};
  EXPECT_EQ(console.siteFeed(klot).text, "Feed status not available");
  EXPECT_EQ(console.siteFeed(tord).text, "Terminal radar: no Level II feed");
  EXPECT_EQ(console.siteFeed({"X1", "", 0, 0, "OTHER", ""}).text, "Not carried on the Level II feed");
  viewAt(41.88, -87.63, 5);
  EXPECT_EQ(console.radarSitesNote(),
            "5 radars drawn, 1 terminal radars hidden until you zoom in. Live feed status could not be read yet; "
            "the radars are all still selectable.");

  // Newest chunk at noon; KLOT 12 minutes behind (still feeding), KDMX 12 min 1 s behind.
  auto dir = [](const char* name, const char* mtime) { return json{{"type", "directory"}, {"name", name}, {"mtime", mtime}}; };
  console.level2Sites().absorb(json::array({dir("KMKX", "Mon, 14 Dec 2026 12:00:00 GMT"),
                                            dir("KLOT", "Mon, 14 Dec 2026 11:48:00 GMT"),
                                            dir("KDMX", "Mon, 14 Dec 2026 11:47:59 GMT")}),
                               kChoiceNoon);
  clock.advance(30s);
  EXPECT_EQ(console.siteFeed(klot).state, SiteFeedState::feeding);
  EXPECT_EQ(console.siteFeed(klot).text, "Feeding, last chunk 12 min ago");
  EXPECT_EQ(console.siteFeed(kdmx).state, SiteFeedState::lagging);
  EXPECT_EQ(console.siteFeed(kdmx).text, "Last chunk 12 min ago");
  EXPECT_EQ(console.siteFeed({"KMKX", "", 0, 0, "NEXRAD", ""}).text, "Feeding, last chunk just now");
  EXPECT_EQ(console.siteFeed(kilx).state, SiteFeedState::silent);
  EXPECT_EQ(console.radarSitesNote(),
            "5 radars drawn, 1 terminal radars hidden until you zoom in. 2 feeding Level II in the last 12 min, "
            "1 lagging, 2 with nothing on the feed.");
  viewAt(41.88, -87.63, 6);
  EXPECT_EQ(console.radarSitesNote().substr(0, 16), "6 radars drawn. ");
  sites = {{"sites", {site("KLOT", 41.60, -88.08)}}};
  run(console.loadCatalogNow());
  EXPECT_EQ(console.radarSitesNote().substr(0, 15), "1 radar drawn. ");
}

// Under Level II the map's nearest radar is passed over when the feed's directory shows it is not
// sending, for the next sending one of the six nearest; a chosen radar is never passed over.
TEST_F(RadarChoiceTest, LevelIIFollowingTheMapSkipsANearestRadarThatIsNotSending) {
  run(console.loadCatalogNow());
  console.level2SignedIn = true;
  auto choosing = console.setLevel2Product(Level2Product::all().front());
  std::move(choosing).detach("level 2");
  ASSERT_TRUE(console.level2Product());
  // Lincoln, IL: KILX, then KLOT, KDVN, KMKX, KDMX; TORD is no Level II candidate.
  viewAt(40.2, -89.3, 6);
  console.followSite();
  ASSERT_FALSE(console.level2Sites().loaded());
  EXPECT_EQ(console.primarySite()->id, "KILX") << "every radar counts as sending before the directory is read";
  EXPECT_FALSE(console.skippedNearest());

  auto dir = [](const char* name, const char* mtime) { return json{{"type", "directory"}, {"name", name}, {"mtime", mtime}}; };
  const char* fresh = "Mon, 14 Dec 2026 12:00:00 GMT";
  const char* tenMinutesBehind = "Mon, 14 Dec 2026 11:50:00 GMT";
  struct Case {
    const char* name;
    json directory;
    const char* drawn;
    std::optional<std::string> skipped;
  };
  const Case cases[] = {
      {"nearest sending", json::array({dir("KILX", fresh), dir("KLOT", fresh)}), "KILX", std::nullopt},
      {"nearest not carried", json::array({dir("KLOT", fresh), dir("KDVN", fresh)}), "KLOT", "KILX"},
      {"nearest ten minutes behind", json::array({dir("KILX", tenMinutesBehind), dir("KLOT", fresh)}), "KLOT", "KILX"},
      {"the next two not sending either (one behind, one not carried)",
       json::array({dir("KILX", tenMinutesBehind), dir("KLOT", tenMinutesBehind), dir("KMKX", fresh)}), "KMKX", "KILX"},
      {"none of the six sending", json::array({dir("KFSD", fresh)}), "KILX", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    console.level2Sites().absorb(c.directory, kChoiceNoon);
    console.followSite();
    ASSERT_TRUE(console.primarySite());
    EXPECT_EQ(console.primarySite()->id, c.drawn);
    EXPECT_EQ(console.drawnSites().size(), 1u);
    EXPECT_EQ(console.skippedNearest() ? std::optional(console.skippedNearest()->id) : std::nullopt, c.skipped);
  }

  // A chosen radar is drawn as chosen, with nothing passed over.
  console.level2Sites().absorb(json::array({dir("KLOT", fresh)}), kChoiceNoon);
  console.followSite();
  ASSERT_TRUE(console.skippedNearest());
  console.toggleSite("KDMX");
  EXPECT_EQ(console.primarySite()->id, "KDMX");
  EXPECT_FALSE(console.skippedNearest());
}

}  // namespace
}  // namespace hv
