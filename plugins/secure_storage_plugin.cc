#include "plugins/secure_storage_plugin.h"

void secure_storage_plugin_register_with_registrar(TkPluginRegistrar* registrar) {}
