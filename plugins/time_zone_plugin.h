#pragma once

#include <optional>
#include <string>

#include "toolkit/engine/engine.h"

void time_zone_plugin_register_with_registrar(TkPluginRegistrar* registrar);

namespace hv::plugins {

// The IANA name inside a TZ value or a zoneinfo path ("America/Chicago", ":Europe/Paris",
// "/usr/share/zoneinfo/Asia/Tokyo"); none for POSIX rules ("CST6CDT,M3.2.0,M11.1.0") or junk.
std::optional<std::string> ianaNameFrom(const std::string& value);

}  // namespace hv::plugins
