#pragma once

#include <string>

#include "toolkit/engine/engine.h"

void desktop_notifier_plugin_register_with_registrar(TkPluginRegistrar* registrar);

namespace hv::plugins {

// The body as the notification server must receive it to show exactly this text: escaped when
// the server reads markup in bodies, as it is otherwise.
std::string notificationBodyText(const std::string& plain, bool serverReadsMarkup);

}  // namespace hv::plugins
