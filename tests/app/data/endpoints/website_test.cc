/*
 * Checks the addresses of the website's pages and the gate in front of the browser. The page tests
 * point the web base at a loopback address through the environment and remove it afterwards, since
 * the environment is shared by the whole process. The browser test swaps the real opener for one
 * that records or throws.
 */
#include "app/data/endpoints/website.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "toolkit/runtime/log.h"

namespace hv {
namespace {

TEST(Website, PagesSitOnTheWebBase) {
  // The base ends in a slash on purpose: joining it to a page must not give "//privacy".
  g_setenv("HV_WEB_BASE", "http://127.0.0.1:8787/", TRUE);
  EXPECT_EQ(hvPrivacyPolicy(), "http://127.0.0.1:8787/privacy");
  EXPECT_EQ(hvWebsiteHost(), "127.0.0.1");
  g_unsetenv("HV_WEB_BASE");
  EXPECT_TRUE(hvPrivacyPolicy().starts_with("https://"));
}

TEST(Website, NamedPagesAndOneEncodedSegmentForAReference) {
  g_setenv("HV_WEB_BASE", "http://127.0.0.1:8787/", TRUE);
  struct Case {
    std::string got, want;
  };
  // The page addresses are computed while this table is built, so the variable has to be set
  // before it and removed after it.
  const Case cases[] = {
      {hvTrainingPage(), "http://127.0.0.1:8787/training/"},
      {hvCertificatePage(), "http://127.0.0.1:8787/training/certificate"},
      {hvAccountPage(), "http://127.0.0.1:8787/account/"},
      {hvReportPage("R-12"), "http://127.0.0.1:8787/r/R-12"},
      {hvReportPage("../account?x=1#top"), "http://127.0.0.1:8787/r/..%2Faccount%3Fx%3D1%23top"},
      {hvReportPage(".."), "http://127.0.0.1:8787/r/%2E%2E"},
      {hvPublicProfileUrl("storm chaser/1"), "http://127.0.0.1:8787/spotters/storm%20chaser%2F1"},
  };
  // The ".." case needs its own care: dots are not normally percent-encoded, and left plain they
  // would climb out of "/r/". It has to come out as "%2E%2E".
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  g_unsetenv("HV_WEB_BASE");
}

TEST(Website, OnlyHttpsOrLoopbackIsOpenedAndAFailedLaunchIsOneLine) {
  std::vector<std::string> opened;
  // Captured by reference, so the installed opener starts to throw once this is switched on below.
  bool failLaunch = false;
  hvInstallBrowserOpener([&](const std::string& url) {
    if (failLaunch) throw std::runtime_error("no browser here");
    opened.push_back(url);
    return true;
  });
  struct Case {
    const char* url;
    bool opens;
  };
  const Case cases[] = {
      {"https://halvane.net/privacy", true},
      {"http://127.0.0.1:8787/privacy", true},
      {"http://halvane.net/privacy", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://halvane.net/a;rm -rf ~", true},  // handed on as one argument, never to a shell
      {"not an address", false},
  };
  for (const auto& c : cases) {
    opened.clear();
    EXPECT_EQ(hvOpenInBrowser(c.url), c.opens) << c.url;
    // Looks at the opener as well as the return value: a refused address must not reach it at all.
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
  }

  failLaunch = true;
  tk::log::Capture log;
  // The opener's exception must not escape; it becomes false plus a log line with the address and
  // the reason.
  EXPECT_FALSE(hvOpenInBrowser("https://halvane.net/privacy"));
  EXPECT_TRUE(log.contains("could not open https://halvane.net/privacy: no browser here"));
  hvInstallBrowserOpener(nullptr);
}

}  // namespace
}  // namespace hv
