/*
 * Gives radar panel tests a RadarConsole whose catalog comes from canned JSON on a loopback
 * server. The constructor registers the replies, points the console at them, pumps until the sites
 * have arrived and only then moves the camera. A test may register further routes or set the
 * services again afterwards.
 */
#pragma once
// A loopback tile service with one mosaic and one site product and six radars around Chicago (one
// of them a terminal radar), and a console that has read its catalog with the view on Chicago.
#include <nlohmann/json.hpp>

#include <memory>

#include "app/state/radar/radar_console.h"
#include "tests/support/loopback_server.h"
#include "tests/support/pump_until.h"
#include "toolkit/platform/preference_store.h"

namespace hv::testing {

inline nlohmann::json catalogSite(const char* id, const char* name, const char* state, double lat, double lon,
                                  const char* network = "NEXRAD") {
  return {{"id", id}, {"name", name}, {"state", state}, {"lat", lat}, {"lon", lon}, {"network", network}};
}

struct RadarCatalogWorld {
  LoopbackServer server;
  tk::MemoryPreferenceStore prefs;
  tk::ManualClock clock{std::chrono::system_clock::now()};
  // Declared last, so it is destroyed before the server, store and clock it was set up with.
  std::unique_ptr<RadarConsole> console;

  // `sharedSlug`: a single-radar product under the mosaic's slug, as the devserver offers "n0q".
  explicit RadarCatalogWorld(bool sharedSlug = false) {
    using nlohmann::json;
    // The flag is captured by value because the handler outlives the constructor's parameter.
    server.on("/radar/products.json", [sharedSlug](SoupServerMessage* m) {
      // nlohmann reads a braced list of string-first pairs as an object and other lists as arrays,
      // so the extra braces make `products` an array of one object.
      json out = {{"scan_seconds", 300}, {"scan", 1}, {"history_scans", 0},
                  {"products", {{{"slug", "n0q"}, {"label", "Base reflectivity mosaic"}, {"note", "The whole country."}}}},
                  {"site_products", {{{"slug", "n0b"}, {"label", "Base reflectivity"}, {"note", "One radar."},
                                      {"network", "NEXRAD"}},
                                     {{"slug", "n0u"}, {"label", "Base velocity"}, {"note", "Toward and away."},
                                      {"network", "NEXRAD"}}}}};
      if (sharedSlug) {
        out["site_products"].push_back(
            {{"slug", "n0q"}, {"label", "Base reflectivity"}, {"note", "One radar, lowest scan."}, {"network", "NEXRAD"}});
      }
      reply(m, 200, out.dump());
    });
    server.on("/radar/sites.json", [](SoupServerMessage* m) {
      // KILX carries markup in its name and an empty state to exercise plain-text drawing and the
      // missing-state note. TORD is the one site outside NEXRAD.
      json out = {{"sites",
                   {catalogSite("KLOT", "Chicago", "IL", 41.60, -88.08), catalogSite("KMKX", "Milwaukee", "WI", 42.97, -88.55),
                    catalogSite("KDVN", "Davenport", "IA", 41.61, -90.58),
                    catalogSite("KILX", "Lincoln <i>&amp;</i> Co", "", 40.15, -89.34),
                    catalogSite("KIWX", "North Webster", "IN", 41.36, -85.70),
                    catalogSite("TORD", "Chicago O'Hare", "IL", 41.80, -87.86, "TWDR")}}};
      reply(m, 200, out.dump());
    });
    server.on("/radar/scans.json", [](SoupServerMessage* m) { reply(m, 200, R"({"scans":[]})"); });
    console = std::make_unique<RadarConsole>("http://127.0.0.1:9", clock, &prefs);
    // Only the tile address leads to this server; a test that needs a Level II directory sets the
    // services again.
    console->setRadarServices(server.url("/radar"), "http://127.0.0.1:9");
    auto loading = console->loadCatalogNow();
    std::move(loading).detach("catalog");
    // Must match the number of sites served above. EXPECT is used because gtest's ASSERT macros
    // cannot return from a constructor.
    EXPECT_TRUE(pumpUntil([&] { return console->catalog().sites.size() == 6; }, std::chrono::seconds(10)));
    // This centre makes KLOT the nearest radar, which the tests count on.
    console->onCameraChanged(tk::map::Camera{{41.6, -88.1}, 8, 1280, 720});
  }
  ~RadarCatalogWorld() { console->dispose(); }
  // The id must be in the catalog, since the lookup result is dereferenced unchecked.
  const RadarSite& site(const char* id) { return *console->catalog().site(id); }
};

}  // namespace hv::testing
