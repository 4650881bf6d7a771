#pragma once
// The account rows of the backend API: account deletion with an outcome the test chooses (the
// account type is the spotter service's).
#include <string>

#include "tools/devserver/accounts.h"
#include "tools/devserver/http.h"

namespace hv::devserver {

enum class DeletionOutcome {
  pending,               // 202, then the account is gone
  deleted,               // 200, gone at once
  confirmationRequired,  // 400
  reauthRequired,        // 403
  accountDisabled,       // 403
  adminAccount,          // 403
  throttled,             // 429 with Retry-After
  serverError,           // 500
};

class AccountApi {
 public:
  AccountApi(Origin& api, AccountState& accounts);
  void setDeletionOutcome(DeletionOutcome o) { deletion_ = o; }
  // The Retry-After of a throttled answer, in seconds.
  void setRetryAfter(int seconds) { retryAfter_ = seconds; }

 private:
  void deleteAccount(const Request& r);

  AccountState& accounts_;
  DeletionOutcome deletion_ = DeletionOutcome::pending;
  int retryAfter_ = 120;
};

}  // namespace hv::devserver
