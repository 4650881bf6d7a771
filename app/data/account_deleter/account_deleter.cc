/*
 * Carries an account deletion through from the backend request to clearing this computer. remove()
 * drives it: ask() fetches a token and sends the request, an answer that wants a fresh sign-in
 * leads to one browser sign-in and a second ask(), and a deleted or pending result runs the
 * forgetHere_ hook. hvForgetAccountHere does such a clearing, with the sign-out last. The sentence
 * it may answer reaches the user through the result's leftHere.
 */
#include "app/data/account_deleter/account_deleter.h"

#include <fmt/format.h>

#include "app/data/chase/chase_mode.h"
#include "app/data/places/saved_locations.h"
#include "app/data/spotter/spotter_session.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

void logStep(const char* step, const std::string& error) {
  tk::log::debug("Account deletion: could not clear {} here: {}", step, error);
}

}  // namespace

std::string hvLeftHereSentence(const HvOutboxLeft& left) {
  // Exactly one report takes the singular all through the sentence. A count of 3 gives "Its 3
  // unsent spotter reports are still stored", while zero or less keeps the plural and names no
  // number.
  const bool one = left.reports == 1;
  std::string what = left.reports <= 0 ? "Its unsent spotter reports"
                     : one              ? "Its unsent spotter report"
                                        : fmt::format("Its {} unsent spotter reports", left.reports);
  std::string s = what + (one ? " is" : " are") + " still stored on this computer: the write that removes " +
                  (one ? "it" : "them") + " failed.";
  if (left.observerContacts) {
    s += one ? " It holds a relayed observer's phone number or email."
             : " One of them holds a relayed observer's phone number or email.";
  }
  s += one ? " It is no longer shown or sent, and is removed as soon as Halvane can write its files again"
           : " They are no longer shown or sent, and are removed as soon as Halvane can write its files again";
  s += left.clearedAtNextStart ? ", at the latest when it next starts."
                               : ". If Halvane is closed first, delete them from the spotter outbox.";
  return s;
}

tk::Task<std::optional<std::string>> hvForgetAccountHere(HvAuth& auth, HvChaseMode* chase, SavedLocations& places,
                                                         HvSpotterSession* spotter) {
  std::optional<std::string> left;
  if (spotter) {
    try {
      auto forgetting = spotter->forgetAccount();
      if (!co_await forgetting) {
        logStep("the spotter outbox", "it could not be stored on this computer");
        // The queue is asked what stayed only after forgetAccount answers false, so a clean
        // removal leaves the sentence unset.
        if (const auto& l = spotter->queue().leftAfterForget()) left = hvLeftHereSentence(*l);
      }
    } catch (const std::exception& e) {
      logStep("the spotter outbox", e.what());
    }
  }
  if (chase) {
    try {
      auto forgetting = chase->forgetAccount();
      co_await forgetting;
    } catch (const std::exception& e) {
      logStep("chase mode", e.what());
    }
  }
  try {
    places.forgetAccount();
  } catch (const std::exception& e) {
    logStep("the saved places", e.what());
  }
  auto leaving = auth.signOut();
  auto out = co_await leaving;
  // A failed sign-out is logged and not returned, so the outbox sentence still reaches the caller.
  if (!out) tk::log::debug("Account deletion: sign-out failed: {}", out.error().message);
  co_return left;
}

tk::Task<HvAccountDeletion> HvAccountDeleter::ask() {
  auto asking = auth_.accessToken();
  const auto token = co_await asking;
  // Without a token no request is sent. remove() has no branch for signedOut, so it returns this
  // as it is and clears nothing.
  if (!token) co_return HvAccountDeletion{.kind = HvAccountDeletionKind::signedOut};
  auto deleting = api_.deleteAccount(*token);
  co_return co_await deleting;
}

tk::Task<HvAccountDeletion> HvAccountDeleter::remove() {
  auto first = ask();
  HvAccountDeletion result = co_await first;
  if (result.kind == HvAccountDeletionKind::reauthRequired || result.kind == HvAccountDeletionKind::unauthorized) {
    auto signing = auth_.reauthenticate();
    auto signedIn = co_await signing;
    if (!signedIn) {
      // Every way the fresh sign-in can end without a sign-in (refused, another account, the
      // time limit, a broken flow) carries its own sentence; nothing was deleted.
      co_return HvAccountDeletion{.kind = HvAccountDeletionKind::notConfirmed, .message = signedIn.error().sentence};
    }
    // ask() fetches the token anew, so this request does not reuse the one read before the
    // sign-in.
    auto second = ask();
    result = co_await second;  // final: there is no second fresh sign-in
  }
  // Pending is treated like deleted. Other outcomes, such as offline, leave the local data and the
  // sign-in as they were, so the user can try again.
  if (result.kind == HvAccountDeletionKind::deleted || result.kind == HvAccountDeletionKind::pending) {
    auto forgetting = forgetHere_();
    result.leftHere = co_await forgetting;
  }
  co_return result;
}

}  // namespace hv
