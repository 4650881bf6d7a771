/*
 * Maps each outside service to its build-time address and to the environment variable that may
 * replace it. A lookup reads the variable, tests its value and returns either that value unchanged
 * or the built-in one. The table is the single source for both names and values, so a new service
 * needs a row there.
 */
#include "app/data/endpoints/endpoints.h"

#include <glib.h>

#include <cstdlib>

#include "toolkit/runtime/handles.h"
#include "toolkit/runtime/log.h"

namespace hv::endpoints {

namespace {

struct Row {
  Service service;
  const char* variable;
  const char* value;
};

// Values come from the CMake cache (cmake/areas/account.cmake).
constexpr Row kRows[] = {
    {Service::api, "HV_API_BASE", HV_BUILD_API_BASE},
    {Service::oidcDiscovery, "HV_OIDC_DISCOVERY", HV_BUILD_OIDC_DISCOVERY},
    {Service::level2, "HV_LEVEL2_BASE", HV_BUILD_LEVEL2_BASE},
    {Service::broker, "HV_BROKER_URL", HV_BUILD_BROKER_URL},
    {Service::radarTiles, "HV_RADAR_TILES_BASE", HV_BUILD_RADAR_TILES_BASE},
    {Service::satellite, "HV_SATELLITE_BASE", HV_BUILD_SATELLITE_BASE},
    {Service::basemapTemplate, "HV_BASEMAP_TEMPLATE", HV_BUILD_BASEMAP_TEMPLATE},
    {Service::web, "HV_WEB_BASE", HV_BUILD_WEB_BASE},
    {Service::download, "HV_DOWNLOAD_BASE", HV_BUILD_DOWNLOAD_BASE},
    {Service::photo, "HV_PHOTO_ORIGIN", HV_BUILD_PHOTO_ORIGIN},
    {Service::alertRecords, "HV_ALERT_RECORDS_BASE", HV_BUILD_ALERT_RECORDS_BASE},
    {Service::sentryDsn, "HV_SENTRY_DSN", HV_BUILD_SENTRY_DSN},
};

// A service without a row gets the first one, the api row, so a forgotten entry yields a wrong
// address and no error.
const Row& rowOf(Service s) {
  for (const auto& r : kRows) {
    if (r.service == s) return r;
  }
  return kRows[0];
}

}  // namespace

const char* variableOf(Service s) { return rowOf(s).variable; }

std::string builtIn(Service s) { return rowOf(s).value; }

bool acceptableOverride(std::string_view value) {
  if (value.empty()) return false;
  // Templates carry {z}/{x}/{y}, which a URI parser refuses in a path.
  std::string text(value);
  // Works on a copy: "/{z}/{x}/{y}.png" is parsed as "/_z_/_x_/_y_.png", while resolve() returns
  // the text with its braces intact.
  for (auto& c : text) {
    if (c == '{' || c == '}') c = '_';
  }
  tk::UriPtr uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri) return false;
  const char* host = g_uri_get_host(uri.get());
  // Text can parse as a URI and still have no host, such as "mailto:x".
  if (host == nullptr) return false;
  const std::string h(host);
  // The whole host is compared, so a longer name that merely starts with "localhost" is refused.
  return h == "127.0.0.1" || h == "::1" || h == "[::1]" || g_ascii_strcasecmp(host, "localhost") == 0;
}

std::string resolve(Service s, const char* environmentValue) {
  if (environmentValue == nullptr) return builtIn(s);
  if (acceptableOverride(environmentValue)) return environmentValue;
  tk::log::debug("{} ignored: a run-time address must name this machine", variableOf(s));
  return builtIn(s);
}

std::string address(Service s) { return resolve(s, std::getenv(variableOf(s))); }

std::string oidcClientId() { return HV_BUILD_OIDC_CLIENT_ID; }
std::string updateKey() { return HV_BUILD_UPDATE_KEY; }

}  // namespace hv::endpoints
