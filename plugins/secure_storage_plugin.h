/*
 * Declares the call that adds the secret store to a registrar.
 */
#pragma once

#include "toolkit/engine/engine.h"

void secure_storage_plugin_register_with_registrar(TkPluginRegistrar* registrar);
