// inspect radar-catalog BASE [--now ISO] [--site ID --product SLUG]: what the application makes of
// a radar tile service's catalog: products, sites, the scan fields and the live scan at --now,
// each product's tile 4/3/6 address, and the scans --site holds of --product.
#include <cstdio>
#include <iostream>

#include <nlohmann/json.hpp>

#include "app/data/radar/radar_catalog_client.h"
#include "app/models/json_read.h"
#include "tools/inspect/command.h"
#include "toolkit/map/raster_tile_layer.h"

namespace hv::inspect {
namespace {

using nlohmann::ordered_json;

// Rounds down to whole seconds and formats in UTC, so 12:00:59.9 prints as 12:00:59Z. The text
// takes 20 characters for a four-digit year, well within the buffer. gmtime_r fills the local tm,
// not a shared static one.
std::string isoUtc(tk::TimePoint t) {
  auto secs = std::chrono::floor<std::chrono::seconds>(t);
  std::time_t tt = std::chrono::system_clock::to_time_t(secs);
  char buf[32];
  std::tm tm{};
  gmtime_r(&tt, &tm);
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

int radarCatalog(const std::vector<std::string>& args) {
  if (args.empty()) return 2;
  std::string base = args[0], siteId, slug;
  tk::TimePoint now = std::chrono::system_clock::now();
  // Options are taken as name and value pairs starting after the base address, hence the step of
  // 2. An unknown name ends the command with 2.
  for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "--now") {
      auto t = jsonread::instant(args[i + 1]);
      if (!t) {
        std::fprintf(stderr, "not a time: %s\n", args[i + 1].c_str());
        return 2;
      }
      // The parsed instant may have another resolution than the clock, so it is converted to the
      // duration that liveScan and isoUtc work with.
      now = std::chrono::time_point_cast<tk::TimePoint::duration>(*t);
    } else if (args[i] == "--site") {
      siteId = args[i + 1];
    } else if (args[i] == "--product") {
      slug = args[i + 1];
    } else {
      return 2;
    }
  }
  // The service's scan offset is fixed at the real time of the fetch; --now only moves the count.
  RadarCatalogClient client(base);
  // Runs the asynchronous fetch to its end before going on. The client is kept, as the scans of a
  // site are fetched through it later.
  auto catalog = tk::runUntilDone(client.fetch());
  if (!catalog) {
    std::fprintf(stderr, "no catalog at %s\n", base.c_str());
    return 1;
  }
  // Null stands both for no --site and for an identifier the catalog does not hold; siteId tells
  // the two apart at the end. The pointer comes from the catalog, which therefore has to stay
  // alive while it is used.
  const RadarSite* site = siteId.empty() ? nullptr : catalog->site(siteId);
  ordered_json products = ordered_json::array();
  for (const RadarProduct& p : catalog->products) {
    ordered_json lags = ordered_json::array();
    for (const RadarLag& l : p.lags) lags.push_back({{"slug", l.slug}, {"minutes", l.minutes}});
    tk::map::TileParams params;
    // A mosaic's address names the live scan at the chosen time, so --now changes it. A site
    // product gets v instead and no scan number, so its address does not depend on --now.
    if (p.isSite()) params["v"] = "";
    else params["s"] = std::to_string(catalog->liveScan(now));
    // The chosen site is used just for products of its own network. For the others radarTileUrl
    // gets null, so one network's station never ends up in another's address.
    const RadarSite* tileSite = site && site->network == p.network ? site : nullptr;
    products.push_back({{"slug", p.slug},
                        {"label", p.label},
                        {"note", p.note},
                        {"shape", p.isSite() ? "site" : "mosaic"},
                        {"network", p.network},
                        {"measure", p.measure() == RadarMeasure::velocity ? "velocity" : "reflectivity"},
                        {"lags", lags},
                        {"tile", tk::map::expandTileTemplate(base + radarTileUrl(p, tileSite), {4, 3, 6}, params)}});
  }
  ordered_json sites = ordered_json::array();
  for (const RadarSite& s : catalog->sites) {
    sites.push_back({{"id", s.id}, {"name", s.name}, {"lat", s.lat}, {"lon", s.lon}, {"network", s.network},
                     {"state", s.state}});
  }
  // The number and the time printed for the live scan both derive from this one value, so they
  // describe the same scan.
  const std::int64_t live = catalog->liveScan(now);
  ordered_json out{{"now", isoUtc(now)},
                   {"scanSeconds", catalog->scanSeconds},
                   {"scanOffset", catalog->scanOffset},
                   {"historyScans", catalog->historyScans},
                   {"liveScan", live},
                   {"liveScanTime", isoUtc(radarScanTime(live, catalog->scanPeriod()))},
                   {"products", products},
                   {"sites", sites}};
  // The scans key appears only when --site was given. An identifier missing from the catalog still
  // gets the key, with known false and an empty list, and no request is made for it.
  if (!siteId.empty()) {
    ordered_json scans = ordered_json::array();
    if (site) {
      for (const RadarScanTime& s : tk::runUntilDone(client.fetchScans(*site, slug))) {
        scans.push_back({{"stamp", s.stamp}, {"time", isoUtc(s.time)}});
      }
    }
    out["scans"] = {{"site", siteId}, {"product", slug}, {"known", site != nullptr}, {"scans", scans}};
  }
  std::cout << out.dump(2) << '\n';
  return 0;
}

// A namespace-scope object, so its constructor runs during static initialization and receives the
// command's name, its argument text and the function to run.
const Registration radarCatalogCommand({"radar-catalog", "BASE [--now ISO] [--site ID --product SLUG]", radarCatalog});

}  // namespace
}  // namespace hv::inspect
