#pragma once
// What the spotter service's profile rows can be made to say, per account: training still
// required, a profile that may not be edited, a handle lock, a verified callsign, a picture state,
// a hidden public page, keys the answer leaves out; how the next callsign checks answer (a licence
// whose name does not match the profile); the accounts of a meteorologist, an EOC operator and a
// spotter whose credential was revoked; and the counties the search knows, taken from the county
// UGC codes and area names of the recorded CAP feed.
#include <map>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/devserver/http.h"

namespace hv::devserver {

class SpotterService;

// The counties an ATOM feed of CAP entries names: for each entry whose UGC codes are all counties
// of one state and as many as its area names, code and name in order (the codes of a state run in
// the alphabetical order of its counties, as the names do), with the state and the issuing office.
// Each code once, in the order first met.
nlohmann::json capCounties(std::string_view atomXml);

// Accounts set up for the profile page's standings.
inline constexpr int kMeteorologistAccount = 4545;  // a meteorologist who is also a current spotter
inline constexpr int kEocAccount = 4646;            // an EOC operator whose relaying is off
inline constexpr int kRevokedAccount = 4747;        // a spotter whose credential was revoked
inline constexpr int kPersonalAccount = 4848;       // an account with no spotter standing

class SpotterProfiles {
 public:
  // Reads the CAP feed of `dataDir` for the counties; adds the accounts above to `service`.
  SpotterProfiles(Origin& control, const std::string& dataDir, SpotterService& service);

  // The profile answer of `account` from now on: `set` merged over it, the `absent` keys left out,
  // and with `trainingRequired` every profile call refused with the reason "training_required".
  struct State {
    nlohmann::json set = nlohmann::json::object();
    std::set<std::string> absent;
    bool trainingRequired = false;
    bool bareCounties = false;  // counties answered as their codes alone
  };
  void setState(int account, State state) {
    states_[account] = std::move(state);
    applied_.erase(account);
  }
  // The next `count` callsign checks find the licence under another name.
  void mismatchNextCallsigns(int count = 1) { mismatches_ = count; }

  const nlohmann::json& counties() const { return counties_; }
  // The body of the last profile save, as sent; null before one.
  const nlohmann::json& lastSave() const { return lastSave_; }

  // Hooks of the service's profile rows. Each answers the request itself and returns true when
  // the account's state decides the answer.
  bool refuseProfileCall(const Request& r, int account);
  // The stored profile with the state's values merged in (they stick, as a save would).
  void apply(int account, nlohmann::json& stored);
  nlohmann::json answer(int account, const nlohmann::json& stored) const;
  // True (and answered) when the callsign check is to report a name mismatch.
  bool answerCallsign(const Request& r, const nlohmann::json& callsign);

 private:
  nlohmann::json counties_ = nlohmann::json::array();
  std::map<int, State> states_;
  std::set<int> applied_;
  int mismatches_ = 0;
  nlohmann::json lastSave_;
};

}  // namespace hv::devserver
