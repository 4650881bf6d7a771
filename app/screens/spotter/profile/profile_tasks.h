#pragma once
// How the profile pages reach the service and run their waits: the backend the application talks
// to, started from a plain callback without holding the page, a token asked of the sign-in at each
// call, and a service call whose failure, even a thrown one, ends as the unreachable answer so
// that no exception leaves a page's callback.
#include <exception>
#include <optional>
#include <string>

#include "app/data/account/auth.h"
#include "app/data/spotter/spotter_api.h"
#include "app/data/spotter/spotter_session.h"
#include "app/widgets/shell_context.h"
#include "toolkit/runtime/log.h"
#include "toolkit/runtime/task.h"

namespace hv {

// The backend the profile pages call: the spotter session's above `page` (the application may be
// given its address rather than take the configured one); the configured one without a session.
inline std::string profileBackend(const Gtk::Widget& page) {
  auto* scope = HvSpotterScope::maybeOf(page);
  return scope && scope->session ? scope->session->api().base() : std::string();
}

template <class Fn>
void profileLaunch(Fn fn, const char* what) {
  [](Fn f) -> tk::Task<void> {
    auto task = f();
    co_await std::move(task);
  }(std::move(fn)).detach(what);
}

inline tk::Task<std::optional<std::string>> profileToken(HvAuth* auth) {
  if (!auth) co_return std::nullopt;
  std::optional<std::string> token;
  try {
    auto asking = auth->accessToken();
    token = co_await std::move(asking);
  } catch (const std::exception& e) {
    tk::log::debug("spotter profile token failed: {}", e.what());
  }
  co_return token;
}

template <class T>
tk::Task<HvSpotterResult<T>> profileGuarded(tk::Task<HvSpotterResult<T>> call, const char* what) {
  std::string failure;
  try {
    co_return co_await std::move(call);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  tk::log::debug("{}: {}", what, failure);
  co_return HvSpotterResult<T>::unreachable();
}

}  // namespace hv
