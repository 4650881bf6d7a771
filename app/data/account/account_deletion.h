#pragma once
// The outcome of one answer to an account deletion request, and the sentence the delete-account
// screen shows for it.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/models/named_enum.h"

namespace hv {

enum class HvAccountDeletionKind {
  deleted,
  pending,
  confirmationRequired,
  reauthRequired,
  unauthorized,
  notConfirmed,
  accountDisabled,
  adminAccount,
  throttled,
  offline,
  signedOut,
  unavailable,
  failed,
};

template <>
struct EnumNames<HvAccountDeletionKind> {
  static constexpr std::string_view type = "HvAccountDeletionKind";
  static constexpr std::array<std::string_view, 13> names{
      "deleted",     "pending",      "confirmationRequired", "reauthRequired", "unauthorized",
      "notConfirmed", "accountDisabled", "adminAccount",     "throttled",      "offline",
      "signedOut",   "unavailable",  "failed"};
};

// The support desk's address named in the sentences (a build setting).
std::string_view hvSupportEmail();

struct HvAccountDeletion {
  HvAccountDeletionKind kind = HvAccountDeletionKind::failed;
  std::optional<std::string> message;             // the backend's detail, or the sign-in failure's
  std::optional<std::chrono::seconds> retryAfter;  // throttled only
  // Deleted or pending: what stayed on this computer, told to the user; none when all went.
  std::optional<std::string> leftHere;

  // status 0 when there was no answer; body the decoded JSON (nullptr for none); the Retry-After
  // header's text when there was one.
  static HvAccountDeletion fromResponse(int status, const nlohmann::json* body,
                                        std::optional<std::string_view> retryAfter);

  // None for deleted and pending.
  std::optional<std::string> sentence(std::string_view supportEmail) const;
  std::optional<std::string> sentence() const { return sentence(hvSupportEmail()); }
};

}  // namespace hv
