#pragma once

#include <string>

#include "toolkit/engine/engine.h"

void url_launcher_plugin_register_with_registrar(TkPluginRegistrar* registrar);

namespace hv::plugins {

// Empty when the address may be opened (a well-formed http, https or mailto URL that cannot be
// read as a program option); otherwise why not.
std::string whyNotOpenable(const std::string& url);

}  // namespace hv::plugins
