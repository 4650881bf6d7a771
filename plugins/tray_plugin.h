#pragma once

#include "toolkit/engine/engine.h"

void tray_plugin_register_with_registrar(TkPluginRegistrar* registrar);
