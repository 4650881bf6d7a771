// The devserver's web host, download host and ingest, as the application's own clients see them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/data/diagnostics/diagnostics.h"
#include "app/data/diagnostics/error_reporting.h"
#include "app/desktop/update_checker.h"
#include "tools/devserver/devserver.h"

namespace hv::devserver {
namespace {

struct Running {
  Devserver ds;
  tk::MemoryPreferenceStore prefs;
  Running() { setenv("HV_WEB_BASE", ds.addresses().web.c_str(), 1); }
  ~Running() { unsetenv("HV_WEB_BASE"); }
  std::unique_ptr<HvUpdateChecker> checker(const std::string& running) {
    return HvUpdateChecker::create({.environment = [](const char* n) -> const char* {
                                      return std::string(n) == "APPIMAGE" ? "/a" : nullptr;
                                    },
                                    .prefs = [this]() -> tk::PreferenceStore& { return prefs; },
                                    .version = running,
                                    .keyBase64 = ds.addresses().updateKey,
                                    .manifestUrl = ds.addresses().download + "/linux/manifest.json"});
  }
};

TEST(DevserverWebHost, TraceGivesTheCountryItWasSet) {
  Running r;
  struct Case {
    std::optional<std::string> loc;
    std::optional<std::string> country;
  } cases[] = {{"US", "US"}, {"FR", "FR"}, {"XX", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    r.ds.webHost().setCountry(c.loc);
    EXPECT_EQ(tk::runUntilDone(hvLookupCountry()), c.country) << c.loc.value_or("none");
  }
}

TEST(DevserverWebHost, SignedManifestOffersAndTamperingFails) {
  Running r;
  EXPECT_EQ(r.ds.addresses().updateKey.size(), 44u);
  auto checker = r.checker("0.1.0");
  ASSERT_TRUE(checker);
  tk::runUntilDone(checker->check());
  EXPECT_FALSE(checker->failed());
  ASSERT_TRUE(checker->offered());
  EXPECT_EQ(checker->offered()->version, "0.2.0");

  for (auto t : {ManifestTamper::manifest, ManifestTamper::signature}) {
    r.ds.webHost().setTamper(t);
    tk::runUntilDone(checker->check());
    EXPECT_TRUE(checker->failed());
  }
  r.ds.webHost().setTamper(ManifestTamper::none);
  r.ds.webHost().setManifestFields({{"version", "0.1.0"}});
  tk::runUntilDone(checker->check());
  EXPECT_FALSE(checker->failed());
  EXPECT_FALSE(checker->offered());
}

TEST(DevserverIngest, KeepsEnvelopesWithTheDsnKeyOnly) {
  Running r;
  ASSERT_TRUE(tk::runUntilDone(hvStartSentry({.dsn = r.ds.addresses().sentryDsn,
                                               .crashMarker = std::string(HV_BINARY_DIR) + "/devserver-ingest-marker"})));
  hvSentry()->captureException("E", "reached the ingest");
  while (r.ds.ingest().envelopes().size() < 1) g_main_context_iteration(nullptr, TRUE);
  EXPECT_NE(r.ds.ingest().envelopes()[0].find("reached the ingest"), std::string::npos);
  hvStopSentry();

  std::string wrong = r.ds.addresses().sentryDsn;
  wrong.replace(wrong.find("//") + 2, 32, std::string(32, '0'));
  ASSERT_TRUE(tk::runUntilDone(hvStartSentry({.dsn = wrong, .crashMarker = std::string(HV_BINARY_DIR) + "/devserver-ingest-marker"})));
  hvSentry()->captureException("E", "wrong key");
  while (r.ds.ingest().refused() < 1) g_main_context_iteration(nullptr, TRUE);
  EXPECT_EQ(r.ds.ingest().envelopes().size(), 1u);
  hvStopSentry();
}

}  // namespace
}  // namespace hv::devserver
