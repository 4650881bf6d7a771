/*
 * Turns one answer to an account deletion request into an outcome kind, and that kind into the
 * text shown to the user. Classification goes from the most specific evidence to the least: the
 * code in the body's detail object, then a pending marker, then the bare HTTP status, with failed
 * as the fallback. The kinds offline, notConfirmed and signedOut have sentences here but do not
 * come out of the classification, so a caller has to set them. No state is kept between calls.
 */
#include "app/data/account/account_deletion.h"

#include <charconv>
#include <cstdint>

#include "app/models/ascii_text.h"

#ifndef HV_SUPPORT_EMAIL
#define HV_SUPPORT_EMAIL "support@halvane.app"
#endif

namespace hv {

namespace {

using Kind = HvAccountDeletionKind;

std::optional<std::string> trimmedTextMember(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// A positive decimal number of seconds; a date, zero or anything else gives none.
std::optional<std::chrono::seconds> retrySeconds(std::optional<std::string_view> header) {
  if (!header) return std::nullopt;
  const std::string_view t = asciiTrim(*header);
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  // from_chars stops at the first character it cannot use and reports overflow through ec, so the
  // end pointer has to be checked too: "120" gives 120 seconds, while "12x" parses 12 but stops
  // early and gives none.
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || n <= 0) return std::nullopt;
  return std::chrono::seconds(n);
}

}  // namespace

std::string_view hvSupportEmail() { return HV_SUPPORT_EMAIL; }

HvAccountDeletion HvAccountDeletion::fromResponse(int status, const nlohmann::json* body,
                                                  std::optional<std::string_view> retryAfter) {
  std::optional<std::string> code, message;
  // A null body, or JSON that is not an object, leaves code and message empty. An empty code
  // equals none of the strings below, so the status decides.
  const bool object = body && body->is_object();
  if (object) {
    auto detail = body->find("detail");
    if (detail != body->end() && detail->is_object()) {
      code = trimmedTextMember(*detail, "code");
      message = trimmedTextMember(*detail, "message");
    }
  }
  // A detail code decides whatever the status is.
  if (code == "confirmation_required") return {Kind::confirmationRequired, message, {}};
  if (code == "reauth_required") return {Kind::reauthRequired, message, {}};
  if (code == "account_disabled") return {Kind::accountDisabled, message, {}};
  if (code == "admin_account") return {Kind::adminAccount, message, {}};
  if (status == 202) return {Kind::pending, {}, {}};
  // Has to come before the 200 test: a 200 whose body says {"status":"pending"} is pending, not
  // deleted.
  if (object && trimmedTextMember(*body, "status") == "pending") return {Kind::pending, {}, {}};
  if (status == 200 || status == 204) return {Kind::deleted, {}, {}};
  if (status == 401) return {Kind::unauthorized, message, {}};
  if (status == 429) return {Kind::throttled, message, retrySeconds(retryAfter)};
  if (status == 503) return {Kind::unavailable, message, {}};
  return {Kind::failed, message, {}};
}

std::optional<std::string> HvAccountDeletion::sentence(std::string_view supportEmail) const {
  const std::string support(supportEmail);
  switch (kind) {
    case Kind::deleted:
    case Kind::pending: return std::nullopt;
    case Kind::confirmationRequired: return "The confirmation did not reach Halvane. Type DELETE and try again.";
    case Kind::reauthRequired:
      return "Halvane could not confirm it was you, so nothing was deleted. Try again, or email " + support +
             " and we will delete it for you.";
    case Kind::unauthorized:
      return "Your sign-in was not accepted, so nothing was deleted. Sign out and back in, then try again, or "
             "email " + support + ".";
    case Kind::accountDisabled:
      return "This account is disabled, so it cannot be deleted from the app. Email " + support +
             " and we will delete it for you.";
    case Kind::adminAccount: return "This account holds admin access. Ask another super admin to remove it first.";
    case Kind::throttled: {
      if (!retryAfter) return "Too many tries just now. Try again in a minute.";
      const auto secs = retryAfter->count();
      // Up to 90 seconds the count is given as it is; beyond that it is rounded up to whole
      // minutes, so the user is not sent back too early: 91 gives (91 + 59) / 60 = 2, and 121
      // gives 3.
      if (secs <= 90) return "Too many tries just now. Try again in " + std::to_string(secs) + " seconds.";
      return "Too many tries just now. Try again in about " + std::to_string((secs + 59) / 60) + " minutes.";
    }
    case Kind::unavailable:
      return "Deleting an account is not available right now. Email " + support + " and we will delete it for you.";
    case Kind::offline: return "Could not reach Halvane. Check your connection and try again.";
    case Kind::notConfirmed:
      return (message ? *message : std::string("Sign-in did not finish.")) + " Nothing was deleted.";
    case Kind::signedOut:
      return "This device is not signed in any more, so nothing was deleted. Sign in and try again.";
    case Kind::failed:
      // The backend's own message is the whole sentence here; an empty one falls through to the
      // general text.
      if (message && !message->empty()) return *message;
      return "Your account could not be deleted just now. Try again, or email " + support + ".";
  }
  return std::nullopt;
}

}  // namespace hv
