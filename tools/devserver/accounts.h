#pragma once
// The test accounts and their sessions: access tokens with an expiry on the devserver's clock,
// single-use refresh tokens. Kept in memory; with a state file (run mode) the refresh tokens and
// deleted accounts outlive a restart, so a signed-in application stays signed in.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/notifier.h"

namespace hv::devserver {

struct Account {
  int id = 0;
  std::string sub, name, username, email, type;
  bool deleted = false;
};

// A decimal account id of 1 to 9 digits; none for anything else (signs, spaces, "..").
std::optional<int> parseAccountId(std::string_view text);

class AccountState {
 public:
  AccountState(tk::Clock& clock, std::string stateFile);

  const Account* find(int id) const;
  // The live account a bearer token stands for: known, unexpired, not deleted.
  std::optional<int> accountOfAccess(const std::string& token) const;

  std::string mintAccess(int account, std::chrono::seconds lifetime);
  std::string mintRefresh(int account);
  // Takes the refresh token out of use; none when it is unknown, used or revoked.
  std::optional<int> takeRefresh(const std::string& token);

  void expireAccessTokens();
  bool revokeRefresh(const std::string& token);
  // Gone: its tokens stop working and sign-in refuses it.
  void remove(int account);

  struct LiveAccess {
    int account;
    std::string token;
    tk::TimePoint expires;
  };
  // Each account's newest access token while it is live (the broker's password file holds one
  // login per user).
  std::vector<LiveAccess> newestAccess() const;
  // Access tokens minted, expired at once or revoked; expiry as time passes is not announced.
  tk::Notifier& accessChanged() { return accessChanged_; }

 private:
  void load();
  void save() const;

  tk::Clock& clock_;
  std::string file_;
  std::map<int, Account> accounts_;
  std::map<std::string, std::pair<int, tk::TimePoint>> access_;
  std::map<std::string, int> refresh_;
  std::map<int, std::string> newest_;
  tk::Notifier accessChanged_;
};

}  // namespace hv::devserver
