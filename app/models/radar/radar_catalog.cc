/*
 * Turns the tile service's decoded JSON into checked products, sites and scan times, and derives
 * scan numbers, tile paths and display texts from them. RadarCatalogReply::read runs first, and
 * RadarCatalog::assemble then joins its result with the sites from readRadarSites. assemble also
 * records how far the service's scan number lies from the one the local clock gives, and liveScan
 * adds that offset back later. The list readers skip a malformed entry and carry on with the next.
 * The only lasting objects are function-local constants.
 */
#include "app/models/radar/radar_catalog.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/models/json_read.h"
#include "toolkit/runtime/unix_time.h"

namespace hv {
namespace {

using nlohmann::json;

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values other than EOF, which a plain char can hold, hence
  // the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool allOf(std::string_view s, bool (*ok)(char)) {
  // all_of is true for an empty range, so emptiness is tested separately; an empty slug or id
  // therefore never passes.
  return !s.empty() && std::all_of(s.begin(), s.end(), ok);
}

// The pointer refers into `obj` and is good only while that JSON value lives unchanged. An absent
// key and a value of another type both give null.
const std::string* stringAt(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// The array under the key of an object; an empty one for anything else.
const json& arrayAt(const json& obj, const char* key) {
  // Static because the function returns a reference, which would dangle if it named a local.
  static const json empty = json::array();
  if (!obj.is_object()) return empty;
  auto it = obj.find(key);
  return it != obj.end() && it->is_array() ? *it : empty;
}

std::optional<double> numberAt(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<std::int64_t> integerAt(const json& obj, const char* key) {
  // Reading through double accepts a whole number written as 300.0 as well as 300.
  auto v = numberAt(obj, key);
  if (!v) return std::nullopt;
  return jsonread::truncated(*v);
}

std::vector<RadarLag> readLags(const json& product) {
  std::vector<RadarLag> lags;
  for (const json& e : arrayAt(product, "lags")) {
    if (!e.is_object()) continue;
    const std::string* slug = stringAt(e, "slug");
    auto minutes = numberAt(e, "minutes");
    // The negated comparison also turns away a NaN, which would pass a plain "less than 1" test.
    if (!slug || slug->empty() || !minutes || !(*minutes >= 1)) continue;
    std::string s = lower(*slug);
    if (!radarSlugValid(s)) continue;
    // Capped at 2^30 before the cast so that the value fits an int.
    lags.push_back({std::move(s), static_cast<int>(std::min(jsonread::truncated(*minutes), std::int64_t{1} << 30))});
  }
  // Entries with equal minutes keep the order of the reply.
  std::stable_sort(lags.begin(), lags.end(), [](const RadarLag& a, const RadarLag& b) { return a.minutes > b.minutes; });
  return lags;
}

std::vector<RadarProduct> readProducts(const json& reply, const char* key, RadarShape shape) {
  std::vector<RadarProduct> out;
  for (const json& e : arrayAt(reply, key)) {
    if (!e.is_object()) continue;
    const std::string* slug = stringAt(e, "slug");
    const std::string* label = stringAt(e, "label");
    const std::string* network = stringAt(e, "network");
    if (!slug || slug->empty() || !label) continue;
    // Sites are matched to products by network in nearest and productsFor, so a site product
    // without one could not be paired with a named network. A mosaic product may lack it.
    if (shape == RadarShape::site && (!network || network->empty())) continue;
    RadarProduct p;
    p.slug = lower(*slug);
    // A slug becomes a path segment: anything beyond these characters is treated as malformed.
    if (!radarSlugValid(p.slug)) continue;
    p.label = *label;
    if (const std::string* note = stringAt(e, "note")) p.note = *note;
    if (network) p.network = *network;
    p.shape = shape;
    if (shape == RadarShape::mosaic) p.lags = readLags(e);
    out.push_back(std::move(p));
  }
  return out;
}

// Reads n decimal digits starting at `from`, or gives -1 at the first other character. There is no
// bounds check, so the caller must make sure that from + n lies within the text.
int digits(std::string_view s, std::size_t from, std::size_t n) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return -1;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

constexpr std::int64_t kPublishDelayMs = 120000;

std::int64_t periodMs(std::chrono::seconds period) {
  std::int64_t p = std::chrono::duration_cast<std::chrono::milliseconds>(period).count();
  // A period below one millisecond becomes five minutes, which keeps radarScan from dividing by
  // zero or a negative number.
  return p < 1 ? 300000 : p;
}

}  // namespace

// Slugs outside these four count as reflectivity, Level II among them. The comparison is
// case-sensitive and relies on readProducts having lower-cased the slug.
RadarMeasure RadarProduct::measure() const {
  return slug == "n0s" || slug == "n0u" || slug == "n0g" || slug == "tv0" ? RadarMeasure::velocity
                                                                          : RadarMeasure::reflectivity;
}

const RadarProduct& RadarProduct::level2() {
  static const RadarProduct p{"level2", "Level II", "", RadarShape::site, "NEXRAD", {}};
  return p;
}

std::optional<RadarCatalogReply> RadarCatalogReply::read(const json& reply) {
  if (!reply.is_object()) return std::nullopt;
  RadarCatalogReply r;
  auto seconds = integerAt(reply, "scan_seconds");
  // A period outside 1 to 3600 is replaced by the default, not moved to the nearest limit: 7200
  // gives 300.
  r.scanSeconds = seconds && *seconds >= 1 && *seconds <= 3600 ? static_cast<int>(*seconds) : 300;
  r.mosaic = readProducts(reply, "products", RadarShape::mosaic);
  r.site = readProducts(reply, "site_products", RadarShape::site);
  if (r.mosaic.empty() && r.site.empty()) return std::nullopt;
  r.scan = integerAt(reply, "scan");
  auto history = integerAt(reply, "history_scans");
  // Negative counts become 0 and large ones stop at 2^20, so the cast to int cannot overflow.
  r.historyScans = history ? static_cast<int>(std::clamp<std::int64_t>(*history, 0, 1 << 20)) : 0;
  return r;
}

const RadarCatalog& RadarCatalog::builtIn() {
  static const RadarCatalog c = [] {
    RadarCatalog out;
    out.products.push_back({"n0q", "Base reflectivity", "The 0.5 degree base scan from every NEXRAD site, mosaicked.",
                            RadarShape::mosaic, "", {}});
    return out;
  }();
  return c;
}

std::optional<RadarCatalog> RadarCatalog::assemble(const RadarCatalogReply& reply, std::vector<RadarSite> sites,
                                                   tk::TimePoint now) {
  RadarCatalog c;
  c.scanSeconds = reply.scanSeconds;
  c.historyScans = reply.historyScans;
  c.products = reply.mosaic;
  // Site products are added only when there are sites to show them for. A reply with nothing but
  // site products and an empty site list therefore ends in none below.
  if (!sites.empty()) {
    c.products.insert(c.products.end(), reply.site.begin(), reply.site.end());
    c.sites = std::move(sites);
  }
  if (c.products.empty()) return std::nullopt;
  // scanPeriod reads scanSeconds, so that field must be set before this line. If the service
  // reports scan 1000 while the clock gives 998, the offset is 2 and liveScan keeps adding 2 as
  // time moves on. Without a reported scan the clock is used as it is.
  c.scanOffset = reply.scan ? *reply.scan - radarScan(c.scanPeriod(), now) : 0;
  return c;
}

std::int64_t RadarCatalog::liveScan(tk::TimePoint now) const { return radarScan(scanPeriod(), now) + scanOffset; }

// The pointer refers into `products` and becomes invalid when that vector is changed or destroyed.
const RadarProduct* RadarCatalog::product(std::string_view slug) const {
  for (const RadarProduct& p : products) {
    if (p.slug == slug) return &p;
  }
  return nullptr;
}

const RadarSite* RadarCatalog::site(std::string_view id) const {
  for (const RadarSite& s : sites) {
    if (sameSiteId(s.id, id)) return &s;
  }
  return nullptr;
}

std::vector<RadarSite> RadarCatalog::nearest(const RadarProduct& product, std::size_t n, double lat,
                                             double lon) const {
  // Ranks pointers so that only the first n sites are copied. Sites at equal distance keep their
  // catalog order.
  std::vector<std::pair<double, const RadarSite*>> ranked;
  for (const RadarSite& s : sites) {
    if (s.network == product.network) ranked.emplace_back(radarDistanceKm(lat, lon, s.lat, s.lon), &s);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<RadarSite> out;
  for (std::size_t i = 0; i < ranked.size() && i < n; ++i) out.push_back(*ranked[i].second);
  return out;
}

std::vector<RadarProduct> RadarCatalog::productsFor(const RadarSite& site) const {
  std::vector<RadarProduct> out;
  for (const RadarProduct& p : products) {
    if (p.isSite() && p.network == site.network) out.push_back(p);
  }
  return out;
}

std::vector<RadarSite> readRadarSites(const json& reply) {
  std::vector<RadarSite> out;
  for (const json& e : arrayAt(reply, "sites")) {
    if (!e.is_object()) continue;
    const std::string* id = stringAt(e, "id");
    const std::string* name = stringAt(e, "name");
    const std::string* network = stringAt(e, "network");
    auto lat = numberAt(e, "lat");
    auto lon = numberAt(e, "lon");
    if (!id || !radarSiteIdValid(*id) || !name || !network || !lat || !lon) continue;
    // Requiring each coordinate to lie inside its limits, and negating the whole, also rejects a
    // NaN.
    if (!(*lat >= -90 && *lat <= 90 && *lon >= -180 && *lon <= 180)) continue;
    RadarSite s{*id, *name, *lat, *lon, *network, ""};
    if (const std::string* state = stringAt(e, "state")) s.state = *state;
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<tk::TimePoint> radarStampTime(std::string_view stamp) {
  using namespace std::chrono;
  // The exact length keeps every digits call below within the text.
  if (stamp.size() != 12) return std::nullopt;
  int y = digits(stamp, 0, 4), mo = digits(stamp, 4, 2), d = digits(stamp, 6, 2);
  int h = digits(stamp, 8, 2), mi = digits(stamp, 10, 2);
  // Hours and minutes are checked here because ymd.ok() covers only the calendar date.
  if (y < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || h > 23 || mi > 59) return std::nullopt;
  year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // Rejects dates that do not exist, such as the thirtieth of February, instead of letting them
  // roll into the next month.
  if (!ymd.ok()) return std::nullopt;
  return tk::timeFromUnix(duration_cast<seconds>((sys_days(ymd) + hours(h) + minutes(mi)).time_since_epoch()).count());
}

std::vector<RadarScanTime> readRadarScans(const json& reply) {
  std::vector<RadarScanTime> out;
  for (const json& e : arrayAt(reply, "scans")) {
    if (!e.is_object()) continue;
    const std::string* stamp = stringAt(e, "stamp");
    if (!stamp) continue;
    if (auto t = radarStampTime(*stamp)) out.push_back({*stamp, *t});
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
  return out;
}

bool radarSlugValid(std::string_view slug) {
  return allOf(slug, [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

bool radarSiteIdValid(std::string_view id) {
  return allOf(id, [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

bool sameSiteId(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::int64_t radarScan(std::chrono::seconds period, tk::TimePoint now) {
  // The delay is subtracted before dividing, so a scan's number appears only once it is published.
  // With a 300 s period, 419 s after the epoch gives scan 0 and 420 s gives scan 1;
  // radarScanTime(1) returns the same 420 s.
  std::int64_t t = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() - kPublishDelayMs;
  return t / periodMs(period);
}

tk::TimePoint radarScanTime(std::int64_t index, std::chrono::seconds period) {
  return tk::TimePoint(std::chrono::milliseconds(index * periodMs(period) + kPublishDelayMs));
}

std::string radarTileUrl(const RadarProduct& product, const RadarSite* site) {
  // Slugs and ids were checked when read; anything else never reaches a path.
  std::string slug = radarSlugValid(product.slug) ? product.slug : "";
  if (!product.isSite()) return "/" + slug + "/{z}/{x}/{y}.png?s={s}";
  // The id goes into the path in lower case, while the site itself keeps the service's spelling.
  // With no site, or an id that fails the check, the segment is left empty.
  std::string id = site && radarSiteIdValid(site->id) ? lower(site->id) : "";
  return "/" + slug + "/" + id + "/{z}/{x}/{y}.png?v={v}";
}

double radarDistanceKm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double rad = std::numbers::pi / 180;
  double dPhi = (lat2 - lat1) * rad, dLambda = (lon2 - lon1) * rad;
  double a = std::pow(std::sin(dPhi / 2), 2) +
             std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::pow(std::sin(dLambda / 2), 2);
  // Haversine distance, with the sphere's diameter in kilometres as the factor. Rounding can push
  // the root slightly above 1 for opposite points, where asin would return NaN, so it is capped.
  return 12742 * std::asin(std::min(1.0, std::sqrt(a)));
}

std::string radarAgeText(std::chrono::seconds elapsed) {
  // A negative age, as when the clock lags behind the scan, is treated as zero and reads "just
  // now".
  long long minutes = std::max<long long>(0, elapsed.count() / 60);
  if (minutes < 1) return "just now";
  if (minutes == 1) return "1 min ago";
  if (minutes < 90) return std::to_string(minutes) + " min ago";
  // Rounds to the nearest hour with halves going up: 149 minutes gives 2 hours and 150 gives 3.
  long long hours = std::llround(static_cast<double>(minutes) / 60);
  if (hours == 1) return "about an hour ago";
  return "about " + std::to_string(hours) + " hours ago";
}

// Sites of other networks are shown at every zoom.
bool radarSiteShown(const RadarSite& site, double zoom) { return site.network != "TWDR" || zoom >= 6; }

std::string radarInstrument(const RadarSite& site) {
  return site.network == "TWDR" ? "Terminal Doppler weather radar" : "NEXRAD WSR-88D";
}

}  // namespace hv
