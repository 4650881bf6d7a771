#include "plugins/desktop_notifier_plugin.h"

void desktop_notifier_plugin_register_with_registrar(TkPluginRegistrar* registrar) {}
