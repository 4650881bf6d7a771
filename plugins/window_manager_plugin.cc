#include "plugins/window_manager_plugin.h"

void window_manager_plugin_register_with_registrar(TkPluginRegistrar* registrar) {}
