#pragma once
// The sign-in state over the devserver's provider, with the stand-in browser following the
// provider's pages as a person would.
#include <chrono>
#include <memory>
#include <string>

#include "app/data/account/auth.h"
#include "app/data/account/loopback_flow.h"
#include "toolkit/platform/preference_store.h"
#include "toolkit/platform/secure_store.h"
#include "toolkit/runtime/clock.h"
#include "tests/support/loopback_server.h"
#include "tools/devserver/devserver.h"

namespace hv::testing {

inline std::unique_ptr<HvAuth> authThroughStandInBrowser(devserver::Devserver& ds, tk::SecureStore& secrets,
                                                         tk::PreferenceStore& prefs, tk::Clock& clock) {
  LoopbackFlowOptions o;
  o.config.discoveryAddress = ds.addresses().oidcDiscovery;
  o.config.clientId = ds.addresses().clientId;
  o.port = unusedListenPort();
  o.browser = {std::string(HV_SOURCE_DIR) + "/tests/app/data/account/fake_browser.sh"};
  HvAuth::Options options;
  auto flow = std::make_unique<HvLoopbackFlow>(std::move(o));
  options.config = flow->config();
  options.flow = std::move(flow);
  auto auth = std::make_unique<HvAuth>(secrets, prefs, clock, std::move(options));
  run(auth->load());
  return auth;
}

// The devserver on a manual clock and the sign-in state over it, not yet signed in.
struct StandInAccount {
  tk::ManualClock clock{std::chrono::system_clock::now()};
  devserver::Devserver ds{{.clock = &clock}};
  tk::MemorySecureStore secrets;
  tk::MemoryPreferenceStore prefs;
  std::unique_ptr<HvAuth> auth = authThroughStandInBrowser(ds, secrets, prefs, clock);
};

}  // namespace hv::testing
