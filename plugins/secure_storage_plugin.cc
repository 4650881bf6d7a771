#include "plugins/secure_storage_plugin.h"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "toolkit/platform/secure_store.h"

void secure_storage_plugin_register_with_registrar(TkPluginRegistrar* registrar) {
  // Secrets are filed under the application id, so two builds with different ids keep apart.
  GApplication* app = g_application_get_default();
  const char* id = app != nullptr ? g_application_get_application_id(app) : nullptr;
  std::string appId = id != nullptr ? id : (g_get_prgname() != nullptr ? g_get_prgname() : "application");
  registrar->registrar->registerPlugin(
      std::make_shared<tk::SecureStoragePlugin>(std::make_shared<tk::LibsecretStore>(appId)));
}
