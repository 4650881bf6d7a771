/*
 * Declares the call that adds the file chooser to a registrar.
 */
#pragma once

#include "toolkit/engine/engine.h"

void file_selector_plugin_register_with_registrar(TkPluginRegistrar* registrar);
