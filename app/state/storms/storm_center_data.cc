/*
 * Gathers what the storm center shows and turns it into short status lines. load() runs five
 * independent parts side by side, and each one waits for its replies, checks that the object is
 * still alive and not disposed, stores the result in the public fields and notifies. The catalog
 * part goes on to fetch the day 1 categorical outlook, and the tropical part makes follow-up
 * requests once the storm list is in. Outlooks, storm details, model tracks and winter maps are
 * kept by key, so a later call for a held key returns without a request. The status methods only
 * read these fields and give none while their data is absent.
 */
#include "app/state/storms/storm_center_data.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/state/storms/versioned_get.h"
#include "app/data/api/read_or_none.h"

namespace hv {

namespace {

// The end is clamped to the list's size, so two places give two and five give the first three.
std::vector<SavedLocation> firstThree(const std::vector<SavedLocation>& places) {
  return {places.begin(), places.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(places.size(), 3))};
}

// Each element an object the reader accepts, in order; the rest skipped.
template <class T>
std::vector<T> objectsRead(const nlohmann::json& array, std::optional<T> (*read)(const nlohmann::json&)) {
  std::vector<T> out;
  for (const auto& e : array) {
    if (!e.is_object()) continue;
    if (auto r = read(e)) out.push_back(std::move(*r));
  }
  return out;
}

}  // namespace

// Without a given primary the first given place stands in, and with no places at all primary stays
// empty. The winter load, the tropical place request and the status lines all test for that.
StormCenterData::StormCenterData(HvApi& api, const std::vector<SavedLocation>& givenPlaces,
                                 std::optional<SavedLocation> givenPrimary, HvUnitSystem unitSystem, tk::Clock& clock,
                                 bool clock24)
    : units(unitSystem),
      places(firstThree(givenPlaces)),
      primary(givenPrimary ? givenPrimary
                           : (givenPlaces.empty() ? std::nullopt : std::optional(givenPlaces.front()))),
      api_(api),
      clock_(clock),
      clock24_(clock24),
      client_(signedInReadLimits(clock)) {
  renewRefusedTokens(client_);
}

// Coroutines still waiting hold their own copy of this pointer, so they can read false after the
// members are gone.
StormCenterData::~StormCenterData() { *alive_ = false; }

void StormCenterData::notify() {
  if (!disposed) changes_.notify();
}

void StormCenterData::dispose() {
  // Listeners stay subscribed but hear nothing more.
  disposed = true;
}

// A failed read becomes an empty optional here, so callers test one thing and cannot tell the
// causes apart. A body that did arrive may still have any JSON shape, which callers check before
// reading it.
tk::Task<std::optional<nlohmann::json>> StormCenterData::versioned(std::string path, Query query) {
  auto pending = versionedGet(client_, api_.baseAddress(), std::move(path), std::move(query));
  auto reply = co_await pending;
  if (!reply) co_return std::nullopt;
  co_return std::move(reply.value());
}

tk::Task<std::optional<nlohmann::json>> StormCenterData::stormPage(std::string id, std::string suffix) {
  // An id that would name another path ("", ".", "..") is never sent.
  auto segment = pathSegment(id);
  if (!segment) co_return std::nullopt;
  auto pending = versioned("/tropical/storms/" + *segment + suffix);
  co_return co_await pending;
}

tk::Task<void> StormCenterData::load() {
  tk::Task<void> parts[] = {loadCells(), loadLsr(), loadCatalog(), loadTropical(), loadWinter()};
  // The parts are all started before the first is awaited. Awaiting them one by one without this
  // would make each wait for the one before.
  for (auto& p : parts) p.start();
  for (auto& p : parts) co_await p;
}

tk::Task<void> StormCenterData::loadCells() {
  auto alive = alive_;
  // Loads may overlap (a slow one and the next timer tick): only the newest one's answer counts.
  const int load = ++cellsLoads_;
  if (places.empty()) {
    // With nowhere to ask about, the part still counts as loaded. The counter was already raised,
    // so an older load cannot overwrite this.
    cellsLoaded = true;
    notify();
    co_return;
  }
  std::vector<tk::Task<tk::Result<std::optional<HvStormScan>>>> asks;
  for (const auto& place : places) asks.push_back(api_.storms(boundsAround(place.point)));
  for (auto& a : asks) a.start();
  // A rejected reply counts as no reply for the place.
  std::vector<std::optional<HvStormScan>> scans;
  for (auto& a : asks) {
    auto reply = co_await a;
    scans.push_back(reply ? std::move(*reply) : std::nullopt);
  }
  // The flag comes first because disposed and cellsLoads_ are members and may be read only while
  // the object lives.
  if (!*alive || disposed || load != cellsLoads_) co_return;
  cellsLoaded = true;
  std::vector<HvStormCell> all;
  std::optional<double> age;
  bool any = false;
  for (auto& s : scans) {
    if (!s) continue;
    // The age comes from the first place that answered, in the order of places. The separate flag
    // is needed because an answer may carry no age.
    if (!any) age = s->feedAgeSeconds;
    any = true;
    all.insert(all.end(), s->cells.begin(), s->cells.end());
  }
  // One answer out of three is enough for success. When none came, the former cells and their age
  // stay in place beside the failure flag.
  cellsFailed = !any;
  if (any) {
    cells = stormCellsNear(all, places, clock_.now());
    cellsAgeSeconds = age;
  }
  notify();
}

// Works like loadCells, with one request per place started together and the answers merged before
// stormLsrNear picks from them. The reports asked for reach back 24 hours, and if no place answers
// the former list is kept.
tk::Task<void> StormCenterData::loadLsr() {
  auto alive = alive_;
  if (places.empty()) {
    lsrLoaded = true;
    notify();
    co_return;
  }
  std::vector<tk::Task<tk::Result<std::optional<std::vector<HvLsrReport>>>>> asks;
  for (const auto& place : places) asks.push_back(api_.lsrReports(boundsAround(place.point), 24));
  for (auto& a : asks) a.start();
  // A rejected reply counts as none here.
  std::vector<std::optional<std::vector<HvLsrReport>>> lists;
  for (auto& a : asks) {
    auto reply = co_await a;
    lists.push_back(reply ? std::move(*reply) : std::nullopt);
  }
  if (!*alive || disposed) co_return;
  lsrLoaded = true;
  std::vector<HvLsrReport> all;
  bool any = false;
  for (auto& l : lists) {
    if (!l) continue;
    any = true;
    all.insert(all.end(), l->begin(), l->end());
  }
  lsrFailed = !any;
  if (any) lsr = stormLsrNear(all, places);
  notify();
}

tk::Task<void> StormCenterData::loadCatalog() {
  auto alive = alive_;
  auto pending = api_.outlooks();
  auto answer = co_await pending;
  if (!*alive || disposed) co_return;
  // A rejected reply and no reply end up the same here, as a failed catalog.
  auto reply = answer ? std::move(*answer) : std::nullopt;
  catalogLoaded = true;
  catalogFailed = !reply;
  // A failure empties the catalog instead of keeping the old one, so productFor(), hazardsFor()
  // and outlookDays() then find nothing.
  catalog = reply ? std::move(*reply) : std::vector<HvOutlookSummary>{};
  notify();
  // Listeners have the catalog before this second request goes out. The product name is passed by
  // value, so the request does not depend on the catalog entry staying in place.
  if (const auto* day1 = productFor(1, "categorical")) {
    auto outlook = loadOutlook(day1->product);
    co_await outlook;
  }
}

tk::Task<void> StormCenterData::loadOutlook(std::string product) {
  // A product that is held or on its way is not asked for again. One that failed is in neither
  // set, so calling again retries it.
  if (outlooks.count(product) || outlookLoading.count(product)) co_return;
  auto alive = alive_;
  // Marked before the wait, so a second call made meanwhile returns at the check above.
  outlookLoading.insert(product);
  auto pending = api_.outlook(product);
  auto answer = co_await pending;
  if (!*alive || disposed) co_return;
  auto reply = answer ? std::move(*answer) : std::nullopt;
  outlookLoading.erase(product);
  if (!reply) {
    outlookFailed.insert(product);
  } else {
    outlookFailed.erase(product);
    outlooks.insert_or_assign(product, std::move(*reply));
  }
  notify();
}

tk::Task<void> StormCenterData::loadTropical() {
  auto alive = alive_;
  auto pending = versioned("/tropical/storms");
  auto reply = co_await pending;
  if (!*alive || disposed) co_return;
  // Points into reply, which lives in this coroutine's frame. The list may be the body itself or
  // sit under "storms" in an object, and anything else leaves this null.
  const nlohmann::json* list = nullptr;
  if (reply && reply->is_array()) {
    list = &*reply;
  } else if (reply && reply->is_object()) {
    if (auto it = reply->find("storms"); it != reply->end() && it->is_array()) list = &*it;
  }
  if (!list) {
    // No value means the storms are unknown, while an empty list means none are active.
    // tropicalStatus() depends on the difference.
    tropicalStorms.reset();
    notify();
    co_return;
  }
  tropicalStorms = objectsRead<TropicalStorm>(*list, &TropicalStorm::fromJson);
  // The storms are announced now so that they need not wait for the two follow-up requests.
  notify();

  auto outlookAsk = versioned("/tropical/outlook");
  outlookAsk.start();
  std::optional<tk::Task<std::optional<nlohmann::json>>> placeAsk;
  // The place is asked about only when there is both a primary place and a storm that could matter
  // to it. This request is started before the outlook is awaited, so the two overlap.
  if (primary && !tropicalStorms->empty()) {
    placeAsk = versioned("/tropical/for-place",
                         {{"lat", queryDegrees(primary->point.latitude)}, {"lon", queryDegrees(primary->point.longitude)}});
    placeAsk->start();
  }
  auto outlook = co_await outlookAsk;
  std::optional<nlohmann::json> place;
  if (placeAsk) {
    auto& ask = *placeAsk;
    place = co_await ask;
  }
  if (!*alive || disposed) co_return;
  // Each reply is applied on its own, and one that is absent or has the wrong shape leaves the
  // held value as it was.
  if (outlook && outlook->is_object()) tropicalOutlook = TropicalOutlook::fromJson(*outlook);
  if (place && place->is_array()) forPlace = objectsRead<TropicalForPlace>(*place, &TropicalForPlace::fromJson);
  notify();
}

tk::Task<void> StormCenterData::loadWinter() {
  auto alive = alive_;
  if (!primary) {
    winterLoaded = true;
    notify();
    co_return;
  }
  auto pending = versioned("/winter/at",
                           {{"lat", queryDegrees(primary->point.latitude)}, {"lon", queryDegrees(primary->point.longitude)}});
  auto reply = co_await pending;
  if (!*alive || disposed) co_return;
  winterLoaded = true;
  // The former outlook is dropped before the reply is read, so a failed load leaves none and
  // winterStatus() gives nothing.
  winterAt.reset();
  if (reply && reply->is_object()) winterAt = readOrNone("winter outlook", [&] { return WinterAt::fromJson(*reply); });
  notify();
}

tk::Task<void> StormCenterData::loadTropicalDetail(std::string id) {
  // A held detail is final for this object, while an id that failed has no entry and can be tried
  // again.
  if (tropicalDetails.count(id)) co_return;
  auto alive = alive_;
  auto pending = stormPage(id, "");
  auto reply = co_await pending;
  if (!*alive || disposed) co_return;
  std::optional<TropicalStormDetail> detail;
  if (reply && reply->is_object()) {
    // fromJson returns an optional of its own, so readOrNone gives one inside another. value_or
    // flattens them, and a detail missing at either level counts as a failure.
    detail = readOrNone("tropical detail", [&] { return TropicalStormDetail::fromJson(*reply); }).value_or(std::nullopt);
  }
  if (detail) {
    tropicalDetailFailed.erase(id);
    tropicalDetails.insert_or_assign(id, std::move(*detail));
  } else {
    tropicalDetailFailed.insert(id);
  }
  notify();
}

// A missing or unreadable reply is stored as an empty TropicalModels and not as a failure. The id
// then counts as loaded, and further calls for it return at once.
tk::Task<void> StormCenterData::loadTropicalModels(std::string id) {
  if (tropicalModels.count(id)) co_return;
  auto alive = alive_;
  auto pending = stormPage(id, "/models");
  auto reply = co_await pending;
  if (!*alive || disposed) co_return;
  TropicalModels models;
  if (reply && reply->is_object()) {
    models = readOrNone("model tracks", [&] { return TropicalModels::fromJson(*reply); }).value_or(TropicalModels{});
  }
  tropicalModels.insert_or_assign(id, std::move(models));
  notify();
}

tk::Task<void> StormCenterData::loadWinterMap(WinterMapQuery query) {
  if (winterMaps.count(query) || winterMapLoading.count(query)) co_return;
  auto alive = alive_;
  // The whole query is the key, so it serves as the loading mark here and later as the key of the
  // result or the failure.
  winterMapLoading.insert(query);
  auto pending = versioned(query.path, query.params);
  auto reply = co_await pending;
  if (!*alive || disposed) co_return;
  winterMapLoading.erase(query);
  std::optional<std::vector<WinterArea>> areas;
  if (reply && reply->is_object()) areas = readOrNone("winter map", [&] { return winterAreasFrom(*reply); });
  // An empty list of areas is a valid answer and is stored. Only a missing, misshapen or
  // unreadable reply marks the query as failed.
  if (areas) {
    winterMapFailed.erase(query);
    winterMaps.insert_or_assign(query, std::move(*areas));
  } else {
    winterMapFailed.insert(query);
  }
  notify();
}

// Passes the API's answer straight to the caller; nothing is stored and no listener is told.
tk::Task<std::optional<std::vector<HvStormHistoryPoint>>> StormCenterData::cellHistory(std::int64_t stormId) {
  return api_.stormHistory(stormId);
}

tk::Task<std::optional<std::vector<HvAlert>>> StormCenterData::alertsAt(HvLatLng point) {
  return api_.alertsAt(point);
}

// Gives the first match, as a pointer into catalog that holds only until the catalog is next
// replaced.
const HvOutlookSummary* StormCenterData::productFor(int day, const std::string& hazard) const {
  for (const auto& s : catalog) {
    if (s.day == day && s.hazard == hazard) return &s;
  }
  return nullptr;
}

std::vector<std::string> StormCenterData::hazardsFor(int day) const {
  std::vector<std::string> out;
  // The result follows this fixed order whatever the catalog's own, and hazards outside the four
  // are not listed.
  for (const char* h : {"categorical", "tornado", "wind", "hail"}) {
    if (productFor(day, h)) out.emplace_back(h);
  }
  return out;
}

std::vector<int> StormCenterData::outlookDays() const {
  // The set sorts the days and drops repeats, so categorical entries for days 2, 1 and 2 give 1
  // and 2.
  std::set<int> days;
  for (const auto& s : catalog) {
    if (s.isCategorical()) days.insert(s.day);
  }
  return {days.begin(), days.end()};
}

const TropicalForPlace* StormCenterData::forPrimary(const std::string& stormId) const {
  for (const auto& f : forPlace) {
    if (f.stormId == stormId) return &f;
  }
  return nullptr;
}

// Needs both the catalog entry and the loaded outlook, and gives none until they are there.
// Without a primary place it falls back to the issue time, since there is no point to look up.
std::optional<std::string> StormCenterData::spcStatus() const {
  const auto* s = productFor(1, "categorical");
  if (!s) return std::nullopt;
  auto o = outlooks.find(s->product);
  if (o == outlooks.end()) return std::nullopt;
  if (!primary) return "Day 1 outlook, " + s->issuedLabel(clock24_);
  auto label = outlookHereLabel(o->second.outlook, outlookAt(o->second, primary->point));
  if (!label) return "Day 1: no risk area at " + primary->name;
  return "Day 1: " + *label + " at " + primary->name;
}

std::optional<std::string> StormCenterData::tropicalStatus() const {
  if (!tropicalStorms) return std::nullopt;
  if (!tropicalStorms->empty()) return fmt::format("{} active", tropicalStorms->size());
  // An outlook that has not arrived counts as zero areas, so the line reads "No active systems"
  // until it does.
  const std::size_t n = tropicalOutlook ? tropicalOutlook->areas.size() : 0;
  if (n == 0) return "No active systems";
  return fmt::format("No active systems, {} {} watched for formation", n, n == 1 ? "area" : "areas");
}

// The first case that applies wins: a headline for the place, then the first listed hazard, then
// the impact days, and last the plain line that nothing is in effect.
std::optional<std::string> StormCenterData::winterStatus() const {
  if (!winterAt || !primary) return std::nullopt;
  if (auto h = winterAt->headlineAt(primary->name)) return h;
  if (!winterAt->hazards.empty()) return winterAt->hazards.front().category + " possible, Days 3 to 7";
  if (!winterAt->wssiDays.empty()) return "No notable impacts at " + primary->name + ", Days 1 to 3";
  return "No winter outlooks in effect";
}

}  // namespace hv
