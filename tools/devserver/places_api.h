#pragma once
// The account places of the backend API, kept in memory per account: list, create, change and
// delete, the sky preview and the outlook at a place, and the device position reports. The sky
// preview and the outlooks are offered for places in the contiguous United States only;
// elsewhere they say so.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"
#include "tools/devserver/weather_products.h"
#include "toolkit/runtime/clock.h"

namespace hv::devserver {

struct PositionReport {
  std::string deviceId;
  bool anonymous = false;
  nlohmann::json body;
};

class PlacesApi {
 public:
  PlacesApi(Origin& api, AccountState& accounts, tk::Clock& clock);

  // The account's places as the API lists them (tests read what was stored).
  std::vector<nlohmann::json> places(int account) const;
  // Adds a place to the account as if made elsewhere; answers its id.
  int seed(int account, const std::string& label, double lat, double lon);
  void drop(int account, int id);
  // -- Places screens: gives the account's "Chicago" (made when missing) every notification
  // group: sunrise on with a minimum score of 74, outlook days 1 and 2 with a 7 % tornado
  // threshold, lightning within 100 km, tropical "alert" and winter "silent". Answers its id.
  int seedChicago(int account);
  // The next `count` changes (PATCH) answer `status` instead of being stored.
  void failChanges(int count, int status) {
    failCount_ = count;
    failStatus_ = status;
  }
  // The next `count` creations (POST) answer `status` instead of being stored (201: with an
  // answer that cannot be read).
  void failCreates(int count, int status) {
    failCreateCount_ = count;
    failCreateStatus_ = status;
  }
  // The next change is refused with `status`, but answered only after the change that follows
  // it has been stored: a late refusal.
  void holdNextChange(int status) { holdStatus_ = status; }

  // The outlooks the weather products serve; a place's outlook is what they say at its point.
  void serveOutlooks(const std::vector<OutlookProduct>* outlooks) { outlooks_ = outlooks; }

  const std::vector<PositionReport>& positions() const { return positions_; }
  const nlohmann::json& lastChange() const { return lastChange_; }
  // `.../devices/<id>/position` with a bearer, or anonymous (routed by the anonymous devices).
  void devicePosition(const Request& r, bool anonymous);

 private:
  void routesFor(int id);
  nlohmann::json* find(int account, int id);
  void list(const Request& r);
  void create(const Request& r);
  void one(const Request& r, int id);
  void preview(const Request& r, int id);
  void outlook(const Request& r, int id);

  Origin& api_;
  AccountState& accounts_;
  tk::Clock& clock_;
  std::map<int, std::vector<nlohmann::json>> byAccount_;
  int nextId_ = 5001;
  int failCount_ = 0;
  int failStatus_ = 500;
  int failCreateCount_ = 0;
  int failCreateStatus_ = 500;
  int holdStatus_ = 0;
  SoupServerMessage* held_ = nullptr;
  const std::vector<OutlookProduct>* outlooks_ = nullptr;
  nlohmann::json lastChange_;
  std::vector<PositionReport> positions_;
};

}  // namespace hv::devserver
