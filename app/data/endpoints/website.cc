/*
 * Builds the website's page addresses from the configured web base and opens addresses in a
 * browser. User-supplied parts are escaped into one path segment before they join a path. Opening
 * first checks the scheme and host, then goes through the installed opener or, when none is
 * installed, GIO. Both may throw on a failed launch, and the public function turns that into a log
 * line and false.
 */
#include "app/data/endpoints/website.h"

#include <gio/gio.h>

#include <exception>
#include <stdexcept>

#include "app/data/endpoints/endpoints.h"
#include "toolkit/platform/desktop/url_launcher.h"
#include "toolkit/runtime/log.h"

namespace hv {

namespace {

HvBrowserOpener& browserOpener() {
  static HvBrowserOpener o;
  return o;
}

// The default without a desktop launcher: the desktop's handler for the address, through GIO.
bool openWithGio(const std::string& url) {
  GError* error = nullptr;
  const bool ok = g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (!ok) {
    const std::string why = error ? error->message : "no program for it";
    g_clear_error(&error);
    throw std::runtime_error(why);
  }
  return true;
}

// Parses before judging, so text that is no absolute URI is refused. https needs a non-empty host;
// plain http passes for the loopback names only.
bool acceptable(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  if (scheme == "https") return !host.empty();
  return scheme == "http" && (host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]");
}

// Percent-encoded as one path segment: "/", "?", "#" and a bare "." or ".." cannot name
// another page.
std::string segment(const std::string& text) {
  // Dots are unreserved characters, which the escape call below leaves as they are, so these two
  // names need encoding by hand.
  if (text == "." || text == "..") return text == "." ? "%2E" : "%2E%2E";
  char* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out = escaped ? escaped : "";
  g_free(escaped);
  return out;
}

}  // namespace

std::string hvReportPage(const std::string& ref) { return hvWebPage("/r/" + segment(ref)); }
std::string hvPublicProfileUrl(const std::string& handle) { return hvWebPage("/spotters/" + segment(handle)); }

std::string hvWebPage(const std::string& path) {
  // Trailing slashes are dropped because the path brings its own: a base ending in "/" plus
  // "/privacy" gives one slash, not two.
  std::string base = endpoints::address(endpoints::Service::web);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

std::string hvWebsiteHost() {
  GUri* uri = g_uri_parse(endpoints::address(endpoints::Service::web).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  g_uri_unref(uri);
  return host;
}

std::string hvAlertRecordsHost() {
  GUri* uri = g_uri_parse(endpoints::address(endpoints::Service::alertRecords).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  // GLib answers -1 when the address names no port, so only an explicit one is appended, as in
  // "host:8080".
  if (const int port = g_uri_get_port(uri); port > 0) host += ":" + std::to_string(port);
  g_uri_unref(uri);
  return host;
}

void hvInstallBrowserOpener(HvBrowserOpener o) { browserOpener() = std::move(o); }

HvBrowserOpener hvLauncherOpener(std::shared_ptr<tk::desktop::UrlLauncher> launcher) {
  return [launcher = std::move(launcher)](const std::string& url) {
    const auto r = launcher->open(url);
    // Only a launch that never started throws; the other outcomes come back as r.ok(). The closure
    // shares ownership of the launcher, which therefore lives as long as the opener.
    if (r.status == tk::desktop::LaunchStatus::notStarted) throw std::runtime_error(r.detail);
    return r.ok();
  };
}

bool hvOpenInBrowser(const std::string& url) {
  if (!acceptable(url)) {
    tk::log::debug("could not open {}: only https addresses are opened", url);
    return false;
  }
  try {
    // Anything thrown here that derives from std::exception ends in the handler below, so callers
    // see only true or false.
    return browserOpener() ? browserOpener()(url) : openWithGio(url);
  } catch (const std::exception& e) {
    tk::log::debug("could not open {}: {}", url, e.what());
    return false;
  }
}

}  // namespace hv
