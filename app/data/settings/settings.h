#pragma once
// Every user setting, kept in memory and in one JSON document in the preference store. Listeners
// are told after every change; setters answer whether the document could be written.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/models/local_time.h"
#include "app/models/settings/mode_snapshot.h"
#include "app/models/settings/settings_values.h"
#include "app/models/alerts/alert_types.h"
#include "app/models/insertion_map.h"
#include "app/models/settings/level2_gpu_setting.h"
#include "app/models/settings/location_notice.h"
#include "app/models/settings/refresh_choice.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv {

using HvPlaceId = std::int64_t;
// Phenomenon codes in the order they were added, without repeats, upper case.
using HvCodeSet = std::vector<std::string>;

// What the announce and sound rules need to know of one alert.
struct HvAlertFacts {
  std::string_view event;
  std::optional<std::string_view> phenomena;
  std::optional<std::string_view> significance;

  template <class Alert>
  static HvAlertFacts of(const Alert& a) {
    return {std::string_view(a.event), HvAlertType::optionalView(a.phenomena),
            HvAlertType::optionalView(a.significance)};
  }
  bool isWarning() const { return significance && *significance == "W"; }
  bool isWatch() const { return significance && *significance == "A"; }
};

class HvSettings {
 public:
  static constexpr std::string_view kStoreKey = "hv.settings.v1";
  // Where an unreadable stored document is kept before the first write replaces it.
  static constexpr std::string_view kUnreadableKey = "hv.settings.v1.unreadable";
  static constexpr int kBauds[] = {4800, 9600, 19200, 38400, 57600, 115200};

  // Published for code without access to an instance; the last published instance wins.
  static inline HvUnitSystem displayUnits = HvUnitSystem::auto_;
  static inline bool displayClock24 = false;
  // The Level II tier session installs itself here; every publish hands it the GPU setting.
  static inline std::function<void(Level2GpuSetting)> level2GpuSink;

  // No store: the shared one is taken on first use. The clock and zone decide "now" for quiet times.
  explicit HvSettings(tk::PreferenceStore* prefs = nullptr, tk::Clock& clock = tk::Clock::system());
  HvSettings(const HvSettings&) = delete;
  HvSettings& operator=(const HvSettings&) = delete;

  [[nodiscard]] tk::Subscription listen(std::function<void()> fn) { return notifier_.listen(std::move(fn)); }
  // The zone quiet times are judged in; the desktop's own zone (read at each call) until set.
  void setTimeZone(std::optional<HvTimeZone> zone) { zone_ = std::move(zone); }

  // Reads the stored document into the members; never writes. Then publishes and notifies.
  void load();

  // Members.
  const InsertionMap<std::string, HvTypePref>& typePrefs() const { return typePrefs_; }
  const HvPlaceModes& placeModes() const { return placeModes_; }
  const InsertionMap<HvPlaceId, HvCodeSet>& placeMutes() const { return placeMutes_; }
  HvLocationMode defaultMode() const { return defaultMode_; }
  HvAudibleLevel audibleLevel() const { return audibleLevel_; }
  HvUnitSystem units() const { return units_; }
  bool clock24() const { return clock24_; }
  HvThemeChoice themeChoice() const { return themeChoice_; }
  RefreshPaletteName palette() const { return palette_; }
  RefreshContrast contrast() const { return contrast_; }
  bool classicLook() const { return classicLook_; }
  bool quietTimesOn() const { return quietTimesOn_; }
  HvQuietTimes quietTimes() const { return quietTimes_; }
  bool silentMode() const { return silentMode_; }
  bool locationSharing() const { return locationSharing_; }
  bool serialGpsEnabled() const { return serialGpsEnabled_; }
  const std::set<std::string>& locationNoticesSeen() const { return locationNoticesSeen_; }
  const std::optional<std::string>& serialGpsPort() const { return serialGpsPort_; }
  int serialGpsBaud() const { return serialGpsBaud_; }
  Level2GpuSetting level2Gpu() const { return level2Gpu_; }

  // Queries.
  HvLocationMode modeFor(std::optional<HvPlaceId> id) const;
  const HvCodeSet& mutedAt(HvPlaceId id) const;
  bool sawLocationNotice(HvLocationNotice notice) const;
  HvModeSnapshot modeSnapshot() const;

  // Setters: true when nothing needed writing or the document was written.
  bool setMode(HvPlaceId id, HvLocationMode mode);
  bool setDefaultMode(HvLocationMode mode);
  bool setAudibleLevel(HvAudibleLevel level);
  bool setQuietTimes(HvQuietTimes window);
  bool setQuietTimesOn(bool on);
  bool setSilentMode(bool on);
  bool setUnits(HvUnitSystem units);
  bool setClock24(bool on);
  bool setThemeChoice(HvThemeChoice choice);
  bool setPalette(RefreshPaletteName name);
  bool setContrast(RefreshContrast contrast);
  bool setLevel2Gpu(Level2GpuSetting setting);
  bool setSerialGps(int baud, std::optional<std::string> port = std::nullopt);
  bool setSerialGpsEnabled(bool on);
  bool setLocationSharing();
  bool markLocationNoticeSeen(HvLocationNotice notice);
  bool setType(std::string_view key, std::optional<bool> on = std::nullopt,
               std::optional<HvAlertLevel> level = std::nullopt, std::optional<bool> critical = std::nullopt,
               std::optional<bool> sound = std::nullopt);
  bool setMutedAt(HvPlaceId id, const std::vector<std::string>& codes);
  bool setTypeMutedAt(HvPlaceId id, const HvAlertType& type, bool muted);
  bool pruneTo(const std::set<HvPlaceId>& keep);
  // Chase mode: raise basic places to advance, and put back what it raised.
  bool raiseBasicToAdvance();
  bool restoreModes(const HvModeSnapshot& snapshot);

  // The announce and sound rules.
  bool typeLocked(const HvAlertType& type) const;
  HvTypePref prefFor(std::string_view key) const;
  std::vector<const HvAlertType*> enabledTypes() const;
  std::size_t enabledCount() const { return enabledTypes().size(); }
  bool typeMutedAt(HvPlaceId id, const HvAlertType& type) const;
  HvCodeSet sendableMutesAt(HvPlaceId id) const;
  bool hushed() const;
  bool hushes(const HvAlertFacts& alert) const;
  bool shouldAnnounce(const HvAlertFacts& alert, std::optional<HvPlaceId> place) const;
  bool shouldSound(const HvAlertFacts& alert) const;
  template <class Alert>
  bool hushes(const Alert& alert) const {
    return hushes(HvAlertFacts::of(alert));
  }
  template <class Alert>
  bool shouldAnnounce(const Alert& alert, std::optional<HvPlaceId> place) const {
    return shouldAnnounce(HvAlertFacts::of(alert), place);
  }
  template <class Alert>
  bool shouldSound(const Alert& alert) const {
    return shouldSound(HvAlertFacts::of(alert));
  }

  // The document as it is written: compact JSON in the fixed key order.
  std::string encode() const;

 private:
  tk::PreferenceStore& store();
  void apply(const nlohmann::ordered_json& doc);
  void publish() const;
  bool commit();
  bool storeMutes(HvPlaceId id, HvCodeSet codes);
  template <class T>
  bool change(T& member, T value) {
    if (member == value) return true;
    member = std::move(value);
    return commit();
  }

  tk::PreferenceStore* prefs_;
  tk::Clock& clock_;
  std::optional<HvTimeZone> zone_;
  tk::Notifier notifier_;
  std::optional<std::string> unreadable_;  // a stored text that could not be read, kept aside on write

  InsertionMap<std::string, HvTypePref> typePrefs_;
  HvPlaceModes placeModes_;
  InsertionMap<HvPlaceId, HvCodeSet> placeMutes_;
  HvLocationMode defaultMode_ = HvLocationMode::basic;
  HvAudibleLevel audibleLevel_ = HvAudibleLevel::warnings;
  HvUnitSystem units_ = HvUnitSystem::auto_;
  bool clock24_ = false;
  HvThemeChoice themeChoice_ = HvThemeChoice::system;
  RefreshPaletteName palette_ = RefreshPaletteName::halvane;
  RefreshContrast contrast_ = RefreshContrast::standard;
  bool classicLook_ = false;
  bool quietTimesOn_ = false;
  HvQuietTimes quietTimes_;
  bool silentMode_ = false;
  bool locationSharing_ = false;
  bool serialGpsEnabled_ = false;
  std::set<std::string> locationNoticesSeen_;
  std::optional<std::string> serialGpsPort_;
  int serialGpsBaud_ = 9600;
  Level2GpuSetting level2Gpu_ = Level2GpuSetting::automatic;
};

// The clock text of a time of day in the published style (HvSettings::displayClock24).
std::string hvClock(HvTimeOfDay t);

}  // namespace hv
