#pragma once
// The storm center's data: for up to three saved places and one primary place, the storm cells
// and reports near them, the convective outlooks, the tropical systems and the winter outlook,
// each piece applied and announced as it arrives; later, on demand, one outlook product, a
// system's detail and model tracks, and winter maps. Replies after dispose() or destruction are
// dropped. UI thread only.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/data/api/api.h"
#include "app/models/places/saved_location.h"
#include "app/models/settings/settings_values.h"
#include "app/models/storms/outlook.h"
#include "app/models/storms/storm_near.h"
#include "app/models/storms/tropical.h"
#include "app/models/storms/winter.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

class StormCenterData {
 public:
  StormCenterData(HvApi& api, const std::vector<SavedLocation>& places, std::optional<SavedLocation> primary,
                  HvUnitSystem units, tk::Clock& clock = tk::Clock::system(), bool clock24 = false);
  ~StormCenterData();
  StormCenterData(const StormCenterData&) = delete;
  StormCenterData& operator=(const StormCenterData&) = delete;

  tk::Notifier& changes() { return changes_; }
  tk::TimePoint now() const { return clock_.now(); }

  // All five parts at once; completes when every one has.
  tk::Task<void> load();
  tk::Task<void> loadCells();
  tk::Task<void> loadLsr();
  tk::Task<void> loadCatalog();
  tk::Task<void> loadTropical();
  tk::Task<void> loadWinter();

  tk::Task<void> loadOutlook(std::string product);
  tk::Task<void> loadTropicalDetail(std::string id);
  tk::Task<void> loadTropicalModels(std::string id);
  tk::Task<void> loadWinterMap(WinterMapQuery query);
  tk::Task<std::optional<std::vector<HvStormHistoryPoint>>> cellHistory(std::int64_t stormId);
  tk::Task<std::optional<std::vector<HvAlert>>> alertsAt(HvLatLng point);

  // Requests in flight go on; what they bring is dropped.
  void dispose();

  const HvOutlookSummary* productFor(int day, const std::string& hazard) const;
  std::vector<std::string> hazardsFor(int day) const;
  std::vector<int> outlookDays() const;
  const TropicalForPlace* forPrimary(const std::string& stormId) const;
  bool cellsStale() const { return cellsAgeSeconds && *cellsAgeSeconds > 900; }
  std::optional<std::string> spcStatus() const;
  std::optional<std::string> tropicalStatus() const;
  std::optional<std::string> winterStatus() const;

  HvUnitSystem units;
  std::vector<SavedLocation> places;
  std::optional<SavedLocation> primary;
  bool disposed = false;
  bool cellsLoaded = false, cellsFailed = false;
  std::vector<StormNearCell> cells;
  std::optional<double> cellsAgeSeconds;
  bool lsrLoaded = false, lsrFailed = false;
  std::vector<StormNearLsr> lsr;
  bool catalogLoaded = false, catalogFailed = false;
  std::vector<HvOutlookSummary> catalog;
  std::map<std::string, HvOutlook> outlooks;
  std::set<std::string> outlookFailed, outlookLoading;
  std::optional<std::vector<TropicalStorm>> tropicalStorms;
  std::optional<TropicalOutlook> tropicalOutlook;
  std::vector<TropicalForPlace> forPlace;
  std::map<std::string, TropicalStormDetail> tropicalDetails;
  std::set<std::string> tropicalDetailFailed;
  std::map<std::string, TropicalModels> tropicalModels;
  std::optional<WinterAt> winterAt;
  bool winterLoaded = false;
  std::map<WinterMapQuery, std::vector<WinterArea>> winterMaps;
  std::set<WinterMapQuery> winterMapFailed, winterMapLoading;

 private:
  int cellsLoads_ = 0;  // cell loads started; the newest one alone applies its answer
  // The decoded body of a signed-in read, or none (no token, another status, no answer).
  tk::Task<std::optional<nlohmann::json>> versioned(std::string path, Query query = {});
  // A system's page ("" for its detail, "/models" for its guidance), the id as one path segment.
  tk::Task<std::optional<nlohmann::json>> stormPage(std::string id, std::string suffix);
  void notify();

  HvApi& api_;
  tk::Clock& clock_;
  bool clock24_;
  tk::HttpClient client_;
  tk::Notifier changes_;
  // Outlives the hub: a reply resuming after its destruction sees false and stops.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace hv
