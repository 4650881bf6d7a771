/*
 * Checks how a service's address is chosen between the one built in and one given at run time. The
 * first test hands values straight to the resolver and also watches the log; the second goes
 * through the process environment. Both compare the result with the built-in address.
 */
#include "app/data/endpoints/endpoints.h"

#include <glib.h>
#include <gtest/gtest.h>

#include "toolkit/runtime/log.h"

namespace hv::endpoints {
namespace {

TEST(Endpoints, ARunTimeAddressReplacesTheBuildOnlyWhenItNamesThisMachine) {
  struct Case {
    Service service;
    const char* value;
    bool taken;
  };
  const Case cases[] = {
      {Service::api, "http://127.0.0.1:8781", true},
      {Service::api, "http://localhost:8781", true},
      {Service::api, "http://[::1]:8781", true},
      {Service::broker, "ws://127.0.0.1:8784/mqtt", true},
      {Service::basemapTemplate, "http://127.0.0.1:8786/halvane-basemap/{z}/{x}/{y}.mvt", true},
      {Service::sentryDsn, "http://0123456789abcdef0123456789abcdef@127.0.0.1:8789/1", true},
      {Service::api, "https://api.example.org", false},           // https elsewhere is still elsewhere
      {Service::api, "http://api.example.org", false},
      {Service::api, "http://127.0.0.1.example.org:8781", false},  // looks local, is not
      {Service::api, "http://10.0.0.5:8781", false},
      {Service::oidcDiscovery, "http://user@evil.example/127.0.0.1", false},
      {Service::api, "127.0.0.1:8781", false},  // no scheme: not an address
      {Service::api, "", false},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so a line logged for an earlier refusal cannot satisfy a later
    // check.
    tk::log::Capture log;
    const std::string got = resolve(c.service, c.value);
    EXPECT_EQ(got, c.taken ? std::string(c.value) : builtIn(c.service)) << c.value;
    // A refused value is named by its variable in the debug log, never by its text.
    EXPECT_EQ(log.contains(variableOf(c.service)), !c.taken) << c.value;
  }
  // A variable that is not set arrives as null and gives the built-in address.
  EXPECT_EQ(resolve(Service::web, nullptr), builtIn(Service::web));
}

TEST(Endpoints, BuildAddressesAreHttpsAndTheEnvironmentIsRead) {
  for (Service s : {Service::api, Service::oidcDiscovery, Service::level2, Service::radarTiles, Service::satellite,
                    Service::basemapTemplate, Service::web, Service::download, Service::photo}) {
    EXPECT_TRUE(builtIn(s).starts_with("https://")) << variableOf(s);
  }
  EXPECT_TRUE(builtIn(Service::broker).starts_with("wss://"));
  g_setenv("HV_LEVEL2_BASE", "http://127.0.0.1:8783", TRUE);
  EXPECT_EQ(address(Service::level2), "http://127.0.0.1:8783");
  // The second value is seen without a restart, so the address must be worked out from the
  // environment at the time of the call and not cached.
  g_setenv("HV_LEVEL2_BASE", "http://level2.example.org", TRUE);
  EXPECT_EQ(address(Service::level2), builtIn(Service::level2));
  g_unsetenv("HV_LEVEL2_BASE");
}

}  // namespace
}  // namespace hv::endpoints
