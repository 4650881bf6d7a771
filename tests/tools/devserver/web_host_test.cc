// The devserver's web host, download host and ingest, as the application's own clients see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/data/diagnostics/diagnostics.h"
#include "app/data/diagnostics/error_reporting.h"
#include "app/desktop/update_checker.h"
#include "tests/support/scratch_dir.h"
#include "tools/devserver/devserver.h"

namespace hv::devserver {
namespace {

// A devserver with its web address published in HV_WEB_BASE, because hvLookupCountry takes no
// address. The variable belongs to the whole process, so two of these must not overlap: the first
// to go would unset it for the other. Checkers capture this object and must not outlive it.
struct Running {
  Devserver ds;
  tk::MemoryPreferenceStore prefs;
  Running() { setenv("HV_WEB_BASE", ds.addresses().web.c_str(), 1); }
  ~Running() { unsetenv("HV_WEB_BASE"); }
  std::unique_ptr<HvUpdateChecker> checker(const std::string& running) {
    // Only APPIMAGE has a value here, so the real environment of the test run cannot change what
    // the checker sees.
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
    // One server serves all the cases, so each lookup has to ask again: an answer remembered from
    // US would fail at FR.
    r.ds.webHost().setCountry(c.loc);
    EXPECT_EQ(tk::runUntilDone(hvLookupCountry()), c.country) << c.loc.value_or("none");
  }
}

TEST(DevserverWebHost, SignedManifestOffersAndTamperingFails) {
  Running r;
  // 44 characters are the base64 form of 32 bytes: eleven groups of four, the last one padded.
  EXPECT_EQ(r.ds.addresses().updateKey.size(), 44u);
  auto checker = r.checker("0.1.0");
  ASSERT_TRUE(checker);
  tk::runUntilDone(checker->check());
  EXPECT_FALSE(checker->failed());
  ASSERT_TRUE(checker->offered());
  EXPECT_EQ(checker->offered()->version, "0.2.0");

  // Altering either half alone must fail the check, even on a checker that has already made a
  // valid offer.
  for (auto t : {ManifestTamper::manifest, ManifestTamper::signature}) {
    r.ds.webHost().setTamper(t);
    tk::runUntilDone(checker->check());
    EXPECT_TRUE(checker->failed());
  }
  // Tampering has to be off first, or the check would fail before the version counts. A manifest
  // with the running version is then valid but offers nothing, and the earlier offer of 0.2.0 is
  // gone.
  r.ds.webHost().setTamper(ManifestTamper::none);
  r.ds.webHost().setManifestFields({{"version", "0.1.0"}});
  tk::runUntilDone(checker->check());
  EXPECT_FALSE(checker->failed());
  EXPECT_FALSE(checker->offered());
}

TEST(DevserverIngest, KeepsEnvelopesWithTheDsnKeyOnly) {
  Running r;
  const hv::testing::ScratchDir dir("devserver-ingest");
  const auto marker = (dir / "crash-marker").string();
  ASSERT_TRUE(tk::runUntilDone(hvStartSentry({.dsn = r.ds.addresses().sentryDsn,
                                               .crashMarker = marker})));
  // The capture returns before the envelope has arrived, so the loop below runs the main context
  // until the ingest has counted it.
  hvSentry()->captureException("E", "reached the ingest");
  while (r.ds.ingest().envelopes().size() < 1) g_main_context_iteration(nullptr, TRUE);
  EXPECT_NE(r.ds.ingest().envelopes()[0].find("reached the ingest"), std::string::npos);
  hvStopSentry();

  std::string wrong = r.ds.addresses().sentryDsn;
  // The key is the 32 characters after the slashes. Replacing only those keeps the host and path,
  // so the envelope reaches the same ingest and is refused for its key.
  wrong.replace(wrong.find("//") + 2, 32, std::string(32, '0'));
  ASSERT_TRUE(tk::runUntilDone(hvStartSentry({.dsn = wrong, .crashMarker = marker})));
  hvSentry()->captureException("E", "wrong key");
  while (r.ds.ingest().refused() < 1) g_main_context_iteration(nullptr, TRUE);
  // Waiting for the refusal first makes this count meaningful: the one envelope is still the
  // earlier one.
  EXPECT_EQ(r.ds.ingest().envelopes().size(), 1u);
  hvStopSentry();
}

// Run mode: each accepted envelope is a file of the run folder holding the bytes as sent; a
// restart on the same folder numbers on instead of overwriting.
TEST(DevserverIngest, WritesEnvelopesToTheRunFolder) {
  const hv::testing::ScratchDir dir("devserver-ingest");
  const std::filesystem::path run = dir / "run";
  const auto marker = (dir / "crash-marker").string();
  // The error code turns a folder that does not exist yet into an empty list, so this can be
  // polled before the first envelope. Names start with a zero-padded number, so sorting them gives
  // the order of writing.
  auto files = [&] {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    // Only whole files: the one being written is a temporary beside it until it is renamed.
    for (const auto& e : std::filesystem::directory_iterator(run / "envelopes", ec)) {
      if (e.path().extension() == ".envelope") found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  auto read = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // expected is the total in the folder, files of earlier servers included. Waiting on the folder
  // rather than on the ingest's list ensures that the file is complete before the client stops.
  auto send = [&](Devserver& ds, const char* message, std::size_t expected) {
    ASSERT_TRUE(tk::runUntilDone(hvStartSentry({.dsn = ds.addresses().sentryDsn, .crashMarker = marker})));
    hvSentry()->captureException("E", message);
    while (files().size() < expected) g_main_context_iteration(nullptr, TRUE);
    hvStopSentry();
  };

  {
    // The block destroys this server before the next one opens the same folder, which makes the
    // second a restart.
    Devserver ds({.runDir = run.string()});
    send(ds, "first run", 1);
    std::string wrong = ds.addresses().sentryDsn;
    wrong.replace(wrong.find("//") + 2, 32, std::string(32, '0'));
    ASSERT_TRUE(tk::runUntilDone(hvStartSentry({.dsn = wrong, .crashMarker = marker})));
    hvSentry()->captureException("E", "wrong key");
    while (ds.ingest().refused() < 1) g_main_context_iteration(nullptr, TRUE);
    hvStopSentry();
    // The refused envelope in between must leave no file, so this one brings the total to 2.
    send(ds, "first run again", 2);
    const auto written = files();
    ASSERT_EQ(ds.ingest().envelopes().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(read(written[i]), ds.ingest().envelopes()[i]);
    EXPECT_EQ(written[0].filename().string().substr(0, 7), "000001-");
    EXPECT_EQ(written[0].filename().string().size(), 7u + 32 + 9);  // the event id, ".envelope"
  }
  {
    Devserver ds({.runDir = run.string()});
    // Two files remain from the first server, so the next is the third. Numbering from 1 again
    // would fail the name check below.
    send(ds, "second run", 3);
    const auto written = files();
    EXPECT_NE(read(written[0]).find("first run"), std::string::npos);
    EXPECT_EQ(written[2].filename().string().substr(0, 7), "000003-");
    EXPECT_NE(read(written[2]).find("second run"), std::string::npos);
  }
}

}  // namespace
}  // namespace hv::devserver
