/*
 * Holds the test accounts with their access and refresh tokens, and checks, mints and revokes
 * those tokens. Access tokens live only in memory and expire by the injected clock; refresh tokens
 * and deletions are written to the state file after each change. Changes to access tokens notify
 * accessChanged_ once the maps are up to date, so a listener can call newestAccess() straight
 * away.
 */
#include "tools/devserver/accounts.h"

#include <glib.h>

#include <nlohmann/json.hpp>

#include "tools/devserver/signing_key.h"
#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"
#include "tools/devserver/product_common.h"

namespace hv::devserver {

std::optional<int> parseAccountId(std::string_view text) {
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the cast below loses nothing.
  auto id = decimalDigits(text, 9);
  if (!id || *id < 1) return std::nullopt;
  return static_cast<int>(*id);
}

AccountState::AccountState(tk::Clock& clock, std::string stateFile) : clock_(clock), file_(std::move(stateFile)) {
  accounts_[4242] = {4242, "dev-4242", "Test Account", "test-4242", "test-4242@example.test", "standard"};
  accounts_[4343] = {4343, "dev-4343", "Second Test Account", "test-4343", "test-4343@example.test", "standard"};
  // The spotter profile's other standings (their spotter rows are in spotter_service.cc and
  // spotter_profiles.cc).
  for (const auto& [id, name] : {std::pair{4444, "Incomplete Profile Account"}, std::pair{4545, "Meteorologist Account"}, std::pair{4646, "EOC Operator Account"},
                                 std::pair{4747, "Revoked Spotter Account"}, std::pair{4848, "Personal Account"}}) {
    const std::string n = std::to_string(id);
    accounts_[id] = {id, "dev-" + n, name, "test-" + n, "test-" + n + "@example.test", "standard"};
  }
  // Loading comes after the accounts are filled in, because load() drops tokens and deletions
  // whose id is not in accounts_.
  load();
}

// Deleted accounts are found too; callers that need a live one must check the flag.
const Account* AccountState::find(int id) const {
  auto it = accounts_.find(id);
  return it == accounts_.end() ? nullptr : &it->second;
}

std::optional<int> AccountState::accountOfAccess(const std::string& token) const {
  auto it = access_.find(token);
  // A token is already expired at the exact instant of its expiry, which is why
  // expireAccessTokens() can simply set that time to now.
  if (it == access_.end() || clock_.now() >= it->second.second) return std::nullopt;
  const Account* a = find(it->second.first);
  if (a == nullptr || a->deleted) return std::nullopt;
  return a->id;
}

std::string AccountState::mintAccess(int account, std::chrono::seconds lifetime) {
  std::string token = randomToken(24);
  access_[token] = {account, clock_.now() + lifetime};
  // Older tokens of the account keep working; only newestAccess() is limited to this one.
  newest_[account] = token;
  accessChanged_.notify();
  return token;
}

std::string AccountState::mintRefresh(int account) {
  std::string token = randomToken(32);
  refresh_[token] = account;
  save();
  return token;
}

std::optional<int> AccountState::takeRefresh(const std::string& token) {
  auto it = refresh_.find(token);
  if (it == refresh_.end()) return std::nullopt;
  const int account = it->second;
  // The token is used up before the account is checked, so it is gone even when the answer is
  // none.
  refresh_.erase(it);
  save();
  const Account* a = find(account);
  if (a == nullptr || a->deleted) return std::nullopt;
  return account;
}

void AccountState::expireAccessTokens() {
  for (auto& [token, entry] : access_) entry.second = clock_.now();
  accessChanged_.notify();
}

bool AccountState::revokeRefresh(const std::string& token) {
  const bool had = refresh_.erase(token) > 0;
  save();
  return had;
}

void AccountState::remove(int account) {
  auto it = accounts_.find(account);
  if (it == accounts_.end()) return;
  // The entry stays with a flag instead of being erased, so that save() can list it and a restart
  // keeps it deleted.
  it->second.deleted = true;
  std::erase_if(access_, [&](const auto& e) { return e.second.first == account; });
  std::erase_if(refresh_, [&](const auto& e) { return e.second == account; });
  newest_.erase(account);
  save();
  accessChanged_.notify();
}

std::vector<AccountState::LiveAccess> AccountState::newestAccess() const {
  std::vector<LiveAccess> out;
  for (const auto& [account, token] : newest_) {
    // An expired token stays in newest_, so it is filtered here. The check also proves that
    // access_ holds the token, which at() needs.
    if (accountOfAccess(token)) out.push_back({account, token, access_.at(token).second});
  }
  return out;
}

void AccountState::load() {
  if (file_.empty()) return;
  gchar* raw = nullptr;
  gsize size = 0;
  // With no readable file, as on a first run, the built-in accounts stand as they are.
  if (!g_file_get_contents(file_.c_str(), &raw, &size, nullptr)) return;
  tk::GCharPtr owned(raw);
  auto doc = nlohmann::json::parse(std::string(raw, size), nullptr, false);
  if (!doc.is_object()) {
    tk::log::warning("devserver: state file unreadable, starting afresh");
    return;
  }
  if (auto r = doc.find("refresh"); r != doc.end() && r->is_object()) {
    for (const auto& [token, account] : r->items()) {
      // Entries with a wrong type or an unknown account are dropped one by one, without giving up
      // the rest of the file.
      if (account.is_number_integer() && find(account.get<int>())) refresh_[token] = account.get<int>();
    }
  }
  if (auto d = doc.find("deleted"); d != doc.end() && d->is_array()) {
    for (const auto& id : *d) {
      if (id.is_number_integer() && accounts_.count(id.get<int>())) accounts_[id.get<int>()].deleted = true;
    }
  }
}

void AccountState::save() const {
  if (file_.empty()) return;
  nlohmann::json doc{{"refresh", nlohmann::json::object()}, {"deleted", nlohmann::json::array()}};
  for (const auto& [token, account] : refresh_) doc["refresh"][token] = account;
  for (const auto& [id, a] : accounts_) {
    if (a.deleted) doc["deleted"].push_back(id);
  }
  const std::string text = doc.dump(2);
  GError* raw = nullptr;
  // Written to a temporary file and renamed over the old one.
  if (!g_file_set_contents(file_.c_str(), text.c_str(), static_cast<gssize>(text.size()), &raw)) {
    tk::ErrorPtr owned(raw);
    tk::log::warning("devserver: state not saved: {}", raw ? raw->message : "");
  }
}

}  // namespace hv::devserver
