#pragma once
// The service's website pages, and opening an address in the desktop's browser.
#include <functional>
#include <memory>
#include <string>

namespace tk::desktop {
class UrlLauncher;
}

namespace hv {

// The website's page at `path` ("/privacy"), on the web base address in force.
std::string hvWebPage(const std::string& path);
inline std::string hvPrivacyPolicy() { return hvWebPage("/privacy"); }
inline std::string hvTrainingPage() { return hvWebPage("/training/"); }
inline std::string hvCertificatePage() { return hvWebPage("/training/certificate"); }
inline std::string hvAccountPage() { return hvWebPage("/account/"); }
// A report's public page; the reference stays one path segment whatever it holds.
std::string hvReportPage(const std::string& ref);
// A spotter's public profile; the handle likewise.
std::string hvPublicProfileUrl(const std::string& handle);
// The website's host name, as some texts show it.
std::string hvWebsiteHost();

// The host (and port, when it names one) of the public weather-service API that holds the alert
// records: a setting.
std::string hvAlertRecordsHost();

// What opens an address: the desktop's launcher, installed at start. It answers whether the
// address was opened, and throws when the launch itself failed.
using HvBrowserOpener = std::function<bool(const std::string& url)>;
void hvInstallBrowserOpener(HvBrowserOpener opener);
// The desktop's URL launcher as that opener: an address it refuses is not opened, and a launch
// that could not start throws its reason.
HvBrowserOpener hvLauncherOpener(std::shared_ptr<tk::desktop::UrlLauncher> launcher);

// True when the address was opened. Only https addresses (and http to this machine) are handed
// on, never through a shell; a failed launch is logged ("could not open <uri>: <error>") and
// answers false.
bool hvOpenInBrowser(const std::string& url);

}  // namespace hv
