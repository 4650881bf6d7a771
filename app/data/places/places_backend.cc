#include "app/data/places/places_backend.h"

#include <algorithm>

#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "toolkit/runtime/log.h"

namespace hv {

bool HvApiPlacesBackend::available() const { return auth_.signedIn(); }

tk::Task<std::optional<HvPlacesPage>> HvApiPlacesBackend::list() {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return std::nullopt;
  auto fetch = api_.fetchPlaces(*token);
  co_return co_await fetch;
}

tk::Task<HvPlaceWrite> HvApiPlacesBackend::create(SavedLocation place) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return HvPlaceWrite::offline();
  auto c = api_.createPlace(*token, place.displayName, place.name, place.point.latitude, place.point.longitude);
  co_return co_await c;
}

tk::Task<bool> HvApiPlacesBackend::forget(std::int64_t remoteId) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return false;
  auto d = api_.deletePlace(*token, remoteId);
  if (co_await d) co_return true;
  // The client cannot tell a refusal from "already gone" (404, 410): a place the account no
  // longer lists counts as deleted, else it would be retried at every flush for ever.
  auto l = api_.fetchPlaces(*token);
  auto page = co_await l;
  if (page && std::none_of(page->places.begin(), page->places.end(),
                           [&](const HvRemotePlace& p) { return p.id == remoteId; })) {
    co_return true;
  }
  tk::log::info("Place {} stayed on the account", remoteId);
  co_return false;
}

tk::Task<bool> HvApiPlacesBackend::setMutes(HvRemotePlace record, std::set<std::string> mutes) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return false;
  auto u = api_.updatePlaceMutes(*token, std::vector<std::string>(mutes.begin(), mutes.end()), std::move(record));
  co_return co_await u;
}

tk::Task<bool> HvApiPlacesBackend::setSky(HvRemotePlace record, HvSkyPrefs prefs) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return false;
  auto u = api_.updatePlaceSky(*token, std::move(record), std::move(prefs));
  co_return co_await u;
}

tk::Task<bool> HvApiPlacesBackend::setOutlook(HvRemotePlace record, HvOutlookPrefs prefs) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return false;
  auto u = api_.updatePlaceOutlook(*token, std::move(prefs), std::move(record));
  co_return co_await u;
}

tk::Task<bool> HvApiPlacesBackend::setLightningRange(HvRemotePlace record, std::optional<int> km) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return false;
  auto u = api_.updatePlaceLightningRange(*token, km, std::move(record));
  co_return co_await u;
}

tk::Task<bool> HvApiPlacesBackend::setStormCenter(HvRemotePlace record, std::optional<std::string> tropical,
                                                  std::optional<std::string> winterImpacts) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return false;
  auto u = api_.updatePlaceStormCenter(*token, std::move(record), std::move(tropical), std::move(winterImpacts));
  co_return co_await u;
}

tk::Task<std::optional<HvSkyPreview>> HvApiPlacesBackend::skyPreview(std::int64_t remoteId) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return std::nullopt;
  auto r = api_.skyPreview(*token, remoteId);
  co_return co_await r;
}

tk::Task<std::optional<HvOutlookPlaceNow>> HvApiPlacesBackend::outlookAtPlace(std::int64_t remoteId) {
  auto t = auth_.accessToken();
  auto token = co_await t;
  if (!token) co_return std::nullopt;
  auto r = api_.outlookAtPlace(*token, remoteId);
  co_return co_await r;
}

}  // namespace hv
