#pragma once
// The addresses of the outside services. Each is a build setting; a same-named environment
// variable replaces it at run time only when it names this machine, so a local backend can stand
// in without a rebuild while no run-time value can point the application at another host.
#include <optional>
#include <string>
#include <string_view>

namespace hv::endpoints {

enum class Service {
  api,              // HV_API_BASE
  oidcDiscovery,    // HV_OIDC_DISCOVERY
  level2,           // HV_LEVEL2_BASE
  broker,           // HV_BROKER_URL
  radarTiles,       // HV_RADAR_TILES_BASE
  satellite,        // HV_SATELLITE_BASE
  basemapTemplate,  // HV_BASEMAP_TEMPLATE
  web,              // HV_WEB_BASE
  download,         // HV_DOWNLOAD_BASE
  photo,            // HV_PHOTO_ORIGIN
  alertRecords,     // HV_ALERT_RECORDS_BASE: the public weather-service API holding alert records
  sentryDsn,        // HV_SENTRY_DSN
};

// The environment variable (and build setting) that names the service's address.
const char* variableOf(Service s);
// The build's value.
std::string builtIn(Service s);
// The address in force: the override when it is acceptable, else the build's value.
std::string address(Service s);

// Whether `value` may replace a build address at run time: an absolute address whose host is
// 127.0.0.1, ::1 or localhost (any scheme, plain http and ws included, since it stays here).
bool acceptableOverride(std::string_view value);
// The override rule applied to one variable's value (none when unset); a refused value is
// named in the debug log.
std::string resolve(Service s, const char* environmentValue);

// Build-only values: never read from the environment.
std::string oidcClientId();
std::string updateKey();

}  // namespace hv::endpoints
