/*
 * Checks how the radar service's replies become a catalog of products and sites, and how scan
 * times, tile addresses and labels follow from it. Replies are read first, with unusable entries
 * dropped one by one; assemble then joins the products with the sites and fixes the offset between
 * the local scan count and the service's. Slugs and site ids end up in tile paths, which is why
 * reading is strict about their characters. Times are passed in as arguments, so no test depends
 * on the real clock.
 */
#include "app/models/radar/radar_catalog.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using nlohmann::json;
using namespace std::chrono;

// Builds a UTC time from calendar parts. sys_days counts in whole days, so the sum is cast to the
// duration used by tk::TimePoint.
tk::TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s = 0) {
  return time_point_cast<tk::TimePoint::duration>(sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) +
                                                  seconds(s));
}

TEST(RadarCatalog, ScanSecondsFallBackOutsideOneToAnHour) {
  struct Case {
    json value;
    int expected;
  };
  // Periods from 1 to 3600 s are kept with fractions cut, so 59.9 gives 59. Anything else,
  // including the text "60", gives 300.
  for (const Case& c : std::vector<Case>{{0, 300}, {3601, 300}, {nullptr, 300}, {3600, 3600}, {59.9, 59}, {"60", 300}}) {
    // One valid product is needed in the reply, because a reply without any is refused before the
    // period could be checked.
    json reply = {{"products", {{{"slug", "n0q"}, {"label", "Base"}}}}};
    // A null in the table stands for leaving the key out altogether.
    if (!c.value.is_null()) reply["scan_seconds"] = c.value;
    auto r = RadarCatalogReply::read(reply);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->scanSeconds, c.expected) << c.value.dump();
  }
}

TEST(RadarCatalog, ProductsAreCheckedOneByOne) {
  json reply = {{"products",
                 {{{"slug", "N0Q"}, {"label", "Base"}, {"lags", {{{"slug", "a"}, {"minutes", 5}},
                                                                   {{"slug", "B"}, {"minutes", 30.7}},
                                                                   {{"slug", "c"}, {"minutes", 0.5}},
                                                                   {{"slug", "d/.."}, {"minutes", 9}}}}},
                  {{"slug", ""}, {"label", "empty"}},
                  {{"slug", "x"}},
                  {{"slug", "a&b"}, {"label", "hostile"}},
                  {{"slug", "../x"}, {"label", "hostile"}},
                  "n0r"}},
                {"site_products",
                 {{{"slug", "n0u"}, {"label", "Velocity"}, {"network", "NEXRAD"}},
                  {{"slug", "tr0"}, {"label", "No network"}}}},
                {"scan", 7.9},
                {"history_scans", 12}};
  auto r = RadarCatalogReply::read(reply);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->mosaic.size(), 1u);
  EXPECT_EQ(r->mosaic[0].slug, "n0q");
  // Lags come out longest first with slugs in lower case. 30.7 minutes is cut to 30, 0.5 is cut to
  // 0 and dropped, and "d/.." is dropped for its slug although its 9 minutes are valid.
  EXPECT_EQ(r->mosaic[0].lags, (std::vector<RadarLag>{{"b", 30}, {"a", 5}}));
  // A site product must name its network, since that is what ties it to the sites that can show
  // it.
  ASSERT_EQ(r->site.size(), 1u);
  EXPECT_EQ(r->site[0].slug, "n0u");
  EXPECT_EQ(r->site[0].measure(), RadarMeasure::velocity);
  EXPECT_EQ(r->scan, 7);
  EXPECT_EQ(r->historyScans, 12);
  EXPECT_FALSE(RadarCatalogReply::read(json::array()));
  // The only product has a space in its slug; once it is dropped nothing is left, and the whole
  // reply is refused.
  EXPECT_FALSE(RadarCatalogReply::read({{"products", {{{"slug", "a b"}, {"label", "x"}}}}}));
}

TEST(RadarCatalog, SiteProductsNeedSitesAndNoProductIsNoCatalog) {
  json reply = {{"products", {{{"slug", "n0q"}, {"label", "Base"}}}},
                {"site_products", {{{"slug", "n0u"}, {"label", "Velocity"}, {"network", "NEXRAD"}}}}};
  auto r = RadarCatalogReply::read(reply);
  auto noSites = RadarCatalog::assemble(*r, {}, utc(2024, 1, 1, 12, 0));
  ASSERT_TRUE(noSites);
  // The reply holds two products, but without sites the velocity one could not be drawn, so only
  // the mosaic remains.
  ASSERT_EQ(noSites->products.size(), 1u);
  EXPECT_EQ(noSites->products[0].slug, "n0q");

  auto sites = readRadarSites({{"sites", {{{"id", "KLOT"}, {"name", "Chicago"}, {"network", "NEXRAD"}, {"lat", 41.6}, {"lon", -88.08}}}}});
  auto withSites = RadarCatalog::assemble(*r, sites, utc(2024, 1, 1, 12, 0));
  ASSERT_EQ(withSites->products.size(), 2u);
  EXPECT_EQ(withSites->products[1].slug, "n0u");

  // Site products only, with no sites: nothing to fall back on, so no catalog at all.
  auto siteOnly = RadarCatalogReply::read({{"site_products", {{{"slug", "n0u"}, {"label", "V"}, {"network", "NEXRAD"}}}}});
  // Reading accepts site products on their own; it is assemble that gives up when no site is
  // known.
  ASSERT_TRUE(siteOnly);
  EXPECT_FALSE(RadarCatalog::assemble(*siteOnly, {}, utc(2024, 1, 1, 12, 0)));
}

TEST(RadarCatalog, SitesAreCheckedOneByOne) {
  json reply = {{"sites",
                 {{{"id", "KLOT"}, {"name", "Chicago"}, {"network", "NEXRAD"}, {"lat", 41.6}, {"lon", -88.08}, {"state", "IL"}},
                  {{"id", "TORD"}, {"name", "O'Hare"}, {"network", "TWDR"}, {"lat", 41.8}, {"lon", -87.86}},
                  {{"id", "K/../x"}, {"name", "bad"}, {"network", "NEXRAD"}, {"lat", 1}, {"lon", 1}},
                  {{"id", ""}, {"name", "bad"}, {"network", "NEXRAD"}, {"lat", 1}, {"lon", 1}},
                  {{"id", "KXXX"}, {"name", "bad"}, {"network", "NEXRAD"}, {"lat", 91}, {"lon", 1}},
                  {{"id", "KYYY"}, {"name", "bad"}, {"network", "NEXRAD"}, {"lat", 1}, {"lon", -180.5}},
                  {{"id", "KZZZ"}, {"network", "NEXRAD"}, {"lat", 1}, {"lon", 1}},
                  {{"id", "KAAA"}, {"name", "bad"}, {"network", "NEXRAD"}, {"lat", "1"}, {"lon", 1}}}}};
  auto sites = readRadarSites(reply);
  // Six of the eight are dropped: two for their ids, one for a latitude of 91, one for a longitude
  // of -180.5, one for its missing name and one for a latitude given as text. A missing state is
  // allowed and reads as empty.
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].state, "IL");
  EXPECT_EQ(sites[1].state, "");
  EXPECT_TRUE(readRadarSites({{"sites", {}}}).empty());
  EXPECT_TRUE(readRadarSites(json::array()).empty());
}

TEST(RadarCatalog, StampsAreStrictUtc) {
  EXPECT_EQ(radarStampTime("202401011259"), utc(2024, 1, 1, 12, 59));
  // Twelve characters are not enough: the date must exist, so 30 February fails, as do hour 24,
  // minute 60 and month 13. "2024-1011200" has the right length but a sign among the digits, and
  // the last three have years out of range.
  for (const char* bad : {"202402301200", "202401011260", "202401012400", "202413011200", "20240101120", "2024010112a0",
                          "2024-1011200", "101201011200", "405001011200", "999912312359"}) {
    EXPECT_FALSE(radarStampTime(bad)) << bad;
  }
  auto scans = readRadarScans({{"scans", {{{"stamp", "202401011210"}}, {{"stamp", "202402301200"}},
                                          {{"stamp", "202401011200"}}, "202401011205", {{"stamp", 202401011205}}}}});
  // Two of the five entries survive, sorted oldest first. The impossible date, the bare string and
  // the stamp given as a number are dropped.
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_EQ(scans[0].stamp, "202401011200");
  EXPECT_EQ(scans[1].stamp, "202401011210");
}

TEST(RadarCatalog, ScanClockTurnsTwoMinutesAfterEachPeriod) {
  auto p = seconds(300);
  // One millisecond before the turn. The count is still that of 12:02 here and moves on at exactly
  // 12:07:00, which is 300 s later.
  auto before = radarScan(p, utc(2024, 1, 1, 12, 6, 59) + milliseconds(999));
  auto at = radarScan(p, utc(2024, 1, 1, 12, 7, 0));
  EXPECT_EQ(radarScanTime(before, p), utc(2024, 1, 1, 12, 2));
  EXPECT_EQ(radarScanTime(at, p), utc(2024, 1, 1, 12, 7));
  EXPECT_EQ(at, before + 1);
  // A period below a second falls back to 300 s.
  EXPECT_EQ(radarScan(seconds(0), utc(2024, 1, 1, 12, 7)), at);

  // The offset aligns the local count with the service's "scan".
  auto r = RadarCatalogReply::read({{"products", {{{"slug", "n0q"}, {"label", "B"}}}}, {"scan", at + 5}});
  auto c = RadarCatalog::assemble(*r, {}, utc(2024, 1, 1, 12, 7, 30));
  // The service's count is at + 5 while the local count at 12:07:30 is still at, so the offset is
  // 5.
  EXPECT_EQ(c->scanOffset, 5);
  // At 12:12:00 the local count turns to at + 1, and adding the offset of 5 gives at + 6.
  EXPECT_EQ(c->liveScan(utc(2024, 1, 1, 12, 12, 0)), at + 6);
}

TEST(RadarCatalog, TileTemplatesAndNearest) {
  RadarProduct mosaic{"n0q", "B", "", RadarShape::mosaic, "", {}};
  RadarProduct site{"n0u", "V", "", RadarShape::site, "NEXRAD", {}};
  RadarSite klot{"KLOT", "Chicago", 41.6044, -88.0847, "NEXRAD", "IL"};
  RadarSite kdmx{"KDMX", "Des Moines", 41.7311, -93.7228, "NEXRAD", "IA"};
  RadarSite tord{"TORD", "O'Hare", 41.797, -87.858, "TWDR", "IL"};
  EXPECT_EQ(radarTileUrl(mosaic, nullptr), "/n0q/{z}/{x}/{y}.png?s={s}");
  // The site id is put in lower case for the path. A site that is absent or has an unfit id leaves
  // that part empty, as the other cases show.
  EXPECT_EQ(radarTileUrl(site, &klot), "/n0u/klot/{z}/{x}/{y}.png?v={v}");
  EXPECT_EQ(radarTileUrl(site, nullptr), "/n0u//{z}/{x}/{y}.png?v={v}");
  RadarSite hostile{"a/../b", "x", 0, 0, "NEXRAD", ""};
  EXPECT_EQ(radarTileUrl(site, &hostile), "/n0u//{z}/{x}/{y}.png?v={v}");

  RadarCatalog c;
  c.sites = {kdmx, tord, klot};
  auto near = c.nearest(site, 5, 41.88, -87.63);  // downtown Chicago
  // Five are asked for and two come back. TORD is the closest to this point, but its network is
  // not the product's, so it is left out and the others follow by distance.
  ASSERT_EQ(near.size(), 2u);
  EXPECT_EQ(near[0].id, "KLOT");
  EXPECT_EQ(near[1].id, "KDMX");
  EXPECT_EQ(c.nearest(site, 1, 41.7, -93.7).front().id, "KDMX");
  // Sites are found by id without regard to case.
  EXPECT_EQ(c.site("klot")->id, "KLOT");
  // One degree of latitude on a sphere of 6371 km radius is 6371 * π / 180, about 111.19 km.
  EXPECT_NEAR(radarDistanceKm(0, 0, 1, 0), 111.19, 0.01);
}

TEST(RadarCatalog, AgeTextsAndSiteRules) {
  struct Case {
    long long secs;
    const char* text;
  };
  // Minutes are cut down, so 119 s is 1 minute, while hours are rounded from 90 minutes on: 1.5
  // hours reads as 2. A time in the future, -600 s, counts as just now.
  for (const Case& c : std::vector<Case>{{30, "just now"}, {-600, "just now"}, {60, "1 min ago"}, {119, "1 min ago"},
                                         {89 * 60, "89 min ago"}, {90 * 60, "about 2 hours ago"},
                                         {5 * 3600, "about 5 hours ago"}}) {
    EXPECT_EQ(radarAgeText(seconds(c.secs)), c.text) << c.secs;
  }
  RadarSite tdwr{"TORD", "", 0, 0, "TWDR", ""}, nexrad{"KLOT", "", 0, 0, "NEXRAD", ""};
  // The limit for a TWDR site is inclusive: 5.9 hides it and 6 shows it, while the NEXRAD site is
  // already shown at 2.
  EXPECT_FALSE(radarSiteShown(tdwr, 5.9));
  EXPECT_TRUE(radarSiteShown(tdwr, 6));
  EXPECT_TRUE(radarSiteShown(nexrad, 2));
  EXPECT_EQ(radarInstrument(tdwr), "Terminal Doppler weather radar");
  EXPECT_EQ(radarInstrument(nexrad), "NEXRAD WSR-88D");
}

}  // namespace
}  // namespace hv
