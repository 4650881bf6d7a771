#pragma once
// What background work may use of the sign-in: the stored access token, refreshed with a grant
// of its own when it is about to expire, and the reminder task. Nothing on the desktop schedules
// the task; it runs when a platform scheduler (or the beacon task) starts it.
#include <optional>
#include <string>

#include "app/data/account/oidc.h"
#include "app/data/account/reach.h"
#include "toolkit/platform/http_client.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "toolkit/runtime/clock.h"
#include "toolkit/runtime/task.h"

namespace hv {

enum class HvBackgroundSessionState { none, live, unanswered, ended };

struct HvBackgroundSession {
  HvBackgroundSessionState state = HvBackgroundSessionState::none;
  std::optional<std::string> accessToken;  // live only

  // Never fails.
  static tk::Task<HvBackgroundSession> read(tk::SecureStore& secrets, tk::PreferenceStore& prefs, tk::Clock& clock,
                                            OidcConfig config = OidcConfig::fromBuild());
};

struct HvReachTask {
  // `show` hands a reminder to the notifier. The platform grants no background ("always")
  // location permission on the desktop.
  static tk::Task<void> run(tk::SecureStore& secrets, tk::PreferenceStore& prefs, tk::Clock& clock,
                            const HvReach::Show& show, bool probeSession = true,
                            OidcConfig config = OidcConfig::fromBuild());
};

}  // namespace hv
