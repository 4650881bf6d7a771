/*
 * Serves account deletion and answers with the outcome chosen through setDeletionOutcome(). A
 * request must pass the method, bearer token and confirmation checks, in that order, before the
 * outcome counts. Only the pending and deleted outcomes change AccountState.
 */
#include "tools/devserver/account_api.h"

#include <nlohmann/json.hpp>

#include "tools/devserver/product_common.h"

namespace hv::devserver {

namespace {

void detail(SoupServerMessage* msg, int status, const char* code, const char* message) {
  reply(msg, status, nlohmann::json{{"detail", {{"code", code}, {"message", message}}}}.dump());
}

}  // namespace

AccountApi::AccountApi(Origin& api, AccountState& accounts) : accounts_(accounts) {
  api.on("/auth/me/delete", [this](const Request& r) { deleteAccount(r); });
}

void AccountApi::deleteAccount(const Request& r) {
  if (r.method != "POST") {
    reply(r.msg, 405, "");
    return;
  }
  auto account = requireBearer(r, accounts_);
  if (!account) return;
  auto body = nlohmann::json::parse(r.body, nullptr, false);
  // Parsing without exceptions gives a non-object for malformed text. The is_object() test must
  // come first, because value() throws on anything else.
  const bool confirmed = body.is_object() && body.value("confirm", nlohmann::json()) == "DELETE";
  // The chosen confirmationRequired outcome is answered here, even for a confirmed request, so its
  // case below has nothing left to send.
  if (!confirmed || deletion_ == DeletionOutcome::confirmationRequired) {
    detail(r.msg, 400, "confirmation_required", "Type DELETE to confirm.");
    return;
  }
  switch (deletion_) {
    case DeletionOutcome::pending:
      // The account is removed at once here too; only the status and body differ from the deleted
      // outcome.
      accounts_.remove(*account);
      reply(r.msg, 202, R"({"status":"pending"})");
      return;
    case DeletionOutcome::deleted:
      accounts_.remove(*account);
      reply(r.msg, 200, R"({"status":"deleted"})");
      return;
    case DeletionOutcome::reauthRequired:
      detail(r.msg, 403, "reauth_required", "Sign in again to delete this account.");
      return;
    case DeletionOutcome::accountDisabled:
      detail(r.msg, 403, "account_disabled", "This account is disabled.");
      return;
    case DeletionOutcome::adminAccount:
      detail(r.msg, 403, "admin_account", "Administrator accounts cannot be deleted here.");
      return;
    case DeletionOutcome::throttled:
      soup_message_headers_replace(soup_server_message_get_response_headers(r.msg), "Retry-After",
                                   std::to_string(retryAfter_).c_str());
      // Here "detail" is a plain string, unlike the code and message object of the other refusals.
      reply(r.msg, 429, R"({"detail":"Too many requests"})");
      return;
    case DeletionOutcome::serverError:
      reply(r.msg, 500, "<html>internal error</html>", "text/html");
      return;
    case DeletionOutcome::confirmationRequired:
      return;
  }
}

}  // namespace hv::devserver
