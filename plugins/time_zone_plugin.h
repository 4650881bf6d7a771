#pragma once

#include "toolkit/engine/engine.h"

void time_zone_plugin_register_with_registrar(TkPluginRegistrar* registrar);
