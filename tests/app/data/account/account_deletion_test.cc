/*
 * Checks how the server's answer to an account deletion becomes an outcome, and which sentence the
 * user reads for it. The helper answer() passes a status, an optional JSON body and an optional
 * retry value to fromResponse(). One table then checks the kinds and the other the wording,
 * including answers whose status and body disagree.
 */
#include "app/data/account/account_deletion.h"

#include <gtest/gtest.h>

namespace hv {
namespace {

using K = HvAccountDeletionKind;
using nlohmann::json;

// A null body is passed on as a null pointer, meaning no JSON at all. The retry value goes in as
// raw text, so its parsing is tested too.
HvAccountDeletion answer(int status, const char* body, std::optional<std::string_view> retry = std::nullopt) {
  if (!body) return HvAccountDeletion::fromResponse(status, nullptr, retry);
  const json j = json::parse(body);
  return HvAccountDeletion::fromResponse(status, &j, retry);
}

// A known code in the body wins over the status: 200 with reauth_required is not a deletion, and
// 202 with admin_account is not pending. A body of an unexpected shape, such as plain text, a list
// or a numeric code, leaves the decision to the status.
TEST(AccountDeletion, KindsFromAnswers) {
  struct Case {
    int status;
    const char* body;
    K kind;
  } cases[] = {
      {200, nullptr, K::deleted},
      {204, nullptr, K::deleted},
      {200, R"({"detail": {"code": "reauth_required"}})", K::reauthRequired},
      {403, R"({"detail": {"code": "confirmation_required", "message": "x"}})", K::confirmationRequired},
      {500, R"({"detail": {"code": "account_disabled"}})", K::accountDisabled},
      {403, R"({"detail": {"code": "admin_account"}})", K::adminAccount},
      {200, R"({"status": "pending"})", K::pending},
      {202, R"({"anything": 1})", K::pending},
      {202, R"({"detail": {"code": "admin_account"}})", K::adminAccount},
      {401, R"({"detail": "plain text"})", K::unauthorized},
      {429, nullptr, K::throttled},
      {503, R"([1, 2])", K::unavailable},
      {403, R"({"detail": {"code": 7, "message": 8}})", K::failed},
      {0, nullptr, K::failed},
      {418, R"({"status": "done"})", K::failed},
  };
  for (const auto& c : cases) {
    // A null body is printed as a dash, because a null character pointer must not be streamed.
    EXPECT_EQ(answer(c.status, c.body).kind, c.kind) << c.status << " " << (c.body ? c.body : "-");
  }
}

// Waits of up to 90 seconds are given in seconds and longer ones in minutes, so 91 reads as about
// 2 minutes. A date, zero, a negative number or one too large to hold falls back to "in a minute".
// The server's own message is used for a plain 403 but not for a 401. The offline, signedOut and
// notConfirmed outcomes are built directly, without an answer.
TEST(AccountDeletion, Sentences) {
  const std::string support(hvSupportEmail());
  struct Case {
    HvAccountDeletion outcome;
    std::optional<std::string> sentence;
  } cases[] = {
      {answer(200, nullptr), std::nullopt},
      {answer(202, nullptr), std::nullopt},
      {answer(429, nullptr, " 30 "), "Too many tries just now. Try again in 30 seconds."},
      {answer(429, nullptr, "90"), "Too many tries just now. Try again in 90 seconds."},
      {answer(429, nullptr, "91"), "Too many tries just now. Try again in about 2 minutes."},
      {answer(429, nullptr, "120"), "Too many tries just now. Try again in about 2 minutes."},
      {answer(429, nullptr, "600"), "Too many tries just now. Try again in about 10 minutes."},
      {answer(429, nullptr, "Wed, 21 Oct 2026 07:28:00 GMT"), "Too many tries just now. Try again in a minute."},
      {answer(429, nullptr, "0"), "Too many tries just now. Try again in a minute."},
      {answer(429, nullptr, "-5"), "Too many tries just now. Try again in a minute."},
      {answer(429, nullptr, "99999999999999999999999"), "Too many tries just now. Try again in a minute."},
      {answer(403, R"({"detail": {"code": "admin_account", "message": "no"}})"),
       "This account holds admin access. Ask another super admin to remove it first."},
      {answer(403, R"({"detail": {"message": "Account is locked for review."}})"), "Account is locked for review."},
      {answer(403, nullptr), "Your account could not be deleted just now. Try again, or email " + support + "."},
      {answer(401, R"({"detail": {"message": "ignored"}})"),
       "Your sign-in was not accepted, so nothing was deleted. Sign out and back in, then try again, or email " +
           support + "."},
      {answer(200, R"({"detail": {"code": "reauth_required"}})"),
       "Halvane could not confirm it was you, so nothing was deleted. Try again, or email " + support +
           " and we will delete it for you."},
      {answer(200, R"({"detail": {"code": "account_disabled"}})"),
       "This account is disabled, so it cannot be deleted from the app. Email " + support +
           " and we will delete it for you."},
      {answer(200, R"({"detail": {"code": "confirmation_required"}})"),
       "The confirmation did not reach Halvane. Type DELETE and try again."},
      {answer(503, nullptr),
       "Deleting an account is not available right now. Email " + support + " and we will delete it for you."},
      {HvAccountDeletion{K::offline, std::nullopt, std::nullopt}, "Could not reach Halvane. Check your connection and try again."},
      {HvAccountDeletion{K::signedOut, std::nullopt, std::nullopt},
       "This device is not signed in any more, so nothing was deleted. Sign in and try again."},
      {HvAccountDeletion{K::notConfirmed, std::nullopt, std::nullopt}, "Sign-in did not finish. Nothing was deleted."},
      {HvAccountDeletion{K::notConfirmed, std::string("The browser window was closed."), std::nullopt}, "The browser window was closed. Nothing was deleted."},
  };
  for (const auto& c : cases) {
    // Deleted and pending outcomes have no sentence, which the table writes as nullopt.
    EXPECT_EQ(c.outcome.sentence(), c.sentence) << enumName(c.outcome.kind);
  }
  // The spaces around the number are dropped before it is read.
  EXPECT_EQ(answer(429, nullptr, " 30 ").retryAfter, std::chrono::seconds(30));
}

}  // namespace
}  // namespace hv
