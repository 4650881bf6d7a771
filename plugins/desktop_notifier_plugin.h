#pragma once

#include "toolkit/engine/engine.h"

void desktop_notifier_plugin_register_with_registrar(TkPluginRegistrar* registrar);
