/*
 * Sends the account requests of the saved places along one path: ask the sign-in state for a
 * token, then hand it to the client call. withToken does this for requests that need a single
 * call, and answers with a fixed value when no token comes back, so signed-out callers get an
 * ordinary result and no request goes out. forget walks the path itself, because one token serves
 * both its deletion and the listing that may follow.
 */
#include "app/data/places/places_backend.h"

#include <algorithm>

#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

// `call` with the account's access token; `signedOut` when there is none.
template <typename T, typename Call>
tk::Task<T> withToken(HvAuth& auth, T signedOut, Call call) {
  auto t = auth.accessToken();
  auto token = co_await t;
  if (!token) co_return signedOut;
  // call and token live in this coroutine's frame until the answer is in, so a request that refers
  // to them or to the call's captures stays valid while it waits.
  auto c = call(*token);
  co_return co_await c;
}

}  // namespace

bool HvApiPlacesBackend::available() const { return auth_.signedIn(); }

tk::Task<std::optional<HvPlacesPage>> HvApiPlacesBackend::list() {
  return withToken<std::optional<HvPlacesPage>>(auth_, std::nullopt,
                                                [this](const std::string& token) { return api_.fetchPlaces(token); });
}

tk::Task<HvPlaceWrite> HvApiPlacesBackend::create(SavedLocation place) {
  // This method is no coroutine and returns before the request runs, so the lambda has to own the
  // place; a reference to the parameter would dangle.
  return withToken(auth_, HvPlaceWrite::offline(), [this, place = std::move(place)](const std::string& token) {
    return api_.createPlace(token, place.displayName, place.name, place.point.latitude, place.point.longitude);
  });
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
  // With remoteId 7 and a listing of 3 and 9 the deletion counts as done. Without a page nothing
  // is proved, so the answer is false and the caller keeps the id for another try.
  if (page && std::none_of(page->places.begin(), page->places.end(),
                           [&](const HvRemotePlace& p) { return p.id == remoteId; })) {
    co_return true;
  }
  tk::log::info("Place {} stayed on the account", remoteId);
  co_return false;
}

tk::Task<bool> HvApiPlacesBackend::setMutes(HvRemotePlace record, std::set<std::string> mutes) {
  return withToken(auth_, false,
                   [this, record = std::move(record), mutes = std::move(mutes)](const std::string& token) mutable {
                     // The set makes the list that is sent sorted and free of duplicates. Moving
                     // out of the captured record is fine because withToken runs the call once at
                     // most.
                     return api_.updatePlaceMutes(token, std::vector<std::string>(mutes.begin(), mutes.end()),
                                                  std::move(record));
                   });
}

tk::Task<bool> HvApiPlacesBackend::setSky(HvRemotePlace record, HvSkyPrefs prefs) {
  return withToken(auth_, false,
                   [this, record = std::move(record), prefs = std::move(prefs)](const std::string& token) mutable {
                     return api_.updatePlaceSky(token, std::move(record), std::move(prefs));
                   });
}

tk::Task<bool> HvApiPlacesBackend::setOutlook(HvRemotePlace record, HvOutlookPrefs prefs) {
  return withToken(auth_, false,
                   [this, record = std::move(record), prefs = std::move(prefs)](const std::string& token) mutable {
                     return api_.updatePlaceOutlook(token, std::move(prefs), std::move(record));
                   });
}

tk::Task<bool> HvApiPlacesBackend::setLightningRange(HvRemotePlace record, std::optional<int> km) {
  // A km of none is passed on as it is; it does not stop the request.
  return withToken(auth_, false, [this, record = std::move(record), km](const std::string& token) mutable {
    return api_.updatePlaceLightningRange(token, km, std::move(record));
  });
}

tk::Task<bool> HvApiPlacesBackend::setStormCenter(HvRemotePlace record, std::optional<std::string> tropical,
                                                  std::optional<std::string> winterImpacts) {
  return withToken(auth_, false,
                   [this, record = std::move(record), tropical = std::move(tropical),
                    winterImpacts = std::move(winterImpacts)](const std::string& token) mutable {
                     return api_.updatePlaceStormCenter(token, std::move(record), std::move(tropical),
                                                        std::move(winterImpacts));
                   });
}

tk::Task<std::optional<HvSkyPreview>> HvApiPlacesBackend::skyPreview(std::int64_t remoteId) {
  return withToken<std::optional<HvSkyPreview>>(
      auth_, std::nullopt, [this, remoteId](const std::string& token) { return api_.skyPreview(token, remoteId); });
}

tk::Task<std::optional<HvOutlookPlaceNow>> HvApiPlacesBackend::outlookAtPlace(std::int64_t remoteId) {
  return withToken<std::optional<HvOutlookPlaceNow>>(
      auth_, std::nullopt, [this, remoteId](const std::string& token) { return api_.outlookAtPlace(token, remoteId); });
}

}  // namespace hv
