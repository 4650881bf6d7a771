/*
 * Finds the IANA name of the local time zone and its offset from UTC at a given moment. The name
 * is looked for in TZ, then in the target of /etc/localtime, then in /etc/timezone; ianaNameFrom
 * vets each candidate and the first one accepted wins, with UTC as the last resort. The offset
 * comes from GLib's own local zone and not from that name.
 */
#include "plugins/time_zone_plugin.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "toolkit/platform/desktop/time_zone.h"
#include "toolkit/runtime/handles.h"

namespace hv::plugins {

static bool isZoneNameChar(char c) {
  return g_ascii_isalnum(c) || c == '/' || c == '_' || c == '-' || c == '+';
}

std::optional<std::string> ianaNameFrom(const std::string& value) {
  std::string v = value;
  if (!v.empty() && v.front() == ':') v.erase(0, 1);
  const std::string marker = "zoneinfo/";
  // The last marker counts: /usr/share/zoneinfo/posix/Asia/Tokyo leaves posix/Asia/Tokyo, and the
  // loop below takes off posix/.
  if (auto at = v.rfind(marker); at != std::string::npos) v = v.substr(at + marker.size());
  for (const char* prefix : {"posix/", "right/"}) {
    if (v.rfind(prefix, 0) == 0) v.erase(0, std::char_traits<char>::length(prefix));
  }
  // A TZ of /etc/localtime holds no marker, keeps its leading slash and is refused here, so
  // localZoneName goes on to the symlink.
  if (v.empty() || v.size() > 64 || v.front() == '/' || v.find("..") != std::string::npos) return std::nullopt;
  for (char c : v) {
    if (!isZoneNameChar(c)) return std::nullopt;
  }
  // A name is either one of the single-word zones (UTC, GMT, Japan, ...) or Area/Location; POSIX
  // rule strings such as "EST5EDT" carry digits in the first word.
  if (v.find('/') == std::string::npos) {
    for (char c : v) {
      if (g_ascii_isdigit(c)) return std::nullopt;
    }
  }
  return v;
}

}  // namespace hv::plugins

namespace {

class TimeZonePlugin final : public tk::desktop::TimeZone {
 public:
  std::string localZoneName() override {
    if (const char* tz = g_getenv("TZ"); tz != nullptr && *tz != '\0') {
      if (auto name = hv::plugins::ianaNameFrom(tz)) return *name;
    }
    std::error_code ec;
    // This fails when the file is a plain copy and not a link, which leaves the question to
    // /etc/timezone.
    auto target = std::filesystem::read_symlink("/etc/localtime", ec);
    if (!ec) {
      if (auto name = hv::plugins::ianaNameFrom(target.string())) return *name;
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
      if (auto name = hv::plugins::ianaNameFrom(std::string(g_strstrip(line.data())))) return *name;
    }
    return "UTC";
  }

  int32_t utcOffsetSeconds(int64_t unixSeconds) override {
    tk::TimeZonePtr zone(g_time_zone_new_local());
    // The interval carries the daylight saving state: New York gives -18000 in January and -14400
    // in July. A negative interval means none was found.
    const int interval = g_time_zone_find_interval(zone.get(), G_TIME_TYPE_UNIVERSAL, unixSeconds);
    return interval < 0 ? 0 : g_time_zone_get_offset(zone.get(), interval);
  }
};

}  // namespace

void time_zone_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  registrar->registrar->registerPlugin(std::make_shared<TimeZonePlugin>());
}
