#pragma once
// Deleting the account from this device: ask the backend with the current token, sign in again in
// the browser once when it wants a fresh sign-in, and when the account is gone (or going) clear
// what this device holds of it and sign out.
#include <functional>
#include <optional>
#include <string>

#include "app/data/account/account_deletion.h"
#include "app/data/account/auth.h"
#include "app/data/api/api.h"
#include "toolkit/runtime/result.h"
#include "toolkit/runtime/task.h"

namespace hv {

class HvChaseMode;
class SavedLocations;
class HvSpotterSession;

struct HvOutboxLeft;

// Clears the spotter outbox, chase mode and the saved places (each step on its own: one that
// fails is logged and the next runs), then signs out whatever happened. Answers what the user
// must be told stayed on this computer (the outbox's reports when their removal could not be
// written), or none when all of it went.
tk::Task<std::optional<std::string>> hvForgetAccountHere(HvAuth& auth, HvChaseMode* chase, SavedLocations& places,
                                                         HvSpotterSession* spotter);

// The sentence for the reports a deleted account left stored on this computer.
std::string hvLeftHereSentence(const HvOutboxLeft& left);

class HvAccountDeleter {
 public:
  // `forgetHere` answers what stayed on this computer, or none.
  using ForgetHere = std::function<tk::Task<std::optional<std::string>>()>;
  HvAccountDeleter(HvAuth& auth, HvApi& api, ForgetHere forgetHere)
      : auth_(auth), api_(api), forgetHere_(std::move(forgetHere)) {}

  std::optional<std::string> email() const { return auth_.email(); }
  // The outcome. A fresh sign-in that does not finish, whatever the reason, is notConfirmed with
  // the sign-in's own sentence, and then nothing was deleted or cleared.
  tk::Task<HvAccountDeletion> remove();
  tk::Task<tk::Result<void>> reauthenticate() { return auth_.reauthenticate(); }

 private:
  tk::Task<HvAccountDeletion> ask();

  HvAuth& auth_;
  HvApi& api_;
  ForgetHere forgetHere_;
};

}  // namespace hv
