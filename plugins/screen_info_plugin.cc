#include "plugins/screen_info_plugin.h"

void screen_info_plugin_register_with_registrar(TkPluginRegistrar* registrar) {}
