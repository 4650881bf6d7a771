#pragma once
// The radar console's observation fields: the manifest fetched while a field or the wind layer is
// on (again once 150 s have passed), the wind grid of each new cycle, the reader's units for
// "auto" display units, and the legends and notes under each layer's controls. Requests are
// single flight per kind through cancel tokens; a reply whose token was cancelled, or that
// arrives after dispose or destruction, changes nothing. UI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/data/api/api.h"
#include "app/models/obs_field/obs_field_manifest.h"
#include "app/models/obs_field/wind_grid.h"
#include "app/models/settings/settings_values.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

// The units legends are shown in; each none where the published unit stays.
struct ObsUnits {
  std::optional<std::string> temperature, speed, pressure;
};
// The reader's units for a display-units setting; all none for "auto", which the station service
// decides.
ObsUnits readerUnitsFor(HvUnitSystem units);
using StationUnitsLookup = std::function<tk::Task<std::optional<ObsUnits>>(tk::CancelToken)>;
// One station in the fixed box west -98, south 38, east -97, north 39, minimal detail, limit 1:
// its page's temperature ("C" when it names none), wind speed and altimeter units.
StationUnitsLookup stationUnitsFrom(HvApi& api);

// "1,234,567"; "-1,234".
std::string groupedCount(std::int64_t n);

class ObsFieldFeed {
 public:
  static constexpr auto kRefreshAfter = std::chrono::seconds(150);

  ObsFieldFeed(HvApi& api, tk::Clock& clock, StationUnitsLookup units = {});
  ~ObsFieldFeed();
  ObsFieldFeed(const ObsFieldFeed&) = delete;
  ObsFieldFeed& operator=(const ObsFieldFeed&) = delete;

  tk::Notifier& changes() { return changes_; }

  bool isOn(const std::string& layer) const;
  void setOn(const std::string& layer, bool on);
  void setWindEnabled(bool on);
  void setRainWindow(const std::string& id);
  bool active() const { return !layersOn_.empty() || windEnabled_; }

  tk::Task<void> load();
  bool due() const;
  // Fetches when due; the radar console calls it on its own periodic refresh.
  tk::Task<void> refresh();
  tk::Task<void> probe();
  void dispose();

  bool published(const std::string& layer) const;
  const ObsFieldEntry* entryOf(const std::string& layer) const;
  std::optional<ObsFieldEntry> legendEntryOf(const std::string& layer) const;
  std::optional<std::string> readerUnit() const;
  std::optional<std::string> readerPressureUnit() const;
  std::optional<std::string> readerSpeedUnit() const;
  bool windDown() const;
  std::string windNote() const;
  std::optional<tk::Duration> age() const;
  std::string ageText() const;
  std::string noteOf(const std::string& layer) const;
  bool downOf(const std::string& layer) const;

  const ObsFieldManifest& manifest() const { return manifest_; }
  const std::string& rainWindow() const { return rainWindow_; }
  bool windEnabled() const { return windEnabled_; }
  bool loaded() const { return loaded_; }
  bool failed() const { return failed_; }
  bool windFailed() const { return windFailed_; }
  bool disposed() const { return disposed_; }
  bool unitsAsked() const { return unitsAsked_; }
  std::optional<tk::TimePoint> fetchedAt() const { return fetchedAt_; }
  const std::shared_ptr<const WindGrid>& windGrid() const { return windGrid_; }
  const std::optional<std::string>& windCycle() const { return windCycle_; }
  const std::optional<std::string>& autoTemperatureUnit() const { return autoTemperatureUnit_; }
  const std::optional<std::string>& autoSpeedUnit() const { return autoSpeedUnit_; }
  const std::optional<std::string>& autoPressureUnit() const { return autoPressureUnit_; }

 private:
  tk::Task<void> fetch();
  tk::Task<void> loadWind();
  tk::Task<void> resolveUnits();
  void idle();
  void notify();
  static void cancel(std::optional<tk::CancelToken>& token);

  HvApi& api_;
  tk::Clock& clock_;
  StationUnitsLookup unitsLookup_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  tk::Notifier changes_;

  std::set<std::string> layersOn_;
  std::string rainWindow_ = "rain_1h";
  bool failed_ = false, loaded_ = false, disposed_ = false;
  ObsFieldManifest manifest_;
  std::optional<tk::CancelToken> manifestToken_;
  std::optional<tk::TimePoint> fetchedAt_;
  std::optional<std::string> autoTemperatureUnit_, autoSpeedUnit_, autoPressureUnit_;
  bool unitsAsked_ = false;
  std::optional<tk::CancelToken> unitsToken_;
  bool windEnabled_ = false;
  std::shared_ptr<const WindGrid> windGrid_;
  std::optional<std::string> windCycle_;
  bool windFailed_ = false;
  std::optional<tk::CancelToken> windToken_;
  std::optional<std::string> windAsking_;  // the cycle of the wind request in flight
};

}  // namespace hv
