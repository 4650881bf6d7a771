#pragma once

#include "toolkit/engine/engine.h"

void url_launcher_plugin_register_with_registrar(TkPluginRegistrar* registrar);
