#pragma once
// The radar tile service's catalog: its mosaic and per-site products, its radar sites and the
// scans it holds, the scan clock that numbers mosaic scans, and the tile address templates. Pure:
// the readers take decoded JSON, the clock takes the time.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/radar/radar_measure.h"
#include "toolkit/runtime/clock.h"

namespace hv {

enum class RadarShape { mosaic, site };

struct RadarLag {
  std::string slug;
  int minutes = 1;
  friend bool operator==(const RadarLag&, const RadarLag&) = default;
};

struct RadarProduct {
  std::string slug;  // lower case
  std::string label;
  std::string note;
  RadarShape shape = RadarShape::mosaic;
  std::string network;       // may be empty for mosaic products
  std::vector<RadarLag> lags;  // mosaic only, largest minutes first

  RadarMeasure measure() const;
  bool isSite() const { return shape == RadarShape::site; }
  // The product site choice uses under Level II.
  static const RadarProduct& level2();
  friend bool operator==(const RadarProduct&, const RadarProduct&) = default;
};

struct RadarSite {
  std::string id;  // as the service writes it
  std::string name;
  double lat = 0, lon = 0;
  std::string network;
  std::string state;
  friend bool operator==(const RadarSite&, const RadarSite&) = default;
};

struct RadarScanTime {
  std::string stamp;  // YYYYMMDDHHmm, UTC
  tk::TimePoint time;
  friend bool operator==(const RadarScanTime&, const RadarScanTime&) = default;
};

// What "/products.json" says, before the sites are known.
struct RadarCatalogReply {
  std::vector<RadarProduct> mosaic, site;
  int scanSeconds = 300;
  std::optional<std::int64_t> scan;
  int historyScans = 0;
  // None when the reply is not an object or names no product at all.
  static std::optional<RadarCatalogReply> read(const nlohmann::json& reply);
};

class RadarCatalog {
 public:
  std::vector<RadarProduct> products;  // mosaic first, then site products
  std::vector<RadarSite> sites;
  int scanSeconds = 300;
  std::int64_t scanOffset = 0;
  int historyScans = 0;

  // In use until the first fetch succeeds: one mosaic product, no sites.
  static const RadarCatalog& builtIn();
  // Joins the products reply and the sites (empty when "/sites.json" failed) at `now`. None when
  // no product remains: such a catalog is treated like a failed fetch.
  static std::optional<RadarCatalog> assemble(const RadarCatalogReply& reply, std::vector<RadarSite> sites,
                                              tk::TimePoint now);

  std::chrono::seconds scanPeriod() const { return std::chrono::seconds(scanSeconds); }
  std::int64_t liveScan(tk::TimePoint now) const;
  const RadarProduct* product(std::string_view slug) const;
  // Compared without regard to case.
  const RadarSite* site(std::string_view id) const;
  // Up to n sites of the product's network, nearest first.
  std::vector<RadarSite> nearest(const RadarProduct& product, std::size_t n, double lat, double lon) const;
  // The site products carried by the site's network, in catalog order.
  std::vector<RadarProduct> productsFor(const RadarSite& site) const;
};

// "/sites.json": entries that fail a check are skipped one by one.
std::vector<RadarSite> readRadarSites(const nlohmann::json& reply);
// "/scans.json": valid stamps only, oldest first.
std::vector<RadarScanTime> readRadarScans(const nlohmann::json& reply);
// A 12-digit UTC stamp; none when any field rolls over or is not decimal.
std::optional<tk::TimePoint> radarStampTime(std::string_view stamp);
// Identifiers that may go into a tile path.
bool radarSlugValid(std::string_view slug);
bool radarSiteIdValid(std::string_view id);
bool sameSiteId(std::string_view a, std::string_view b);

// Mosaic scans count from the epoch, each published 120 s after its period starts.
std::int64_t radarScan(std::chrono::seconds period, tk::TimePoint now);
tk::TimePoint radarScanTime(std::int64_t index, std::chrono::seconds period);

// Tile address templates relative to the service's base: {z}, {x}, {y} and the named parameter
// {s} (mosaic scan index) or {v} (site scan stamp, empty for the newest tiles).
std::string radarTileUrl(const RadarProduct& product, const RadarSite* site);

double radarDistanceKm(double lat1, double lon1, double lat2, double lon2);

// Whole minutes elapsed as the sites pane writes them.
std::string radarAgeText(std::chrono::seconds elapsed);
// Terminal radars only from zoom 6.
bool radarSiteShown(const RadarSite& site, double zoom);
std::string radarInstrument(const RadarSite& site);

}  // namespace hv
