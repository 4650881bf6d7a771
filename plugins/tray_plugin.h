#pragma once

#include <gtk/gtk.h>

#include "toolkit/engine/engine.h"
#include "toolkit/platform/desktop/tray.h"

void tray_plugin_register_with_registrar(TkPluginRegistrar* registrar);

namespace hv::plugins {

// What carries the icon: a StatusNotifierItem (through the indicator library) where the session
// has a StatusNotifierWatcher, the older XEmbed status icon otherwise.
enum class TrayBackend { none, indicator, statusIcon };

class TrayPlugin : public tk::desktop::Tray {
 public:
  // The backend in use; none until the icon is first set and after remove().
  virtual TrayBackend backend() const = 0;
  // The context menu as built from the last setMenu().
  virtual GtkMenu* menu() const = 0;
};

}  // namespace hv::plugins
