#include "plugins/tray_plugin.h"

void tray_plugin_register_with_registrar(TkPluginRegistrar* registrar) {}
