#include "plugins/time_zone_plugin.h"

void time_zone_plugin_register_with_registrar(TkPluginRegistrar* registrar) {}
