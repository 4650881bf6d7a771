#pragma once
// A bearer token the backend refuses (401) is renewed once, whichever client sent it: the clients
// that carry the account's token add this interceptor, which asks the process-wide renewal for a
// new token and tries the request once more with it. The root state installs the renewal over
// its sign-in state; while none is installed a refused token stays refused.
#include <functional>
#include <optional>
#include <string>

#include "toolkit/platform/http_client.h"
#include "toolkit/runtime/task.h"

namespace hv {

// Answers a token to use in place of the refused one, or none when there is none to be had.
using HvTokenRenewal = std::function<tk::Task<std::optional<std::string>>(std::string refused)>;
void setHvTokenRenewal(HvTokenRenewal renewal);
tk::Task<std::optional<std::string>> hvRenewRefusedToken(std::string refused);

class HvRenewRefusedToken final : public tk::HttpInterceptor {
 public:
  // `skip`: requests whose caller reads a 401 itself.
  explicit HvRenewRefusedToken(std::function<bool(const tk::HttpRequest&)> skip = nullptr) : skip_(std::move(skip)) {}
  tk::Task<void> prepare(tk::HttpRequest& request, int attempt, tk::CancelToken token) override;
  tk::Task<bool> wantsRetry(const tk::HttpRequest& request, const tk::HttpResponse& response,
                            tk::CancelToken token) override;

 private:
  std::function<bool(const tk::HttpRequest&)> skip_;
};

}  // namespace hv
