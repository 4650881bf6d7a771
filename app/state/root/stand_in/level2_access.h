#pragma once
// Stand-in until the Level II work lands its credentials and hooks in app/data/level2; they keep
// these operations. Nothing dials a broker.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "toolkit/runtime/notifier.h"
#include "toolkit/runtime/task.h"

namespace hv {

struct Level2Login {
  std::int64_t userId = 0;
  std::string token;
};

using Level2TokenSource = std::function<tk::Task<std::optional<std::string>>()>;
using Level2LoginSource = std::function<tk::Task<std::optional<Level2Login>>()>;

// Process-wide hooks, installed by the account start and never reset.
inline Level2TokenSource& level2TokenSource() {
  static Level2TokenSource hook;
  return hook;
}
inline Level2LoginSource& level2LoginSource() {
  static Level2LoginSource hook;
  return hook;
}

class Level2Credentials {
 public:
  using AccountLookup = std::function<tk::Task<std::optional<std::int64_t>>(std::string token)>;
  Level2Credentials(Level2TokenSource tokens, AccountLookup lookup)
      : tokens_(std::move(tokens)), lookup_(std::move(lookup)) {}
  tk::Task<std::optional<Level2Login>> call() {
    auto fetch = tokens_();
    auto token = co_await std::move(fetch);
    if (!token) co_return std::nullopt;
    if (!accountId_) {
      auto look = lookup_(*token);
      accountId_ = co_await std::move(look);
    }
    if (!accountId_) co_return std::nullopt;
    co_return Level2Login{*accountId_, *token};
  }
  void clearCachedAccount() { accountId_.reset(); }
  const std::optional<std::int64_t>& cachedAccount() const { return accountId_; }

 private:
  Level2TokenSource tokens_;
  AccountLookup lookup_;
  std::optional<std::int64_t> accountId_;
};

}  // namespace hv
