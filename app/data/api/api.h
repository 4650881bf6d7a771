#pragma once
// The backend's REST client: JSON over HTTPS under one base address, in four request modes
// (public read, plain read, bearer request, anonymous device request). Failures are values: every
// endpoint turns an HTTP failure into its failure result, and an answer it cannot read (a value
// of the wrong JSON type) counts as unreadable too, with one debug line, so a bad server answer
// never reaches the loop as an exception.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/data/account/account_deletion.h"
#include "app/models/alerts/alert.h"
#include "app/models/alerts/focus.h"
#include "app/models/geo.h"
#include "app/models/places/location.h"
#include "app/models/storms/lsr_report.h"
#include "app/models/storms/outlook.h"
#include "app/models/storms/storm_scan.h"
#include "app/models/gps/motion.h"
#include "app/models/obs_field/obs_field_manifest.h"
#include "app/models/obs_field/wind_grid.h"
#include "app/models/lightning/flash.h"
#include "app/models/spotter/map_spotter.h"
#include "app/models/weather/conditions.h"
#include "app/models/weather/station.h"
#include "app/models/places/outlook_prefs.h"
#include "app/models/weather/place_forecast.h"
#include "app/models/places/remote_place.h"
#include "app/models/weather/sky_score.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/cancel_token.h"
#include "toolkit/runtime/task.h"

namespace hv {

// The current access token, never refreshing; unset until the account start installs it.
using HvTokenHook = std::function<std::optional<std::string>()>;
void setHvCurrentToken(HvTokenHook hook);
std::optional<std::string> hvCurrentToken();

// Query values: integers in decimal, reals in their shortest round-trip form with ".0" kept
// on whole numbers (38 -> "38.0").
std::string queryReal(double v);

using Query = std::vector<std::pair<std::string, std::string>>;

// Outside text (an alert id, a product, a storm id) as one percent-encoded path segment; none for
// "", "." and "..", which would name another path.
std::optional<std::string> pathSegment(std::string_view text);

// The length in characters of a place search text without its surrounding white space: searches
// ask from two on.
std::size_t searchTextLength(const std::string& text);

class HvApi {
 public:
  // The base address is a build setting; tests pass a loopback address.
  explicit HvApi(std::string baseAddress = defaultBaseAddress(), tk::Clock* clock = nullptr);
  static std::string defaultBaseAddress();

  const std::string& baseAddress() const { return base_; }
  // Aborts the requests in flight (they give their failure results) and every later one.
  void close();

  // Public read: bearer from hvCurrentToken when it yields one; 2xx; a JSON object or none.
  tk::Task<std::optional<nlohmann::json>> get(std::string path, Query query = {}, tk::CancelToken token = {});
  // Plain read: no credentials; 2xx; the decoded body (JSON, or the text as a JSON string).
  tk::Task<tk::Result<nlohmann::json>> plainGet(std::string path, Query query = {}, tk::CancelToken token = {});

  // Account places (bearer requests).
  tk::Task<std::optional<HvPlacesPage>> fetchPlaces(std::string token);
  tk::Task<HvPlaceWrite> createPlace(std::string token, std::string displayName, std::string label, double lat,
                                     double lon);
  tk::Task<bool> deletePlace(std::string token, std::int64_t id);
  tk::Task<bool> updatePlaceMutes(std::string token, std::vector<std::string> codes, HvRemotePlace place);
  tk::Task<bool> updatePlaceSky(std::string token, HvRemotePlace place, HvSkyPrefs prefs);
  tk::Task<bool> updatePlaceOutlook(std::string token, HvOutlookPrefs prefs, HvRemotePlace place);
  tk::Task<bool> updatePlaceLightningRange(std::string token, std::optional<int> km, HvRemotePlace place);
  tk::Task<bool> updatePlaceStormCenter(std::string token, HvRemotePlace place, std::optional<std::string> tropical,
                                        std::optional<std::string> winterImpacts);
  tk::Task<std::optional<HvSkyPreview>> skyPreview(std::string token, std::int64_t id);
  tk::Task<std::optional<HvOutlookPlaceNow>> outlookAtPlace(std::string token, std::int64_t id);

  // Forecasts for a point (public reads). The forecast comes in the units the settings last
  // published.
  tk::Task<std::optional<HvPlaceForecast>> placeForecast(HvLatLng point);
  tk::Task<std::optional<std::vector<HvSkyScore>>> skyOutlook(HvLatLng point);

  // Devices and position.
  tk::Task<int> registerAnonymousDevice(std::string deviceId, std::string deviceSecret, std::string pushToken,
                                        nlohmann::json prefs);
  tk::Task<bool> reportAnonymousPosition(std::string deviceId, std::string deviceSecret,
                                         std::optional<HvMotion> motion, double accuracy, double lat, double lon);
  tk::Task<bool> reportPosition(std::string token, std::string deviceId, std::optional<HvMotion> motion,
                                double accuracy, double lat, double lon);

  // Public weather reads: none on any failure, and an answer a reader cannot read is a failure
  // too (one debug line). Alerts at a point: elements that are not objects are passed over, but
  // an alert that cannot be read fails the whole answer and goes to error reporting, since a list
  // without it would say that it has ended.
  tk::Task<std::optional<std::vector<HvAlert>>> alertsAt(HvLatLng point, tk::CancelToken token = {});
  tk::Task<std::optional<std::vector<HvAlert>>> alertsInBounds(GeoBounds box, tk::CancelToken token = {});
  tk::Task<std::optional<std::vector<HvAlert>>> alertsEndedInBounds(GeoBounds box, tk::CancelToken token = {});
  tk::Task<std::optional<HvAlert>> alert(std::string id);
  tk::Task<std::optional<std::int64_t>> activeAlertCount();
  tk::Task<std::optional<HvFocus>> focus();
  // The storm scan and the outlooks: an error for a reply their reader rejects, none for no reply,
  // as a feed keeps what it had on the one and marks a failure on the other.
  tk::Task<tk::Result<std::optional<HvStormScan>>> storms(GeoBounds box, int lead = 30, tk::CancelToken token = {});
  tk::Task<std::optional<std::vector<HvStormHistoryPoint>>> stormHistory(std::int64_t stormId,
                                                                          tk::CancelToken token = {});
  tk::Task<tk::Result<std::optional<std::vector<HvOutlookSummary>>>> outlooks(tk::CancelToken token = {});
  tk::Task<tk::Result<std::optional<HvOutlook>>> outlook(std::string product, tk::CancelToken token = {});
  // A reply the reader rejects is an error value, told apart from no reply (none).
  tk::Task<tk::Result<std::optional<std::vector<HvLsrReport>>>> lsrReports(GeoBounds box, int hours,
                                                                           tk::CancelToken token = {});
  tk::Task<std::optional<std::vector<HvLocation>>> searchLocations(std::string text, tk::CancelToken token = {});

  // Observation fields. The manifest is a public read; the wind file is a plain read taken as
  // capped bytes and parsed on a pool thread, never on this one. The path must be a name the
  // manifest may give; the time goes in "t" only when not empty. A cancelled request drops the
  // parsed grid.
  tk::Task<std::optional<ObsFieldManifest>> obsFieldManifest(tk::CancelToken token = {});
  tk::Task<std::shared_ptr<const WindGrid>> obsFieldWind(tk::CancelToken token, std::string time, std::string path);
  static constexpr std::size_t kWindBodyCap = 24u << 20;
  // A GET whose body the caller decodes itself, at most `cap` bytes; 2xx. The bearer goes as for
  // get() when `publicRead`, else none (a plain read).
  tk::Task<tk::Result<tk::HttpResponse>> rawGet(std::string path, Query query, tk::CancelToken token, std::size_t cap,
                                                bool publicRead);
  // Tests: called on the thread that parses each wind file (null: none).
  static void observeWindParse(std::function<void()> observer);
  // Lightning, spotters on the map, stations and current conditions. Where the reader's strict
  // members can reject a reply, the answer is a Result: an error for a rejected reply, none for
  // no reply, so a feed can keep its state on the one and count a failure on the other.
  tk::Task<std::optional<FlashHistory>> recentFlashes(GeoBounds box, int minutes);
  tk::Task<tk::Result<std::optional<HvConditions>>> conditionsAt(HvLatLng point, tk::CancelToken token = {});
  tk::Task<tk::Result<std::optional<HvStationsPage>>> stations(GeoBounds box, tk::CancelToken token, std::string detail,
                                                              int limit, std::optional<std::string> sources,
                                                              bool reportsSea);
  tk::Task<tk::Result<std::optional<std::vector<HvSpotterReport>>>> spotterReports(GeoBounds box,
                                                                                  tk::CancelToken token = {});
  tk::Task<std::optional<std::vector<HvSpotterPosition>>> spotterPositions(GeoBounds box,
                                                                          tk::CancelToken token = {});

  // Account.
  tk::Task<std::optional<std::int64_t>> accountId(std::string token);
  // The same id as the Level II broker login takes it, asked of the API at `base`.
  static tk::Task<std::optional<int>> level2AccountId(std::string base, std::string token);
  tk::Task<HvAccountDeletion> deleteAccount(std::string token);

 private:
  enum class Mode { Bearer, Anonymous };
  // A bearer or anonymous request: statuses below 500 are answers (every status when
  // `everyStatus`); the rest, and transport failures, are errors.
  tk::Task<tk::Result<tk::HttpResponse>> send(tk::HttpRequest request, bool everyStatus = false);
  tk::HttpRequest bearer(tk::HttpMethod method, const std::string& path, const std::string& token) const;
  tk::HttpRequest anonymous(tk::HttpMethod method, const std::string& path, const std::string& id,
                            const std::string& secret) const;
  std::string url(const std::string& path, const Query& query = {}) const;
  tk::Task<bool> updatePlace(std::string token, nlohmann::ordered_json section, HvRemotePlace place,
                             std::string sectionName);
  tk::Task<bool> postPosition(tk::HttpRequest request, std::optional<HvMotion> motion, double accuracy, double lat,
                              double lon, const char* failure);

  std::string base_;
  tk::Clock& clock_;
  tk::HttpClient client_;
  tk::CancelToken closed_;
};

}  // namespace hv
