/*
 * Declares the call that adds the monitor queries to a registrar.
 */
#pragma once

#include "toolkit/engine/engine.h"

void screen_info_plugin_register_with_registrar(TkPluginRegistrar* registrar);
