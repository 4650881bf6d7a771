/*
 * Declares the function that registers the window manager plugin.
 */
#pragma once

#include "toolkit/engine/engine.h"

void window_manager_plugin_register_with_registrar(TkPluginRegistrar* registrar);
