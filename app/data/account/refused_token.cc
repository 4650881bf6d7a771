#include "app/data/account/refused_token.h"

#include <glib.h>

namespace hv {

namespace {

HvTokenRenewal& renewalSlot() {
  static HvTokenRenewal renewal;
  return renewal;
}

std::optional<std::string> bearerOf(const tk::HttpRequest& request) {
  auto value = tk::findHeader(request.headers, "authorization");
  constexpr std::string_view kScheme = "Bearer ";
  if (!value || value->size() <= kScheme.size() ||
      g_ascii_strncasecmp(value->c_str(), kScheme.data(), kScheme.size()) != 0) {
    return std::nullopt;
  }
  return value->substr(kScheme.size());
}

}  // namespace

void setHvTokenRenewal(HvTokenRenewal renewal) { renewalSlot() = std::move(renewal); }

tk::Task<std::optional<std::string>> hvRenewRefusedToken(std::string refused) {
  // A copy: the hook may be replaced while the renewal runs.
  const HvTokenRenewal renewal = renewalSlot();
  if (!renewal) co_return std::nullopt;
  auto renewing = renewal(std::move(refused));
  co_return co_await std::move(renewing);
}

tk::Task<void> HvRenewRefusedToken::prepare(tk::HttpRequest& request, int attempt, tk::CancelToken) {
  if (attempt == 0) co_return;
  const auto refused = bearerOf(request);
  if (!refused) co_return;
  // The renewal already ran for this token (it is why the retry was asked for): this answers
  // the token that replaced it, with no second refresh.
  auto renewing = hvRenewRefusedToken(*refused);
  const auto renewed = co_await std::move(renewing);
  if (renewed) request.header("authorization", "Bearer " + *renewed);
}

tk::Task<bool> HvRenewRefusedToken::wantsRetry(const tk::HttpRequest& request, const tk::HttpResponse& response,
                                               tk::CancelToken) {
  if (response.status != 401 || (skip_ && skip_(request))) co_return false;
  const auto refused = bearerOf(request);
  if (!refused) co_return false;
  auto renewing = hvRenewRefusedToken(*refused);
  const auto renewed = co_await std::move(renewing);
  co_return renewed && *renewed != *refused;
}

}  // namespace hv
