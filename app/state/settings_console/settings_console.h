#pragma once
// The settings destination's state: the services its pages read and write, the open section, the
// "saved" flag shown for a moment after every change, and the small queries the pages ask. The
// pages listen only to it: it speaks whenever a service it follows does.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/data/account/auth.h"
#include "app/data/diagnostics/diagnostics.h"
#include "app/data/gps/device_location.h"
#include "app/data/places/saved_locations.h"
#include "app/data/settings/settings.h"
#include "app/models/alerts/alert_types.h"
#include "app/state/alerts/alerts_console.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

enum class HvSettingsSection { account, alerts, delivery, units, data };

struct HvSettingsSectionTexts {
  std::string_view title, shortLabel, subtitle, note;
};
const HvSettingsSectionTexts& texts(HvSettingsSection section);
inline constexpr HvSettingsSection kSettingsSections[] = {HvSettingsSection::account, HvSettingsSection::alerts,
                                                          HvSettingsSection::delivery, HvSettingsSection::units,
                                                          HvSettingsSection::data};

struct SettingsConsoleServices {
  AlertsConsole& alerts;
  HvAuth& auth;
  HvDeviceLocation& device;
  HvSerialGps& serial;  // the device position's receiver
  HvDiagnostics& diagnostics;
  SavedLocations& places;
  HvSettings& settings;
  tk::Notifier* updates = nullptr;  // the update checker's changes; none when updates are not checked
  tk::Clock& clock = tk::Clock::system();
};

class SettingsConsole {
 public:
  static constexpr tk::Duration kSavedFor = std::chrono::milliseconds(2200);

  explicit SettingsConsole(SettingsConsoleServices services);
  ~SettingsConsole();
  SettingsConsole(const SettingsConsole&) = delete;
  SettingsConsole& operator=(const SettingsConsole&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }

  // The services, for the pages.
  AlertsConsole& alerts() { return s_.alerts; }
  HvAuth& auth() { return s_.auth; }
  HvDeviceLocation& device() { return s_.device; }
  HvSerialGps& serial() { return s_.serial; }
  HvDiagnostics& diagnostics() { return s_.diagnostics; }
  SavedLocations& savedPlaces() { return s_.places; }
  HvSettings& settings() { return s_.settings; }
  bool hasUpdates() const { return s_.updates != nullptr; }

  const std::optional<HvSettingsSection>& section() const { return section_; }
  void open(HvSettingsSection section);
  void back();
  bool saved() const { return saved_; }
  void dispose();

  // Queries: read the services at the moment of the call.
  const std::vector<SavedLocation>& places() const { return s_.places.items(); }
  std::vector<SavedLocation> watching() const { return s_.alerts.watching(); }
  std::optional<SavedLocation> livePosition() const;
  std::string meta(HvSettingsSection section) const;
  std::string_view subtitleOf(HvSettingsSection section) const { return texts(section).subtitle; }
  std::string_view noteOf(HvSettingsSection section) const { return texts(section).note; }
  std::string rootSubtitle() const;
  std::string countLine(const HvAlertType& type) const;
  int inEffect(const HvAlertType& type) const;
  std::string placeMeta(const SavedLocation& place) const;
  std::string modeNote(const SavedLocation& place) const;
  bool skyShownFor(const SavedLocation& place) const;
  bool outlookShownFor(const SavedLocation& place) const;
  std::optional<HvSkyPrefs> skyFor(const SavedLocation& place) const { return s_.places.skyFor(place.id); }
  std::optional<HvOutlookPrefs> outlookFor(const SavedLocation& place) const { return s_.places.outlookFor(place.id); }
  tk::Task<std::optional<HvSkyPreview>> skyPreview(SavedLocation place) { return s_.places.skyPreview(std::move(place)); }
  tk::Task<std::optional<HvOutlookPlaceNow>> outlookAtPlace(SavedLocation place) {
    return s_.places.outlookAtPlace(std::move(place));
  }
  std::pair<std::optional<int>, bool> lightningRangeFor(const SavedLocation& place) const;
  std::pair<std::optional<std::string>, std::optional<std::string>> stormCenterFor(const SavedLocation& place) const;

  // Commands: each answers what the account answered; an accepted change shows as saved.
  tk::Task<bool> setSky(SavedLocation place, HvSkyPrefs prefs);
  tk::Task<bool> setOutlook(SavedLocation place, HvOutlookPrefs prefs);
  tk::Task<bool> setLightningRange(SavedLocation place, std::optional<int> km);
  tk::Task<bool> setStormCenter(SavedLocation place, std::optional<std::string> tropical,
                                std::optional<std::string> winterImpacts);
  // False when the account refused or was not reached: the place's local set is then back to the
  // account's confirmed one.
  tk::Task<bool> setPlaceMute(SavedLocation place, const HvAlertType& type, bool muted);

 private:
  void settingsChanged();
  void placesChanged();
  bool accountSide(const SavedLocation& place) const;
  tk::Task<bool> accepted(tk::Task<bool> call);

  SettingsConsoleServices s_;
  std::optional<HvSettingsSection> section_;
  bool saved_ = false;
  bool disposed_ = false;
  tk::Timer flash_;
  std::vector<tk::Subscription> subs_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Notifier notifier_;
};

}  // namespace hv
