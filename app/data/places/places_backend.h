/*
 * Separates the list logic of the saved places from tokens and requests. The list calls the
 * abstract class and waits on the returned tasks; the final class answers by getting a token and
 * calling the client. Failures come back as values, such as none, false or the kind of a write,
 * which the callers use to decide whether to keep, retry or undo a change.
 */
#pragma once
// The account side that the saved places talk to, and its implementation over the sign-in state
// and the backend client.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/models/places/remote_place.h"
#include "app/models/places/saved_location.h"
#include "app/models/weather/sky_score.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvAuth;
class HvApi;

class HvPlacesBackend {
 public:
  virtual ~HvPlacesBackend() = default;
  // Signed in: a token is held (it may still need a refresh).
  virtual bool available() const = 0;
  // None means the listing could not be had, which differs from a page with no places: the sync
  // stops on none, but takes an empty page as the account's real state.
  virtual tk::Task<std::optional<HvPlacesPage>> list() = 0;
  virtual tk::Task<HvPlaceWrite> create(SavedLocation place) = 0;
  // True once the account no longer holds the place.
  virtual tk::Task<bool> forget(std::int64_t remoteId) = 0;
  virtual tk::Task<bool> setMutes(HvRemotePlace record, std::set<std::string> mutes) = 0;
  virtual tk::Task<bool> setSky(HvRemotePlace record, HvSkyPrefs prefs) = 0;
  virtual tk::Task<bool> setOutlook(HvRemotePlace record, HvOutlookPrefs prefs) = 0;
  virtual tk::Task<bool> setLightningRange(HvRemotePlace record, std::optional<int> km) = 0;
  // A mode given as none is one the caller does not want to change.
  virtual tk::Task<bool> setStormCenter(HvRemotePlace record, std::optional<std::string> tropical,
                                        std::optional<std::string> winterImpacts) = 0;
  virtual tk::Task<std::optional<HvSkyPreview>> skyPreview(std::int64_t remoteId) = 0;
  virtual tk::Task<std::optional<HvOutlookPlaceNow>> outlookAtPlace(std::int64_t remoteId) = 0;
};

class HvApiPlacesBackend final : public HvPlacesBackend {
 public:
  HvApiPlacesBackend(HvAuth& auth, HvApi& api) : auth_(auth), api_(api) {}

  bool available() const override;
  tk::Task<std::optional<HvPlacesPage>> list() override;
  tk::Task<HvPlaceWrite> create(SavedLocation place) override;
  tk::Task<bool> forget(std::int64_t remoteId) override;
  tk::Task<bool> setMutes(HvRemotePlace record, std::set<std::string> mutes) override;
  tk::Task<bool> setSky(HvRemotePlace record, HvSkyPrefs prefs) override;
  tk::Task<bool> setOutlook(HvRemotePlace record, HvOutlookPrefs prefs) override;
  tk::Task<bool> setLightningRange(HvRemotePlace record, std::optional<int> km) override;
  tk::Task<bool> setStormCenter(HvRemotePlace record, std::optional<std::string> tropical,
                                std::optional<std::string> winterImpacts) override;
  tk::Task<std::optional<HvSkyPreview>> skyPreview(std::int64_t remoteId) override;
  tk::Task<std::optional<HvOutlookPlaceNow>> outlookAtPlace(std::int64_t remoteId) override;

 private:
  // Held by reference, not owned: both must outlive this object and the tasks it has handed out.
  HvAuth& auth_;
  HvApi& api_;
};

}  // namespace hv
